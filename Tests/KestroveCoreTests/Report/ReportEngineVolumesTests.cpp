/*
 * Checks the report's totals and rankings: visits, addresses, hosts and sites, shares per month,
 * leaders per source, and the filters by age and source. Most cases write visits through a
 * ReportFixture, call engine.build with a source or none and a number of days, and compare the
 * fields of the finished report. The two ReportRecords cases need no archive, as they look at the
 * duration text and at a report that was never filled. One case calls report::buildAt directly to
 * hold both ways of building to the same result.
 */
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::labels;
using kestrove::testing::ReportFixture;
using Count = ReportEngine::Count;

namespace {

// The archive belongs to the fixture object, so a case sees only the visits it wrote itself.
// Rankings can therefore be compared as whole lists.
struct ReportVolumes : ::testing::Test {
    ReportFixture fx;
};

} // namespace

// The unit is chosen from the seconds before rounding. 3599 is still below an hour and rounds to
// "60m", while 3600 switches to hours with one decimal. 90 seconds are 1.5 minutes and round up to
// 2.
TEST(ReportRecords, FmtDurRoundsToTheShownUnit) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0m"}, {59, "1m"}, {90, "2m"}, {3599, "60m"}, {3600, "1.0h"}, {5400, "1.5h"}, {36000, "10.0h"}};
    for (const auto& c : cases) {
        EXPECT_EQ(fmtDur(c.seconds), c.text) << c.seconds;
    }
}

TEST(ReportRecords, FreshReportIsEmptyWithAFullHeatmap) {
    ReportEngine::Report report;
    // Seven days of 24 hours make 168 slots. They exist before any visit is counted, so a reader
    // can index the heatmap of an empty report.
    EXPECT_EQ(report.heatmap, std::vector<std::int64_t>(168, 0));
    EXPECT_EQ(report.totalVisits, 0);
    EXPECT_TRUE(report.topDomains.empty());
    EXPECT_TRUE(report.curPeriodLabel.empty());
    EXPECT_TRUE(report.userDomainTags.empty());
    EXPECT_EQ(report.top10Share, 0.0);
}

TEST_F(ReportVolumes, EmptyArchiveGivesZerosAndEmptyLists) {
    auto r = fx.engine.build(std::nullopt, 0);
    EXPECT_EQ(r.totalVisits, 0);
    EXPECT_EQ(r.uniqueURLs, 0);
    EXPECT_EQ(r.uniqueDomains, 0);
    EXPECT_TRUE(r.sources.empty());
    EXPECT_TRUE(r.monthlyShare.empty());
    EXPECT_TRUE(r.topDomains.empty());
    EXPECT_TRUE(r.topSites.empty());
    EXPECT_TRUE(r.topPerBrowser.empty());
    EXPECT_TRUE(r.personalities.empty());
    EXPECT_EQ(r.heatmap.size(), 168u);
    // The four buckets are there with zeros even when no address was visited, so their number and
    // order can be relied on.
    EXPECT_EQ(labels(r.habit),
              (std::vector<std::string>{"visited once", "2-5 times", "6-20 times", "20+ times"}));
    for (const auto& bucket : r.habit) {
        EXPECT_EQ(bucket.value, 0);
    }
    // The period labels do not depend on any visit. They are set by the build, as a fresh report
    // has them empty.
    EXPECT_FALSE(r.curPeriodLabel.empty());
    EXPECT_FALSE(r.prevPeriodLabel.empty());
}

TEST_F(ReportVolumes, CountsSourcesAndMonthlyShares) {
    // May 2024: chrome 3, safari 1; June: one visit each of three browsers.
    fx.visit("https://a.example/1", ReportFixture::local(2024, 5, 2, 10));
    fx.visit("https://a.example/1", ReportFixture::local(2024, 5, 3, 10));
    fx.visit("https://b.example/x", ReportFixture::local(2024, 5, 31, 23, 30));
    fx.visit("https://a.example/2", ReportFixture::local(2024, 5, 10, 9), "safari", "default");
    fx.visit("https://c.example/", ReportFixture::local(2024, 6, 1, 1), "chrome");
    fx.visit("https://c.example/", ReportFixture::local(2024, 6, 1, 2), "safari", "default");
    fx.visit("https://c.example/", ReportFixture::local(2024, 6, 1, 3), "firefox", "abc.default");

    auto r = fx.engine.build(std::nullopt, 0);
    EXPECT_EQ(r.totalVisits, 7);
    // a.example accounts for two of the four addresses, which is why there are only three hosts.
    EXPECT_EQ(r.uniqueURLs, 4);
    EXPECT_EQ(r.uniqueDomains, 3);

    ASSERT_EQ(r.sources.size(), 3u);
    // The chrome source leads with four visits, three in May and one in June.
    EXPECT_EQ(r.sources[0].name, "chrome/Default");
    EXPECT_EQ(r.sources[0].visits, 4);
    EXPECT_EQ(r.sources[0].first, "2024-05-02");
    // 23:30 local on May 31 is 21:30 UTC: the local day counts.
    EXPECT_EQ(r.sources[0].last, "2024-06-01");

    ASSERT_EQ(r.monthlyShare.size(), 2u);
    // The line holds the month, the month's total and the browsers by falling share. 3 of 4 visits
    // are 75 percent.
    EXPECT_EQ(r.monthlyShare[0], "2024-05  4  chrome 75% \u00b7 safari 25%");
    // The three browsers tie in June, so only the start of the line is compared whole and the
    // shares are looked for wherever they stand. Each third is shown as 33, so the shares need not
    // add up to 100.
    EXPECT_EQ(r.monthlyShare[1].substr(0, 12), "2024-06  3  ");
    EXPECT_NE(r.monthlyShare[1].find("chrome 33%"), std::string::npos);
    EXPECT_NE(r.monthlyShare[1].find("safari 33%"), std::string::npos);
    EXPECT_NE(r.monthlyShare[1].find("firefox 33%"), std::string::npos);
}

