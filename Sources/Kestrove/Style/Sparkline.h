#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace kestrove {

// A small area-and-line chart of `values`, left to right, scaled so the largest value (at least
// 1) sits 12 % below the top and 0 on the bottom edge.
//
// Hover: with hover tracking on, the sparkline reports the index under the pointer through
// hoverIndexChanged (nothing when the pointer leaves, never with fewer than two values) and draws
// a dot on the point its hoverIndex names. The index belongs to the caller, who may also set it.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    Sparkline(std::vector<double> values,
              const QColor& color,
              bool tracksHover = false,
              QWidget* parent = nullptr);

    const std::vector<double>& values() const { return values_; }
    void setValues(std::vector<double> values);
    bool tracksHover() const { return tracksHover_; }

    std::optional<int> hoverIndex() const { return hoverIndex_; }
    void setHoverIndex(std::optional<int> index);

    // The largest value, at least 1.
    double scale() const;
    // Where value `index` is drawn in a chart of `size`.
    QPointF pointAt(int index, QSizeF size) const;
    // The index the pointer at horizontal position `x` names, in a chart `width` wide.
    int indexAt(qreal x, qreal width) const;

    QSize sizeHint() const override;

signals:
    void hoverIndexChanged(std::optional<int> index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPointF pointAt(int index, QSizeF size, double scale) const;
    // The wash and the line, without the hover dot.
    void paintBody(QPainter& p, QSizeF size) const;
    void writeHover(std::optional<int> index);

    std::vector<double> values_;
    QColor color_;
    bool tracksHover_;
    std::optional<int> hoverIndex_;
    QImage body_;
    bool bodyStale_ = true;
};

} // namespace kestrove
