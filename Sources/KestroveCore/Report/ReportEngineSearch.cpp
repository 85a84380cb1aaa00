// The history search and the choices of its filter menus.

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/HostExpression.h"
#include "KestroveCore/Report/ReportEngineInternal.h"

#include <set>
#include <sqlite3.h>

namespace kestrove {

using namespace report;

namespace history_tag_filter {
std::string rawValue(ReportEngine::HistoryTagFilter filter) {
    switch (filter) {
    case ReportEngine::HistoryTagFilter::all:
        return "all";
    case ReportEngine::HistoryTagFilter::tagged:
        return "tagged";
    case ReportEngine::HistoryTagFilter::untagged:
        return "untagged";
    case ReportEngine::HistoryTagFilter::manual:
        return "manual";
    }
    return "all";
}

std::optional<ReportEngine::HistoryTagFilter> fromRaw(std::string_view raw) {
    for (auto filter : allCases) {
        if (rawValue(filter) == raw) {
            return filter;
        }
    }
    return std::nullopt;
}
} // namespace history_tag_filter

std::vector<ReportEngine::HistoryResult> ReportEngine::searchHistory(const HistoryQuery& query,
                                                                     std::int64_t limit) const {
    // Some 30 ms of walking at full speed (matching a term costs more per step than joining tags):
    // enough for a term or tag on one visit in twenty; rarer ones are found faster through the texts,
    // pages and hosts that hold them.
    const std::int64_t budget = query.term.empty() ? 1'500'000 : 600'000;
    return searchHistoryAt(*this, query, limit, dateOf(std::chrono::system_clock::now()), budget);
}

namespace {

// The search over `rows` (a FROM clause over visits), newest first; `ties` orders equal times further,
// after the time, for the narrowed rows. The host is worked out for every row walked (the tag join needs
// it), so it is computed in code where that is exact.
Sql searchStatement(const ReportEngine::HistoryQuery& query,
                    std::int64_t limit,
                    Date now,
                    const Sql& rows,
                    std::string_view ties = {}) {
    using Filter = ReportEngine::HistoryTagFilter;
    Sql sql = "WITH enriched AS (SELECT rowid rid, browser, profile, visit_id, url, title, visit_time_utc, " +
              computedHostExpression() + " host FROM " + rows +
              ") "
              "SELECT e.browser, e.profile, e.visit_id, e.url, e.title, e.visit_time_utc, e.host, "
              "COALESCE(p.category, d.category) category, COALESCE(p.source, d.source) tag_source, "
              "CASE WHEN p.category IS NOT NULL THEN 'page' WHEN d.category IS NOT NULL THEN 'domain' ELSE "
              "NULL END "
              "tag_scope, p.category page_category, p.source page_tag_source, d.category domain_category, "
              "d.source domain_tag_source "
              "FROM enriched e LEFT JOIN page_categories p ON p.url = e.url "
              "LEFT JOIN domain_categories d ON d.host = e.host WHERE 1=1";
    if (!query.term.empty()) {
        std::string pattern = "%" + query.term + "%";
        sql += Sql(" AND (e.url LIKE ? OR e.title LIKE ?)", {pattern, pattern});
    }
    if (query.browser != "all") {
        sql += Sql(" AND e.browser = ?", {query.browser});
    }
    if (query.source != "all") {
        sql += Sql(" AND e.browser || '/' || e.profile = ?", {query.source});
    }
    if (auto cutoff = cutoffText(query.sinceDays, now)) {
        sql += Sql(" AND e.visit_time_utc >= ?", {*cutoff});
    }
    if (query.category != "all") {
        sql += Sql(" AND COALESCE(p.category, d.category) = ?", {query.category});
    }
    switch (query.tag) {
    case Filter::all:
        break;
    case Filter::tagged:
        sql += " AND COALESCE(p.category, d.category) IS NOT NULL";
        break;
    case Filter::untagged:
        sql += " AND COALESCE(p.category, d.category) IS NULL";
        break;
    case Filter::manual:
        sql += " AND COALESCE(p.source, d.source) = 'user'";
        break;
    }
    sql += Sql(" ORDER BY e.visit_time_utc DESC" + std::string(ties) + " LIMIT ?", {limit});
    return sql;
}

// The order in which the whole statement gives visits of equal time, as what follows the time in the
// narrowed statement's ORDER BY: walking the time index back, the newest row first; sorting what it read,
// in the order it read it (a browser's visits by profile, visit id and row; the table by row). The plan
// follows the filters and the limit. None for a plan not known here.
std::optional<std::string> tiesOf(const ReportEngine& engine, const Sql& whole) {
    bool sorts = false;
    bool other = false;
    std::string visits;
    Exec(engine).each("searchHistory", "EXPLAIN QUERY PLAN " + whole, [&](const Row& row) {
        const std::string detail = textAt(row, 3, "");
        if (detail == "USE TEMP B-TREE FOR ORDER BY") {
            sorts = true;
        } else if (detail.starts_with("SCAN visits") || detail.starts_with("SEARCH visits")) {
            other = other || !visits.empty();
            visits = detail;
        } else if (!detail.starts_with("SEARCH p ") && !detail.starts_with("SEARCH d ")) {
            other = true;
        }
    });
    if (other) {
        return std::nullopt;
    }
    const bool byTime = visits == "SCAN visits USING INDEX idx_visits_time" ||
                        visits.starts_with("SEARCH visits USING INDEX idx_visits_time (");
    if (!sorts && byTime) {
        return ", e.rid DESC";
    }
    if (sorts && visits == "SEARCH visits USING INDEX idx_visits_dedup (browser=?)") {
        return ", e.profile, e.visit_id, e.rid";
    }
    if (sorts && (visits == "SCAN visits" || byTime)) {
        return ", e.rid";
    }
    return std::nullopt;
}

std::vector<ReportEngine::HistoryResult> runSearch(const ReportEngine& engine, const Sql& sql) {
    std::vector<ReportEngine::HistoryResult> results;
    Exec(engine).each("searchHistory", sql, [&](const Row& row) {
        auto optionalText = [&](std::size_t column) { return row.at(column).text(); };
        auto stamp = row.at(5).text();
        results.push_back({textAt(row, 0, ""),
                           textAt(row, 1, ""),
                           intAt(row, 2),
                           textAt(row, 3, ""),
                           textAt(row, 4, ""),
                           stamp ? ISO8601::parse(*stamp) : std::nullopt,
                           textAt(row, 6, ""),
                           optionalText(7),
                           optionalText(8),
                           optionalText(9),
                           optionalText(10),
                           optionalText(11),
                           optionalText(12),
                           optionalText(13)});
    });
    return results;
}

// Stops the statement running on the connection once it has taken `budget` steps of SQLite's machine.
class StepBudget {
public:
    StepBudget(SQLiteStore& db, std::int64_t budget) : db_(db), hold_(db.lock), left_(budget / every) {
        sqlite3_progress_handler(db_.handle(), every, &StepBudget::tick, this);
    }
    ~StepBudget() { sqlite3_progress_handler(db_.handle(), 0, nullptr, nullptr); }
    StepBudget(const StepBudget&) = delete;
    StepBudget& operator=(const StepBudget&) = delete;
    bool spent() const { return left_ < 0; }

private:
    static constexpr int every = 1000;
    static int tick(void* self) { return --static_cast<StepBudget*>(self)->left_ < 0 ? 1 : 0; }

