// Query plans of the report engine's statements, so that a plan that reads the archive once per host,
// per visit or per day cannot come back unnoticed.
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <thread>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::ReportFixture;
using report::Sql;

namespace {

// One row of EXPLAIN QUERY PLAN. `parent` holds the `id` of the row it sits under, and 0 at the
// top, so rows with the same parent belong to the same level of the plan.
struct PlanLine {
    int id;
    int parent;
    std::string detail;
};

// Every statement text the connection prepares while `body` runs.
template <typename Body> std::vector<std::string> statementsOf(SQLiteStore& db, Body&& body) {
    std::vector<std::string> texts;
    // SQLite takes a plain function pointer, so the lambda captures nothing and gets the list
    // through the context pointer. Tracing is turned off again before the list is returned,
    // because SQLite would otherwise keep a pointer to a local.
    sqlite3_trace_v2(
        db.handle(),
        SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            // This is the text as prepared, with its placeholders and not the bound values, so it
            // can be prepared once more for its plan.
            if (const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
                if (std::string_view(text).rfind("EXPLAIN", 0) != 0) {
                    static_cast<std::vector<std::string>*>(context)->push_back(text);
                }
            }
            return 0;
        },
        &texts);
    body();
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    return texts;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. It is
// case-sensitive and allows no leading blank; statements such as CREATE, DROP, UPDATE or BEGIN are
// passed over.
bool explainable(const std::string& sql) {
    return sql.rfind("SELECT", 0) == 0 || sql.rfind("WITH", 0) == 0 || sql.rfind("INSERT", 0) == 0;
}

struct ReportPlans : ::testing::Test {
    ReportFixture fx;

    // Visits and focus segments lie five hours apart, from now back to 195 hours ago, so all of
    // them fall within the 30-day windows used below, though not all within the 7-day ones. With
    // `i % 7` there are seven hosts, and h1 gets six of the forty rows (1, 8, 15, 22, 29, 36).
    void SetUp() override {
        // Enough rows that the planner sees real tables.
        for (int i = 0; i < 40; ++i) {
            fx.visit("https://h" + std::to_string(i % 7) + ".example/" + std::to_string(i),
                     fx.now - hours(i * 5));
            fx.focus(
                "Chrome", "https://h" + std::to_string(i % 7) + ".example/", fx.now - hours(i * 5), 30, 15);
        }
        fx.domainTag("h1.example", "news", "user");
    }

    // Every query the connection runs while `body` runs, with its plan. A report reads tables of its
    // own that exist only while it is built, so the plans are taken as the statements finish.
    template <typename Body> std::vector<std::pair<std::string, std::vector<PlanLine>>> plansOf(Body&& body) {
        std::vector<std::pair<std::string, std::vector<PlanLine>>> plans;
        std::vector<std::string> texts;
        // Index of the first text not yet explained. It only moves forward, so each captured
        // execution is planned once, while a statement run twice appears twice in the result.
        std::size_t planned = 0;
        // The plan queries run on the traced connection too. Without this flag they would be added
        // to `texts` while the loop below holds a reference into it, and a growing vector would
        // leave that reference dangling.
        bool explaining = false;
        auto catchUp = [&] {
            explaining = true;
            for (; planned < texts.size(); ++planned) {
                if (explainable(texts[planned])) {
                    plans.emplace_back(texts[planned], plan(texts[planned]));
                }
            }
            explaining = false;
        };
        struct Context {
            std::vector<std::string>* texts;
            bool* explaining;
        } context{&texts, &explaining};
        sqlite3_trace_v2(
            fx.archive->db->handle(),
            SQLITE_TRACE_STMT,
            [](unsigned, void* raw, void* statement, void*) {
                auto* c = static_cast<Context*>(raw);
                const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                if (text && !*c->explaining) {
                    c->texts->push_back(text);
                }
                return 0;
            },
            &context);
        // The engine calls the timer while its own tables still exist. Explaining only after
        // `body` returns would come too late, since a statement naming a dropped table can no
        // longer be prepared.
        fx.engine.statementTimer = [&](std::string_view, double) { catchUp(); };
        body();
        fx.engine.statementTimer = nullptr;
        sqlite3_trace_v2(fx.archive->db->handle(), 0, nullptr, nullptr);
        // Picks up statements that ran after the last call of the timer, or that never reached it.
        // Tracing is already off here, so nothing more can be added.
        catchUp();
        return plans;
    }

