/*
 * Checks the report's figures over time and how visits are spread: new hosts, weekly novelty,
 * hours and weekdays, streaks and gaps, concentration, and hosts shared between sources. Cases
 * place visits at fixed local times with ReportFixture::local, build a report with no age limit,
 * and compare its series with totals worked out by hand. Where the scope matters, a second build
 * for safari alone shows whether a figure is measured within the source or against the whole
 * archive.
 */
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::ReportFixture;
using Count = ReportEngine::Count;

namespace {

// Each case starts with an empty archive. Cases that need a second set of visits declare another
// ReportFixture of their own instead of adding to this one.
struct ReportTrends : ::testing::Test {
    ReportFixture fx;
};

// Leaves out the extra text, so cases that care about it read that field directly.
std::vector<std::pair<std::string, std::int64_t>> pairs(const std::vector<Count>& list) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& c : list) {
        out.emplace_back(c.label, c.value);
    }
    return out;
}

using Pairs = std::vector<std::pair<std::string, std::int64_t>>;

} // namespace

TEST_F(ReportTrends, EmptyArchiveGivesEmptyTrends) {
    auto r = fx.engine.build(std::nullopt, 0);
    EXPECT_TRUE(r.newDomainsPerWeek.empty());
    EXPECT_TRUE(r.cumulativeDomains.empty());
    EXPECT_TRUE(r.domainTrends.empty());
    EXPECT_TRUE(r.profileHours.empty());
    EXPECT_TRUE(r.weeklySeries.empty());
    EXPECT_TRUE(r.noveltyWeekly.empty());
    // With no visits there is no total to divide by, and the shares are expected to be plain
    // zeros.
    EXPECT_EQ(r.top10Share, 0);
    EXPECT_EQ(r.top100Share, 0);
    EXPECT_EQ(r.medianVisitsPerDay, 0);
    EXPECT_EQ(r.longestStreak, 0);
    EXPECT_EQ(r.longestGapDays, 0);
    EXPECT_EQ(r.oneHitDomains, 0);
}

TEST_F(ReportTrends, NewHostsPerMonthAndTheirRunningTotal) {
    fx.visit("https://a.example/", ReportFixture::local(2024, 1, 5, 10));
    fx.visit("https://b.example/", ReportFixture::local(2024, 1, 6, 10));
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 5, 10));
    fx.visit("https://c.example/", ReportFixture::local(2024, 3, 5, 11), "safari", "default");
    fx.visit("https://b.example/", ReportFixture::local(2024, 4, 5, 11), "safari", "default");

    auto r = fx.engine.build(std::nullopt, 0);
    // Despite the field's name the labels are months. April has a visit, but b.example was already
    // seen in January, so April adds no new host and gets no entry.
    EXPECT_EQ(pairs(r.newDomainsPerWeek), (Pairs{{"2024-01", 2}, {"2024-03", 1}}));
    // The running total takes its months from the list of new hosts, 2 and then 2 + 1, and leaves
    // out April as well.
    EXPECT_EQ(pairs(r.cumulativeDomains), (Pairs{{"2024-01", 2}, {"2024-03", 3}}));

    // Within one source, a host's first month is its first visit from that source.
    auto safari = fx.engine.build(std::string("safari/default"), 0);
    EXPECT_EQ(pairs(safari.newDomainsPerWeek), (Pairs{{"2024-03", 1}, {"2024-04", 1}}));

    ASSERT_EQ(r.domainTrends.size(), 3u);
    // a and b have two visits each, and a comes first.
    EXPECT_EQ(r.domainTrends[0].domain, "a.example");
    EXPECT_EQ(pairs(r.domainTrends[0].monthly), (Pairs{{"2024-01", 1}, {"2024-03", 1}}));
}