    SQLiteStore& db_;
    std::lock_guard<std::recursive_mutex> hold_;
    std::int64_t left_;
};

// Whether the tag and category filters let through only the visits of some tagged pages and hosts.
bool keepsOnlyTagged(const ReportEngine::HistoryQuery& query) {
    using Filter = ReportEngine::HistoryTagFilter;
    return query.category != "all" || query.tag == Filter::tagged || query.tag == Filter::manual;
}

// The pages and hosts whose tags can pass those filters, each as a JSON array of values.
struct TaggedLists {
    std::string pages;
    std::string hosts;
};

TaggedLists taggedLists(const ReportEngine& engine, const ReportEngine::HistoryQuery& query) {
    Sql fits = " WHERE 1=1";
    if (query.category != "all") {
        fits += Sql(" AND category = ?", {query.category});
    }
    if (query.tag == ReportEngine::HistoryTagFilter::manual) {
        fits += " AND source = 'user'";
    }
    auto list = [&](const Sql& sql) {
        std::string json = "[]";
        Exec(engine).each("searchHistory", sql, [&](const Row& row) { json = textAt(row, 0, "[]"); });
        return json;
    };
    return {list("SELECT json_group_array(url) FROM page_categories" + fits),
            list("SELECT json_group_array(host) FROM domain_categories" + fits)};
}

// Their visits from `from` on. The hosts come as a list of values, which lets SQLite seek each in the
// (host, time) index; the pages' visits come through the address index, the unary + keeping SQLite
// from walking the time index for them instead.
Sql taggedVisits(const TaggedLists& tagged, const std::optional<std::string>& from) {
    const Sql since = from ? Sql(" AND visit_time_utc >= ?", {*from}) : Sql();
    const Sql pageSince = from ? Sql(" AND +visit_time_utc >= ?", {*from}) : Sql();
    return "visits WHERE rowid IN (SELECT rowid FROM visits WHERE " + host() +
           Sql(" IN (SELECT value FROM json_each(?))", {tagged.hosts}) + since +
           Sql(" UNION SELECT rowid FROM visits WHERE url IN (SELECT value FROM json_each(?))",
               {tagged.pages}) +
           pageSince + ")";
}

// Ranks only the visits of tagged pages and hosts, in growing spans back from the newest visit: once
// a span yields the whole limit, nothing older can rank before it.
std::vector<ReportEngine::HistoryResult> searchTagged(const ReportEngine& engine,
                                                      const ReportEngine::HistoryQuery& query,
                                                      std::int64_t limit,
                                                      Date now,
                                                      std::string_view ties) {
    const TaggedLists tagged = taggedLists(engine, query);
    const auto text = [&](const std::string& sql) {
        return engine.db->scalar<std::string>(sql, {}, [](const DBValue& v) { return v.text(); });
    };
    // Times in other forms rank by their text like any other, so they fall in a span or not alike.
    const auto newestText =
        text("SELECT MAX(visit_time_utc) FROM visits WHERE NOT (" + std::string(kOddTimeCondition) + ")");
    const auto oldest = text("SELECT MIN(visit_time_utc) FROM visits");
    const auto newest = newestText ? ISO8601::parse(*newestText) : std::nullopt;
    if (newest && oldest && limit >= 0) {
        for (int days = 2; days <= 2048; days *= 4) {
            const std::string from = ISO8601::format(*newest - std::chrono::days(days));
            if (from <= *oldest) {
                break;
            }
            auto results =
                runSearch(engine, searchStatement(query, limit, now, taggedVisits(tagged, from), ties));
            if (static_cast<std::int64_t>(results.size()) >= limit) {
                return results;
            }
        }
    }
    return runSearch(engine, searchStatement(query, limit, now, taggedVisits(tagged, std::nullopt), ties));
}

} // namespace

std::vector<ReportEngine::HistoryResult> report::searchHistoryAt(const ReportEngine& engine,
                                                                 const ReportEngine::HistoryQuery& query,
                                                                 std::int64_t limit,
                                                                 Date now,
                                                                 std::optional<std::int64_t> budget) {
    const Sql whole = searchStatement(query, limit, now, "visits");
    // A term found on few pages, or a tag on few visits, makes the newest-first walk through the time
    // index read the whole archive a row at a time. When the walk runs long, a term's visits are found
    // through the archive's distinct texts (or, in an archive without them, one plain pass over the
    // table), a tag's through its pages and hosts, and only they are ranked.
    if (!budget || (query.term.empty() && !keepsOnlyTagged(query))) {
        return runSearch(engine, whole);
    }
    {
        StepBudget steps(*engine.db, *budget);
        try {
            return runSearch(engine, whole);
        } catch (const DBError&) {
            if (!steps.spent()) {
                throw;
            }
        }
    }
    // The narrowed rows are ranked as the whole statement ranks them, equal times included.
    const std::optional<std::string> ties = tiesOf(engine, whole);
    if (!ties) {
        return runSearch(engine, whole);
    }
    if (query.term.empty()) {
        return searchTagged(engine, query, limit, now, *ties);
    }
    const std::string pattern = "%" + query.term + "%";
    Sql matches = Sql(" AND (url LIKE ? OR title LIKE ?)", {pattern, pattern});
    if (auto cutoff = cutoffText(query.sinceDays, now)) {
        matches += Sql(" AND visit_time_utc >= ?", {*cutoff});
    }
    constexpr std::size_t mostFound = 50'000;
    std::string found = "[";
    std::size_t count = 0;
    auto collect = [&](const Sql& sql) {
        Exec(engine).each("searchHistory", sql, [&](const Row& row) {
            found += (count++ == 0 ? "" : ",") + std::to_string(intAt(row, 0));
        });
    };
    if (ArchiveStore::visitTextsCurrent(*engine.db)) {
        // The distinct texts name the pages with the term; their visits come through the address index.
        collect(Sql("SELECT rowid FROM visits WHERE url IN (SELECT url FROM visit_texts WHERE url LIKE ? OR "
                    "title LIKE ?)",
                    {pattern, pattern}) +
                matches + " UNION ALL SELECT rowid FROM visits WHERE url IS NULL" + matches + " LIMIT " +
                bound(static_cast<std::int64_t>(mostFound) + 1));
    } else {
        const std::int64_t first = engine.db->scalarInt("SELECT MIN(rowid) FROM visits").value_or(0);
        const std::int64_t last = engine.db->scalarInt("SELECT MAX(rowid) FROM visits").value_or(0);
        constexpr std::int64_t slice = 250'000;
        for (std::int64_t from = first - 1; from < last && count <= mostFound; from += slice) {
            collect("SELECT rowid FROM visits WHERE rowid > " + bound(from) +
                    " AND rowid <= " + bound(from + slice) + matches);
        }
    }
    if (count > mostFound) {
        return runSearch(engine, whole);
    }
    found += "]";
    return runSearch(engine,
                     searchStatement(query,
                                     limit,
                                     now,
                                     Sql("visits WHERE rowid IN (SELECT value FROM json_each(?))", {found}),
                                     *ties));
}

namespace {
std::vector<std::string> textList(const ReportEngine& engine, std::string_view label, const char* sql) {
    std::vector<std::string> list;
    Exec(engine).each(label, sql, [&](const Row& row) {
        if (auto text = row.at(0).text()) {
            list.push_back(std::move(*text));
        }
    });
    return list;
}

// The values of `column` that follow one another in an index led by it, ascending, found by one seek
// each instead of reading every visit: an archive holds a few browsers and profiles among a million
// visits. `within` narrows the rows, `extra` is read beside each value; a NULL never follows a value.
void eachDistinct(const ReportEngine& engine,
                  std::string_view label,
                  const std::string& column,
                  const Sql& within,
                  const std::string& extra,
                  const std::function<void(const Row&)>& visitor) {
    const std::string select = "SELECT " + column + extra + " FROM visits WHERE ";
    const std::string order = " ORDER BY " + column + " LIMIT 1";
    Sql next = select + within + " AND " + column + " IS NOT NULL" + order;
    for (;;) {
        std::optional<Row> found;
        Exec(engine).each(label, next, [&](const Row& row) { found = row; });
        if (!found) {
            return;
        }
        visitor(*found);
        const auto value = found->at(0).text();
        if (!value) {
            return;
        }
        next = select + within + Sql(" AND " + column + " > ?", {*value}) + order;
    }
}
} // namespace

std::vector<std::string> ReportEngine::browsers() const {
    std::vector<std::string> list;
    eachDistinct(*this, "browsers", "browser", Sql("1=1"), "", [&](const Row& row) {
        if (auto text = row.at(0).text()) {
            list.push_back(std::move(*text));
        }
    });
    return list;
}

// Each browser's profiles through the (browser, profile, visit) index; the names are then ordered as
// the joined text orders, which is not the order of the pairs ("a-b/x" before "a/x").
std::vector<std::string> ReportEngine::historySources() const {
    std::set<std::string> sources;
    for (const std::string& browser : browsers()) {
        eachDistinct(*this,
                     "historySources",
                     "profile",
                     Sql("browser = ?", {browser}),
                     ", browser || '/' || profile",
                     [&](const Row& row) {
                         if (auto source = row.at(1).text()) {
                             sources.insert(std::move(*source));
                         }
                     });
    }
    return {sources.begin(), sources.end()};
}

std::vector<std::string> ReportEngine::historyCategories() const {
    return textList(
        *this,
        "historyCategories",
        "SELECT category FROM domain_categories UNION SELECT category FROM page_categories ORDER BY 1");
}

} // namespace kestrove
