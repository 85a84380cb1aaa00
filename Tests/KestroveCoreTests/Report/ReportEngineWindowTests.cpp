// The report summed in code over one read of the window against the report SQLite computes over the
// build's own tables: every field, order of equal entries included, over rows made to tie and to be odd.
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::ReportFixture;
using Count = ReportEngine::Count;

namespace {

std::string text(const ReportEngine::Report& r) {
    std::ostringstream out;
    out.precision(17);
    auto counts = [&](const char* name, const std::vector<Count>& list) {
        out << name << ":";
        for (const auto& c : list) {
            out << " [" << c.label << "|" << c.value << "|" << c.extra << "]";
        }
        out << "\n";
    };
    auto points = [&](const char* name, const std::vector<ReportEngine::DayPoint>& list) {
        out << name << ":";
        for (const auto& p : list) {
            out << " [" << p.date << "|" << p.browser << "|" << p.count << "]";
        }
        out << "\n";
    };
    auto numbers = [&](const std::vector<std::int64_t>& list) {
        for (auto n : list) {
            out << " " << n;
        }
        out << "\n";
    };
    out << r.totalVisits << " " << r.uniqueURLs << " " << r.uniqueDomains << "\n";
    for (const auto& s : r.sources) {
        out << "source " << s.name << " " << s.visits << " " << s.first << " " << s.last << "\n";
    }
    for (const auto& m : r.monthlyShare) {
        out << "month " << m << "\n";
    }
    counts("topDomains", r.topDomains);
    counts("topSites", r.topSites);
    counts("topPerBrowser", r.topPerBrowser);
    counts("personalities", r.personalities);
    counts("hourly", r.hourly);
    counts("weekday", r.weekday);
    counts("daily", r.daily);
    counts("habit", r.habit);
    counts("revisited", r.revisited);
    counts("typedShare", r.typedShare);
    counts("sessionSummary", r.sessionSummary);
    for (const auto& s : r.rabbitHoles) {
        out << "hole " << s.source << " " << s.visits << " " << s.domains << " " << s.spanSeconds << " "
            << s.start.time_since_epoch().count() << "\n";
    }
    counts("searches", r.searches);
    points("dailySeries", r.dailySeries);
    numbers(r.heatmap);
    counts("newDomainsPerWeek", r.newDomainsPerWeek);
    counts("cumulativeDomains", r.cumulativeDomains);
    for (const auto& t : r.domainTrends) {
        counts(t.domain.c_str(), t.monthly);
    }
    for (const auto& s : r.profileHours) {
        out << s.source;
        numbers(s.hours);
    }
    counts("busiestDays", r.busiestDays);
    for (const auto& s : r.dowBySource) {
        out << s.source;
        numbers(s.days);
    }
    out << r.top10Share << " " << r.top100Share << " " << r.medianVisitsPerDay << " " << r.longestStreak
        << " " << r.longestGapDays << " " << r.oneHitDomains << "\n";
    for (const auto& s : r.sharedDomains) {
        out << "shared " << s.domain << " " << s.sources << " " << s.visits << "\n";
    }
    points("weeklySeries", r.weeklySeries);
    points("monthlySeries", r.monthlySeries);
    counts("noveltyWeekly", r.noveltyWeekly);
    for (const auto& c : r.changedLately) {
        out << "changed " << c.host << " " << c.cur << " " << c.prev << " " << c.pct << "\n";
    }
    counts("moversUp", r.moversUp);
    counts("moversDown", r.moversDown);
    counts("deepRead", r.deepRead);
    counts("dayStarts", r.dayStarts);
    counts("dayEnds", r.dayEnds);
    out << r.medianDayStart << " " << r.medianDayEnd << "\n";
    counts("habitual", r.habitual);
    counts("returnGaps", r.returnGaps);
    counts("nightShare", r.nightShare);
    counts("categories", r.categories);
    for (const auto& c : r.categoryTopDomains) {
        counts(c.category.c_str(), c.domains);
    }
    for (const auto& c : r.categoryTrends) {
        counts(c.category.c_str(), c.monthly);
    }
    counts("topics", r.topics);
    for (const auto& t : r.topicPages) {
        counts(t.topic.c_str(), t.pages);
    }
    for (const auto& t : r.topicTrends) {
        counts(t.topic.c_str(), t.monthly);
    }
    for (const auto& h : r.userDomainTags) {
        out << "tag " << h << "\n";
    }
    return out.str();
}

} // namespace

