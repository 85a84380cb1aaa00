// The whole-archive report continued from the kept window of the build before against a report built
// afresh over a connection of its own, field by field, after random additions of every kind; and the
// changes after which the kept window must not be used.
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportCanonical.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::canonicalReport;
using kestrove::testing::ReportFixture;

namespace {

void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// Visits made from a seeded generator: a few sources and hosts, times anywhere in a span, with a share
// at local midnight, at the zone's changes of offset and past 2038-01-18 (where SQLite takes the rules
// of an equal year).
class History {
public:
    explicit History(std::uint64_t seed) : random_(seed) {}

    Date anyTime(Date from, Date to) {
        const auto span = duration_cast<milliseconds>(to - from).count();
        const auto at = std::uniform_int_distribution<std::int64_t>(0, span)(random_);
        return from + milliseconds(at);
    }

    // A moment near one of the awkward ones, or anywhere between the two.
    Date time(Date from, Date to) {
        static const char* const edges[] = {"2037-03-29T00:59:30.000Z",
                                            "2037-03-29T01:00:00.000Z",
                                            "2037-10-25T00:59:59.999Z",
                                            "2037-10-25T01:00:00.000Z",
                                            "2037-12-31T22:59:59.000Z",
                                            "2037-12-31T23:00:00.000Z",
                                            "2038-01-17T23:59:59.999Z",
                                            "2038-01-18T00:00:00.000Z",
                                            "2038-01-18T22:30:00.000Z",
                                            "2038-03-28T01:00:00.000Z",
                                            "2038-01-19T23:00:00.000Z"};
        switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
        case 0: {
            const Date edge = *ISO8601::parse(
                edges[std::uniform_int_distribution<std::size_t>(0, std::size(edges) - 1)(random_)]);
            return edge + seconds(std::uniform_int_distribution<int>(-90, 90)(random_));
        }
        case 1: {
            // Local midnight in Berlin (an hour or two before UTC's) on a random day.
            const Date day = floor<days>(anyTime(from, to));
            return day - hours(std::uniform_int_distribution<int>(1, 2)(random_)) +
                   seconds(std::uniform_int_distribution<int>(-120, 120)(random_));
        }
        default:
            return anyTime(from, to);
        }
    }

    std::vector<HistoryVisit> visits(int count, Date from, Date to) {
        std::vector<HistoryVisit> list;
        for (int i = 0; i < count; ++i) {
            HistoryVisit v;
            v.visitID = nextID_++;
            const int host = std::uniform_int_distribution<int>(0, 40)(random_);
            v.url = "https://h" + std::to_string(host) + ".example/p" +
                    std::to_string(std::uniform_int_distribution<int>(0, 12)(random_));
            v.title = "t";
            v.visitedAt = time(from, to);
            v.visitCount = std::uniform_int_distribution<int>(1, 30)(random_);
            v.typedCount = std::uniform_int_distribution<int>(0, 3)(random_);
            list.push_back(std::move(v));
        }
        return list;
    }

    HistorySource source(int maximum) {
        static const char* const profiles[][2] = {{"chrome", "Default"},
                                                  {"chrome", "Profile 1"},
                                                  {"firefox", "abcd.default"},
                                                  {"safari", "default"},
                                                  {"edge", "Default"},
                                                  {"brave", "Work"}};
        const auto& p = profiles[std::uniform_int_distribution<int>(0, maximum)(random_)];
        return HistorySource{p[0], p[1], "/nowhere", HistorySource::Engine::chromium};
    }

    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random_); }

private:
    std::mt19937_64 random_;
    std::int64_t nextID_ = 1;
};

struct ReportKept : ::testing::Test {
    Date now = *ISO8601::parse("2038-01-20T09:00:00.000Z");
    ReportFixture fx{now};

    void TearDown() override { useZone("UTC-02"); }

    std::string fresh(Date at) {
        // Its own connection, so nothing of the engine under test is shared or disturbed.
        auto db = std::make_shared<SQLiteStore>(fx.archive->url(), true);
        ReportEngine engine(db);
        return canonicalReport(report::buildAt(engine, std::nullopt, 0, at));
    }

    std::string continued(Date at, bool expectKept) {
        const auto before = fx.engine.kept->continued.load();
        auto text = canonicalReport(report::buildAt(fx.engine, std::nullopt, 0, at));
        EXPECT_EQ(fx.engine.kept->continued.load(), before + (expectKept ? 1 : 0))
            << (expectKept ? "built afresh where the kept window was still true"
                           : "continued a kept window that was no longer true");
        return text;
    }
};

} // namespace

