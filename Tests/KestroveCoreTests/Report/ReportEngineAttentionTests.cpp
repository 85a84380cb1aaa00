#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::labels;
using kestrove::testing::ReportFixture;
using Count = ReportEngine::Count;

namespace {

struct Attention : ::testing::Test {
    ReportFixture fx;
};

} // namespace

TEST_F(Attention, EmptyFocusTable) {
    for (std::int64_t since : {0, 7}) {
        EXPECT_TRUE(fx.engine.attentionApps(since).empty());
        EXPECT_TRUE(fx.engine.attentionSites(since).empty());
        EXPECT_TRUE(fx.engine.attentionAppsDetailed(since).empty());
        EXPECT_TRUE(fx.engine.attentionSitesDetailed(since).empty());
        EXPECT_EQ(fx.engine.attentionHourly(since), std::vector<std::int64_t>(24, 0));
        EXPECT_TRUE(fx.engine.focusDays(since).empty());
    }
    EXPECT_TRUE(fx.engine.focusSegments(ReportFixture::dayText(fx.now)).empty());
}

TEST_F(Attention, TimePerApplicationAndHost) {
    Date at = fx.now - hours(3);
    fx.focus("Chrome", "https://a.example/1", at, 40.3, 20);
    fx.focus("Chrome", "https://a.example/2", at, 40.3, 25);
    fx.focus("Terminal", "", at, 500, 1900);
    fx.focus("Chrome", "https://b.example:8080/x", at, 10, 5);

    auto apps = fx.engine.attentionApps(0);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].label, "Terminal");
    EXPECT_EQ(apps[0].extra, "open 1.1h");
    EXPECT_EQ(apps[1].label, "Chrome");
    EXPECT_EQ(apps[1].value, 90);
    EXPECT_EQ(apps[1].extra, "open 2m");

    auto sites = fx.engine.attentionSites(0);
    EXPECT_EQ(labels(sites), (std::vector<std::string>{"a.example", "b.example:8080"}));
    EXPECT_EQ(sites[0].value, 80); // 80.6 truncated
    EXPECT_EQ(sites[0].extra, "");

    auto detailed = fx.engine.attentionAppsDetailed(0);
    ASSERT_EQ(detailed.size(), 2u);
    EXPECT_EQ(detailed[0].extra, "1.1h open \u00b7 1 spans \u00b7 longest 8m");
    EXPECT_EQ(detailed[1].extra, "2m open \u00b7 3 spans \u00b7 longest 1m");

    auto siteDetail = fx.engine.attentionSitesDetailed(0);
    ASSERT_EQ(siteDetail.size(), 2u);
    EXPECT_EQ(siteDetail[0].extra, "2m open \u00b7 2 spans");
}

TEST_F(Attention, ListLimitsAndWindow) {
    for (int i = 0; i < 25; ++i) {
        fx.focus("App" + std::to_string(i),
                 "https://h" + std::to_string(i) + ".example/",
                 fx.now - hours(1),
                 100 + i,
                 60);
    }
    fx.focus("Old", "https://old.example/", fx.now - hours(25), 1000, 60);
    EXPECT_EQ(fx.engine.attentionApps(0).size(), 15u);
    EXPECT_EQ(fx.engine.attentionSites(0).size(), 15u);
    EXPECT_EQ(fx.engine.attentionSitesDetailed(0).size(), 20u);
    EXPECT_EQ(fx.engine.attentionAppsDetailed(0).size(), 26u);
    EXPECT_EQ(fx.engine.attentionAppsDetailed(-4).size(), 26u);
    EXPECT_EQ(fx.engine.attentionAppsDetailed(1).size(), 25u);
    EXPECT_EQ(fx.engine.attentionApps(0)[0].label, "Old");
    EXPECT_EQ(fx.engine.attentionApps(1)[0].label, "App24");
}

TEST_F(Attention, HourlyCountsWholeSegmentsByStartHour) {
    fx.focus("Chrome", "", ReportFixture::local(2024, 5, 1, 10, 59), 1200, 600);
    fx.focus("Chrome", "", ReportFixture::local(2024, 5, 2, 10, 1), 30, 15);
    fx.focus("Chrome", "", ReportFixture::local(2024, 5, 2, 23, 30), 7, 4);
    fx.focusRaw("Chrome", "", "garbage", "garbage", 99, 1);
    auto hours = fx.engine.attentionHourly(0);
    ASSERT_EQ(hours.size(), 24u);
    EXPECT_EQ(hours[10], 1230);
    EXPECT_EQ(hours[11], 0);
    EXPECT_EQ(hours[23], 7);
    EXPECT_EQ(hours[0], 0); // the unreadable start has no hour
}

TEST_F(Attention, FocusDaysNewestFirst) {
    fx.focus("Chrome", "", fx.now - hours(1), 1, 1);
    fx.focus("Chrome", "", fx.now - days(3), 1, 1);
    fx.focus("Chrome", "", fx.now - days(3), 1, 1);
    fx.focus("Chrome", "", fx.now - days(40), 1, 1);
    fx.focusRaw("Chrome", "", "garbage", "", 1, 1);
    auto all = fx.engine.focusDays(0);
    EXPECT_EQ(all,
              (std::vector<std::string>{ReportFixture::dayText(fx.now - hours(1)),
                                        ReportFixture::dayText(fx.now - days(3)),
                                        ReportFixture::dayText(fx.now - days(40))}));
    EXPECT_EQ(fx.engine.focusDays(7).size(), 2u);
}

