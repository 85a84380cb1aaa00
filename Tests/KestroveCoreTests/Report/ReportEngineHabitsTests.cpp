#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::find;
using kestrove::testing::ReportFixture;
using Count = ReportEngine::Count;

namespace {

struct ReportHabits : ::testing::Test {
    ReportFixture fx;
};

} // namespace

TEST_F(ReportHabits, HoursWeekdaysAndHeatmapUseLocalTime) {
    // Saturday 2024-05-04 23:30 local is 21:30 UTC; Sunday 00:10 local is still Saturday in UTC.
    fx.visit("https://a.example/", ReportFixture::local(2024, 5, 4, 23, 30));
    fx.visit("https://a.example/", ReportFixture::local(2024, 5, 5, 0, 10));
    fx.visit("https://a.example/", ReportFixture::local(2024, 5, 5, 0, 40));
    fx.visit("https://a.example/", ReportFixture::local(2024, 5, 6, 9, 0));

    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.hourly.size(), 3u);
    EXPECT_EQ(r.hourly[0].label, "00:00");
    EXPECT_EQ(r.hourly[0].value, 2);
    EXPECT_EQ(r.hourly[1].label, "09:00");
    EXPECT_EQ(r.hourly[2].label, "23:00");

    ASSERT_EQ(r.weekday.size(), 3u);
    EXPECT_EQ(r.weekday[0].label, "Sun");
    EXPECT_EQ(r.weekday[0].value, 2);
    EXPECT_EQ(r.weekday[1].label, "Mon");
    EXPECT_EQ(r.weekday[2].label, "Sat");

    std::vector<std::int64_t> heat(168, 0);
    heat[0] = 2;
    heat[24 + 9] = 1;
    heat[167] = 1;
    EXPECT_EQ(r.heatmap, heat);

    ASSERT_EQ(r.dailySeries.size(), 3u);
    EXPECT_EQ(r.dailySeries[0].date, "2024-05-04");
    EXPECT_EQ(r.dailySeries[1].date, "2024-05-05");
    EXPECT_EQ(r.dailySeries[1].browser, "chrome");
    EXPECT_EQ(r.dailySeries[1].count, 2);
}

TEST_F(ReportHabits, UnreadableTimesHaveNoHourOrWeekday) {
    // No real visit falls on Sunday 00:00, so anything in that slot came from the unreadable times.
    fx.visit("https://a.example/", ReportFixture::local(2024, 5, 6, 9, 0)); // Monday
    fx.visitRaw("https://a.example/", "not a time");
    fx.visitRaw("https://a.example/", "not a time either");
    auto r = fx.engine.build(std::nullopt, 0);
    EXPECT_EQ(r.totalVisits, 3);

    ASSERT_EQ(r.hourly.size(), 1u);
    EXPECT_EQ(r.hourly[0].label, "09:00");
    ASSERT_EQ(r.weekday.size(), 1u);
    EXPECT_EQ(r.weekday[0].label, "Mon");
    std::vector<std::int64_t> heat(168, 0);
    heat[24 + 9] = 1;
    EXPECT_EQ(r.heatmap, heat);
    ASSERT_EQ(r.profileHours.size(), 1u);
    std::vector<std::int64_t> hours(24, 0);
    hours[9] = 1;
    EXPECT_EQ(r.profileHours[0].hours, hours);
    ASSERT_EQ(r.dowBySource.size(), 1u);
    EXPECT_EQ(r.dowBySource[0].days, (std::vector<std::int64_t>{0, 1, 0, 0, 0, 0, 0}));
}

TEST_F(ReportHabits, SessionsWithoutAReadableTimeAreNoRabbitHoles) {
    fx.visit("https://a.example/", ReportFixture::local(2024, 5, 6, 9, 0));
    fx.visitRaw("https://a.example/", "not a time", "safari", "default");
    fx.visitRaw("https://b.example/", "", "safari", "default");
    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.sessionSummary.size(), 2u);
    EXPECT_NE(find(r.sessionSummary, "safari/default"), nullptr);
    ASSERT_EQ(r.rabbitHoles.size(), 1u);
    EXPECT_EQ(r.rabbitHoles[0].source, "chrome/Default");
}

