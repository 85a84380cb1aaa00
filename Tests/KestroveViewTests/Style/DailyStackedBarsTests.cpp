/*
 * Tests the chart of daily counts stacked by browser, first as plain calculations and then as
 * pixels. DailyStackedBars::prepare turns loose points into sorted days, sorted browsers and the
 * total of the busiest day; segment heights, month labels and the bucket under the pointer follow
 * from these. Chart puts the widget on a black backdrop so that tests can hover over it and sample
 * colours. The colours given to browser names are checked here too.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Style/BrowserColor.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/DailyStackedBars.h"

#include <QDate>
#include <QLabel>
#include <gtest/gtest.h>

#include <limits>

using namespace kestrove;
using namespace kestrove::testing;
using Point = ReportEngine::DayPoint;

namespace {

TEST(DailyStackedBars, PreparesSortedBucketsWithTheLaterCountWinning) {
    // For 2024-03-05 the second chrome count replaces the first, so the day totals 7 + 3 = 10 and
    // not 13 or 20. The zero for brave adds nothing to a total but still keeps its day and its
    // browser in the lists.
    const auto prepped = DailyStackedBars::prepare({
        {"2024-03-06", "safari", 5},
        {"2024-03-05", "chrome", 10},
        {"2024-03-05", "safari", 3},
        {"2024-03-05", "chrome", 7},
        {"2024-03-04", "brave", 0},
    });
    EXPECT_EQ(prepped.days, (std::vector<std::string>{"2024-03-04", "2024-03-05", "2024-03-06"}));
    EXPECT_EQ(prepped.browsers, (std::vector<std::string>{"brave", "chrome", "safari"}));
    EXPECT_EQ(prepped.byDay.at("2024-03-05").at("chrome"), 7);
    EXPECT_EQ(prepped.max, 10);

    // The maximum is at least 1, with no points as well as with only zeros, so heights can be
    // divided by it.
    EXPECT_EQ(DailyStackedBars::prepare({}).max, 1);
    EXPECT_EQ(DailyStackedBars::prepare({{"2024-01-01", "chrome", 0}}).max, 1);
    EXPECT_EQ(DailyStackedBars::prepare({{"2024-01-01", "chrome", 1'000'000'000'000}}).max,
              1'000'000'000'000);
}

TEST(DailyStackedBars, ADayPastTheLargestIntegerGivesEachBrowserItsShare) {
    const auto most = std::numeric_limits<std::int64_t>::max();
    // The two counts together do not fit in a 64-bit integer, so a plain integer sum would
    // overflow. Each is still half the day and gets 70 of the 140 points.
    const DailyStackedBars chart({{"2024-01-01", "chrome", most}, {"2024-01-01", "safari", most}}, 140);
    EXPECT_DOUBLE_EQ(chart.segmentHeight(static_cast<double>(most)), 70);
}

TEST(DailyStackedBars, LabelsMonthsInOrderOfFirstAppearance) {
    // The points arrive as March, January, February; prepare sorts the days first, so first
    // appearance means calendar order here.
    const auto days =
        DailyStackedBars::prepare({{"2024-03-02", "a", 1}, {"2024-01-30", "a", 1}, {"2024-02-14", "a", 1}})
            .days;
    EXPECT_EQ(DailyStackedBars::monthTicks(days), (QStringList{"2024-01", "2024-02", "2024-03"}));
    // A label is the year and month at the start of a day; text that is no longer than that is
    // used whole.
    EXPECT_EQ(DailyStackedBars::monthTicks({"2024-05", "2024-06"}), (QStringList{"2024-05", "2024-06"}));
    EXPECT_EQ(DailyStackedBars::monthTicks({"2024"}), (QStringList{"2024"}));
    EXPECT_TRUE(DailyStackedBars::monthTicks({}).isEmpty());
}

TEST(DailyStackedBars, ScalesSegmentsToTheBusiestBucket) {
    const DailyStackedBars full({{"2024-01-01", "chrome", 70}, {"2024-01-01", "safari", 70}}, 140);
    EXPECT_DOUBLE_EQ(full.segmentHeight(140), 140);
    EXPECT_DOUBLE_EQ(full.segmentHeight(70), 70);
    const DailyStackedBars sparse({{"2024-01-01", "chrome", 10'000}, {"2024-01-02", "chrome", 1}}, 140);
    // In proportion, 1 of 10,000 would be 0.014 points high, so the minimum of 0.5 applies.
    EXPECT_DOUBLE_EQ(sparse.segmentHeight(1), 0.5);
}

TEST(DailyStackedBars, PointerPicksABucketAcrossTheWholeWidth) {
    std::vector<Point> series;
    for (int d = 1; d <= 30; ++d) {
        // Padding to two digits keeps text order equal to date order; unpadded, day 10 would sort
        // before day 2.
        series.push_back(
            {QStringLiteral("2024-04-%1").arg(d, 2, 10, QLatin1Char('0')).toStdString(), "chrome", d});
    }
    const DailyStackedBars chart(series, 140);
    // Thirty buckets over 600 points are 20 wide each, so 599 falls in bucket 29. At 600 the
    // division gives 30, one too many, and the result is held at 29. A width of zero also gives
    // the last bucket.
    EXPECT_EQ(chart.dayAt(0, 600), 0);
    EXPECT_EQ(chart.dayAt(599, 600), 29);
    EXPECT_EQ(chart.dayAt(600, 600), 29);
    EXPECT_EQ(chart.dayAt(300, 0), 29);

    const DailyStackedBars empty({}, 140);
    // Zero is returned even when there are no buckets, so the result is not proof that a bucket
    // exists.
    EXPECT_EQ(empty.dayAt(10, 600), 0);
}

struct Chart {
    explicit Chart(std::vector<Point> series, int width = 201) {
        paintBlack(backdrop);
        backdrop.resize(width, 260);
        chart = new DailyStackedBars(std::move(series), 140, &backdrop);
        chart->setGeometry(0, 0, width, 260);
        backdrop.show();
        // The label is found by its object name; if the widget named it otherwise, this would be
        // null and the readout checks would crash.
        readout = chart->findChild<QLabel*>(QStringLiteral("readout"));
    }
    // A pixel of the bar area, in the area's coordinates.
    QColor pixel(int x, int y) {
        // The backdrop is rendered anew on every call, so a sample shows the state after the
        // latest hover or change.
        return render(backdrop).pixelColor(chart->barArea()->mapTo(&backdrop, QPoint(x, y)));
    }
    void hoverAt(qreal x) { sendMove(chart->barArea(), QPointF(x, 70)); }

    QWidget backdrop;
    DailyStackedBars* chart;
    QLabel* readout;
};

TEST(DailyStackedBars, StacksTheFirstBrowserOnTopAndSkipsEmptyCounts) {
    // Two columns of 100 points with a 1-point gap.
    Chart c({{"2024-03-05", "chrome", 100},
             {"2024-03-06", "safari", 25},
             {"2024-03-06", "chrome", 25},
             {"2024-03-06", "brave", 0}});
    const QColor mint = BrowserColor::forBrowser(QStringLiteral("chrome"));
    const QColor cyan = BrowserColor::forBrowser(QStringLiteral("safari"));
    EXPECT_COLOR_NEAR(c.pixel(50, 1), mint, 2);
    EXPECT_COLOR_NEAR(c.pixel(50, 138), mint, 2);
    // Second bucket, half the busiest: chrome (first in order) on top of safari, 35 points each.
    EXPECT_COLOR_NEAR(c.pixel(151, 60), QColor(Qt::black), 2);
    // The stack is 70 high and spans y 70 to 140, changing colour at 105. The samples at 80 and
    // 130 lie well inside the two segments, and the one at 60 lies above both.
    EXPECT_COLOR_NEAR(c.pixel(151, 80), mint, 2);
    EXPECT_COLOR_NEAR(c.pixel(151, 130), cyan, 2);
}

TEST(DailyStackedBars, HoverFadesOtherColumnsAndReadsOutTheBucket) {
    EnglishLocale english;
    // Both days total 1,290, so both columns fill the full height and only hovering can make them
    // differ. In the first, chrome takes about 134 of the 140 points, which puts y 100 within its
    // segment.
    Chart c({{"2024-03-05", "chrome", 1234},
             {"2024-03-05", "safari", 56},
             {"2024-03-05", "brave", 0},
             {"2024-03-06", "chrome", 1290}});
    EXPECT_FALSE(c.readout->isVisible());

    c.hoverAt(20);
    EXPECT_EQ(c.chart->hoverDay(), 0);
    EXPECT_TRUE(c.readout->isVisible());
    // The zero for brave is left out of the text, as it is from the drawing.
    EXPECT_EQ(c.readout->text(), QStringLiteral("2024-03-05 — chrome 1,234 · safari 56"));
    const QColor mint = BrowserTheme::mintInk();
    EXPECT_COLOR_NEAR(c.pixel(151, 100), overBlack(mint, 0.45), 3);
    EXPECT_COLOR_NEAR(c.pixel(50, 100), mint, 3);
    // The hovered column's outline runs up its whole height in ink.
    EXPECT_COLOR_NEAR(c.pixel(50, 0), BrowserTheme::ink(), 3);
    EXPECT_COLOR_NEAR(c.pixel(50, 139), BrowserTheme::ink(), 3);

    sendLeave(c.chart->barArea());
    EXPECT_FALSE(c.chart->hoverDay().has_value());
    EXPECT_FALSE(c.readout->isVisible());
    EXPECT_COLOR_NEAR(c.pixel(151, 100), mint, 3);
}

TEST(DailyStackedBars, EmptySeriesDrawsAnEmptyAreaAndNoReadout) {
    Chart c({});
    c.hoverAt(100);
    // The index is kept although no bucket answers to it, which is why the readout has to cope
    // with an index beyond the data.
    EXPECT_EQ(c.chart->hoverDay(), 0);
    EXPECT_FALSE(c.chart->readout().has_value());
    EXPECT_FALSE(c.readout->isVisible());
    EXPECT_EQ(c.chart->barArea()->height(), 140);
    EXPECT_COLOR_NEAR(c.pixel(100, 70), QColor(Qt::black), 1);

    // A new series keeps the hovered index and applies it to the new buckets.
    c.chart->setSeries({{"2024-01-01", "edge", 3}});
    EXPECT_EQ(c.chart->readout(), QStringLiteral("2024-01-01 — edge 3"));
}

TEST(BrowserColor, MapsKnownBrowsersCaseInsensitively) {
    EXPECT_EQ(BrowserColor::forBrowser(QStringLiteral("chrome")), BrowserTheme::mintInk());
    EXPECT_EQ(BrowserColor::forBrowser(QStringLiteral("Chrome")), BrowserTheme::mintInk());
    EXPECT_EQ(BrowserColor::forBrowser(QStringLiteral("SAFARI")), BrowserTheme::cyan());
    EXPECT_EQ(BrowserColor::forBrowser(QStringLiteral("brave")), BrowserTheme::amber());
    EXPECT_EQ(BrowserColor::forBrowser(QStringLiteral("edge")), BrowserTheme::blue());
    EXPECT_EQ(BrowserColor::forBrowser(QStringLiteral("firefox")), BrowserTheme::coral());
    EXPECT_EQ(BrowserColor::forBrowser(QStringLiteral("arc")), BrowserTheme::secondaryInk());
    EXPECT_EQ(BrowserColor::forBrowser(QString()), BrowserTheme::secondaryInk());
}

} // namespace

namespace {

// Two years of days in the bar area the TIMELINE card has at the main window's minimum width.
TEST(DailyStackedBars, EveryDayOfALongArchiveIsDrawnAtTheMinimumWidth) {
    std::vector<Point> series;
    const QDate first(2024, 12, 16);
    // 731 days run from 2024-12-16 to 2026-12-16 inclusive and touch 25 calendar months.
    for (int i = 0; i < 731; ++i) {
        const std::string day = first.addDays(i).toString(Qt::ISODate).toStdString();
        // Both counts are above zero on every day, so a blank column could not be blamed on the
        // data.
        series.push_back({day, "chrome", 100 + i % 50});
        series.push_back({day, "safari", 10 + i % 7});
    }
    constexpr int kWidth = 403;
    Chart c(series, kWidth);
    ASSERT_EQ(c.chart->barArea()->width(), kWidth);

    // At ratio 1 the area has 403 device pixels for 731 days, so days have to share columns. At
    // ratio 2 it has 806, enough for a pixel each but not for a gap after each.
    for (qreal ratio : {1.0, 2.0}) {
        const auto columns = DailyStackedBars::columns(731, kWidth, ratio);
        ASSERT_FALSE(columns.empty());
        int next = 0;
        for (const auto& column : columns) {
            // `last` is inclusive, so each column must start one past the previous end. A skipped
            // or repeated day fails here, and days missing at the end fail the check after the
            // loop.
            EXPECT_EQ(column.first, next) << "each day in exactly one column, in order";
            EXPECT_GE(column.last, column.first);
            EXPECT_GE(column.width * ratio, 1.0 - 1e-9) << "at least a device pixel wide";
            EXPECT_GE(column.x, 0);
            EXPECT_LE(column.x + column.width, kWidth + 1e-9);
            next = column.last + 1;
        }
        EXPECT_EQ(next, 731);
    }
    // Where the columns fit with their gap, the chart keeps its usual look.
    const auto spaced = DailyStackedBars::columns(30, 600, 1);
    ASSERT_EQ(spaced.size(), 30u);
    // Thirty columns in 600 points leave room for the one-point gap, so they must not be packed
    // together.
    EXPECT_DOUBLE_EQ(spaced[1].x - spaced[0].x - spaced[0].width, 1.0);

    // Drawn: no pixel column of the bar area is left blank.
    const QImage image = render(c.backdrop);
    int blank = 0;
    for (int x = 0; x < kWidth; ++x) {
        // y 139 is the bottom row of the area, which every stack touches however low it is, so
        // black there means that nothing was drawn.
        const QPoint at = c.chart->barArea()->mapTo(&c.backdrop, QPoint(x, 139));
        if (image.pixelColor(at) == QColor(Qt::black)) {
            ++blank;
        }
    }
    EXPECT_EQ(blank, 0);

    // The month row shows only labels that do not touch, the last month among them.
    const auto labels = c.chart->monthLabels(kWidth);
    ASSERT_GE(labels.size(), 2u);
    // Fewer than the 25 months, so some labels must have been dropped to make room.
    EXPECT_LT(labels.size(), 25u);
    EXPECT_EQ(labels.back().text, QStringLiteral("2026-12"));
    EXPECT_LE(labels.back().rect.right(), kWidth + 1e-9);
    // Starts at 1 because each label is compared with its left neighbour; the comparison is
    // strict, so edges that meet would fail.
    for (size_t i = 1; i < labels.size(); ++i) {
        EXPECT_GT(labels[i].rect.left(), labels[i - 1].rect.right()) << labels[i].text.toStdString();
    }
}

} // namespace
