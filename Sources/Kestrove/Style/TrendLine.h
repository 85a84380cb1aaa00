#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace kestrove {

class Sparkline;

// A titled trend chart: the series as a sparkline 56 points high, its latest value, the two end
// labels underneath, and while the pointer is over the chart the label and value of the point
// under it.
class TrendLine : public QWidget {
    Q_OBJECT
public:
    enum class Kind { seconds, count };

    TrendLine(const QString& title,
              std::vector<double> points,
              std::pair<QString, QString> labels,
              QStringList pointLabels,
              const QColor& color,
              Kind kind,
              QWidget* parent = nullptr);

    // A value as the chart writes it: "—" for none; counts with the locale's digit grouping;
    // seconds as hours ("1.5h"), minutes ("2m") or seconds ("45s").
    static QString format(std::optional<double> value, Kind kind);

    const QString& title() const { return title_; }
    std::optional<int> hover() const { return hover_; }
    // The hover read-out (the hovered point's label), or nothing while no point is hovered.
    std::optional<QString> readout() const;
    // The headline figure: the hovered point's value, else the last point's.
    QString valueText() const;
    // Whether the headline figure shows a hovered point (drawn in mint rather than white).
    bool showsHoveredValue() const;
    Sparkline* sparkline() const { return sparkline_; }
    const std::pair<QString, QString>& labels() const { return labels_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool hoverIsValid() const;

    QString title_;
    std::vector<double> points_;
    std::pair<QString, QString> labels_;
    QStringList pointLabels_;
    QColor color_;
    Kind kind_;
    std::optional<int> hover_;
    QWidget* header_;
    Sparkline* sparkline_;
    QWidget* footer_;
};

} // namespace kestrove