TEST(ReportWindow, SumsInCodeEqualSQLitesOverEveryWindowAndZone) {
    ReportFixture fx;
    const Date now = ReportFixture::local(2025, 3, 31, 0, 30);
    // Sources that tie, visits at the very same moment in several sources, hosts that differ in case,
    // a host visited from two profiles of one browser, unreadable and odd times, a missing URL, and
    // names that only join to the same source key.
    const char* hosts[] = {
        "a.example", "b.example", "www.c.example", "m.c.example", "d.example", "E.example"};
    const char* sources[][2] = {
        {"chrome", "Default"}, {"chrome", "Profile 1"}, {"firefox", "x.default"}, {"safari", "default"}};
    for (int i = 0; i < 400; ++i) {
        const auto& source = sources[i % 4];
        const Date at = now - hours(i * 7 % 900) - minutes(i % 3 == 0 ? 0 : i % 50);
        fx.visit(std::string("https://") + hosts[(i * i) % 6] + "/p" + std::to_string(i % 9),
                 at,
                 source[0],
                 source[1],
                 1 + i % 4,
                 i % 5 == 0 ? 1 : 0,
                 "Page");
    }
    fx.visitRaw("https://a.example/odd", "not a time");
    fx.visitRaw("https://a.example/odd", "");
    fx.visitRaw("https://b.example/spaced", "2025-03-20 10:00:00", "safari", "default");
    fx.visitRaw("https://b.example/julian", "2460750.5", "safari", "default");
    fx.archive->db->execute(
        "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
        "typed_count) VALUES ('a/b', 'c', -1, 'https://a.example/', 't', ?, 1, 0), "
        "('a', 'b/c', -1, 'https://a.example/', 't', ?, 1, 0), "
        "('opera', NULL, -2, NULL, 't', ?, NULL, NULL)",
        {ISO8601::format(now - hours(3)), ISO8601::format(now - hours(3)), ISO8601::format(now - hours(30))});
    fx.domainTag("a.example", "News", "user");
    fx.domainTag("www.c.example", "Work", "auto");
    fx.pageTag("https://b.example/p1", "Reading", "user");
    fx.focus("Google Chrome", "https://a.example/p1", now - hours(2), 300, 150);
    fx.focus("Terminal", "", now - hours(40), 60, 30);
    fx.search("kestrel");

    for (const char* zone : {"UTC-02", "Europe/Berlin"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (const std::optional<std::string>& source : {std::optional<std::string>(),
                                                         std::optional<std::string>("chrome/Default"),
                                                         std::optional<std::string>("a/b/c"),
                                                         std::optional<std::string>("")}) {
            for (std::int64_t since : {0, 1, 7, 30}) {
                SCOPED_TRACE(std::string(zone) + " " + source.value_or("all") + " " + std::to_string(since));
                EXPECT_EQ(text(report::buildAt(fx.engine, source, since, now)),
                          text(report::buildAt(fx.engine, source, since, now, true)));
            }
        }
    }
    setenv("TZ", "UTC-02", 1);
    tzset();
}

TEST(ReportWindow, StatementsRunAheadHandTheirRowsOnceAndTheirFailuresInTurn) {
    ReportFixture fx;
    fx.search("kestrel");
    fx.search("osprey");
    std::vector<std::string> timed;
    fx.engine.statementTimer = [&](std::string_view label, double) { timed.emplace_back(label); };
    report::Exec exec(fx.engine);
    const report::Sql terms = "SELECT term FROM searches ORDER BY term";
    exec.runAhead(
        {{"terms", terms}, {"missing", "SELECT nothing FROM no_such_table"}, {"other", "SELECT 'done'"}});

    auto read = [&](const char* label, const report::Sql& sql) {
        std::vector<std::string> list;
        exec.each(label, sql, [&](const Row& row) { list.push_back(report::textAt(row, 0)); });
        return list;
    };
    // They run in order: once the last has given its rows, the first has read its own.
    EXPECT_EQ(read("other", "SELECT 'done'"), (std::vector<std::string>{"done"}));
    fx.search("plover");
    // Taken once, as read ahead; a later run of the same statement reads again, in place.
    EXPECT_EQ(read("terms", terms), (std::vector<std::string>{"kestrel", "osprey"}));
    EXPECT_EQ(read("terms", terms), (std::vector<std::string>{"kestrel", "osprey", "plover"}));
    // Another label is another statement.
    EXPECT_EQ(read("other terms", terms).size(), 3u);
    EXPECT_THROW(read("missing", "SELECT nothing FROM no_such_table"), DBError);
    EXPECT_EQ(timed, (std::vector<std::string>{"other", "terms", "terms", "other terms"}));
}

namespace {

// A feed of `count` slices numbered from 1 (in lastRow), whose reader fails at slice `failAt` when
// given; the summing side starts only once the reader has run as far ahead as its buffers let it.
struct HeldBackFeed {
    explicit HeldBackFeed(std::int64_t count, std::int64_t failAt = 0)
        : feed(
              [this, count, failAt](report::Slice& slice) {
                  ++read;
                  if (read == failAt) {
                      throw DBError("slice unreadable");
                  }
                  slice.lastRow = read;
                  slice.rows.resize(static_cast<std::size_t>(read));
                  return read < count;
              },
              [this] {
                  std::lock_guard guard(mutex);
                  readerWaiting = true;
                  changed.notify_all();
              }) {}

    bool waitForReader() {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return readerWaiting; });
    }

    // The slices in the order the summing side takes them; a failure of the reading ends the list.
    std::vector<std::int64_t> sumAll(bool& failed) {
        std::vector<std::int64_t> taken;
        report::Slice slice;
        try {
            for (bool handBack = false; feed.next(slice, handBack); handBack = true) {
                taken.push_back(slice.lastRow);
            }
        } catch (const DBError&) {
            failed = true;
        }
        return taken;
    }

    std::int64_t read = 0; // the reader's own
    std::mutex mutex;
    std::condition_variable changed;
    bool readerWaiting = false;
    report::SliceFeed feed; // last: its reader starts once the rest is in place
};

} // namespace

