/*
 * Tests the attention lists, the day view of focus segments and the site check, then the lists the
 * engine keeps between calls. The earlier tests insert focus rows or visits through the fixture
 * and compare results with figures worked out by hand. The later ones apply random writes and
 * require the kept lists to match, as text, a reading made by statements on a separate connection.
 * Dates and hours depend on the process time zone, which those later tests change and put back in
 * TearDown.
 */
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>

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
        // With no rows the hourly list is still 24 zeros, while the other lists are empty.
        EXPECT_EQ(fx.engine.attentionHourly(since), std::vector<std::int64_t>(24, 0));
        EXPECT_TRUE(fx.engine.focusDays(since).empty());
    }
    EXPECT_TRUE(fx.engine.focusSegments(ReportFixture::dayText(fx.now)).empty());
}

TEST_F(Attention, TimePerApplicationAndHost) {
    Date at = fx.now - hours(3);
    // The last two arguments are active seconds and ticks. The open times fit two seconds a tick:
    // Terminal's 1900 ticks are 3800 s, or 1.1h, and Chrome's 20 + 25 + 5 = 50 are 100 s, shown as
    // 2m.
    fx.focus("Chrome", "https://a.example/1", at, 40.3, 20);
    fx.focus("Chrome", "https://a.example/2", at, 40.3, 25);
    fx.focus("Terminal", "", at, 500, 1900);
    fx.focus("Chrome", "https://b.example:8080/x", at, 10, 5);

    auto apps = fx.engine.attentionApps(0);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].label, "Terminal");
    EXPECT_EQ(apps[0].extra, "open 1.1h");
    EXPECT_EQ(apps[1].label, "Chrome");
    // Truncated after summing: 40.3 + 40.3 + 10 = 90.6 gives 90.
    EXPECT_EQ(apps[1].value, 90);
    EXPECT_EQ(apps[1].extra, "open 2m");

    auto sites = fx.engine.attentionSites(0);
    // The port stays part of the host, and Terminal's empty address yields no site.
    EXPECT_EQ(labels(sites), (std::vector<std::string>{"a.example", "b.example:8080"}));
    EXPECT_EQ(sites[0].value, 80); // 80.6 truncated
    EXPECT_EQ(sites[0].extra, "");

    auto detailed = fx.engine.attentionAppsDetailed(0);
    ASSERT_EQ(detailed.size(), 2u);
    // The longest span is rounded to minutes: 500 s is 8.3, shown as 8m, and Chrome's 40.3 s
    // becomes 1m.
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
    // At 25 hours old this row lies just outside a one-day window, and its 1000 seconds put it
    // first whenever it is included.
    fx.focus("Old", "https://old.example/", fx.now - hours(25), 1000, 60);
    EXPECT_EQ(fx.engine.attentionApps(0).size(), 15u);
    EXPECT_EQ(fx.engine.attentionSites(0).size(), 15u);
    EXPECT_EQ(fx.engine.attentionSitesDetailed(0).size(), 20u);
    // The detailed application list is not cut at 15 or 20: all 25 applications plus Old appear. A
    // negative window behaves like 0 and covers everything.
    EXPECT_EQ(fx.engine.attentionAppsDetailed(0).size(), 26u);
    EXPECT_EQ(fx.engine.attentionAppsDetailed(-4).size(), 26u);
    EXPECT_EQ(fx.engine.attentionAppsDetailed(1).size(), 25u);
    EXPECT_EQ(fx.engine.attentionApps(0)[0].label, "Old");
    EXPECT_EQ(fx.engine.attentionApps(1)[0].label, "App24");
}

TEST_F(Attention, HourlyCountsWholeSegmentsByStartHour) {
    // The segment starts at 10:59 and runs past 11:00, yet its whole 1200 s go to hour 10. With
    // the next day's 30 s that hour holds 1230, and hour 11 stays at 0.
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
    // The two segments of the same day give one entry, and the unreadable start gives none.
    EXPECT_EQ(all,
              (std::vector<std::string>{ReportFixture::dayText(fx.now - hours(1)),
                                        ReportFixture::dayText(fx.now - days(3)),
                                        ReportFixture::dayText(fx.now - days(40))}));
    EXPECT_EQ(fx.engine.focusDays(7).size(), 2u);
}