TEST_F(ReportKept, ContinuedReportsEqualFreshOnesAfterRandomAdditions) {
    useZone("Europe/Berlin");
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ReportKept::TearDown();
        fx.archive->db->execute("DELETE FROM visits");
        fx.archive->db->execute("DELETE FROM page_categories");
        fx.archive->db->execute("DELETE FROM domain_categories");
        useZone("Europe/Berlin");
        History history(seed);
        const Date start = *ISO8601::parse("2037-01-01T00:00:00.000Z");
        fx.archive->db->execute("DELETE FROM focus");
        fx.archive->db->execute("DELETE FROM searches");
        for (int s = 0; s < 3; ++s) {
            fx.archive->merge(history.visits(120, start, now), history.source(2));
        }
        // Active seconds with tenths, which no order of addition sums alike.
        auto seconds = [&](int most) { return history.pick(1, most) + 0.1 * history.pick(0, 9); };
        for (int f = 0; f < 30; ++f) {
            fx.focus(f % 3 ? "Chromium" : "Terminal",
                     "https://h" + std::to_string(history.pick(0, 40)) + ".example/p1",
                     history.time(start, now),
                     seconds(900),
                     history.pick(1, 400));
        }
        fx.search("first");
        Date at = now;
        EXPECT_EQ(continued(at, false), fresh(at)); // the first build reads the whole archive
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const int kind = history.pick(0, 7);
            if (kind <= 2) {
                // The last days, old days, sometimes a source never seen before.
                fx.archive->merge(history.visits(history.pick(1, 30), at - days(3), at + hours(20)),
                                  history.source(5));
                fx.archive->merge(history.visits(history.pick(0, 5), start, at), history.source(3));
            } else if (kind == 3) {
                // A page's or a host's tag, a user's override of one.
                const std::string host = "h" + std::to_string(history.pick(0, 40)) + ".example";
                fx.pageTag("https://" + host + "/p" + std::to_string(history.pick(0, 12)),
                           history.pick(0, 1) ? "news" : "shopping",
                           "local");
                fx.domainTag(
                    host, history.pick(0, 1) ? "social" : "reference", history.pick(0, 1) ? "user" : "local");
            } else if (kind == 4) {
                fx.archive->db->execute(
                    "DELETE FROM page_categories WHERE rowid IN (SELECT rowid FROM page_categories "
                    "LIMIT 1)");
            } else if (kind == 5) {
                // The focus watcher: a new segment, the open one credited more time or dropped as
                // empty; now and then an older segment changed or gone.
                const int write = history.pick(0, 5);
                if (write <= 1) {
                    fx.focus(history.pick(0, 1) ? "Chromium" : "Mail",
                             "https://h" + std::to_string(history.pick(0, 40)) + ".example/p2",
                             history.time(at - days(2), at),
                             seconds(600),
                             history.pick(1, 300));
                } else if (write <= 3) {
                    fx.archive->db->execute(
                        "UPDATE focus SET ticks = ticks + 1, active_s = active_s + 2.3 WHERE id = "
                        "(SELECT MAX(id) FROM focus)");
                } else if (write == 4) {
                    fx.archive->db->execute("DELETE FROM focus WHERE id = (SELECT MAX(id) FROM focus)");
                } else {
                    fx.archive->db->execute(
                        "UPDATE focus SET start_utc = ?, active_s = active_s + 0.7 WHERE id = "
                        "(SELECT id FROM focus ORDER BY id LIMIT 1 OFFSET 3)",
                        {ISO8601::format(history.time(start, at))});
                }
                // A search with it now and then, as a sync brings them.
                if (history.pick(0, 1)) {
                    fx.search(history.pick(0, 1) ? "Weather" : "weather");
                }
            } else {
                // Nothing new; only time goes on, past local midnight.
                at += hours(history.pick(1, 30));
            }
            if (history.pick(0, 3) == 0) {
                at += minutes(history.pick(1, 600));
            }
            EXPECT_EQ(continued(at, true), fresh(at));
        }
        // Still what the statements over the build's own tables give.
        EXPECT_EQ(continued(at, true),
                  canonicalReport(report::buildAt(fx.engine, std::nullopt, 0, at, true)));
    }
}