TEST_F(ReportTrends, HoursAndWeekdaysPerSourceInSourceOrder) {
    // Monday 2024-03-04 09:15 and 23:59 local; Sunday 2024-03-03 00:05 local.
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 4, 9, 15), "safari", "default");
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 4, 23, 59), "chrome", "Default");
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 4, 23, 1), "chrome", "Default");
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 3, 0, 5), "chrome", "Default");

    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.profileHours.size(), 2u);
    EXPECT_EQ(r.profileHours[0].source, "chrome/Default");
    std::vector<std::int64_t> chromeHours(24, 0);
    // Slots are local hours: 00:05 goes to slot 0, and both 23:01 and 23:59 go to slot 23.
    chromeHours[0] = 1;
    chromeHours[23] = 2;
    EXPECT_EQ(r.profileHours[0].hours, chromeHours);
    EXPECT_EQ(r.profileHours[1].source, "safari/default");
    EXPECT_EQ(r.profileHours[1].hours[9], 1);

    ASSERT_EQ(r.dowBySource.size(), 2u);
    // The week starts with Sunday at index 0, so the one Sunday visit comes before the two on
    // Monday.
    EXPECT_EQ(r.dowBySource[0].days, (std::vector<std::int64_t>{1, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.dowBySource[1].days, (std::vector<std::int64_t>{0, 1, 0, 0, 0, 0, 0}));

    // Days are counted across sources: two chrome visits and one from safari make three on the
    // Monday.
    EXPECT_EQ(pairs(r.busiestDays), (Pairs{{"2024-03-04", 3}, {"2024-03-03", 1}}));
}

TEST_F(ReportTrends, MedianStreakAndGap) {
    // Day totals 5, 1, 9 and 3 on the 1st, 2nd, 3rd and 7th.
    const struct {
        unsigned day;
        int visits;
    } days[] = {{1, 5}, {2, 1}, {3, 9}, {7, 3}};
    for (const auto& d : days) {
        for (int i = 0; i < d.visits; ++i) {
            // Days with more than one visit are split between two browsers, so the expected totals
            // come out only if a day is summed over all sources.
            fx.visit(
                "https://a.example/", ReportFixture::local(2024, 5, d.day, 12), i % 2 ? "safari" : "chrome");
        }
    }
    auto r = fx.engine.build(std::nullopt, 0);
    // Sorted, the totals are 1, 3, 5, 9. With an even number of days the upper of the two middle
    // values is taken, not their mean of 4.
    EXPECT_EQ(r.medianVisitsPerDay, 5);
    EXPECT_EQ(r.longestStreak, 3);
    // The gap counts the empty days between two visited ones: the 4th, 5th and 6th.
    EXPECT_EQ(r.longestGapDays, 3);

    ReportFixture single;
    single.visit("https://a.example/", ReportFixture::local(2024, 5, 1, 8));
    single.visit("https://b.example/", ReportFixture::local(2024, 5, 1, 9));
    auto s = single.engine.build(std::nullopt, 0);
    // The median is over visits per day, so two visits on a single day give 2. One day is a streak
    // of 1 and has no gap.
    EXPECT_EQ(s.medianVisitsPerDay, 2);
    EXPECT_EQ(s.longestStreak, 1);
    EXPECT_EQ(s.longestGapDays, 0);
}

TEST_F(ReportTrends, ConcentrationAndOneHitHosts) {
    Date at = ReportFixture::local(2024, 5, 1, 8);
    for (int i = 0; i < 12; ++i) {
        // Host i gets i + 1 visits: 78 visits over 12 hosts.
        for (int v = 0; v <= i; ++v) {
            fx.visit("https://h" + std::to_string(i) + ".example/", at);
        }
    }
    auto r = fx.engine.build(std::nullopt, 0);
    // The ten busiest hosts have 3 to 12 visits, 75 together. The two left out have 1 and 2.
    EXPECT_DOUBLE_EQ(r.top10Share, 75.0 / 78.0 * 100);
    // There are fewer than a hundred hosts, so the top hundred hold every visit.
    EXPECT_DOUBLE_EQ(r.top100Share, 100.0);
    EXPECT_EQ(r.oneHitDomains, 1);

    ReportFixture few;
    few.visit("https://a.example/", at);
    few.visit("https://b.example/", at);
    // With only two hosts the top ten cover everything, so the share must be 100 and not be scaled
    // by the missing eight.
    EXPECT_DOUBLE_EQ(few.engine.build(std::nullopt, 0).top10Share, 100.0);
}

TEST_F(ReportTrends, SharedHostsNameTheirBrowsers) {
    Date at = ReportFixture::local(2024, 5, 1, 8);
    fx.visit("https://profiles.example/", at, "chrome", "Default");
    fx.visit("https://profiles.example/", at, "chrome", "Profile 1");
    fx.visit("https://both.example/", at, "chrome", "Default");
    fx.visit("https://both.example/", at, "safari", "default");
    fx.visit("https://both.example/", at, "safari", "default");
    fx.visit("https://alone.example/", at, "safari", "default");

    auto r = fx.engine.build(std::nullopt, 0);
    // Two profiles of one browser are enough to count as shared. alone.example was visited from a
    // single source and is left out.
    ASSERT_EQ(r.sharedDomains.size(), 2u);
    EXPECT_EQ(r.sharedDomains[0].domain, "both.example");
    EXPECT_EQ(r.sharedDomains[0].visits, 3);
    std::string browsers = r.sharedDomains[0].sources;
    // The order of the joined names is left open, so either one passes.
    EXPECT_TRUE(browsers == "chrome,safari" || browsers == "safari,chrome") << browsers;
    EXPECT_EQ(r.sharedDomains[1].domain, "profiles.example");
    // The field names browsers, not profiles, and gives each once, so two chrome profiles read as
    // "chrome".
    EXPECT_EQ(r.sharedDomains[1].sources, "chrome");
}

TEST_F(ReportTrends, WeeksAreNamedByTheirMonday) {
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 3, 23, 0)); // Sunday
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 4, 0, 30)); // Monday
    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.weeklySeries.size(), 2u);
    // The Sunday closes the week that began on Monday, 26 February, so two visits 90 minutes apart
    // fall into different weeks but the same month.
    EXPECT_EQ(r.weeklySeries[0].date, "2024-02-26");
    EXPECT_EQ(r.weeklySeries[1].date, "2024-03-04");
    ASSERT_EQ(r.monthlySeries.size(), 1u);
    EXPECT_EQ(r.monthlySeries[0].date, "2024-03");
    EXPECT_EQ(r.monthlySeries[0].count, 2);
}