TEST(ReportWindow, SlicesReadWhileTheSummingSideLagsAreEachSummedOnceInOrder) {
    const struct {
        std::int64_t count;
        std::int64_t failAt;
        std::vector<std::int64_t> taken;
        bool failed;
    } cases[] = {
        {1, 0, {1}, false},
        {2, 0, {1, 2}, false},
        {5, 0, {1, 2, 3, 4, 5}, false},
        // A failure comes after every slice read before it.
        {5, 3, {1, 2}, true},
        {5, 1, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " slices, failing at " + std::to_string(c.failAt));
        HeldBackFeed held(c.count, c.failAt);
        // Once the reader has filled both buffers it waits; before that it has finished or failed.
        if (c.count > 2 && (c.failAt == 0 || c.failAt > 2)) {
            ASSERT_TRUE(held.waitForReader());
        }
        bool failed = false;
        EXPECT_EQ(held.sumAll(failed), c.taken);
        EXPECT_EQ(failed, c.failed);
    }
}

TEST(ReportWindow, SummingSideThatLeavesEarlyReleasesTheWaitingReader) {
    HeldBackFeed held(10);
    ASSERT_TRUE(held.waitForReader());
    report::Slice slice;
    ASSERT_TRUE(held.feed.next(slice, false));
    EXPECT_EQ(slice.lastRow, 1);
    // The feed goes (as when summing fails) while its reader waits for a buffer: it must not hang.
}