TEST_F(ReportVolumes, DayWindowIsRollingSeconds) {
    fx.visit("https://a.example/", fx.now - hours(1));
    fx.visit("https://a.example/", fx.now - hours(23) - minutes(59));
    fx.visit("https://b.example/", fx.now - hours(24) - minutes(1));
    fx.visit("https://c.example/", fx.now - days(400));
    // Zero and negative numbers both mean no age limit, so even the visit 400 days back counts.
    for (int since : {0, -3}) {
        EXPECT_EQ(fx.engine.build(std::nullopt, since).totalVisits, 4) << since;
    }
    auto day = fx.engine.build(std::nullopt, 1);
    // The window reaches back 24 hours from now, not to the start of the day: 23:59 hours ago is
    // inside and 24:01 hours ago is outside.
    EXPECT_EQ(day.totalVisits, 2);
    EXPECT_EQ(day.uniqueDomains, 1);
    // Two days take in the visit at 24:01 hours but not the one 400 days back.
    EXPECT_EQ(fx.engine.build(std::nullopt, 2).totalVisits, 3);
}

TEST_F(ReportVolumes, SourceFilterIsBoundExactly) {
    Date at = ReportFixture::local(2024, 5, 2, 10);
    // The apostrophe in the profile name would end a quoted text if the name were pasted into the
    // statement.
    fx.visit("https://a.example/", at, "chrome", "Pro'file");
    fx.visit("https://a.example/", at, "chrome", "Pro'file");
    fx.visit("https://b.example/", at, "chrome", "Default");
    fx.search("kestrel", "chrome", "Pro'file");
    fx.search("osprey", "chrome", "Default");

    auto quoted = fx.engine.build(std::string("chrome/Pro'file"), 0);
    EXPECT_EQ(quoted.totalVisits, 2);
    EXPECT_EQ(labels(quoted.topDomains), std::vector<std::string>{"a.example"});
    // The source filter applies to searches as well as visits, so the search from the other
    // profile is missing.
    EXPECT_EQ(labels(quoted.searches), std::vector<std::string>{"kestrel"});

    // An empty source filters no visit, but no search matches it.
    auto empty = fx.engine.build(std::string(""), 0);
    EXPECT_EQ(empty.totalVisits, 3);
    EXPECT_TRUE(empty.searches.empty());
    EXPECT_EQ(fx.engine.build(std::nullopt, 0).searches.size(), 2u);

    auto none = fx.engine.build(std::string("safari/default"), 0);
    EXPECT_EQ(none.totalVisits, 0);
    EXPECT_TRUE(none.sources.empty());
    EXPECT_TRUE(none.topPerBrowser.empty());
}

TEST_F(ReportVolumes, TopDomainsKeepTwentyAndSitesCountEveryHost) {
    Date at = ReportFixture::local(2024, 5, 2, 10);
    // Twenty hosts of three visits each, then one more host of the same site with two.
    for (int i = 0; i < 20; ++i) {
        for (int v = 0; v < 3; ++v) {
            fx.visit("https://h" + std::to_string(i) + ".site" + std::to_string(i) + ".example/", at);
        }
    }
    fx.visit("https://extra.site19.example/", at);
    fx.visit("https://extra.site19.example/", at);
    // A second host for site0, which lifts that site above those with three visits without
    // entering the top hosts itself.
    fx.visit("https://www.site0.example/", at);

    auto r = fx.engine.build(std::nullopt, 0);
    // Twenty-two hosts were visited. The twenty with three visits fill the list and push out the
    // ones with two and one.
    ASSERT_EQ(r.topDomains.size(), 20u);
    for (const auto& c : r.topDomains) {
        EXPECT_EQ(c.value, 3);
        EXPECT_TRUE(c.extra.empty());
    }
    ASSERT_EQ(r.topSites.size(), 20u);
    EXPECT_EQ(r.topSites[0].label, "site19.example");
    // 3 + 2 = 5. The two visits come from a host that is not among the top twenty, so sites have
    // to be summed over all hosts and not from the list above.
    EXPECT_EQ(r.topSites[0].value, 5);
    EXPECT_EQ(r.topSites[1].label, "site0.example");
    EXPECT_EQ(r.topSites[1].value, 4);
}