TEST_F(ReportHabits, DailyKeepsTheNewestThirtyDaysOldestFirst) {
    for (int d = 1; d <= 31; ++d) {
        fx.visit("https://a.example/", ReportFixture::local(2024, 1, static_cast<unsigned>(d), 12));
    }
    fx.visit("https://a.example/", ReportFixture::local(2024, 1, 31, 13));
    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.daily.size(), 30u);
    EXPECT_EQ(r.daily.front().label, "2024-01-02");
    EXPECT_EQ(r.daily.back().label, "2024-01-31");
    EXPECT_EQ(r.daily.back().value, 2);
}

TEST_F(ReportHabits, HabitBucketsRevisitsAndTypedShares) {
    Date at = ReportFixture::local(2024, 5, 2, 10);
    const struct {
        const char* host;
        int visits;
    } hosts[] = {{"once.example", 1}, {"few.example", 3}, {"twenty.example", 20}, {"many.example", 21}};
    for (const auto& h : hosts) {
        for (int i = 0; i < h.visits; ++i) {
            fx.visit(std::string("https://") + h.host + "/", at, "chrome", "Default", 2, 0);
        }
    }
    // Browser counts: the largest per URL, summed per source.
    fx.visit("https://typed.example/", at, "safari", "default", 5, 1);
    fx.visit("https://typed.example/", at, "safari", "default", 8, 1);
    fx.visit("https://other.example/", at, "safari", "default", 0, 0);

    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.habit.size(), 4u);
    EXPECT_EQ(r.habit[0].value, 2); // once, other
    EXPECT_EQ(r.habit[1].value, 2); // few, typed
    EXPECT_EQ(r.habit[2].value, 1); // exactly 20
    EXPECT_EQ(r.habit[3].value, 1); // 21

    ASSERT_FALSE(r.revisited.empty());
    EXPECT_EQ(r.revisited[0].label, "https://typed.example/");
    EXPECT_EQ(r.revisited[0].value, 8);

    ASSERT_EQ(r.typedShare.size(), 2u);
    EXPECT_EQ(r.typedShare[0].label, "safari/default");
    EXPECT_EQ(r.typedShare[0].value, 8);
    EXPECT_EQ(r.typedShare[0].extra, "12.5% typed");
    EXPECT_EQ(r.typedShare[1].label, "chrome/Default");
    EXPECT_EQ(r.typedShare[1].extra, "0.0% typed");

    ReportFixture zero;
    zero.visit("https://a.example/", at, "chrome", "Default", 0, 0);
    auto z = zero.engine.build(std::nullopt, 0);
    ASSERT_EQ(z.typedShare.size(), 1u);
    EXPECT_EQ(z.typedShare[0].value, 0);
    EXPECT_EQ(z.typedShare[0].extra, "0.0% typed");
}

TEST_F(ReportHabits, SessionsSplitAfterThirtyMinutesPerSource) {
    Date start = ReportFixture::local(2024, 5, 2, 10);
    // chrome: one session of three hosts (1,799 s gaps), then one alone after 1,801 s.
    fx.visit("https://a.example/", start);
    fx.visit("https://b.example/", start + seconds(1799));
    fx.visit("https://c.example/", start + seconds(2 * 1799));
    fx.visit("https://d.example/", start + seconds(2 * 1799 + 1801));
    // safari a minute after chrome's first visit: its own session.
    fx.visit("https://a.example/", start + minutes(1), "safari", "default");

    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.sessionSummary.size(), 2u);
    EXPECT_EQ(r.sessionSummary[0].label, "chrome/Default");
    EXPECT_EQ(r.sessionSummary[0].value, 2);
    // (3,598 s + 0) / 2 = 1,799 s → 30m; longest 3,598 s is still under an hour.
    EXPECT_EQ(r.sessionSummary[0].extra, "avg 30m \u00b7 longest 60m");
    EXPECT_EQ(r.sessionSummary[1].label, "safari/default");
    EXPECT_EQ(r.sessionSummary[1].value, 1);
    EXPECT_EQ(r.sessionSummary[1].extra, "avg 0m \u00b7 longest 0m");

    ASSERT_EQ(r.rabbitHoles.size(), 3u);
    EXPECT_EQ(r.rabbitHoles[0].source, "chrome/Default");
    EXPECT_EQ(r.rabbitHoles[0].visits, 3);
    EXPECT_EQ(r.rabbitHoles[0].domains, 3);
    EXPECT_NEAR(r.rabbitHoles[0].spanSeconds, 3598, 0.01);
    EXPECT_LT(std::chrono::abs(r.rabbitHoles[0].start - start), milliseconds(5));
    EXPECT_EQ(r.rabbitHoles[1].domains, 1);
    EXPECT_EQ(r.rabbitHoles[1].spanSeconds, 0);
}