TEST_F(ReportKept, VisitsAtTheSameMomentOpenAndCloseTheDayInTheOrderTheyCameIn) {
    useZone("UTC");
    const Date moment = now - hours(3);
    fx.visit("https://came-first.example/", moment);
    EXPECT_EQ(continued(now, false), fresh(now));
    // A sync brings a visit at the very same moment: the later one closes the day, in a report continued
    // from the kept one as in one built afresh.
    fx.visit("https://came-second.example/", moment);
    const std::string kept = continued(now, true);
    EXPECT_EQ(kept, fresh(now));
    auto db = std::make_shared<SQLiteStore>(fx.archive->url(), true);
    ReportEngine statements(db);
    const auto report = report::buildAt(statements, std::nullopt, 0, now, true);
    EXPECT_EQ(kept, canonicalReport(report));
    EXPECT_EQ(report.dayStarts, (std::vector<ReportEngine::Count>{{"came-first.example", 1, ""}}));
    EXPECT_EQ(report.dayEnds, (std::vector<ReportEngine::Count>{{"came-second.example", 1, ""}}));
}

TEST_F(ReportKept, AnyChangeItCannotFollowMakesTheNextReportAFreshOne) {
    useZone("Europe/Berlin");
    History history(7);
    const Date start = *ISO8601::parse("2037-06-01T00:00:00.000Z");
    fx.archive->merge(history.visits(200, start, now), history.source(2));
    const struct {
        const char* name;
        std::function<void()> change;
        bool kept;
    } cases[] = {
        {"a visit's duration filled",
         [&] { fx.archive->db->execute("UPDATE visits SET duration_s = 12 WHERE rowid = 3"); },
         true},
        {"a visit's time changed",
         [&] {
             fx.archive->db->execute(
                 "UPDATE visits SET visit_time_utc = '2037-07-01T10:00:00.000Z' WHERE rowid = 5");
         },
         false},
        {"a visit's count changed",
         [&] { fx.archive->db->execute("UPDATE visits SET visit_count = 99 WHERE rowid = 6"); },
         false},
        {"a visit deleted", [&] { fx.archive->db->execute("DELETE FROM visits WHERE rowid = 7"); }, false},
        {"a visit added below the last row read",
         [&] {
             fx.archive->db->execute(
                 "INSERT INTO visits (rowid, browser, profile, visit_id, url, visit_time_utc, "
                 "visit_count, typed_count) VALUES (7, 'chrome', 'Default', -1, "
                 "'https://late.example/', '2037-08-01T10:00:00.000Z', 1, 0)");
         },
         false},
        {"another connection's write",
         [&] {
             SQLiteStore other(fx.archive->url(), false);
             other.execute("UPDATE visits SET url = 'https://elsewhere.example/' WHERE rowid = 8");
         },
         false},
        {"the zone changed", [&] { useZone("America/New_York"); }, false},
        {"the schema changed", [&] { fx.archive->db->execute("CREATE TABLE extra (x)"); }, false},
        {"another engine took the watch",
         [&] {
             ReportEngine other(*fx.archive);
             other.build(std::nullopt, 0);
         },
         false},
        {"another engine took the watch over a change, and the marks put it back since",
         [&] {
             {
                 ReportEngine other(*fx.archive);
                 other.build(std::nullopt, 0);
                 fx.archive->db->execute("UPDATE visits SET visit_count = 77 WHERE rowid = 9");
             }
             fx.engine.archiveMarks();
         },
         false},
        {"the focus table written", [&] { fx.focus("Terminal", "", now - hours(1), 30, 15); }, true},
        {"visits added", [&] { fx.archive->merge(history.visits(5, start, now), history.source(4)); }, true},
    };
    continued(now, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        continued(now, true);
        c.change();
        EXPECT_EQ(continued(now, c.kept), fresh(now));
    }
}

TEST_F(ReportKept, AZoneChangeOnlyWhereFocusLiesForgetsTheKeptAttentionRows) {
    // Daylight saving from the first Sunday of April instead of the last of March moves the local day
    // of a segment late on 31 March, and of no visit.
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    for (int i = 0; i < 6; ++i) {
        fx.visit("https://a.example/" + std::to_string(i),
                 *ISO8601::parse("2037-06-1" + std::to_string(i) + "T10:00:00.000Z"));
    }
    fx.focus("Terminal", "", *ISO8601::parse("2037-03-31T22:30:00.000Z"), 600.5, 300);
    fx.focus("Chromium", "https://a.example/1", *ISO8601::parse("2037-06-11T10:00:00.000Z"), 300.25, 150);
    continued(now, false);
    EXPECT_EQ(continued(now, true), fresh(now));
    useZone("CET-1CEST,M4.1.0,M10.5.0/3");
    EXPECT_EQ(continued(now, true), fresh(now));
}

