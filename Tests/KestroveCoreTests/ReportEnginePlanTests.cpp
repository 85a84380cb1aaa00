// Query plans of the report engine's statements, so that a plan that reads the archive once per host,
// per visit or per day cannot come back unnoticed.
#include "KestroveCore/ReportEngineInternal.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

using namespace kestrove;
using namespace std::chrono;
using kestrove::testing::ReportFixture;
using report::Sql;

namespace {

// One row of EXPLAIN QUERY PLAN. The rows form a tree: `parent` holds the `id` of the enclosing
// row, or 0 at the top level.
struct PlanLine {
    int id;
    int parent;
    std::string detail;
};

// Every statement text the connection prepares while `body` runs.
template <typename Body> std::vector<std::string> statementsOf(SQLiteStore& db, Body&& body) {
    std::vector<std::string> texts;
    // The trace event fires when a statement starts to run, so one that runs twice is listed
    // twice. sqlite3_sql gives the text with its placeholders still in it, which lets `plan` put
    // EXPLAIN QUERY PLAN in front and prepare it again.
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            if (const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
                static_cast<std::vector<std::string>*>(context)->push_back(text);
            }
            return 0;
        },
        &texts);
    body();
    // The callback writes through a pointer to the local `texts`, so it has to be unhooked before
    // that vector leaves this function.
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    return texts;
}

struct ReportPlans : ::testing::Test {
    ReportFixture fx;

    void SetUp() override {
        // Enough rows that the planner sees real tables.
        for (int i = 0; i < 40; ++i) {
            // Visits and focus rows spread over hosts h0 to h6, the oldest 39 * 5 = 195 hours
            // back, so all of them fall inside the 30-day window used below.
            fx.visit("https://h" + std::to_string(i % 7) + ".example/" + std::to_string(i), fx.now - hours(i * 5));
            fx.focus("Chrome", "https://h" + std::to_string(i % 7) + ".example/", fx.now - hours(i * 5), 30, 15);
        }
        fx.domainTag("h1.example", "news", "user");
    }

    std::vector<PlanLine> plan(const std::string& sql) {
        std::vector<PlanLine> lines;
        // The placeholders stay unbound, which SQLite reads as NULL; that is enough because the
        // statement is only planned, not run. Planning does need every table and index the
        // statement names, so they must still exist after the traced call has returned.
        for (const Row& row : fx.archive->db->query("EXPLAIN QUERY PLAN " + sql)) {
            lines.push_back({static_cast<int>(row.integer("id")), static_cast<int>(row.integer("parent")),
                             row.text("detail", "")});
        }
        return lines;
    }
    static std::string joined(const std::vector<PlanLine>& lines) {
        std::string text;
        for (const auto& line : lines) {
            text += line.detail + "\n";
        }
        return text;
    }
    // Matches at the very start of a statement only and returns the first hit. The pointer leads
    // into `statements`, so that vector must outlive it; null means no match, which callers assert
    // on before dereferencing.
    static const std::string* find(const std::vector<std::string>& statements, std::string_view prefix) {
        for (const auto& s : statements) {
            if (s.rfind(prefix, 0) == 0) {
                return &s;
            }
        }
        return nullptr;
    }
    // Builds the report both unfiltered and with a source and a cutoff, since the filters change
    // the statement text and with it the plan.
    std::vector<std::string> everything() {
        return statementsOf(*fx.archive->db, [&] {
            fx.engine.build(std::nullopt, 0);
            fx.engine.build(std::string("chrome/Default"), 30);
            fx.engine.attentionAppsDetailed(7);
            fx.engine.attentionSitesDetailed(7);
            fx.engine.attentionHourly(7);
            fx.engine.focusDays(7);
            fx.engine.focusSegments(ReportFixture::dayText(fx.now));
            fx.engine.siteCheck("h1.example");
            fx.engine.searchHistory({"h1", "chrome", "chrome/Default", 30, "news", ReportEngine::HistoryTagFilter::manual},
                                    500);
            fx.engine.browsers();
            fx.engine.historySources();
            fx.engine.historyCategories();
        });
    }
};

} // namespace

TEST(ReportSql, FragmentsCarryTheirOwnValues) {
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
    // A question mark inside a quoted literal is not counted as a placeholder.
    EXPECT_NO_THROW(Sql("a LIKE '?%'"));
}

