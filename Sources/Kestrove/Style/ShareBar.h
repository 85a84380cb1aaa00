#pragma once

#include <QColor>
#include <QWidget>

namespace kestrove {

// A horizontal proportion bar over a faint track of the same colour. It fills whatever space it
// is given; callers fix its height.
class ShareBar : public QWidget {
    Q_OBJECT
public:
    ShareBar(double fraction, const QColor& color, QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    // The bar's width at a track width of `trackWidth`.
    static qreal barWidth(double fraction, qreal trackWidth);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
    QColor color_;
};

} // namespace kestrove
