#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::find;
using kestrove::testing::ReportFixture;
using Count = ReportEngine::Count;

namespace {

// Reports are built as of a fixed moment, so that every case runs whatever the date.
const Date kNow = ReportFixture::local(2024, 5, 15, 15);

ReportEngine::Report
build(const ReportFixture& fx, std::optional<std::string> source, std::int64_t sinceDays) {
    return report::buildAt(fx.engine, source, sinceDays, fx.now);
}

struct ReportChange : ::testing::Test {
    ReportFixture fx{kNow};
    year_month_day today = fx.today();
    year_month previous = year_month(today.year(), today.month()) - months(1);

    // A moment on `day` of the previous local month (clamped to that month's length).
    Date previousMonth(unsigned day, int hour = 12) const {
        year_month_day last{previous / std::chrono::last};
        unsigned d = std::min(day, static_cast<unsigned>(last.day()));
        return ReportFixture::local(
            static_cast<int>(previous.year()), static_cast<unsigned>(previous.month()), d, hour);
    }
    void visits(const std::string& host, int count, Date at, const std::string& browser = "chrome") {
        for (int i = 0; i < count; ++i) {
            fx.visit("https://" + host + "/" + std::to_string(i), at, browser);
        }
    }
};

} // namespace

TEST_F(ReportChange, PeriodLabelsNameTheComparedDays) {
    auto r = build(fx, std::nullopt, 0);
    EXPECT_EQ(r.curPeriodLabel, "May 1\u201315");
    EXPECT_EQ(r.prevPeriodLabel, "Apr 1\u201315");
    EXPECT_TRUE(r.changedLately.empty());
    EXPECT_TRUE(r.moversUp.empty());
    EXPECT_TRUE(r.moversDown.empty());
    EXPECT_TRUE(r.deepRead.empty());

    ReportFixture first{ReportFixture::local(2024, 1, 1, 0, 30)};
    auto january = build(first, std::nullopt, 0);
    EXPECT_EQ(january.curPeriodLabel, "Jan 1\u20131");
    EXPECT_EQ(january.prevPeriodLabel, "Dec 1\u20131");
}

TEST_F(ReportChange, MoversCompareThisMonthWithTheSameDaysOfLastMonth) {
    Date thisMonth = fx.earlierToday();
    Date lastMonth = previousMonth(1);
    visits("new20.example", 20, thisMonth);
    visits("new19.example", 19, thisMonth);
    visits("up.example", 30, thisMonth);
    visits("up.example", 12, lastMonth);
    visits("down.example", 6, thisMonth);
    visits("down.example", 24, lastMonth);
    visits("flat.example", 10, thisMonth);
    visits("flat.example", 10, lastMonth);

    auto r = build(fx, std::nullopt, 0);
    EXPECT_EQ(find(r.moversUp, "new19.example"), nullptr);
    ASSERT_EQ(r.moversUp.size(), 2u);
    EXPECT_EQ(r.moversUp[0].label, "up.example"); // +150 before +100
    EXPECT_EQ(r.moversUp[0].value, 30);
    EXPECT_EQ(r.moversUp[0].extra, "12 \u2192 30 MTD");
    EXPECT_EQ(r.moversUp[1].label, "new20.example");
    EXPECT_EQ(r.moversUp[1].extra, "0 \u2192 20 MTD");
    ASSERT_EQ(r.moversDown.size(), 1u);
    EXPECT_EQ(r.moversDown[0].label, "down.example");
    EXPECT_EQ(r.moversDown[0].extra, "24 \u2192 6 MTD");

    ASSERT_EQ(r.changedLately.size(), 4u);
    EXPECT_EQ(r.changedLately[0].host, "up.example");
    EXPECT_DOUBLE_EQ(r.changedLately[0].pct, 150);
    EXPECT_EQ(r.changedLately[1].host, "new20.example");
    EXPECT_DOUBLE_EQ(r.changedLately[1].pct, 100);
    EXPECT_EQ(r.changedLately[2].host, "down.example");
    EXPECT_EQ(r.changedLately[2].cur, 6);
    EXPECT_EQ(r.changedLately[2].prev, 24);
    EXPECT_DOUBLE_EQ(r.changedLately[2].pct, -75);
    EXPECT_EQ(r.changedLately[3].host, "flat.example");
    EXPECT_DOUBLE_EQ(r.changedLately[3].pct, 0);

    // A one-day window leaves last month out: every host is new.
    auto day = build(fx, std::nullopt, 1);
    for (const auto& c : day.changedLately) {
        EXPECT_EQ(c.prev, 0) << c.host;
    }
}

