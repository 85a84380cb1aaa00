// The report's recent change: this month so far against the same days of last month, the movers,
// and the hosts read longest per visit.

#include "KestroveCore/Report/ReportEngineInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unordered_map>

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrove::report {

namespace {

// The abbreviated month name (format context, as "MMM" prints it) in the user's locale; `month` 0–11.
std::string shortMonthName(int month) {
    static const char* const english[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // ICU calls return at once when handed a failing code, so the status has to start as
    // U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale::getDefault(), "gregorian", status);
    // A failure, a missing name or an empty one falls through to the English table. That table is
    // indexed without a check, so `month` has to be 0–11 on entry.
    if (U_SUCCESS(status)) {
        int32_t count = 0;
        const icu::UnicodeString* names =
            symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::ABBREVIATED);
        if (names && month < count) {
            std::string text;
            names[month].toUTF8String(text);
            if (!text.empty()) {
                return text;
            }
        }
    }
    return english[month];
}

// `month` is 1–12 here, unlike in shortMonthName(). The text is compared with the statement's
// month column and taken apart again by windowRecentChange(), which relies on two month digits
// after a one-character separator: 2024 and 3 give "2024-03".
std::string monthKey(int year, int month) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
    return buffer;
}

ReportEngine::Count moverEntry(const ChangedRow& row) {
    return {row.host, row.cur, std::to_string(row.prev) + " \u2192 " + std::to_string(row.cur) + " MTD"};
}

} // namespace

// Besides returning the keys, this writes both period labels into the report, so either way of
// building the changes has to pass through it.
Periods periods(Build& b) {
    auto& r = b.report;
    std::time_t nowSeconds = std::chrono::system_clock::to_time_t(b.now);
    std::tm local{};
    localtime_r(&nowSeconds, &local);
    int year = local.tm_year + 1900;
    int month = local.tm_mon + 1; // 1–12
    // In January the month before is December of the year before: 2024-01 pairs with 2023-12.
    int prevYear = month == 1 ? year - 1 : year;
    int prevMonth = month == 1 ? 12 : month - 1;
    // The day bounds last month's count, so that equal stretches are compared. On 31 March it
    // takes in the whole of February, since no day there exceeds it.
    const std::int64_t today = local.tm_mday;

    r.curPeriodLabel = shortMonthName(month - 1) + " 1\u2013" + std::to_string(today);
    r.prevPeriodLabel = shortMonthName(prevMonth - 1) + " 1\u2013" + std::to_string(today);

    return {monthKey(year, month), monthKey(prevYear, prevMonth), today};
}

// Shared by the statement path and the window path. The sorts are stable, so hosts with equal
// percentages stay in the order of `changed`, and both paths must supply the same order to give
// the same report.
void rankChanges(Build& b, const std::vector<ChangedRow>& changed) {
    auto& r = b.report;
    {
        std::vector<const ChangedRow*> byMagnitude;
        for (const auto& row : changed) {
            byMagnitude.push_back(&row);
        }
        // Sorted by size of change whatever its direction: −80 comes before +60. Unlike the mover
        // lists below, this one can also hold a host with no change.
        std::stable_sort(byMagnitude.begin(), byMagnitude.end(), [](auto* a, auto* c) {
            return std::fabs(a->pct) > std::fabs(c->pct);
        });
        for (std::size_t i = 0; i < byMagnitude.size() && i < 6; ++i) {
            const ChangedRow& row = *byMagnitude[i];
            r.changedLately.push_back({row.host, row.cur, row.prev, row.pct});
        }
    }
    {
        std::vector<const ChangedRow*> up;
        std::vector<const ChangedRow*> down;
        for (const auto& row : changed) {
            if (row.pct > 0) {
                up.push_back(&row);
            } else if (row.pct < 0) {
                down.push_back(&row);
            }
        }
        std::stable_sort(up.begin(), up.end(), [](auto* a, auto* c) { return a->pct > c->pct; });
        // Ascending, so the steepest fall leads: −90 before −20.
        std::stable_sort(down.begin(), down.end(), [](auto* a, auto* c) { return a->pct < c->pct; });
        for (std::size_t i = 0; i < up.size() && i < 8; ++i) {
            r.moversUp.push_back(moverEntry(*up[i]));
        }
        for (std::size_t i = 0; i < down.size() && i < 8; ++i) {
            r.moversDown.push_back(moverEntry(*down[i]));
        }
    }
}