TEST(ReportWindow, EarlyJanuary2038IsLocalTimeByTheZonesOwnRulesAsInSQLite) {
    const Date now = *ISO8601::parse("2038-01-25T00:00:00.000Z");
    ReportFixture fx(now);
    fx.visitRaw("https://a.example/noon", "2038-01-05T12:00:00.000Z");
    // Around the moment after which SQLite takes the rules of an equal year instead of the zone's own.
    for (const char* time : {"2038-01-01T00:30:00.000Z",
                             "2038-01-17T23:59:59.999Z",
                             "2038-01-18T00:00:00.000Z",
                             "2038-01-18T00:00:00.001Z",
                             "2038-01-18T00:00:01.000Z",
                             "2038-01-20T21:30:00.000Z"}) {
        fx.visitRaw(std::string("https://b.example/") + time, time, "firefox", "x.default");
    }
    const struct {
        const char* zone;
        const char* hour; // of 2038-01-05T12:00Z
        std::size_t cell;
    } cases[] = {{"Europe/Istanbul", "15:00", 2 * 24 + 15}, {"America/Sao_Paulo", "09:00", 2 * 24 + 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        const auto noon = report::buildAt(fx.engine, std::string("chrome/Default"), 0, now);
        ASSERT_EQ(noon.hourly.size(), 1u);
        EXPECT_EQ(noon.hourly[0].label, c.hour);
        EXPECT_EQ(noon.heatmap[c.cell], 1);
        for (std::int64_t since : {0, 30}) {
            EXPECT_EQ(text(report::buildAt(fx.engine, std::nullopt, since, now)),
                      text(report::buildAt(fx.engine, std::nullopt, since, now, true)));
        }
    }
    setenv("TZ", "UTC-02", 1);
    tzset();
}

TEST(ReportWindow, DaysOfYearsWithoutA29thOfFebruaryAreRealInBothBuilds) {
    // SQLite's own local time takes 2100 as 2000, a leap year, and writes 2100-02-29; both builds keep
    // the real date, in the archive's form and in another form of time alike.
    const Date now = *ISO8601::parse("2100-03-05T00:00:00.000Z");
    ReportFixture fx(now);
    fx.visitRaw("https://a.example/late", "2100-02-28T23:30:00.000Z");
    fx.visitRaw("https://b.example/early", "2100-03-01T00:30:00.000Z", "firefox", "x.default");
    fx.visitRaw("https://c.example/odd", "2100-02-28 23:40:00", "safari", "default");
    const struct {
        const char* zone;
        std::vector<std::string> days;  // local days, oldest first
        std::vector<std::string> first; // of each source, by its visits
    } cases[] = {{"Europe/Istanbul", {"2100-03-01"}, {"2100-03-01", "2100-03-01", "2100-03-01"}},
                 {"America/New_York", {"2100-02-28"}, {"2100-02-28", "2100-02-28", "2100-02-28"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        for (bool tablesOnly : {false, true}) {
            SCOPED_TRACE(tablesOnly ? "statements" : "window");
            const auto r = report::buildAt(fx.engine, std::nullopt, 0, now, tablesOnly);
            std::vector<std::string> days;
            for (const auto& day : r.daily) {
                days.push_back(day.label);
            }
            EXPECT_EQ(days, c.days);
            ASSERT_EQ(r.sources.size(), 3u);
            for (std::size_t i = 0; i < r.sources.size(); ++i) {
                EXPECT_EQ(r.sources[i].first, c.first[i]) << r.sources[i].name;
                EXPECT_EQ(r.sources[i].last, c.first[i]) << r.sources[i].name;
            }
        }
        EXPECT_EQ(text(report::buildAt(fx.engine, std::nullopt, 0, now)),
                  text(report::buildAt(fx.engine, std::nullopt, 0, now, true)));
    }
    setenv("TZ", "UTC-02", 1);
    tzset();
}