TEST_F(Attention, SegmentsOfOneLocalDay) {
    // 2024-05-02 local runs from 2024-05-01T22:00Z to 2024-05-02T22:00Z.
    fx.focus("Before", "", ReportFixture::local(2024, 5, 1, 23, 59), 1, 1);
    // Inserted before Early, so the expected order has to come from the start times and not from
    // the row ids.
    fx.focus("Late", "https://b.example/", ReportFixture::local(2024, 5, 2, 23, 30), 5, 3);
    fx.focus("Early", "https://a.example/", ReportFixture::local(2024, 5, 2, 0, 30), 12.5, 7);
    fx.focus("After", "", ReportFixture::local(2024, 5, 3, 0, 0), 1, 1);
    // SQLite reads this start, the shared formatter does not.
    fx.focusRaw("Plain", "", "2024-05-02 09:00:00", "nonsense", 2, 1);

    // The day includes its first instant and excludes its last: After, at exactly 00:00 on 3 May,
    // is left out. Plain's 09:00 UTC is 11:00 local, which places it between Early and Late even
    // though its start cannot be parsed into a date.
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
    // With no visits last month there is nothing to divide by; zero against zero is reported as no
    // change.
    EXPECT_EQ(check.deltaPct, 0.0);
    EXPECT_TRUE(check.daily.empty());
    EXPECT_EQ(check.focusThisWeek, 0);
    EXPECT_EQ(check.focusPrevWeek, 0);
}

