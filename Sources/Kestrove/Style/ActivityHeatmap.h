#pragma once

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace kestrove {

// The weekday-by-hour density of visits: 7 rows by 24 columns shaded in the accent by each
// cell's count relative to the busiest cell, with a tooltip per cell giving the day, the hour
// span and the count. `cells` holds the count of day d and hour h at d × 24 + h; missing counts
// read as 0 and missing day names as empty.
class ActivityHeatmap : public QWidget {
    Q_OBJECT
public:
    ActivityHeatmap(std::vector<std::int64_t> cells,
                    QStringList dayNames,
                    QStringList dayFull,
                    QWidget* parent = nullptr);

    // The largest count when it is 2 or more, otherwise 1.
    double scale() const;
    // Fill opacity of a cell holding `count`.
    double opacityFor(std::int64_t count) const;
    std::int64_t count(int day, int hour) const;
    QString toolTipFor(int day, int hour) const;
    // The rectangle of a cell, or an empty one outside the grid.
    QRectF cellRect(int day, int hour) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Grid {
        qreal headerHeight;
        qreal rowHeight;
        qreal cellWidth;
        qreal cellsLeft;
    };
    Grid grid() const;

    std::vector<std::int64_t> cells_;
    QStringList dayNames_;
    QStringList dayFull_;
};

} // namespace kestrove
