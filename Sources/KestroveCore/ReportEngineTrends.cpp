// The report's growth and trend figures: new hosts per month, host trends, per-source hours and
// weekdays, busiest days, concentration, streaks and gaps, shared hosts, series and novelty.

#include "KestroveCore/ReportEngineInternal.h"

#include <algorithm>
#include <map>

namespace kestrove::report {

namespace {

// A "yyyy-MM-dd" Gregorian date, or none.
std::optional<std::chrono::sys_days> readDay(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    int y = std::stoi(text.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(ymd);
}

// Per source, counts set into fixed slots; sources in ascending text order.
template <typename Record>
std::vector<Record> slotsBySource(const Exec& x,
                                  std::string_view label,
                                  const Sql& sql,
                                  std::int64_t slots) {
    std::map<std::string, std::vector<std::int64_t>> bySource;
    x.each(label, sql, [&](const Row& row) {
        // A time SQLite cannot read has no slot; it must not overwrite slot 0.
        if (row.at(1).isNull()) {
            return;
        }
        std::int64_t slot = intAt(row, 1);
        if (slot < 0 || slot >= slots) {
            return;
        }
        auto [entry, added] = bySource.try_emplace(textAt(row, 0));
        if (added) {
            entry->second.assign(static_cast<std::size_t>(slots), 0);
        }
        entry->second[static_cast<std::size_t>(slot)] = intAt(row, 2);
    });
    std::vector<Record> records;
    for (auto& [source, counts] : bySource) {
        records.push_back({source, std::move(counts)});
    }
    return records;
}

} // namespace

void concentrationAndDays(Build& b) {
    auto& r = b.report;
    if (r.totalVisits > 0) {
        std::vector<std::int64_t> counts;
        counts.reserve(b.hostList.size());
        for (const auto& pair : b.hostList) {
            counts.push_back(pair.second);
        }
        std::sort(counts.begin(), counts.end(), std::greater<>());
        auto share = [&](std::size_t top) {
            double sum = 0;
            for (std::size_t i = 0; i < counts.size() && i < top; ++i) {
                sum += static_cast<double>(counts[i]);
            }
            return sum / static_cast<double>(r.totalVisits) * 100;
        };
        r.top10Share = share(10);
        r.top100Share = share(100);
        r.oneHitDomains = static_cast<std::int64_t>(std::count(counts.begin(), counts.end(), 1));
    }

    std::map<std::string, std::int64_t> dayTotals;
    for (const auto& point : r.dailySeries) {
        dayTotals[point.date] += point.count;
    }
    if (!dayTotals.empty()) {
        std::vector<std::int64_t> totals;
        for (const auto& entry : dayTotals) {
            totals.push_back(entry.second);
        }
        std::sort(totals.begin(), totals.end());
        r.medianVisitsPerDay = totals[totals.size() / 2];

        std::optional<std::chrono::sys_days> previous;
        std::int64_t run = 1;
        std::int64_t largestGap = 0;
        for (const auto& entry : dayTotals) {
            auto day = readDay(entry.first);
            if (!day) {
                continue;
            }
            if (previous) {
                std::int64_t days = (*day - *previous).count();
                run = days == 1 ? run + 1 : 1;
                largestGap = std::max(largestGap, days - 1);
            }
            r.longestStreak = std::max(r.longestStreak, run);
            previous = day;
        }
        r.longestGapDays = largestGap;
    }

}

void growthAndTrends(Build& b) {
    auto& r = b.report;
    const Exec& x = b.exec;

    x.each("newDomainsPerWeek",
           "SELECT fs m, COUNT(*) c FROM (SELECT MIN(m) fs FROM " + b.hosts + " GROUP BY h) GROUP BY fs ORDER BY fs",
           [&](const Row& row) { r.newDomainsPerWeek.push_back({textAt(row, 0, ""), intAt(row, 1), ""}); });
    std::int64_t running = 0;
    for (const auto& entry : r.newDomainsPerWeek) {
        running += entry.value;
        r.cumulativeDomains.push_back({entry.label, running, ""});
    }

    for (std::size_t i = 0; i < r.topDomains.size() && i < 6; ++i) {
        ReportEngine::DomainMonthly trend{r.topDomains[i].label, {}};
        x.each("domainTrends",
               "SELECT m, SUM(cnt) c FROM " + b.hosts + " WHERE h = " + bound(trend.domain) + " GROUP BY m ORDER BY m",
               [&](const Row& row) { trend.monthly.push_back({textAt(row, 0, ""), intAt(row, 1), ""}); });
        r.domainTrends.push_back(std::move(trend));
    }

    r.profileHours = slotsBySource<ReportEngine::SourceHours>(
        x,
        "profileHours",
        "SELECT src s, hr h, SUM(cnt) c FROM " + b.hours + " GROUP BY s, h",
        24);

    x.each("busiestDays",
           "SELECT d, SUM(cnt) c FROM " + b.hours + " GROUP BY d ORDER BY c DESC LIMIT 10",
           [&](const Row& row) { r.busiestDays.push_back({textAt(row, 0, ""), intAt(row, 1), ""}); });

    r.dowBySource = slotsBySource<ReportEngine::SourceWeekdays>(
        x,
        "dowBySource",
        "SELECT src s, CAST(wds AS INT) wd, SUM(cnt) c FROM " + b.hours + " GROUP BY s, wd",
        7);

    concentrationAndDays(b);

    x.each("sharedDomains",
           // Each host's rows in the order of their first visit, so the browsers are listed in the order
           // they first appear among the host's visits; hosts enter the ranking in the order a grouping
           // over the visits gives them (see revisited).
           "SELECT h, n, srcs, c FROM (SELECT h, COUNT(DISTINCT src) n, GROUP_CONCAT(DISTINCT browser) srcs, "
           "SUM(cnt) c FROM (SELECT h, src, browser, cnt FROM " + b.hosts + " ORDER BY h, r) GROUP BY h HAVING n > 1 "
           "ORDER BY h" + std::string(b.filters.cutoff ? " DESC" : "") + ") ORDER BY c DESC LIMIT 15",
           [&](const Row& row) { r.sharedDomains.push_back({textAt(row, 0), textAt(row, 2, ""), intAt(row, 3)}); });

    x.each("weeklySeries",
           "SELECT w, browser, SUM(cnt) c FROM " + b.hours + " GROUP BY w, browser ORDER BY w",
           [&](const Row& row) { r.weeklySeries.push_back({textAt(row, 0, ""), textAt(row, 1), intAt(row, 2)}); });

    x.each("monthlySeries",
           "SELECT m, browser, SUM(cnt) c FROM " + b.hours + " GROUP BY m, browser ORDER BY m",
           [&](const Row& row) { r.monthlySeries.push_back({textAt(row, 0, ""), textAt(row, 1), intAt(row, 2)}); });

    // Each host's first week over the whole archive: from the window's weeks when the window is the
    // whole archive, otherwise from every visit. CROSS JOIN keeps visits as the outer loop (fs is then
    // searched through an automatic index); left to itself SQLite 3.40 nests a scan of visits inside
    // every host of fs.
    const Sql firstWeeks = b.wholeArchive
        ? Sql("SELECT h, MIN(w) fw FROM " + b.hosts + " GROUP BY h")
        : Sql("SELECT " + host() + " h, MIN(" + localWeek() + ") fw FROM visits GROUP BY h");
    x.each("noveltyWeekly",
           "WITH fs AS (" + firstWeeks + ") "
               "SELECT k.w w, ROUND(100.0*SUM(CASE WHEN fs.fw = k.w THEN cnt ELSE 0 END)/SUM(cnt),1) p, "
               "SUM(cnt) c FROM " + b.hosts + " k CROSS JOIN fs ON fs.h = k.h GROUP BY w ORDER BY w",
           [&](const Row& row) {
               r.noveltyWeekly.push_back(
                   {textAt(row, 0, ""), truncated(realAt(row, 1)), std::to_string(intAt(row, 2)) + " visits"});
           });
}

} // namespace kestrove::report
