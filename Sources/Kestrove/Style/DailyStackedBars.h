#pragma once

#include "KestroveCore/Report/ReportEngine.h"

#include <QFontMetricsF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace kestrove {

// The TIMELINE chart: one column per bucket of a per-browser series (days, Monday weeks or
// months), each a stack of one segment per browser in its colour, scaled so the busiest bucket
// fills the bar height. Hovering a column highlights it, fades the others and reads out its
// counts; month labels and a legend of the browsers stand underneath.
class DailyStackedBars : public QWidget {
    Q_OBJECT
public:
    struct Prepped {
        std::vector<std::string> days;     // distinct dates, ascending
        std::vector<std::string> browsers; // distinct browsers, ascending
        std::map<std::string, std::map<std::string, std::int64_t>> byDay;
        double max = 1; // largest bucket total, at least 1; in floating point, so no total overflows
    };

    // One drawn column: buckets `first` … `last` (one bucket where each gets a column of its own,
    // several to a device pixel on a long series in a narrow chart), `x` and `width` in points.
    struct Column {
        qreal x;
        qreal width;
        int first;
        int last;
    };
    struct MonthLabel {
        QString text;
        QRectF rect;
    };

    DailyStackedBars(std::vector<ReportEngine::DayPoint> series, qreal height, QWidget* parent = nullptr);

    // A new series keeps the hovered index as it is.
    void setSeries(std::vector<ReportEngine::DayPoint> series);

    static Prepped prepare(const std::vector<ReportEngine::DayPoint>& series);
    // The distinct first seven characters of the days, in order of first appearance.
    static QStringList monthTicks(const std::vector<std::string>& days);
    // The columns `n` buckets take in an area `width` points wide at `devicePixelRatio`: a column
    // each with a 1-point gap where that leaves a column at least a point wide; else a column each
    // without the gap; else each device pixel holds the buckets that fall in it. Every bucket is
    // in exactly one column.
    static std::vector<Column> columns(int n, qreal width, qreal devicePixelRatio);
    // Where the month row's labels stand in a row `width` wide: all of them spread over the row
    // where they fit, else those that fit without touching, each at its month's first column,
    // the last month always among them. `starts` holds each label's first bucket.
    static std::vector<MonthLabel> monthLabels(const QStringList& months,
                                               const std::vector<int>& starts,
                                               int buckets,
                                               qreal width,
                                               const QFontMetricsF& metrics);
    std::vector<MonthLabel> monthLabels(qreal width) const;

    const Prepped& prepped() const { return prepped_; }
    qreal barHeight() const { return height_; }
    std::optional<int> hoverDay() const { return hoverDay_; }
    // The read-out line, or nothing while no valid bucket is hovered.
    std::optional<QString> readout() const;
    // Height of the segment a count (or a mean of counts) draws.
    qreal segmentHeight(double count) const;
    // The bucket the pointer at `x` names in an area `width` wide.
    int dayAt(qreal x, qreal width) const;

    QWidget* barArea() const { return bars_; }

private:
    friend class StackedBarArea;
    void setHoverDay(std::optional<int> day);
    void refresh();

    std::vector<ReportEngine::DayPoint> series_;
    qreal height_;
    Prepped prepped_;
    QStringList months_;
    std::vector<int> monthStarts_;
    std::optional<int> hoverDay_;
    QWidget* bars_;
    QLabel* readout_;
    QWidget* monthRow_;
    QWidget* legend_;
};

} // namespace kestrove