TEST_F(Attention, SegmentsOfOneLocalDay) {
    // 2024-05-02 local runs from 2024-05-01T22:00Z to 2024-05-02T22:00Z.
    fx.focus("Before", "", ReportFixture::local(2024, 5, 1, 23, 59), 1, 1);
    fx.focus("Late", "https://b.example/", ReportFixture::local(2024, 5, 2, 23, 30), 5, 3);
    fx.focus("Early", "https://a.example/", ReportFixture::local(2024, 5, 2, 0, 30), 12.5, 7);
    fx.focus("After", "", ReportFixture::local(2024, 5, 3, 0, 0), 1, 1);
    // SQLite reads this start, the shared formatter does not.
    fx.focusRaw("Plain", "", "2024-05-02 09:00:00", "nonsense", 2, 1);

    auto rows = fx.engine.focusSegments("2024-05-02");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].app, "Early");
    EXPECT_EQ(rows[0].url, "https://a.example/");
    EXPECT_EQ(rows[0].activeSeconds, 12.5);
    EXPECT_EQ(rows[0].ticks, 7);
    ASSERT_TRUE(rows[0].start.has_value());
    EXPECT_EQ(*rows[0].start, ReportFixture::local(2024, 5, 2, 0, 30));
    ASSERT_TRUE(rows[0].end.has_value());
    EXPECT_GT(rows[0].id, 0);
    EXPECT_EQ(rows[1].app, "Plain");
    EXPECT_FALSE(rows[1].start.has_value());
    EXPECT_FALSE(rows[1].end.has_value());
    EXPECT_EQ(rows[2].app, "Late");

    EXPECT_TRUE(fx.engine.focusSegments("2024-05-04").empty());
    EXPECT_TRUE(fx.engine.focusSegments("not a day").empty());
    EXPECT_TRUE(fx.engine.focusSegments("").empty());
}

// MARK: site check

TEST_F(Attention, SiteCheckOfAnUnvisitedHost) {
    auto check = fx.engine.siteCheck("never.example");
    EXPECT_EQ(check.host, "never.example");
    EXPECT_EQ(check.thisMonth, 0);
    EXPECT_EQ(check.lastMonthSameDays, 0);
    EXPECT_EQ(check.deltaPct, 0.0);
    EXPECT_TRUE(check.daily.empty());
    EXPECT_EQ(check.focusThisWeek, 0);
    EXPECT_EQ(check.focusPrevWeek, 0);
}

TEST_F(Attention, SiteCheckComparesMonthsAndWeeks) {
    auto ymd = fx.today();
    year_month previous = year_month(ymd.year(), ymd.month()) - months(1);
    Date lastMonth = ReportFixture::local(
        static_cast<int>(previous.year()), static_cast<unsigned>(previous.month()), 1, 12);
    const struct {
        const char* host;
        int cur;
        int prev;
        double delta;
    } cases[] = {{"new.example", 10, 0, 100.0}, {"down.example", 5, 20, -75.0}, {"up.example", 30, 20, 50.0}};
    for (const auto& c : cases) {
        for (int i = 0; i < c.cur; ++i) {
            fx.visit(std::string("https://") + c.host + "/", fx.earlierToday());
        }
        for (int i = 0; i < c.prev; ++i) {
            fx.visit(std::string("https://") + c.host + "/", lastMonth);
        }
    }
    for (const auto& c : cases) {
        auto check = fx.engine.siteCheck(c.host);
        EXPECT_EQ(check.thisMonth, c.cur) << c.host;
        EXPECT_EQ(check.lastMonthSameDays, c.prev) << c.host;
        EXPECT_DOUBLE_EQ(check.deltaPct, c.delta) << c.host;
    }
    EXPECT_EQ(fx.engine.siteCheck("UP.example").thisMonth, 0);

    fx.visit("https://up.example/", fx.now - days(70));
    auto up = fx.engine.siteCheck("up.example");
    ASSERT_FALSE(up.daily.empty());
    EXPECT_EQ(up.daily.back().label, ReportFixture::dayText(fx.earlierToday()));
    EXPECT_EQ(up.daily.back().value, 30);
    for (std::size_t i = 1; i < up.daily.size(); ++i) {
        EXPECT_LT(up.daily[i - 1].label, up.daily[i].label);
    }
    EXPECT_GE(up.daily.front().label, ReportFixture::dayText(fx.now - days(61)));

    fx.focus("Chrome", "https://up.example/a", fx.now - days(2), 30, 20);
    fx.focus("Chrome", "https://up.example/b", fx.now - days(10), 45, 30);
    fx.focus("Chrome", "https://up.example/c", fx.now - days(20), 1000, 30);
    fx.focus("Terminal", "", fx.now - days(2), 500, 30);
    up = fx.engine.siteCheck("up.example");
    EXPECT_EQ(up.focusThisWeek, 30);
    EXPECT_EQ(up.focusPrevWeek, 45);
}
