/*
 * Checks the text beside a chart: how a value is written for each kind, and which value is shown.
 * Pointer events go to the inner sparkline, whose hovered index then selects the chart's readout
 * and value; without a hover the last value is shown. Series of one value or none have nothing to
 * hover over.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Style/TrendLine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

TEST(TrendLine, WritesValuesByKind) {
    // The expected texts use English digit grouping, so this object is held for the whole test.
    EnglishLocale english;
    struct Case {
        std::optional<double> value;
        TrendLine::Kind kind;
        const char* text;
    };
    // The unit is chosen before rounding: 59.6 is below 60, so it becomes 60s and not 1m, and 3599
    // / 60 rounds to 60m. 90 / 60 = 1.5 is written as 2m, while from 3600 on hours keep one
    // decimal. Counts are cut towards zero, so -1234.9 gives -1,234.
    const Case cases[] = {
        {45, TrendLine::Kind::seconds, "45s"},
        {59.6, TrendLine::Kind::seconds, "60s"},
        {90, TrendLine::Kind::seconds, "2m"},
        {3599, TrendLine::Kind::seconds, "60m"},
        {3600, TrendLine::Kind::seconds, "1.0h"},
        {5400, TrendLine::Kind::seconds, "1.5h"},
        {0, TrendLine::Kind::seconds, "0s"},
        {1234.9, TrendLine::Kind::count, "1,234"},
        {-1234.9, TrendLine::Kind::count, "-1,234"},
        {0, TrendLine::Kind::count, "0"},
        {1e12, TrendLine::Kind::count, "1,000,000,000,000"},
        {std::nullopt, TrendLine::Kind::count, "—"},
        {std::nullopt, TrendLine::Kind::seconds, "—"},
        // Not representable as a 64-bit count, or not a number at all.
        {1e20, TrendLine::Kind::count, "—"},
        {std::nan(""), TrendLine::Kind::count, "—"},
        {INFINITY, TrendLine::Kind::seconds, "—"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrendLine::format(c.value, c.kind), QString::fromUtf8(c.text))
            << (c.value ? std::to_string(*c.value) : "none");
    }
}

TEST(TrendLine, HoverShowsThePointsLabelAndValueThenTheLatestAgain) {
    EnglishLocale english;
    TrendLine chart(QStringLiteral("Visits"),
                    {10, 20, 30, 40, 50},
                    {QStringLiteral("Jan"), QStringLiteral("May")},
                    {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar")},
                    BrowserTheme::mintInk(),
                    TrendLine::Kind::count);
    chart.resize(400, 100);
    chart.show();
    // Nothing is hovered yet, so the last of the five values is shown.
    EXPECT_EQ(chart.valueText(), QStringLiteral("50"));
    EXPECT_FALSE(chart.readout().has_value());
    EXPECT_FALSE(chart.showsHoveredValue());

    Sparkline* line = chart.sparkline();
    EXPECT_EQ(line->height(), 56);
    sendMove(line, QPointF(line->width() / 2.0, 10));
    // Half the width is index 2 of 0 to 4, hence the third label and the value 30.
    EXPECT_EQ(chart.hover(), 2);
    EXPECT_EQ(chart.readout(), QStringLiteral("Mar"));
    EXPECT_EQ(chart.valueText(), QStringLiteral("30"));
    EXPECT_TRUE(chart.showsHoveredValue());

    // A point beyond the labels reads out an empty text.
    sendMove(line, QPointF(line->width(), 10));
    // The right edge is index 4 but there are only three point labels. The readout is then present
    // and empty, unlike the missing one after the pointer leaves.
    EXPECT_EQ(chart.readout(), QString());
    EXPECT_EQ(chart.valueText(), QStringLiteral("50"));

    sendLeave(line);
    EXPECT_FALSE(chart.readout().has_value());
    EXPECT_EQ(chart.valueText(), QStringLiteral("50"));
    EXPECT_FALSE(chart.showsHoveredValue());
}

TEST(TrendLine, ShortSeriesShowTheirOwnFigures) {
    TrendLine one(QStringLiteral("One"), {42}, {}, {}, Qt::white, TrendLine::Kind::count);
    one.resize(300, 100);
    one.show();
    EXPECT_EQ(one.valueText(), QStringLiteral("42"));
    sendMove(one.sparkline(), QPointF(150, 10));
    // One value gives no index to hover, even with the pointer in the middle of the chart.
    EXPECT_FALSE(one.hover().has_value());
    EXPECT_FALSE(one.readout().has_value());

    TrendLine none(QStringLiteral("None"), {}, {}, {}, Qt::white, TrendLine::Kind::seconds);
    none.resize(300, 100);
    none.show();
    EXPECT_EQ(none.valueText(), QStringLiteral("—"));
    EXPECT_FALSE(none.readout().has_value());
}

} // namespace