TEST_F(Attention, SiteCheckComparesMonthsAndWeeks) {
    auto ymd = fx.today();
    // Calendar arithmetic carries January back to December of the year before. Noon on the 1st is
    // used because that day falls within the compared days whatever today's date is.
    year_month previous = year_month(ymd.year(), ymd.month()) - months(1);
    Date lastMonth = ReportFixture::local(
        static_cast<int>(previous.year()), static_cast<unsigned>(previous.month()), 1, 12);
    const struct {
        // The change is relative to last month: (5 - 20) / 20 is -75 percent and (30 - 20) / 20 is
        // 50. A host with no earlier visits gets a flat 100.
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
    // Hosts are matched exactly, so an upper-case spelling finds nothing.
    EXPECT_EQ(fx.engine.siteCheck("UP.example").thisMonth, 0);

    // Too old for the daily series, whose first label must be at most 61 days back.
    fx.visit("https://up.example/", fx.now - days(70));
    auto up = fx.engine.siteCheck("up.example");
    ASSERT_FALSE(up.daily.empty());
    EXPECT_EQ(up.daily.back().label, ReportFixture::dayText(fx.earlierToday()));
    EXPECT_EQ(up.daily.back().value, 30);
    // Day labels sort as text in date order, and the strict comparison also rules out a day listed
    // twice.
    for (std::size_t i = 1; i < up.daily.size(); ++i) {
        EXPECT_LT(up.daily[i - 1].label, up.daily[i].label);
    }
    EXPECT_GE(up.daily.front().label, ReportFixture::dayText(fx.now - days(61)));

    // Two days ago counts for this week and ten days ago for the previous one. The 1000 s from
    // twenty days ago belong to neither, and Terminal has no address to match.
    fx.focus("Chrome", "https://up.example/a", fx.now - days(2), 30, 20);
    fx.focus("Chrome", "https://up.example/b", fx.now - days(10), 45, 30);
    fx.focus("Chrome", "https://up.example/c", fx.now - days(20), 1000, 30);
    fx.focus("Terminal", "", fx.now - days(2), 500, 30);
    up = fx.engine.siteCheck("up.example");
    EXPECT_EQ(up.focusThisWeek, 30);
    EXPECT_EQ(up.focusPrevWeek, 45);
}

// MARK: attention kept between calls

namespace {

// Changes the zone for the whole process; tzset makes the C library read TZ again.
void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// Flattens all six lists into one text, so a single comparison covers values, labels and order,
// and a failure shows where they differ.
std::string describe(const ReportEngine::Attention& lists) {
    std::string text;
    auto counts = [&](const char* name, const std::vector<Count>& list) {
        text += name;
        text += ":\n";
        for (const Count& c : list) {
            text += "  " + c.label + " = " + std::to_string(c.value) + " / " + c.extra + "\n";
        }
    };
    counts("apps", lists.apps);
    counts("sites", lists.sites);
    counts("apps detailed", lists.appsDetailed);
    counts("sites detailed", lists.sitesDetailed);
    text += "hourly:";
    for (std::int64_t hour : lists.hourly) {
        text += " " + std::to_string(hour);
    }
    text += "\ndays:";
    for (const std::string& day : lists.days) {
        text += " " + day;
    }
    return text + "\n";
}

struct AttentionKept : ::testing::Test {
    // Must stay declared before fx, which is initialised from it. The evening lies a few hours
    // before Central Europe leaves daylight saving time on 25 October 2037.
    Date now = *ISO8601::parse("2037-10-24T20:00:00.000Z");
    ReportFixture fx{now};
    // A fixed seed, so a failing round can be repeated.
    std::mt19937_64 random{11};

    // In POSIX notation UTC-02 is two hours ahead of UTC, the zone in which the tests with fixed
    // local dates have their day boundaries at 22:00Z.
    void TearDown() override { useZone("UTC-02"); }

    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }
    // Seconds whose sums come out otherwise in any other order.
    double activeSeconds() { return pick(1, 90'000) / 10.0 + pick(0, 999) / 1000.0; }

    std::string fresh(std::int64_t days, Date at) {
        // Its own connection, so nothing the engine under test keeps is shared.
        auto db = std::make_shared<SQLiteStore>(fx.archive->url(), true);
        return describe(report::attentionFromStatements(ReportEngine(db), days, at));
    }
    // Reads through the shared engine, whose state carries over from call to call. The check on
    // focus matters because, with the statements as fallback, both sides of the comparison would
    // come from the same source and prove nothing.
    std::string kept(std::int64_t days, Date at) {
        std::string text = describe(report::attentionAt(fx.engine, days, at));
        EXPECT_TRUE(fx.engine.kept->attention.focus) << "the lists came from the statements alone";
        return text;
    }
};

} // namespace

TEST_F(AttentionKept, ListsFollowTheWatchersWritesAsAFreshReadingGivesThem) {
    // Around a change of daylight saving and local midnights, in windows of several lengths, while the
    // clock moves on across day boundaries: the segments a switch adds, the open one credited or dropped
    // as empty, and writes the watcher never makes.
    useZone("Europe/Berlin");
    const Date start = now - days(40);
    // About three in four segments get an address, drawn from 31 hosts, so there are more sites
    // than the short lists hold.
    auto segment = [&](Date at) {
        static const char* const apps[] = {"Chromium", "Mail", "Terminal"};
        fx.focus(apps[pick(0, 2)],
                 pick(0, 3) ? "https://h" + std::to_string(pick(0, 30)) + ".example/p" : "",
                 at,
                 activeSeconds(),
                 pick(1, 300));
    };
    auto anyTime = [&](Date from, Date to) {
        return from + milliseconds(std::uniform_int_distribution<std::int64_t>(
                          0, duration_cast<milliseconds>(to - from).count())(random));
    };
    for (int i = 0; i < 300; ++i) {
        segment(anyTime(start, now));
    }
    // The order counts: entries 0 to 2 are the watcher's own kinds of write, and the early rounds
    // draw from those alone. In the midnight entry, 22:00Z is 00:00 in Berlin's summer time. The
    // entry after it covers 00:30Z to 01:30Z, around the change at 01:00Z, so 02:30 local can
    // occur twice, once on each side.
    const std::function<void(Date)> writes[] = {
        // A switch: the next segment of the application in front, or of the same one on another page.
        [&](Date at) { segment(at - seconds(pick(0, 50))); },
        [&](Date) {
            fx.archive->db->execute(
                "UPDATE focus SET ticks = ticks + 1, active_s = active_s + 1.7 WHERE id = "
                "(SELECT MAX(id) FROM focus)");
        },
        [&](Date) { fx.archive->db->execute("DELETE FROM focus WHERE id = (SELECT MAX(id) FROM focus)"); },
        // Segments at local midnight, and one an hour before the clocks go back.
        [&](Date at) { segment(floor<days>(at) - hours(2) + seconds(pick(-60, 60))); },
        [&](Date) { segment(*ISO8601::parse("2037-10-25T00:30:00.000Z") + minutes(pick(0, 60))); },
        [&](Date) {
            // Can move an older row to another day and hour, so its former share must leave the
            // totals as well as the new one being added.
            fx.archive->db->execute("UPDATE focus SET start_utc = ?, active_s = ? WHERE id = ?",
                                    {ISO8601::format(anyTime(start, now)), activeSeconds(), pick(1, 300)});
        },
        [&](Date) { fx.archive->db->execute("DELETE FROM focus WHERE id = ?", {pick(1, 300)}); },
        [&](Date) {
            // One form is a time that SQLite reads but that lacks the usual layout; the other is
            // no time at all.
            fx.focusRaw(
                "Mail", "", pick(0, 1) ? "2037-10-20 10:00:00" : "not a time", "", activeSeconds(), 3);
        },
        [&](Date) {
            // Equal sums, and no application or page.
            for (const std::string app : {"Notes", "Preview", "Books"}) {
                // The three totals grow equally each time, so their order depends on how ties are
                // broken, which must be the same in both readings.
                fx.focus(app, "https://" + app + ".example/", now - hours(3), 5000.5, 7);
            }
            fx.archive->db->execute("INSERT INTO focus (start_utc, app, url, ticks, active_s) "
                                    "VALUES ('2037-10-09T09:09:09.000Z', NULL, NULL, 2.5, 12.25)");
        },
    };
    Date at = now;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int count = pick(1, 3); count > 0; --count) {
            // Rounds 0 to 19 use only the first three writes; from round 20 the whole array is
            // open.
            writes[pick(0, round < 20 ? 2 : static_cast<int>(std::size(writes)) - 1)](at);
        }
        // Moving the clock makes segments drop out of the 1 and 7 day windows with no write to
        // signal it.
        at += minutes(pick(1, 90));
        for (std::int64_t window : {0, 1, 7}) {
            EXPECT_EQ(kept(window, at), fresh(window, at)) << "window of " << window << " days";
        }
    }
    // Other rules for the same zone's abbreviations: the segments' days and hours move.
    useZone("CET-1CEST,M4.1.0,M10.1.0/3");
    // Under these rules summer time ends on the first Sunday of October instead of the last. A
    // segment at 22:30Z on 10 October moves from 00:30 on the 11th to 23:30 on the 10th, though
    // the zone names are still CET and CEST.
    EXPECT_EQ(kept(0, at), fresh(0, at));
    // More rows written than are followed one by one: every segment is read again.
    fx.archive->db->writeTransaction([&] {
        for (int i = 0; i < 10'001; ++i) {
            segment(anyTime(start, now));
        }
    });
    EXPECT_EQ(kept(7, at), fresh(7, at));
    // Another connection's write is not seen row by row.
    {
        SQLiteStore other(fx.archive->url(), false);
        // An update leaves the row count and the highest id as they were, so neither could reveal
        // this change.
        other.execute("UPDATE focus SET active_s = active_s + 3.3 WHERE id = 5");
    }
    EXPECT_EQ(kept(0, at), fresh(0, at));
}