TEST_F(ReportVolumes, TopPerBrowserAndPersonalities) {
    // Saturday 2024-05-04 evening, Monday 2024-05-06 morning.
    Date saturdayEvening = ReportFixture::local(2024, 5, 4, 19);
    Date mondayMorning = ReportFixture::local(2024, 5, 6, 9);
    for (int i = 0; i < 12; ++i) {
        // Alternates between two addresses on one host. With the one on b.example that makes the
        // three addresses expected for chrome below.
        fx.visit("https://a.example/" + std::to_string(i % 2), mondayMorning);
    }
    for (int i = 0; i < 3; ++i) {
        fx.visit("https://b.example/", saturdayEvening);
    }
    fx.visit("https://c.example/", mondayMorning, "safari", "default");

    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.topPerBrowser.size(), 2u);
    for (const auto& entry : r.topPerBrowser) {
        // The leaders are given as text in the extra field, and the value stays 0.
        EXPECT_EQ(entry.value, 0);
        // The entries are told apart by label, so this case does not depend on their order.
        if (entry.label == "chrome/Default") {
            EXPECT_EQ(entry.extra, "a.example (12), b.example (3)");
        } else {
            EXPECT_EQ(entry.label, "safari/default");
            EXPECT_EQ(entry.extra, "c.example (1)");
        }
    }
    ASSERT_EQ(r.personalities.size(), 2u);
    EXPECT_EQ(r.personalities[0].label, "chrome/Default");
    EXPECT_EQ(r.personalities[0].value, 15);
    // Three of the fifteen visits fall on the Saturday at 19:00, so the weekend and evening shares
    // are both 3 / 15 = 20 percent.
    EXPECT_EQ(r.personalities[0].extra, "3 urls \u00b7 20.0% wknd \u00b7 20.0% eve");
    EXPECT_EQ(r.personalities[1].extra, "1 urls \u00b7 0.0% wknd \u00b7 0.0% eve");
}

TEST_F(ReportVolumes, SourcesWithoutABrowserOrProfileNameHaveNoLeaders) {
    const Date at = ReportFixture::local(2024, 5, 6, 9);
    fx.visit("https://a.example/", at);
    const std::string time = ISO8601::format(at);
    // Each of the three rows lacks a browser, a profile or both. The one bound time is used by all
    // of them through ?1.
    fx.archive->db->execute(
        "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
        "typed_count) VALUES ('opera', NULL, -1, 'https://b.example/', 't', ?1, 1, 0), "
        "(NULL, 'x', -2, 'https://c.example/', 't', ?1, 1, 0), "
        "(NULL, NULL, -3, 'https://c.example/', 't', ?1, 1, 0)",
        {time});
    // As the per-source statement finds them: the source's key is NULL, which no row's key equals. Both
    // ways of building give it.
    for (bool tablesOnly : {false, true}) {
        SCOPED_TRACE(tablesOnly ? "tables" : "window");
        const auto r = kestrove::report::buildAt(fx.engine, std::nullopt, 0, fx.now, tablesOnly);
        // Joining with NULL gives NULL, so the three visits fall into one source with an empty
        // label. It is still listed, ahead of chrome/Default, but names no hosts.
        ASSERT_EQ(r.topPerBrowser.size(), 2u);
        EXPECT_EQ(r.topPerBrowser[0].label, "");
        EXPECT_EQ(r.topPerBrowser[0].value, 0);
        EXPECT_EQ(r.topPerBrowser[0].extra, "");
        EXPECT_EQ(r.topPerBrowser[1].label, "chrome/Default");
        EXPECT_EQ(r.topPerBrowser[1].extra, "a.example (1)");
    }
}

TEST_F(ReportVolumes, PersonalitySharesUseShortestDecimals) {
    Date saturday = ReportFixture::local(2024, 5, 4, 10);
    Date monday = ReportFixture::local(2024, 5, 6, 10);
    fx.visit("https://a.example/", saturday);
    fx.visit("https://a.example/", monday);
    fx.visit("https://a.example/", monday);
    auto r = fx.engine.build(std::nullopt, 0);
    ASSERT_EQ(r.personalities.size(), 1u);
    // One visit in three is 33.33 percent and is cut to one decimal. Whole numbers keep theirs, as
    // "0.0%" here and "100.0%" below show.
    EXPECT_EQ(r.personalities[0].extra, "1 urls \u00b7 33.3% wknd \u00b7 0.0% eve");

    ReportFixture all;
    all.visit("https://a.example/", saturday);
    EXPECT_EQ(all.engine.build(std::nullopt, 0).personalities[0].extra,
              "1 urls \u00b7 100.0% wknd \u00b7 0.0% eve");
}

TEST_F(ReportVolumes, AFailingStatementYieldsNoReport) {
    fx.visit("https://a.example/", ReportFixture::local(2024, 5, 2, 10));
    // Only the last statement, the user's tag query, can fail now.
    fx.archive->db->execute("ALTER TABLE domain_categories DROP COLUMN source");
    // The error leaves build as an exception, so a caller gets no report with only some of its
    // figures filled in.
    EXPECT_THROW(fx.engine.build(std::nullopt, 0), DBError);
}