TEST(ReportSql, FiltersBindSourceBeforeCutoff) {
    // One `now` serves both the filters and the expected cutoff, so the two formatted times can be
    // compared exactly: 3 days back is 72 hours.
    Date now = system_clock::now();
    auto filters = report::makeFilters(std::string("chrome/it's"), 3, now);
    ASSERT_TRUE(filters.cutoff.has_value());
    // The values must follow the order of the placeholders, source first. likelihood() returns its
    // first argument unchanged and only tells the planner how often to expect it to be true.
    EXPECT_EQ(filters.visitWhere.text(), " WHERE browser||'/'||profile = ? AND likelihood(visit_time_utc >= ?, 0.05)");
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
    // A negative number of days adds no cutoff, just as 0 does.
    EXPECT_TRUE(report::makeFilters(std::string(""), -2, now).visitWhere.empty());
    EXPECT_FALSE(report::makeFilters(std::string(""), -2, now).searchesWhere.empty());
}

TEST_F(ReportPlans, NoveltyIsDrivenFromVisits) {
    auto statements = statementsOf(*fx.archive->db, [&] { fx.engine.build(std::nullopt, 0); });
    const std::string* novelty = find(statements, "WITH fs AS");
    ASSERT_NE(novelty, nullptr);
    std::string text = joined(plan(*novelty));
    // visits is the outer loop; each visit finds its host's first week through an index on fs.
    EXPECT_NE(text.find("SEARCH fs USING"), std::string::npos) << text;
    EXPECT_EQ(text.find("SCAN fs"), std::string::npos) << text;
}

TEST_F(ReportPlans, ReturnGapsReadOnlyTheChosenHosts) {
    auto statements = statementsOf(*fx.archive->db, [&] { fx.engine.build(std::nullopt, 0); });
    const std::string* gaps = find(statements, "SELECT h, gap FROM");
    ASSERT_NE(gaps, nullptr);
    std::string text = joined(plan(*gaps));
    // SQLite prints <expr> for an index on an expression; the equality means one lookup per host
    // instead of a pass over all visits.
    EXPECT_NE(text.find("SEARCH visits USING INDEX idx_visits_host (<expr>=?)"), std::string::npos) << text;
}

TEST_F(ReportPlans, OneDaysSegmentsUseTheStartIndex) {
    auto statements = statementsOf(*fx.archive->db, [&] { fx.engine.focusSegments("2024-05-02"); });
    ASSERT_EQ(statements.size(), 1u);
    std::string text = joined(plan(statements[0]));
    // Both bounds must reach the index. With the lower one alone, every segment from that day
    // onwards would be read.
    EXPECT_NE(text.find("SEARCH focus USING INDEX idx_focus_start (start_utc>? AND start_utc<?)"), std::string::npos)
        << text;
}

TEST_F(ReportPlans, AWindowedReportReadsTheWindowOnly) {
    auto statements = statementsOf(*fx.archive->db, [&] { fx.engine.build(std::nullopt, 30); });
    int windowed = 0;
    for (const auto& sql : statements) {
        // Novelty measures first weeks over the whole archive by design.
        if (sql.find("likelihood(visit_time_utc") == std::string::npos || sql.rfind("WITH fs AS", 0) == 0) {
            continue;
        }
        ++windowed;
        std::string text = joined(plan(sql));
        EXPECT_EQ(text.find("SCAN visits"), std::string::npos) << sql << "\n" << text;
    }
    // Statements are picked by the wording of the cutoff filter. If that wording changed, the loop
    // would skip them all and pass without checking anything; this count prevents that.
    EXPECT_GT(windowed, 30);
}

TEST_F(ReportPlans, NoStatementNestsAFullScanInsideAnotherLoop) {
    auto statements = everything();
    ASSERT_GT(statements.size(), 50u);
    for (const auto& sql : statements) {
        auto lines = plan(sql);
        // Loops of one SELECT are siblings in nesting order: only the outermost may scan in full.
        std::map<int, int> loopsUnder;
        for (const auto& line : lines) {
            bool scan = line.detail.rfind("SCAN ", 0) == 0;
            bool search = line.detail.rfind("SEARCH ", 0) == 0;
            if (!scan && !search) {
                continue;
            }
            // The count is per parent and starts at 0. SCAN a then SEARCH b passes, as the scan
            // meets 0; SEARCH a then SCAN b fails, as the scan meets 1 and would be repeated for
            // each row of a.
            EXPECT_FALSE(scan && loopsUnder[line.parent] > 0) << "nested full scan: " << line.detail << "\n" << sql;
            ++loopsUnder[line.parent];
        }
    }
}