TEST_F(AttentionKept, ValuesOnlyTheStatementsReadTheirWayAreLeftToThem) {
    fx.focus("Mail", "", now - hours(1), 10.5, 3);
    EXPECT_EQ(kept(0, now), fresh(0, now));
    // The column keeps this value as text, since it does not convert cleanly to a number.
    fx.archive->db->execute("INSERT INTO focus (start_utc, app, url, ticks, active_s) "
                            "VALUES ('2037-10-20T10:00:00.000Z', 'Mail', '', 1, '12 seconds')");
    // Calls attentionAt directly because kept() would record a failure when the engine falls back
    // to the statements, which is the expected outcome here.
    const std::string text = describe(report::attentionAt(fx.engine, 0, now));
    EXPECT_EQ(text, fresh(0, now));
    // The kept rows must be given up, not merely bypassed for this one answer.
    EXPECT_FALSE(fx.engine.kept->attention.focus);
    fx.archive->db->execute("DELETE FROM focus WHERE typeof(active_s) = 'text'");
    fx.focus("Terminal", "", now - hours(2), 4.25, 2);
    // Once the text value is gone the engine must keep lists again, and the added Terminal row
    // means the first result cannot simply be served again.
    EXPECT_EQ(kept(0, now), fresh(0, now));
}