TEST_F(ReportChange, ChangedLatelyRanksByMagnitude) {
    Date thisMonth = fx.earlierToday();
    Date lastMonth = previousMonth(1);
    // pct: +70, -80, +10, +20, +30, +40, +50 (prev 20 each); -80 outranks +70.
    const struct {
        const char* host;
        int cur;
    } hosts[] = {{"p70.example", 34},
                 {"m80.example", 4},
                 {"p10.example", 22},
                 {"p20.example", 24},
                 {"p30.example", 26},
                 {"p40.example", 28},
                 {"p50.example", 30}};
    for (const auto& h : hosts) {
        visits(h.host, h.cur, thisMonth);
        visits(h.host, 20, lastMonth);
    }
    auto r = build(fx, std::nullopt, 0);
    ASSERT_EQ(r.changedLately.size(), 6u);
    EXPECT_EQ(r.changedLately[0].host, "m80.example");
    EXPECT_EQ(r.changedLately[1].host, "p70.example");
    EXPECT_EQ(r.changedLately[5].host, "p20.example");
}

TEST_F(ReportChange, LastMonthCountsOnlyUpToTodaysDay) {
    struct Case {
        const char* name;
        Date now;
        Date counted;   // a day of the previous month that counts
        Date uncounted; // one that does not, if any
    } cases[] = {
        {"mid-month",
         kNow,
         ReportFixture::local(2024, 4, 15, 23, 30),
         ReportFixture::local(2024, 4, 16, 0, 30)},
        {"the 31st after a shorter month: all of it counts",
         ReportFixture::local(2024, 3, 31, 12),
         ReportFixture::local(2024, 2, 29, 23),
         Date{}},
        {"the 30th after a longer month",
         ReportFixture::local(2024, 4, 30, 12),
         ReportFixture::local(2024, 3, 30, 9),
         ReportFixture::local(2024, 3, 31, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportFixture at{c.now};
        for (int i = 0; i < 5; ++i)
            at.visit("https://late.example/" + std::to_string(i), c.counted);
        if (c.uncounted != Date{}) {
            for (int i = 0; i < 25; ++i)
                at.visit("https://late.example/u" + std::to_string(i), c.uncounted);
        }
        for (int i = 0; i < 20; ++i)
            at.visit("https://late.example/n" + std::to_string(i), at.earlierToday());
        auto r = build(at, std::nullopt, 0);
        ASSERT_EQ(r.changedLately.size(), 1u);
        EXPECT_EQ(r.changedLately[0].prev, 5);
        EXPECT_DOUBLE_EQ(r.changedLately[0].pct, 300);
    }
}

TEST_F(ReportChange, DeepReadDividesFocusByVisits) {
    Date at = ReportFixture::local(2024, 5, 1, 10);
    visits("long.example", 10, at);
    visits("short.example", 6, at, "safari");
    visits("four.example", 4, at);
    fx.focus("Chrome", "https://long.example/a", at, 1500, 800);
    fx.focus("Chrome", "https://short.example/a", at, 18, 10);
    fx.focus("Chrome", "https://four.example/a", at, 100000, 10);
    fx.focus("Chrome", "https://unvisited.example/a", at, 600, 10);

    auto r = build(fx, std::nullopt, 0);
    ASSERT_EQ(r.deepRead.size(), 2u);
    EXPECT_EQ(r.deepRead[0].label, "long.example");
    EXPECT_EQ(r.deepRead[0].value, 150);
    EXPECT_EQ(r.deepRead[0].extra, "2.5 min active / visit");
    EXPECT_EQ(r.deepRead[1].label, "short.example");
    EXPECT_EQ(r.deepRead[1].value, 2); // 0.05 min computed in doubles, × 60, truncated
    EXPECT_EQ(r.deepRead[1].extra, "0.0 min active / visit");

    // With a source filter the focus of every browser is divided by that source's visits.
    auto chrome = build(fx, std::string("chrome/Default"), 0);
    ASSERT_EQ(chrome.deepRead.size(), 1u);
    EXPECT_EQ(chrome.deepRead[0].label, "long.example");
}

// MARK: day edges and rhythm

TEST_F(ReportChange, DayEdgesAndTheirMedianTimes) {
    // Four days; the first visits at 07:50, 08:10, 09:00 and 22:15.
    fx.visit("https://early.example/", ReportFixture::local(2024, 5, 1, 7, 50));
    fx.visit("https://mid.example/", ReportFixture::local(2024, 5, 1, 12, 0));
    fx.visit("https://late.example/", ReportFixture::local(2024, 5, 1, 23, 0));
    fx.visit("https://early.example/", ReportFixture::local(2024, 5, 2, 8, 10));
    fx.visit("https://mid.example/", ReportFixture::local(2024, 5, 2, 10, 0));
    fx.visit("https://early.example/", ReportFixture::local(2024, 5, 3, 9, 0));
    fx.visit("https://mid.example/", ReportFixture::local(2024, 5, 3, 9, 5));
    fx.visit("https://solo.example/", ReportFixture::local(2024, 5, 4, 22, 15));

    auto r = build(fx, std::nullopt, 0);
    ASSERT_EQ(r.dayStarts.size(), 2u);
    EXPECT_EQ(r.dayStarts[0].label, "early.example");
    EXPECT_EQ(r.dayStarts[0].value, 3);
    EXPECT_EQ(r.dayStarts[1].label, "solo.example");
    EXPECT_EQ(r.dayStarts[1].value, 1);
    ASSERT_EQ(r.dayEnds.size(), 3u);
    EXPECT_EQ(r.dayEnds[0].label, "mid.example");
    EXPECT_EQ(r.dayEnds[0].value, 2);
    ASSERT_NE(find(r.dayEnds, "solo.example"), nullptr);
    ASSERT_NE(find(r.dayEnds, "late.example"), nullptr);

    EXPECT_EQ(r.medianDayStart, "09:00");
    // Ends 23:00, 10:00, 09:05, 22:15 sorted as text: index 2 is 22:15.
    EXPECT_EQ(r.medianDayEnd, "22:15");
}

TEST_F(ReportChange, DayEdgesKeepNullAndBlobHostsApart) {
    // A BLOB address (its host a BLOB too) leaves the report to SQLite over its own tables. Three
    // days: NULL … NULL, BLOB … BLOB, BLOB … NULL, with a text host between.
    const char* const days[][2] = {{"NULL", "NULL"}, {"blob", "blob"}, {"blob", "NULL"}};
    int id = 0;
    for (int day = 0; day < 3; ++day) {
        auto add = [&](const char* kind, int hour) {
            const std::string url =
                std::string(kind) == "blob" ? "CAST('https://blob.example/x' AS BLOB)" : "NULL";
            fx.archive->db->execute(
                "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, "
                "visit_count, typed_count) VALUES ('chrome', 'Default', ?, " +
                    url + ", 't', ?, 1, 0)",
                {static_cast<std::int64_t>(--id),
                 ISO8601::format(ReportFixture::local(2024, 5, 1 + day, hour))});
        };
        add(days[day][0], 8);
        fx.visit("https://a.example/", ReportFixture::local(2024, 5, 1 + day, 9));
        add(days[day][1], 10);
    }
    auto r = build(fx, std::nullopt, 0);
    // Grouped by host, NULL first and BLOB last; each list by its count.
    ASSERT_EQ(r.dayStarts.size(), 2u);
    EXPECT_EQ(r.dayStarts[0].label, "?");
    EXPECT_EQ(r.dayStarts[0].value, 2); // BLOB
    EXPECT_EQ(r.dayStarts[1].label, "?");
    EXPECT_EQ(r.dayStarts[1].value, 1); // NULL
    ASSERT_EQ(r.dayEnds.size(), 2u);
    EXPECT_EQ(r.dayEnds[0].value, 2); // NULL
    EXPECT_EQ(r.dayEnds[1].value, 1); // BLOB
}

TEST_F(ReportChange, HabitualHostsAndTheirShareOfDays) {
    fx.visit("https://daily.example/", ReportFixture::local(2024, 5, 1, 9));
    fx.visit("https://daily.example/", ReportFixture::local(2024, 5, 2, 9));
    fx.visit("https://daily.example/", ReportFixture::local(2024, 5, 2, 10));
    fx.visit("https://daily.example/", ReportFixture::local(2024, 5, 3, 9));
    fx.visit("https://twice.example/", ReportFixture::local(2024, 5, 1, 11));
    fx.visit("https://twice.example/", ReportFixture::local(2024, 5, 3, 11));
    fx.visit("https://once.example/", ReportFixture::local(2024, 5, 3, 12));

    auto r = build(fx, std::nullopt, 0);
    // Three active days: the threshold is 2.
    ASSERT_EQ(r.habitual.size(), 2u);
    EXPECT_EQ(r.habitual[0].label, "daily.example");
    EXPECT_EQ(r.habitual[0].value, 3);
    EXPECT_EQ(r.habitual[0].extra, "4 visits \u00b7 100% of days");
    EXPECT_EQ(r.habitual[1].label, "twice.example");
    EXPECT_EQ(r.habitual[1].extra, "2 visits \u00b7 66% of days");

    ReportFixture one{kNow};
    one.visit("https://a.example/", ReportFixture::local(2024, 5, 1, 9));
    one.visit("https://b.example/", ReportFixture::local(2024, 5, 1, 10));
    auto o = build(one, std::nullopt, 0);
    ASSERT_EQ(o.habitual.size(), 2u);
    EXPECT_EQ(o.habitual[1].extra, "1 visits \u00b7 100% of days");
}

TEST_F(ReportChange, ReturnGapsOfTheLeadingHosts) {
    fx.visit("https://it's.example/", ReportFixture::local(2024, 5, 1, 10));
    fx.visit("https://it's.example/", ReportFixture::local(2024, 5, 1, 12));
    fx.visit("https://it's.example/", ReportFixture::local(2024, 5, 1, 18));
    fx.visit("https://often.example/", ReportFixture::local(2024, 5, 1, 10));
    fx.visit("https://often.example/", ReportFixture::local(2024, 5, 1, 10, 30));
    fx.visit("https://single.example/", ReportFixture::local(2024, 5, 1, 10));

    auto r = build(fx, std::nullopt, 0);
    ASSERT_EQ(r.returnGaps.size(), 2u);
    EXPECT_EQ(r.returnGaps[0].label, "often.example");
    // Julian-day arithmetic may leave the half hour a hair short before truncation.
    EXPECT_NEAR(r.returnGaps[0].value, 30, 1);
    EXPECT_EQ(r.returnGaps[0].extra, "0.5h median gap");
    EXPECT_EQ(r.returnGaps[1].label, "it's.example");
    EXPECT_EQ(r.returnGaps[1].value, 360);
    EXPECT_EQ(r.returnGaps[1].extra, "6.0h median gap");
}

TEST_F(ReportChange, NightShareAndFocusFragmentation) {
    // One night visit of eight: 12.5 → 12.
    for (int h = 8; h < 15; ++h) {
        fx.visit("https://a.example/", ReportFixture::local(2024, 5, 1, h));
    }
    fx.visit("https://a.example/", ReportFixture::local(2024, 5, 2, 4, 59));
    fx.focus("Safari", "", fx.now - hours(1), 60, 30);
    fx.focus("Safari", "", fx.now - hours(2), 0, 1);
    fx.focus("Safari", "", fx.now - days(30), 3600, 1800);

    auto r = build(fx, std::string("safari/default"), 0);
    EXPECT_TRUE(r.nightShare.empty());
    // Source filters leave focus alone: 3 segments over 3,660 s.
    EXPECT_NEAR(r.switchesPerFocusHour, 3 / (3660.0 / 3600), 1e-9);
    EXPECT_EQ(r.medianSpanSeconds, 60);

    auto all = build(fx, std::nullopt, 0);
    ASSERT_EQ(all.nightShare.size(), 1u);
    EXPECT_EQ(all.nightShare[0].label, "2024-05");
    EXPECT_EQ(all.nightShare[0].value, 12);

    auto week = build(fx, std::nullopt, 7);
    EXPECT_DOUBLE_EQ(week.switchesPerFocusHour, 120);
    EXPECT_EQ(week.medianSpanSeconds, 60);

    ReportFixture idle{kNow};
    idle.focus("Safari", "", idle.now - hours(1), 0, 3);
    auto i = build(idle, std::nullopt, 0);
    EXPECT_EQ(i.switchesPerFocusHour, 0);
    EXPECT_EQ(i.medianSpanSeconds, 0);
}
