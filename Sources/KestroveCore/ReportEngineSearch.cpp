// The history search and the choices of its filter menus.

#include "KestroveCore/ReportEngineInternal.h"

namespace kestrove {

using namespace report;

namespace history_tag_filter {
// The switch has no default and ends in a return after it, so a value outside the four enumerators
// still yields "all", the choice that filters nothing.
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

// Compares against rawValue() instead of keeping its own list of names, so the two directions
// cannot disagree. The match is exact, so "Tagged" gives no filter, and it is left to the caller
// what an unknown text means.
std::optional<ReportEngine::HistoryTagFilter> fromRaw(std::string_view raw) {
    for (auto filter : allCases) {
        if (rawValue(filter) == raw) {
            return filter;
        }
    }
    return std::nullopt;
}
} // namespace history_tag_filter

// Builds one statement by adding a condition per active filter, with the user's values bound as
// parameters in the order their question marks appear. WHERE 1=1 lets every condition start with
// AND. A page's own tag goes before its host's tag: a page tagged "news" on a host tagged
// "shopping" is found under "news", not under "shopping".
std::vector<ReportEngine::HistoryResult> ReportEngine::searchHistory(const HistoryQuery& query,
                                                                     std::int64_t limit) const {
    Sql sql = "WITH enriched AS (SELECT browser, profile, visit_id, url, title, visit_time_utc, " + host() +
              " host FROM visits) "
              "SELECT e.browser, e.profile, e.visit_id, e.url, e.title, e.visit_time_utc, e.host, "
              "COALESCE(p.category, d.category) category, COALESCE(p.source, d.source) tag_source, "
              "CASE WHEN p.category IS NOT NULL THEN 'page' WHEN d.category IS NOT NULL THEN 'domain' ELSE NULL END "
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
    // The text has the browser/profile form that historySources() lists. A visit with a NULL
    // browser or profile joins to NULL and matches no source.
    if (query.source != "all") {
        sql += Sql(" AND e.browser || '/' || e.profile = ?", {query.source});
    }
    // Without a cutoff no condition is added, so visits with a NULL time stay in the result; the
    // comparison drops them.
    if (auto cutoff = cutoffText(query.sinceDays, dateOf(std::chrono::system_clock::now()))) {
        sql += Sql(" AND e.visit_time_utc >= ?", {*cutoff});
    }
    if (query.category != "all") {
        sql += Sql(" AND COALESCE(p.category, d.category) = ?", {query.category});
    }
    switch (query.tag) {
    case HistoryTagFilter::all:
        break;
    case HistoryTagFilter::tagged:
        sql += " AND COALESCE(p.category, d.category) IS NOT NULL";
        break;
    case HistoryTagFilter::untagged:
        sql += " AND COALESCE(p.category, d.category) IS NULL";
        break;
    case HistoryTagFilter::manual:
        sql += " AND COALESCE(p.source, d.source) = 'user'";
        break;
    }
    // Newest first, so the limit keeps the latest visits. SQLite ranks NULL lowest, which puts
    // visits without a time at the end.
    sql += Sql(" ORDER BY e.visit_time_utc DESC LIMIT ?", {limit});

    std::vector<HistoryResult> results;
    Exec(*this).each("searchHistory", sql, [&](const Row& row) {
        auto optionalText = [&](std::size_t column) { return row.at(column).text(); };
        auto stamp = row.at(5).text();
        // The fields are filled by position: columns 0 to 13 must stay in the order of the outer
        // SELECT. The last seven keep NULL apart from an empty text, as an untagged visit has no
        // category, source or scope.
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

namespace {
std::vector<std::string> textList(const ReportEngine& engine, std::string_view label, const char* sql) {
    std::vector<std::string> list;
    Exec(engine).each(label, sql, [&](const Row& row) {
        // Skips NULL, which DISTINCT returns as a row of its own; for historySources() that covers
        // visits lacking a browser or a profile.
        if (auto text = row.at(0).text()) {
            list.push_back(std::move(*text));
        }
    });
    return list;
}
} // namespace

std::vector<std::string> ReportEngine::browsers() const {
    return textList(*this, "browsers", "SELECT DISTINCT browser FROM visits ORDER BY 1");
}

std::vector<std::string> ReportEngine::historySources() const {
    return textList(*this, "historySources", "SELECT DISTINCT browser || '/' || profile source FROM visits ORDER BY 1");
}

std::vector<std::string> ReportEngine::historyCategories() const {
    // UNION, unlike UNION ALL, drops duplicates, so a category used for both hosts and pages is
    // listed once.
    return textList(*this,
                    "historyCategories",
                    "SELECT category FROM domain_categories UNION SELECT category FROM page_categories ORDER BY 1");
}

} // namespace kestrove