void recentChange(Build& b) {
    const Exec& x = b.exec;

    const Periods p = periods(b);
    const std::string& curKey = p.curKey;
    const std::string& prevKey = p.prevKey;
    const std::int64_t today = p.today;

    std::vector<ChangedRow> changed;
    // Each piece of SQL carries its own parameters, so placeholders and values stay in step. The
    // outer WHERE keeps both months whole; a host seen only late last month therefore forms a
    // group of 0 and 0, which the threshold below drops.
    x.each("changedLately",
           "SELECT h, " + Sql("SUM(CASE WHEN m = ? THEN 1 ELSE 0 END) cur, ", {curKey}) +
               Sql("SUM(CASE WHEN m = ? AND dd <= ? THEN 1 ELSE 0 END) prev ", {prevKey, today}) +
               "FROM (SELECT h, " + visitsMonth() + " m, " + visitsDayOfMonth() + " dd FROM " + b.visits +
               ") " + Sql("WHERE m IN (?, ?) GROUP BY h", {curKey, prevKey}),
           [&](const Row& row) {
               std::int64_t cur = intAt(row, 1);
               std::int64_t prev = intAt(row, 2);
               // Small hosts would show wild percentages: 12 and 7 visits are dropped, 15 and 5
               // are kept. windowRecentChange() repeats this limit and the percentage rule, so a
               // change here belongs there too.
               if (cur + prev < 20) {
                   return;
               }
               // 30 visits after 20 give 10 × 100 / 20 = 50. With no earlier visits the division
               // is avoided and the change counts as a flat 100.
               double pct =
                   prev >= 1 ? static_cast<double>(cur - prev) * 100 / static_cast<double>(prev) : 100;
               changed.push_back({textAt(row, 0), cur, prev, pct});
           });

    rankChanges(b, changed);
    deepRead(b);
}

// Needs b.hostList filled beforehand, as the visit counts that divide the active time come from
// it.
void deepRead(Build& b) {
    const Filters& f = b.filters;
    auto& r = b.report;
    const Exec& x = b.exec;
    std::unordered_map<std::string, std::int64_t> hostVisits;
    hostVisits.reserve(b.hostList.size());
    for (const auto& [h, count] : b.hostList) {
        hostVisits[h] = count;
    }
    struct DeepRow {
        std::string host;
        double minutesPerVisit;
    };
    std::vector<DeepRow> deep;
    x.each("deepRead", deepReadSql(f), [&](const Row& row) {
        std::string h = textAt(row, 0);
        double seconds = realAt(row, 1);
        auto found = hostVisits.find(h);
        // Written as !(seconds > 0) so that a value that is not a number is dropped as well;
        // `seconds <= 0` would let it through.
        if (found == hostVisits.end() || found->second <= 4 || !(seconds > 0)) {
            return;
        }
        // 1800 active seconds over 10 visits make 1800 / 60 / 10 = 3 minutes per visit.
        deep.push_back({std::move(h), seconds / 60 / static_cast<double>(found->second)});
    });
    std::stable_sort(deep.begin(), deep.end(), [](const DeepRow& a, const DeepRow& c) {
        return a.minutesPerVisit > c.minutesPerVisit;
    });
    for (std::size_t i = 0; i < deep.size() && i < 10; ++i) {
        char extra[64];
        std::snprintf(extra, sizeof extra, "%.1f min active / visit", deep[i].minutesPerVisit);
        // The number is in seconds while the text beside it is in minutes: 2.5 minutes give 150
        // and "2.5 min active / visit".
        r.deepRead.push_back({deep[i].host, truncated(deep[i].minutesPerVisit * 60), extra});
    }
}

// FocusSegments::keepRows() files its rows under this same statement, so both must get it from
// here. A NULL url fails the comparison just as an empty one does.
Sql deepReadSql(const Filters& f) {
    return "SELECT " + host() + " h, SUM(active_s) a FROM focus WHERE url != ''" + f.focusAnd + " GROUP BY h";
}

// MARK: from the window's sums

void windowRecentChange(Build& b, Window& w) {
    const Periods p = periods(b);
    // Brings "2024-03" to 2024 × 12 + 3 − 1 = 24290, the numbering that monthKey(day) uses below.
    auto monthOfKey = [](const std::string& key) {
        return static_cast<std::int64_t>(std::stoi(key.substr(0, key.size() - 3))) * 12 +
               std::stoi(key.substr(key.size() - 2)) - 1;
    };
    const std::int64_t cur = monthOfKey(p.curKey);
    const std::int64_t prev = monthOfKey(p.prevKey);
    std::vector<std::pair<std::int64_t, std::int64_t>> sums(w.hosts.size());
    std::vector<bool> present(w.hosts.size(), false);
    // The key packs the host's index in the upper 32 bits and the day's bits in the lower 32.
    for (const auto& [key, count] : w.hostDays) {
        const std::int32_t day = bitsDay(static_cast<std::uint32_t>(key));
        if (day == noDay) {
            continue;
        }
        const std::int64_t month = monthKey(day);
        const auto host = static_cast<std::uint32_t>(key >> 32);
        if (month == cur) {
            sums[host].first += count;
            present[host] = true;
        } else if (month == prev) {
            // The host is marked even when the day is past the bound and adds nothing, as the
            // statement's WHERE would still form its group.
            present[host] = true;
            if (dayOfMonth(day) <= p.today) {
                sums[host].second += count;
            }
        }
    }
    std::vector<ChangedRow> changed;
    // This order decides between equal percentages in rankChanges().
    for (std::uint32_t host : w.hostsInOrder) {
        if (!present[host]) {
            continue;
        }
        const auto [c, pr] = sums[host];
        if (c + pr < 20) {
            continue;
        }
        double pct = pr >= 1 ? static_cast<double>(c - pr) * 100 / static_cast<double>(pr) : 100;
        changed.push_back({w.hostLabels[host], c, pr, pct});
    }
    rankChanges(b, changed);
}

} // namespace kestrove::report
