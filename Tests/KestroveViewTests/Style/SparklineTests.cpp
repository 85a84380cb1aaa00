/*
 * Checks the chart in three layers: its arithmetic from value to point and from pointer to index,
 * the hover signal, and the painted pixels. The pixel tests render onto a black backdrop, so a
 * translucent colour can be predicted by blending it over black. The chart keeps its drawn body
 * between paints, so one test changes values and size after a first render and compares the result
 * with a new chart. The share bar's width rule and its two fill strengths are checked the same
 * way.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/ShareBar.h"
#include "Kestrove/Style/Sparkline.h"

#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

TEST(Sparkline, ScalesAgainstTheLargestValueButNeverBelowOne) {
    // With no values the scale is still 1, so dividing by it stays possible.
    EXPECT_EQ(Sparkline({}, Qt::white).scale(), 1);
    EXPECT_EQ(Sparkline({0.2, 0.5}, Qt::white).scale(), 1);
    EXPECT_EQ(Sparkline({3, 10, 7}, Qt::white).scale(), 10);
    EXPECT_EQ(Sparkline({1e12, 4}, Qt::white).scale(), 1e12);
    // The NaN is passed over; it neither becomes the scale nor hides the 4.
    EXPECT_EQ(Sparkline({std::nan(""), 4}, Qt::white).scale(), 4);

    const Sparkline line({0, 10, 5}, Qt::white);
    const QSizeF size(200, 100);
    // The top 12 % of the height stays free, so y = height - 0.88 * height * value / scale. At
    // height 100 and scale 10, the value 10 gives 100 - 88 = 12 and 5 gives 100 - 44 = 56. The
    // points spread evenly over the width, so index 1 of three lies at 100.
    EXPECT_EQ(line.pointAt(0, size), QPointF(0, 100));
    EXPECT_EQ(line.pointAt(1, size), QPointF(100, 12));
    EXPECT_EQ(line.pointAt(2, size), QPointF(200, 56));
    // Values below 1 are scaled against 1.
    EXPECT_EQ(Sparkline({0.5, 0.25}, Qt::white).pointAt(0, size), QPointF(0, 56));
    // One value sits at the left edge.
    EXPECT_EQ(Sparkline({4}, Qt::white).pointAt(0, size).x(), 0);
}

TEST(Sparkline, PointerPicksTheNearestIndexAndClampsToTheEnds) {
    const Sparkline line(std::vector<double>(10, 1.0), Qt::white, true);
    struct Case {
        qreal x;
        int index;
    };
    // Ten points over 200 lie 200 / 9, about 22.2, apart. The border between index 0 and 1 is near
    // 11.1, so 11 still picks 0 and 12 picks 1. Positions outside the chart, -5 and 400, take the
    // nearest end.
    for (const Case& c :
         {Case{0, 0}, Case{-5, 0}, Case{11, 0}, Case{12, 1}, Case{199, 9}, Case{200, 9}, Case{400, 9}}) {
        EXPECT_EQ(line.indexAt(c.x, 200), c.index) << "x = " << c.x;
    }
}

TEST(Sparkline, ReportsHoverOnlyWithABindingAndTwoOrMoreValues) {
    std::vector<std::optional<int>> reported;
    Sparkline line(std::vector<double>(10, 1.0), Qt::white, true);
    line.resize(200, 40);
    QObject::connect(
        &line, &Sparkline::hoverIndexChanged, [&](std::optional<int> i) { reported.push_back(i); });
    sendMove(&line, QPointF(199, 10));
    sendMove(&line, QPointF(0, 10));
    sendLeave(&line);
    // 199 / 22.2 is about 8.96, which rounds to 9; leaving is reported as an empty optional.
    EXPECT_EQ(reported, (std::vector<std::optional<int>>{9, 0, std::nullopt}));

    Sparkline single({5}, Qt::white, true);
    single.resize(200, 40);
    Sparkline unbound(std::vector<double>(10, 1.0), Qt::white, false);
    unbound.resize(200, 40);
    // Both charts report into the same list, so its size staying at 3 shows that neither sent a
    // signal.
    for (Sparkline* s : {&single, &unbound}) {
        QObject::connect(
            s, &Sparkline::hoverIndexChanged, [&](std::optional<int> i) { reported.push_back(i); });
        sendMove(s, QPointF(100, 10));
        sendLeave(s);
        EXPECT_FALSE(s->hoverIndex().has_value());
    }
    EXPECT_EQ(reported.size(), 3u);
}

// The chart alone on black, read back pixel by pixel.
QImage draw(std::vector<double> values, QSize size, std::optional<int> hover = std::nullopt) {
    QWidget backdrop;
    paintBlack(backdrop);
    backdrop.resize(size);
    // The backdrop is the parent and deletes the chart on return. The chart takes part in hovering
    // only when an index was given.
    auto* line = new Sparkline(std::move(values), BrowserTheme::mintInk(), hover.has_value(), &backdrop);
    line->setGeometry(0, 0, size.width(), size.height());
    line->setHoverIndex(hover);
    return render(backdrop);
}

bool blank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Compared without a tolerance, so even one faint pixel makes the image count as drawn
            // on.
            if (image.pixelColor(x, y) != QColor(Qt::black)) {
                return false;
            }
        }
    }
    return true;
}

TEST(Sparkline, DrawsAreaLineAndDotWhereTheyBelong) {
    const QColor mint = BrowserTheme::mintInk();
    // A flat series at the maximum: the line 12 % below the top, the wash underneath.
    const QImage flat = draw({10, 10, 10}, QSize(100, 50));
    // 12 % of 50 is 6, so row 6 is on the line, row 40 is in the wash and row 1 is above both.
    EXPECT_COLOR_NEAR(flat.pixelColor(50, 6), mint, 3);
    EXPECT_COLOR_NEAR(flat.pixelColor(50, 40), overBlack(mint, 0.12), 2);
    EXPECT_COLOR_NEAR(flat.pixelColor(50, 1), QColor(Qt::black), 1);

    // All zeros: a flat line on the bottom edge.
    const QImage zeros = draw({0, 0, 0, 0}, QSize(100, 50));
    // Zero maps to y = 50, just past the last row, so the line is looked for in row 49.
    EXPECT_COLOR_NEAR(zeros.pixelColor(50, 49), mint, 3);
    EXPECT_COLOR_NEAR(zeros.pixelColor(50, 45), QColor(Qt::black), 1);

    // A single value or none: nothing visible.
    EXPECT_TRUE(blank(draw({5}, QSize(100, 50))));
    EXPECT_TRUE(blank(draw({}, QSize(100, 50))));

    // The hover dot sits on its point, outlined in black over the line; an index past the end
    // draws no dot.
    const QImage dot = draw({10, 10, 10}, QSize(100, 50), 1);
    EXPECT_COLOR_NEAR(dot.pixelColor(50, 6), mint, 3);
    // The dot's centre is at x = 50, so x = 53 falls on its outline; the wide tolerance leaves
    // room for blended edge pixels. The same pixel without a hover is mint, so the black comes
    // from the dot.
    EXPECT_COLOR_NEAR(dot.pixelColor(53, 6), QColor(Qt::black), 40);
    EXPECT_COLOR_NEAR(flat.pixelColor(53, 6), mint, 3);
    // Three values have the indexes 0 to 2, which makes 3 the first one past the end.
    EXPECT_COLOR_NEAR(draw({10, 10, 10}, QSize(100, 50), 3).pixelColor(53, 6), mint, 3);
}

// The drawn body is kept between paints: new values and a new size must each show, exactly as a
// chart made afresh with them.
TEST(Sparkline, RedrawsItsKeptBodyForNewValuesAndNewSize) {
    QWidget backdrop;
    paintBlack(backdrop);
    backdrop.resize(100, 80);
    auto* line = new Sparkline({10, 10, 10}, BrowserTheme::mintInk(), false, &backdrop);
    line->setGeometry(0, 0, 100, 50);
    // This render fills the kept body; without it there would be nothing stale for the later
    // checks to catch.
    render(backdrop);

    line->setValues({0, 0, 0, 0});
    // The backdrop is 80 rows tall, so the chart's 50 rows are cut out to compare with an image of
    // that size.
    const QImage zeros = render(backdrop).copy(0, 0, 100, 50);
    EXPECT_TRUE(zeros == draw({0, 0, 0, 0}, QSize(100, 50))) << "the old values still show";
    EXPECT_COLOR_NEAR(zeros.pixelColor(50, 6), QColor(Qt::black), 1);

    line->setGeometry(0, 0, 100, 80);
    const QImage taller = render(backdrop);
    EXPECT_TRUE(taller == draw({0, 0, 0, 0}, QSize(100, 80))) << "the old size still shows";
    // The zero line has moved down with the bottom edge, from row 49 to row 79.
    EXPECT_COLOR_NEAR(taller.pixelColor(50, 79), BrowserTheme::mintInk(), 3);
}

TEST(ShareBar, KeepsASliverAndFillsTheTrackAtOneOrMore) {
    struct Case {
        double fraction;
        qreal width;
    };
    // The width is fraction * track, held between 3 and the track: 0.01 * 200 = 2 is raised to 3,
    // 0.999 * 200 = 199.8 is kept, and 7 stops at 200. Negative fractions and NaN get the sliver.
    for (const Case& c : {Case{0, 3},
                          Case{-0.5, 3},
                          Case{0.01, 3},
                          Case{0.25, 50},
                          Case{0.999, 199.8},
                          Case{1, 200},
                          Case{7, 200},
                          Case{std::numeric_limits<double>::quiet_NaN(), 3}}) {
        EXPECT_DOUBLE_EQ(ShareBar::barWidth(c.fraction, 200), c.width) << "fraction " << c.fraction;
    }

    QWidget backdrop;
    paintBlack(backdrop);
    backdrop.resize(200, 8);
    auto* bar = new ShareBar(0.5, BrowserTheme::amber(), &backdrop);
    bar->setGeometry(0, 0, 200, 8);
    const QImage image = render(backdrop);
    // Half of 200 is filled, so x = 50 lies in the solid part and x = 150 in the faint track.
    EXPECT_COLOR_NEAR(image.pixelColor(50, 4), BrowserTheme::amber(), 2);
    EXPECT_COLOR_NEAR(image.pixelColor(150, 4), overBlack(BrowserTheme::amber(), 0.12), 2);
}

} // namespace