    // Gives the first match in the order the statements ran, or null. The pointer leads into
    // `plans`, which must outlive it.
    static const std::vector<PlanLine>*
    findPlan(const std::vector<std::pair<std::string, std::vector<PlanLine>>>& plans,
             std::string_view prefix) {
        for (const auto& [sql, lines] : plans) {
            if (sql.rfind(prefix, 0) == 0) {
                return &lines;
            }
        }
        return nullptr;
    }

    // EXPLAIN QUERY PLAN does not run the statement: an INSERT writes nothing, and placeholders
    // may stay unbound.
    std::vector<PlanLine> plan(const std::string& sql) {
        std::vector<PlanLine> lines;
        for (const Row& row : fx.archive->db->query("EXPLAIN QUERY PLAN " + sql)) {
            lines.push_back({static_cast<int>(row.integer("id")),
                             static_cast<int>(row.integer("parent")),
                             row.text("detail", "")});
        }
        return lines;
    }
    // The line break after each detail keeps a searched text from matching across two plan lines.
    static std::string joined(const std::vector<PlanLine>& lines) {
        std::string text;
        for (const auto& line : lines) {
            text += line.detail + "\n";
        }
        return text;
    }
    static const std::string* find(const std::vector<std::string>& statements, std::string_view prefix) {
        for (const auto& s : statements) {
            if (s.rfind(prefix, 0) == 0) {
                return &s;
            }
        }
        return nullptr;
    }
    std::vector<std::pair<std::string, std::vector<PlanLine>>> everything() {
        return plansOf([&] {
            // The two builds give statements of different shape: this one has no filter on visits,
            // the next has both a source and a cutoff.
            fx.engine.build(std::nullopt, 0);
            fx.engine.build(std::string("chrome/Default"), 30);
            fx.engine.attentionAppsDetailed(7);
            fx.engine.attentionSitesDetailed(7);
            fx.engine.attentionHourly(7);
            fx.engine.focusDays(7);
            fx.engine.focusSegments(ReportFixture::dayText(fx.now));
            fx.engine.siteCheck("h1.example");
            fx.engine.searchHistory(
                {"h1", "chrome", "chrome/Default", 30, "news", ReportEngine::HistoryTagFilter::manual}, 500);
            fx.engine.browsers();
            fx.engine.historySources();
            fx.engine.historyCategories();
        });
    }
};

} // namespace

TEST(ReportSql, FragmentsCarryTheirOwnValues) {
    // Each fragment appends its values along with its text, so 1, p, q and 5 end up in the order
    // of the four placeholders.
    Sql statement = "SELECT x FROM t WHERE " + Sql("a = ?", {1}) + " AND " + Sql("b IN (?, ?)", {"p", "q"});
    statement += Sql(" LIMIT ?", {5});
    EXPECT_EQ(statement.text(), "SELECT x FROM t WHERE a = ? AND b IN (?, ?) LIMIT ?");
    ASSERT_EQ(statement.values().size(), 4u);
    EXPECT_EQ(statement.values()[0].intValue(), 1);
    EXPECT_EQ(statement.values()[1].text(), "p");
    EXPECT_EQ(statement.values()[2].text(), "q");
    EXPECT_EQ(statement.values()[3].intValue(), 5);
    // A placeholder without its value, or a value without a placeholder, is refused outright.
    EXPECT_THROW(Sql("a = ?"), std::logic_error);
    EXPECT_THROW(Sql("a = 1", {1}), std::logic_error);
    // A question mark inside a quoted literal is not a placeholder and asks for no value.
    EXPECT_NO_THROW(Sql("a LIKE '?%'"));
}