TEST_F(ReportTrends, NoveltyIsMeasuredAgainstTheWholeArchive) {
    // Week of 2024-02-26: a (chrome) twice, b (safari) once. Week of 2024-03-04: a and c from safari,
    // and one more new host d.
    fx.visit("https://a.example/", ReportFixture::local(2024, 2, 27, 10));
    fx.visit("https://a.example/", ReportFixture::local(2024, 2, 28, 10));
    fx.visit("https://b.example/", ReportFixture::local(2024, 2, 28, 11), "safari", "default");
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 5, 10), "safari", "default");
    fx.visit("https://c.example/", ReportFixture::local(2024, 3, 5, 11), "safari", "default");
    fx.visit("https://d.example/", ReportFixture::local(2024, 3, 6, 11), "safari", "default");

    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.noveltyWeekly.size(), 2u);
    EXPECT_EQ(r.noveltyWeekly[0].label, "2024-02-26");
    // The value is the percentage of the week's hosts that are new, not of its visits. Both hosts
    // are new here, although a.example was visited twice.
    EXPECT_EQ(r.noveltyWeekly[0].value, 100);
    EXPECT_EQ(r.noveltyWeekly[0].extra, "3 visits");
    EXPECT_EQ(r.noveltyWeekly[1].label, "2024-03-04");
    // a.example is known from the week before, so two of three hosts are new.
    EXPECT_EQ(r.noveltyWeekly[1].value, 66); // 66.7 truncated
    EXPECT_EQ(r.noveltyWeekly[1].extra, "3 visits");

    // Safari alone: a was first seen by chrome the week before, so it is not new for safari either.
    auto safari = fx.engine.build(std::string("safari/default"), 0);
    ASSERT_EQ(safari.noveltyWeekly.size(), 2u);
    // The visit count in the text covers the chosen source alone, unlike the test for what is new.
    EXPECT_EQ(safari.noveltyWeekly[0].extra, "1 visits");
    EXPECT_EQ(safari.noveltyWeekly[1].value, 66);
    // The monthly list of new hosts works the other way and looks only at the source's own visits,
    // so a.example counts as new in March along with c and d.
    EXPECT_EQ(pairs(safari.newDomainsPerWeek), (Pairs{{"2024-02", 1}, {"2024-03", 3}}));
}

TEST_F(ReportTrends, UnreadableTimesFormAnEmptyBucket) {
    fx.visit("https://a.example/", ReportFixture::local(2024, 3, 5, 10));
    fx.visitRaw("https://b.example/", "garbage");
    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.monthlySeries.size(), 2u);
    // The visit is kept under an empty label, which sorts ahead of any date.
    EXPECT_EQ(r.monthlySeries[0].date, "");
    ASSERT_EQ(r.weeklySeries.size(), 2u);
    EXPECT_EQ(r.weeklySeries[0].date, "");
    // The day without a date is skipped by the streak scan but counts for the median.
    EXPECT_EQ(r.longestStreak, 1);
    EXPECT_EQ(r.medianVisitsPerDay, 1);
}