TEST_F(ReportHabits, ASessionCountsABlobHostAsADomainOfItsOwn) {
    // A BLOB address leaves the report to SQLite over its own tables; its host is a BLOB, distinct from
    // every text as COUNT(DISTINCT …) has it, and the same bytes as text are a second domain.
    const Date start = fx.now - hours(3);
    const struct {
        const char* url;
        int minute;
    } rows[] = {{"CAST('https://blob.example/' AS BLOB)", 0},
                {"'https://news.example/p'", 10},
                {"'https://blob.example/'", 20}};
    for (const auto& row : rows) {
        fx.archive->db->execute(
            std::string("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, "
                        "visit_count, typed_count) VALUES ('chrome', 'Default', ?, ") +
                row.url + ", '', ?, 1, 0)",
            {static_cast<std::int64_t>(row.minute), ISO8601::format(start + minutes(row.minute))});
    }
    const auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.rabbitHoles.size(), 1u);
    EXPECT_EQ(r.rabbitHoles[0].visits, 3);
    EXPECT_EQ(r.rabbitHoles[0].domains, 3);
    EXPECT_EQ(r.uniqueDomains, 3);
}

TEST_F(ReportHabits, SearchesFoldCaseAndIgnoreTheWindow) {
    fx.search("Kestrel", "chrome", "Default", "https://s.example/1");
    fx.search("kestrel", "chrome", "Default", "https://s.example/2");
    fx.search("KESTREL", "chrome", "Profile 1", "https://s.example/3");
    fx.search("osprey");
    auto r = fx.engine.build(std::nullopt, 7);
    ASSERT_EQ(r.searches.size(), 2u);
    EXPECT_EQ(r.searches[0].value, 3);
    EXPECT_EQ(r.searches[1].label, "osprey");
    EXPECT_EQ(r.searches[1].value, 1);
}

TEST_F(ReportHabits, FocusDailyAndAttentionListsFollowTheWindow) {
    fx.focus("Safari", "https://a.example/x", fx.now - hours(2), 100, 60);
    fx.focus("Terminal", "", fx.now - hours(3), 50, 30);
    fx.focus("Safari", "https://a.example/y", fx.now - days(10), 400, 300);

    auto week = fx.engine.build(std::nullopt, 7);
    double total = 0;
    for (const auto& day : week.focusDaily) {
        total += day.activeSeconds;
    }
    EXPECT_EQ(total, 150);
    ASSERT_EQ(week.attentionApps.size(), 2u);
    EXPECT_EQ(week.attentionApps[0].label, "Safari");
    EXPECT_EQ(week.attentionApps[0].value, 100);
    ASSERT_EQ(week.attentionSites.size(), 1u);
    EXPECT_EQ(week.attentionSites[0].value, 100);

    auto all = fx.engine.build(std::string("chrome/Default"), 0);
    EXPECT_EQ(all.focusDaily.back().date, ReportFixture::dayText(fx.now - hours(2)));
    EXPECT_EQ(all.focusDaily.front().date, ReportFixture::dayText(fx.now - days(10)));
    EXPECT_EQ(all.focusDaily.front().ticks, 300);
    ASSERT_NE(find(all.attentionApps, "Safari"), nullptr);
    EXPECT_EQ(find(all.attentionApps, "Safari")->value, 500);
}