TEST(ReportSql, FiltersBindSourceBeforeCutoff) {
    Date now = dateOf(system_clock::now());
    auto filters = report::makeFilters(std::string("chrome/it's"), 3, now);
    ASSERT_TRUE(filters.cutoff.has_value());
    // The source clause stands first in the text, so its value must be bound first; swapped, the
    // source would be compared with a time. The apostrophe in the source needs no escaping because
    // it travels as a bound value.
    EXPECT_EQ(filters.visitWhere.text(),
              " WHERE browser||'/'||profile = ? AND likelihood(visit_time_utc >= ?, 0.05)");
    ASSERT_EQ(filters.visitWhere.values().size(), 2u);
    EXPECT_EQ(filters.visitWhere.values()[0].text(), "chrome/it's");
    EXPECT_EQ(filters.visitWhere.values()[1].text(), *filters.cutoff);
    EXPECT_EQ(*filters.cutoff, ISO8601::format(now - hours(72)));
    EXPECT_EQ(filters.focusAnd.text(), " AND start_utc >= ?");
    EXPECT_EQ(filters.searchesWhere.values().size(), 1u);

    auto none = report::makeFilters(std::nullopt, 0, now);
    EXPECT_TRUE(none.visitWhere.empty());
    EXPECT_TRUE(none.focusWhere.empty());
    EXPECT_TRUE(none.searchesWhere.empty());
    // For visits, an empty source and a negative number of days both mean no filter. Searches
    // differ: a source that is given, even an empty one, still narrows them.
    EXPECT_TRUE(report::makeFilters(std::string(""), -2, now).visitWhere.empty());
    EXPECT_FALSE(report::makeFilters(std::string(""), -2, now).searchesWhere.empty());
}

