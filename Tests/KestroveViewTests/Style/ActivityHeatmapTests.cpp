/*
 * Tests the weekly heat map from its numbers outwards: the opacity worked out for a count, the
 * pixels drawn with it, and the tooltip over a cell. Counts lie in one vector of 168 cells at
 * index day * 24 + hour, and the names passed in make day 0 Sunday.
 */
#include "ViewTestSupport.h"

#include "Kestrove/Style/ActivityHeatmap.h"
#include "Kestrove/Style/BrowserTheme.h"

#include <QHelpEvent>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

const QStringList kNames = {"S", "M", "T", "W", "T", "F", "S"};
const QStringList kFull = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Builds a week that is zero except for the given cells; Monday 9:00, for instance, is 1 * 24 + 9
// = 33. Indexes must lie between 0 and 167, and a repeated index keeps its last count.
std::vector<std::int64_t> cellsWith(std::initializer_list<std::pair<int, std::int64_t>> set) {
    std::vector<std::int64_t> cells(168, 0);
    for (const auto& [index, count] : set) {
        cells[static_cast<size_t>(index)] = count;
    }
    return cells;
}

TEST(ActivityHeatmap, ShadesCellsAgainstTheBusiestOne) {
    const ActivityHeatmap zeros(std::vector<std::int64_t>(168, 0), kNames, kFull);
    // The scale never drops below 1 here, so an all-zero week can still be divided by it.
    EXPECT_EQ(zeros.scale(), 1);
    EXPECT_DOUBLE_EQ(zeros.opacityFor(0), 0.08);

    const ActivityHeatmap ones(cellsWith({{5, 1}}), kNames, kFull);
    EXPECT_EQ(ones.scale(), 1);
    EXPECT_DOUBLE_EQ(ones.opacityFor(1), 1.0);
    EXPECT_DOUBLE_EQ(ones.opacityFor(0), 0.08);

    const ActivityHeatmap busy(cellsWith({{0, 1000}}), kNames, kFull);
    // With a scale of 1000, a count of 10 is a share of 0.01 and stays at the faintest shade,
    // 0.08. A count of 20 is 0.02 and gives 0.1376, and 500 gives 0.88 * 0.5 + 0.12 = 0.56.
    EXPECT_DOUBLE_EQ(busy.opacityFor(10), 0.08);
    EXPECT_DOUBLE_EQ(busy.opacityFor(20), 0.88 * 0.02 + 0.12);
    EXPECT_DOUBLE_EQ(busy.opacityFor(500), 0.56);
    EXPECT_DOUBLE_EQ(busy.opacityFor(1000), 1.0);
    EXPECT_DOUBLE_EQ(busy.opacityFor(-4), 0.08);

    const ActivityHeatmap empty({}, {}, {});
    EXPECT_EQ(empty.scale(), 1);
    // With no cells at all, even the last hour of the week reads as zero and not past the end.
    EXPECT_EQ(empty.count(6, 23), 0);
}

TEST(ActivityHeatmap, DrawsEachCellAtItsOpacity) {
    QWidget backdrop;
    paintBlack(backdrop);
    backdrop.resize(500, 200);
    auto* map =
        new ActivityHeatmap(cellsWith({{1 * 24 + 9, 1000}, {3 * 24 + 20, 500}}), kNames, kFull, &backdrop);
    map->setGeometry(0, 0, 500, 200);
    const QImage image = render(backdrop);
    const QColor mint = BrowserTheme::mintInk();
    auto centre = [&](int d, int h) { return image.pixelColor(map->cellRect(d, h).center().toPoint()); };
    EXPECT_COLOR_NEAR(centre(1, 9), mint, 2);
    EXPECT_COLOR_NEAR(centre(3, 20), overBlack(mint, 0.56), 2);
    EXPECT_COLOR_NEAR(centre(6, 23), overBlack(mint, 0.08), 2);

    // The grid: 14-point name column and 2 points between cells; rows at least 14 high.
    const QRectF first = map->cellRect(0, 0);
    const QRectF last = map->cellRect(6, 23);
    EXPECT_DOUBLE_EQ(first.left(), 16);
    EXPECT_NEAR(last.right(), 500, 0.001);
    EXPECT_GE(first.height(), 14);
    EXPECT_NEAR(map->cellRect(0, 1).left() - first.right(), 2, 0.001);
    // Days run from 0 to 6, so day 7 has no rectangle.
    EXPECT_TRUE(map->cellRect(7, 0).isEmpty());
}

TEST(ActivityHeatmap, TooltipNamesDayHourSpanAndVisits) {
    // The comma in 1,234 depends on the locale, so it is fixed for the test.
    EnglishLocale english;
    ActivityHeatmap map(cellsWith({{1 * 24 + 9, 1234}}), kNames, kFull);
    map.resize(500, 160);
    map.show();
    EXPECT_EQ(map.toolTipFor(1, 9), QStringLiteral("Mon 9:00–10:00 — 1,234 visits"));
    EXPECT_EQ(map.toolTipFor(6, 23), QStringLiteral("Sat 23:00–24:00 — 0 visits"));

    const QPoint pos = map.cellRect(1, 9).center().toPoint();
    // Sending the event directly avoids waiting for the hover delay.
    QHelpEvent help(QEvent::ToolTip, pos, map.mapToGlobal(pos));
    QCoreApplication::sendEvent(&map, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Mon 9:00–10:00 — 1,234 visits"));
    // The tooltip is shared by the whole application and would otherwise stay up for later tests.
    QToolTip::hideText();
}

} // namespace