TEST_F(ReportKept, TheFocusWatchersWritesAreFollowedRowByRow) {
    // Segments whose seconds sum to another value in any other order. Between two builds, the writes of
    // the watcher (a segment added, the open one credited or dropped as empty) and others it never makes
    // (an older segment moved or gone, starts in other forms or none).
    useZone("Europe/Berlin");
    History history(5);
    const Date start = *ISO8601::parse("2037-01-01T00:00:00.000Z");
    fx.archive->merge(history.visits(100, start, now), history.source(2));
    auto seconds = [&] { return history.pick(1, 90'000) / 10.0 + history.pick(0, 999) / 1000.0; };
    auto segment = [&](Date at) {
        fx.focus(history.pick(0, 1) ? "Chromium" : "Mail",
                 "https://h" + std::to_string(history.pick(0, 40)) + ".example/p",
                 at,
                 seconds(),
                 history.pick(1, 300));
    };
    for (int i = 0; i < 200; ++i) {
        segment(history.time(start, now));
    }
    const std::function<void()> writes[] = {
        [&] { segment(now - minutes(history.pick(0, 600))); },
        [&] {
            fx.archive->db->execute(
                "UPDATE focus SET ticks = ticks + 1, active_s = active_s + 1.7 WHERE id = "
                "(SELECT MAX(id) FROM focus)");
        },
        [&] { fx.archive->db->execute("DELETE FROM focus WHERE id = (SELECT MAX(id) FROM focus)"); },
        [&] { segment(history.time(start, now)); },
        [&] {
            fx.archive->db->execute(
                "UPDATE focus SET start_utc = ?, active_s = ? WHERE id = ?",
                {ISO8601::format(history.time(start, now)), seconds(), history.pick(1, 200)});
        },
        [&] { fx.archive->db->execute("DELETE FROM focus WHERE id = ?", {history.pick(1, 200)}); },
        [&] {
            fx.focusRaw(
                "Mail", "", history.pick(0, 1) ? "2037-05-05 10:00:00" : "not a time", "", seconds(), 3);
        },
        [&] {
            fx.archive->db->execute(
                "INSERT INTO focus (start_utc, app, url, ticks, active_s) VALUES (NULL, 'Mail', '', 1, ?)",
                {seconds()});
        },
        [&] {
            // Groups whose sums stay equal, and none of an application or page.
            for (const std::string app : {"Notes", "Preview", "Books"}) {
                fx.focus(app, "https://" + app + ".example/", now - hours(3), 5000.5, 7);
            }
            fx.archive->db->execute("INSERT INTO focus (start_utc, app, url, ticks, active_s) "
                                    "VALUES ('2037-09-09T09:09:09.000Z', NULL, NULL, 2.5, 12.25)");
        },
    };
    continued(now, false);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int count = history.pick(1, 4); count > 0; --count) {
            writes[history.pick(0, static_cast<int>(std::size(writes)) - 1)]();
        }
        const std::string text = continued(now, true);
        EXPECT_EQ(text, fresh(now));
        EXPECT_EQ(text, canonicalReport(report::buildAt(fx.engine, std::nullopt, 0, now, true)));
    }
    // More rows written than are followed one by one: the segments are read afresh.
    fx.archive->db->writeTransaction([&] {
        for (int i = 0; i < 10'001; ++i) {
            segment(history.time(start, now));
        }
    });
    EXPECT_EQ(continued(now, true), fresh(now));
    // Seconds as text, which SUM() reads its own way: the statements alone, until it is gone.
    fx.archive->db->execute("INSERT INTO focus (start_utc, app, url, ticks, active_s) "
                            "VALUES ('2037-09-10T10:00:00.000Z', 'Mail', '', 1, '12 seconds')");
    for (int round = 0; round < 2; ++round) {
        const std::string text = continued(now, true);
        EXPECT_EQ(text, fresh(now));
        EXPECT_EQ(text, canonicalReport(report::buildAt(fx.engine, std::nullopt, 0, now, true)));
    }
    fx.archive->db->execute("DELETE FROM focus WHERE typeof(active_s) = 'text'");
    writes[1]();
    EXPECT_EQ(continued(now, true), fresh(now));
}