// A window longer than the stored times reach back takes in all of them.
TEST(ReportSql, CutoffsOfAnyLengthStayInTheStoredForm) {
    const Date now = sys_days{2026y / 3 / 4} + 5h;
    EXPECT_EQ(report::cutoffText(1, now), "2026-03-03T05:00:00.000Z");
    // In nanoseconds, 106,752 days no longer fit a signed 64-bit count, so the subtraction has to
    // be done in a coarser unit.
    EXPECT_EQ(report::cutoffText(106'752, now), "1733-11-23T05:00:00.000Z");
    // Going back 740,044 days from 2026-03-04 reaches 0000-01-01, so 740,045 is the first length
    // that would leave the four-digit years. From there on the result stays at the earliest time
    // of that form, even for a count whose plain subtraction would overflow.
    for (std::int64_t days : {std::int64_t{740'045}, std::int64_t{10'000'000}, INT64_MAX}) {
        EXPECT_EQ(report::cutoffText(days, now), "0000-01-01T00:00:00.000Z") << days;
    }
}

TEST_F(ReportPlans, FirstWeeksComeFromTheHostTimeIndex) {
    // Over a window, each host's first week is looked up through the index on (host, time); the
    // visits whose times are in another form come from the index that holds only them.
    auto plans = plansOf([&] { fx.engine.build(std::nullopt, 30); });
    const auto* byHost = findPlan(plans, "SELECT visit_time_utc FROM visits WHERE");
    ASSERT_NE(byHost, nullptr);
    // SQLite prints an indexed expression as `<expr>`. The equality on it shows that the index is
    // entered at one host and not walked from its start.
    EXPECT_NE(joined(*byHost).find("INDEX idx_visits_host_time (<expr>=?"), std::string::npos)
        << joined(*byHost);
    // The prefix is put together from `report::host()`, so it follows the engine's own expression
    // for a host.
    const auto* odd = findPlan(plans, "SELECT " + report::host() + ", visit_time_utc FROM visits WHERE");
    ASSERT_NE(odd, nullptr);
    EXPECT_NE(joined(*odd).find("idx_visits_odd_time"), std::string::npos) << joined(*odd);
}

TEST_F(ReportPlans, OneDaysSegmentsUseTheStartIndex) {
    auto statements = statementsOf(*fx.archive->db, [&] { fx.engine.focusSegments("2024-05-02"); });
    ASSERT_EQ(statements.size(), 1u);
    std::string text = joined(plan(statements[0]));
    // SQLite prints `>` and `<` for inclusive bounds as well, so this proves a range bounded at
    // both ends but not which comparisons are used.
    EXPECT_NE(text.find("SEARCH focus USING INDEX idx_focus_start (start_utc>? AND start_utc<?)"),
              std::string::npos)
        << text;
}

TEST_F(ReportPlans, AWindowedReportReadsTheWindowOnly) {
    auto plans = plansOf([&] { fx.engine.build(std::nullopt, 30); });
    int windowed = 0;
    for (const auto& [sql, lines] : plans) {
        std::string text = joined(lines);
        if (sql.find("ORDER BY visit_time_utc, rowid") != std::string::npos) {
            // The window's visits are read through the time index, in slices.
            ++windowed;
            EXPECT_NE(text.find("SEARCH visits USING INDEX idx_visits_time"), std::string::npos)
                << sql << "\n"
                << text;
        }
        // Nothing reads the whole archive; the index of times in other forms is normally empty.
        EXPECT_EQ(text.find("SCAN visits"), text.find("SCAN visits USING INDEX idx_visits_odd_time"))
            << sql << "\n"
            << text;
    }
    // Without this, a reworded ORDER BY would match no statement and the check in the loop would
    // pass without testing anything.
    EXPECT_GE(windowed, 1);
}

TEST_F(ReportPlans, NoStatementNestsAFullScanInsideAnotherLoop) {
    auto plans = everything();
    // Guards against an empty or nearly empty capture, for which the loop below would pass
    // unnoticed.
    ASSERT_GT(plans.size(), 20u);
    for (const auto& [sql, lines] : plans) {
        // Loops of one SELECT are siblings in nesting order: only the outermost may scan in full.
        std::map<int, int> loopsUnder;
        for (const auto& line : lines) {
            bool scan = line.detail.rfind("SCAN ", 0) == 0;
            bool search = line.detail.rfind("SEARCH ", 0) == 0;
            if (!scan && !search) {
                continue;
            }
            // The count is read before this loop is added to it. A SCAN followed by a SEARCH under
            // one parent passes, since the scan sees 0; a SEARCH followed by a SCAN fails, since
            // the scan sees 1 and would be repeated for each outer row.
            EXPECT_FALSE(scan && loopsUnder[line.parent] > 0) << "nested full scan: " << line.detail << "\n"
                                                              << sql;
            ++loopsUnder[line.parent];
        }
    }
}

namespace {
// Temporary tables are visible only to the connection that made them, so `db` must be the one the
// build used. A missing count becomes -1, which cannot pass for the expected 0.
std::int64_t buildTables(SQLiteStore& db) {
    return db
        .scalarInt("SELECT COUNT(*) FROM sqlite_temp_master WHERE type = 'table' AND name LIKE 'report%'")
        .value_or(-1);
}
} // namespace

TEST_F(ReportPlans, ABuildLeavesNoTablesBehindEvenWhenItFails) {
    // A count stored as text is left to the build over tables of the connection's own.
    fx.archive->db->execute("UPDATE visits SET typed_count = 'many' WHERE rowid = 1");
    std::vector<std::string> labels;
    fx.engine.statementTimer = [&](std::string_view label, double) { labels.emplace_back(label); };
    fx.engine.build(std::nullopt, 0);
    // Shows that the build really took the path with tables of its own; otherwise finding none
    // left would prove nothing.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "habitual"), labels.end());
    EXPECT_EQ(buildTables(*fx.archive->db), 0);

    // Throwing from the timer breaks off the build in the middle, while its tables exist. The
    // error must reach the caller and the tables must still be dropped.
    fx.engine.statementTimer = [](std::string_view label, double) {
        if (label == "habitual") {
            throw DBError("interrupted");
        }
    };
    EXPECT_THROW(fx.engine.build(std::string("chrome/Default"), 30), DBError);
    fx.engine.statementTimer = nullptr;
    EXPECT_EQ(buildTables(*fx.archive->db), 0);
}

TEST_F(ReportPlans, BuildsOnSeveralThreadsShareTheConnection) {
    auto alone = fx.engine.build(std::nullopt, 0);
    // Sized before any thread starts and never resized, so each thread can write to its own
    // element without a lock.
    std::vector<ReportEngine::Report> reports(4);
    std::vector<std::thread> threads;
    for (auto& report : reports) {
        // `report` is itself a reference, so the capture leads to the vector's element and stays
        // valid after this turn of the loop.
        threads.emplace_back([&] { report = fx.engine.build(std::nullopt, 0); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& report : reports) {
        EXPECT_EQ(report.totalVisits, alone.totalVisits);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(report.topDomains.size(), alone.topDomains.size());
        for (std::size_t i = 0; i < report.topDomains.size(); ++i) {
            EXPECT_EQ(report.topDomains[i].label, alone.topDomains[i].label);
            EXPECT_EQ(report.topDomains[i].value, alone.topDomains[i].value);
        }
        EXPECT_EQ(report.heatmap, alone.heatmap);
        EXPECT_EQ(report.dayStarts.size(), alone.dayStarts.size());
        EXPECT_EQ(report.sessionSummary.size(), alone.sessionSummary.size());
    }
    EXPECT_EQ(buildTables(*fx.archive->db), 0);
}
