// The report's day edges and rhythm: hosts and times that open and close the day, habitual hosts,
// return gaps, night shares and focus fragmentation.

#include "KestroveCore/Report/ReportEngineInternal.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace kestrove::report {

namespace {

// Takes the upper of the two middle texts when their number is even: "08:10", "09:00", "09:30",
// "11:00" gives index 2, "09:30". The list must not be empty, since there is no element to return
// then; the caller checks this first.
std::string medianStr(std::vector<std::string> texts) {
    std::stable_sort(texts.begin(), texts.end());
    return texts[texts.size() / 2];
}

struct EdgeRow {
    std::string host;
    std::int64_t first;
    std::int64_t last;
};

// Ranks the rows by one of their two counts, chosen through the member pointer, and returns at
// most eight. Equal counts keep the order of `rows`, so the caller decides ties by the order it
// passes in. Hosts with a zero count sink to the end and are left out, so the list may be shorter
// than eight.
std::vector<ReportEngine::Count> edgeList(const std::vector<EdgeRow>& rows, std::int64_t EdgeRow::*key) {
    std::vector<const EdgeRow*> sorted;
    sorted.reserve(rows.size());
    for (const auto& row : rows) {
        sorted.push_back(&row);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [key](auto* a, auto* c) { return a->*key > c->*key; });
    std::vector<ReportEngine::Count> list;
    for (std::size_t i = 0; i < sorted.size() && i < 8; ++i) {
        if (sorted[i]->*key > 0) {
            list.push_back({sorted[i]->host, sorted[i]->*key, ""});
        }
    }
    return list;
}

} // namespace

// Fills its part of the report by running statements over the visits and the hours. The daily
// series and the top domains must already be in the report: the first gives the number of active
// days, the second picks the hosts for the return gaps.
void dayEdgesAndRhythm(Build& b) {
    auto& r = b.report;
    const Exec& x = b.exec;

    // Only a day's first and last visits can count, so only those rows are grouped by host; hosts that
    // never open or close a day would be dropped from both lists anyway.
    // The visits come sorted by local day and time; visits at the same moment keep the window's order,
    // so the first of them opens the day and the last closes it. Hosts are grouped and ordered as
    // GROUP BY does: NULL, text and BLOB values apart (NULL and BLOB both read "?"), each kind by its
    // bytes, whose order the hex form keeps.
    using HostGroup = std::pair<std::int64_t, std::string>; // storage class rank, hex of the bytes
    // The map's key order becomes the order of `edges`, which settles ties in both lists.
    std::map<HostGroup, EdgeRow> edgeCounts;
    {
        auto group = [&](HostGroup host, std::string label) -> EdgeRow& {
            return edgeCounts.try_emplace(std::move(host), EdgeRow{std::move(label), 0, 0}).first->second;
        };
        // The outer optional tells whether a row has been seen, the inner one holds the day, which
        // may be NULL. NULL days therefore form a group of their own instead of being taken for
        // the start of the scan.
        std::optional<std::optional<std::string>> day;
        HostGroup lastHost;
        std::string lastLabel;
        x.each("dayStarts/dayEnds",
               "SELECT d, h, CASE typeof(h) WHEN 'null' THEN 0 WHEN 'text' THEN 2 WHEN 'blob' THEN 3 ELSE 1 "
               "END, "
               "hex(h) FROM " +
                   b.visits + " ORDER BY d, vt",
               [&](const Row& row) {
                   std::optional<std::string> rowDay = row.at(0).text();
                   HostGroup rowHost{intAt(row, 2), textAt(row, 3, "")};
                   std::string rowLabel = textAt(row, 1);
                   if (!day || *day != rowDay) {
                       // A new day shows that the row before it closed its day. For rows (Mon, a),
                       // (Mon, b), (Tue, b), the third credits b with an end and a start; the step
                       // after the scan gives b its second end. The moved-from host and label are
                       // filled again below before they are next read.
                       if (day) {
                           group(std::move(lastHost), std::move(lastLabel)).last += 1;
                       }
                       day = rowDay;
                       group(rowHost, rowLabel).first += 1;
                   }
                   lastHost = std::move(rowHost);
                   lastLabel = std::move(rowLabel);
               });
        // No later row closes the final day, so it is closed here. Without visits nothing is
        // counted and both lists stay empty.
        if (day) {
            group(std::move(lastHost), std::move(lastLabel)).last += 1;
        }
    }
    std::vector<EdgeRow> edges;
    for (auto& [host, row] : edgeCounts) {
        edges.push_back(std::move(row));
    }
    r.dayStarts = edgeList(edges, &EdgeRow::first);
    r.dayEnds = edgeList(edges, &EdgeRow::last);

    std::vector<std::string> starts;
    std::vector<std::string> ends;
    // The earliest and latest clock time of each day. The two columns are sorted apart, so the
    // median start and the median end may come from different days.
    x.each("medianDayStart/End",
           "SELECT d day, MIN(hmin) s, MAX(hmax) e FROM " + b.hours + " GROUP BY day",
           [&](const Row& row) {
               starts.push_back(textAt(row, 1, "00:00"));
               ends.push_back(textAt(row, 2, "00:00"));
           });
    if (!starts.empty()) {
        r.medianDayStart = medianStr(std::move(starts));
        r.medianDayEnd = medianStr(std::move(ends));
    }

    std::set<std::string> activeDays;
    for (const auto& point : r.dailySeries) {
        activeDays.insert(point.date);
    }
    // The base is at least 1, which keeps the division for the share below defined when there are
    // no active days. With 10 active days a host needs visits on 8 of them.
    const double base = activeDays.empty() ? 1.0 : static_cast<double>(activeDays.size());
    const std::int64_t threshold = truncated(base * 0.8);
    // COUNT(DISTINCT d) passes over NULL days while COUNT(*) counts their visits, so such visits
    // raise a host's visit count but not its days.
    x.each("habitual",
           // Hosts enter the ranking in ascending order, as a grouping over the visits gives them;
           // ties on the counts keep that order.
           "SELECT h, days, c FROM (SELECT h, COUNT(DISTINCT d) days, COUNT(*) c FROM " + b.visits +
               " GROUP BY h HAVING days >= " + bound(threshold) + " ORDER BY h" +
               ") ORDER BY days DESC, c DESC LIMIT 10",
           [&](const Row& row) {
               std::int64_t days = intAt(row, 1);
               std::int64_t share = truncated(static_cast<double>(days) * 100 / base);
               r.habitual.push_back(
                   {textAt(row, 0),
                    days,
                    std::to_string(intAt(row, 2)) + " visits \u00b7 " + std::to_string(share) + "% of days"});
           });

    if (!r.topDomains.empty()) {
        // The chosen hosts are selected inside the windowed query, so the index on the host expression
        // serves it and LAG runs over their visits only; each host is its own partition, so the gaps are
        // those of the whole window.
        Sql chosen;
        for (std::size_t i = 0; i < r.topDomains.size() && i < 8; ++i) {
            chosen += (i == 0 ? Sql("") : Sql(",")) + bound(r.topDomains[i].label);
        }
        OrderedMap<std::vector<double>> gaps;
        // LAG gives NULL for a host's first visit, and a visit without a Julian day makes the gaps
        // on both sides of it NULL. The outer query drops these, so a host with a single visit
        // gets no entry. Gaps are in days, hence the factor of 24 for hours.
        x.each("returnGaps",
               "SELECT h, gap FROM (SELECT h, jd - LAG(jd) OVER (PARTITION BY h ORDER BY vt) gap FROM " +
                   b.visits + " WHERE h IN (" + chosen + ")) WHERE gap IS NOT NULL",
               [&](const Row& row) { gaps[textAt(row, 0)].push_back(realAt(row, 1) * 24); });
        // Each list holds at least one gap, because an entry is only made when a gap is added to
        // it; the middle element therefore exists.
        for (auto& [h, hours] : gaps.entries()) {
            // The middle value alone: no need to order the others.
            auto middle = hours.begin() + static_cast<std::ptrdiff_t>(hours.size() / 2);
            std::nth_element(hours.begin(), middle, hours.end());
            double median = *middle;
            char extra[64];
            std::snprintf(extra, sizeof extra, "%.1fh median gap", median);
            // The value is in minutes, for ordering, while the text shows hours: a median of 1.5
            // hours is stored as 90 beside "1.5h median gap".
            r.returnGaps.push_back({h, truncated(median * 60), extra});
        }
        std::stable_sort(r.returnGaps.begin(), r.returnGaps.end(), [](const auto& a, const auto& c) {
            return a.value < c.value;
        });
    }

    // Night runs from 23:00 up to 05:00. Visits without an hour fall to the ELSE branch but still
    // count in the total, so they lower the share. The percentage is rounded to one decimal before
    // it is truncated, so 12.96 becomes 13.0 and then 13.
    x.each(
        "nightShare",
        "SELECT m, ROUND(100.0*SUM(CASE WHEN hr IN (23,0,1,2,3,4) THEN cnt ELSE 0 END)/SUM(cnt),1) p FROM " +
            b.hours + " GROUP BY m ORDER BY m",
        [&](const Row& row) {
            r.nightShare.push_back({textAt(row, 0, ""), truncated(realAt(row, 1)), ""});
        });

    focusFragmentation(b);
}

// Works from the focus segments already held by the build when there are some, and otherwise reads
// the spans by statement. Without spans the report's two figures are left as they were. Spans of
// 600, 1200 and 1800 seconds make one hour in all, so 3 switches per focus hour and a median of
// 1200 seconds.
void focusFragmentation(Build& b) {
    std::vector<double> spans;
    if (b.focusSegments) {
        spans = b.focusSegments->seconds();
    } else {
        b.exec.each("focus fragmentation", focusFragmentationSql(b.filters), [&](const Row& row) {
            spans.push_back(realAt(row, 0));
        });
    }
    if (spans.empty()) {
        return;
    }
    double total = 0;
    for (double s : spans) {
        total += s;
    }
    auto& r = b.report;
    // Spans that are all of zero length have no hours to divide by, and the rate is then 0.
    r.switchesPerFocusHour = total > 0 ? static_cast<double>(spans.size()) / (total / 3600) : 0;
    auto middle = spans.begin() + static_cast<std::ptrdiff_t>(spans.size() / 2);
    // This reorders the spans, so nothing after it may rely on their start order.
    std::nth_element(spans.begin(), middle, spans.end());
    r.medianSpanSeconds = *middle;
}

// The filter text is joined straight onto the table name, so it must be empty or bring its own
// leading space and WHERE.
Sql focusFragmentationSql(const Filters& f) {
    return "SELECT active_s FROM focus" + f.focusWhere + " ORDER BY start_utc";
}

// MARK: from the window's sums

void windowDayEdgesAndRhythm(Build& b, Window& w) {
    auto& r = b.report;

    // Each local day's first and last visit by stored time; equal times in window order.
    {
        auto& edges = w.dayEdges.value;
        for (auto i = static_cast<std::uint32_t>(w.dayEdges.covered); i < w.visits.size(); ++i) {
            const Visit& v = w.visits[i];
            // A day's first visit met both opens and closes it until another is compared.
            auto [entry, added] = edges.try_emplace(v.day, i, i);
            if (added) {
                continue;
            }
            // The strict comparison keeps the earlier index among equal times for the opening, and
            // the negated one below takes the later index for the closing. Visits 5, 6 and 7 at
            // 10:00, 09:00 and 10:00 end as first 6 and last 7.
            if (w.timeLess(v, w.visits[entry->second.first])) {
                entry->second.first = i;
            }
            if (!w.timeLess(v, w.visits[entry->second.second])) {
                entry->second.second = i;
            }
        }
        w.dayEdges.covered = w.visits.size();
        // Ordered by the host values themselves, as the grouping in the statement form is, so that
        // ties in the two lists fall alike. Each day adds one start and one end.
        std::map<Key, std::pair<std::int64_t, std::int64_t>, decltype(&keyLess)> counts(&keyLess);
        for (const auto& [day, pair] : edges) {
            counts[w.hosts[w.urlHost[w.visits[pair.first].url]]].first += 1;
            counts[w.hosts[w.urlHost[w.visits[pair.second].url]]].second += 1;
        }
        std::vector<EdgeRow> rows;
        for (const auto& [h, c] : counts) {
            rows.push_back({h ? label(*h) : std::string("?"), c.first, c.second});
        }
        r.dayStarts = edgeList(rows, &EdgeRow::first);
        r.dayEnds = edgeList(rows, &EdgeRow::last);
    }

    // The day's edges in local clock time; a day that is none reads 00:00.
    {
        auto& minutes = w.dayClocks.value;
        for (std::size_t i = w.dayClocks.covered; i < w.visits.size(); ++i) {
            const Visit& v = w.visits[i];
            // A negative minute marks a visit without a clock time; it must not become the day's
            // minimum.
            if (v.minute >= 0) {
                auto [entry, added] = minutes.try_emplace(v.day, INT_MAX, INT_MIN);
                entry->second.first = std::min<int>(entry->second.first, v.minute);
                entry->second.second = std::max<int>(entry->second.second, v.minute);
            }
        }
        w.dayClocks.covered = w.visits.size();
        // Works on a copy, so the placeholder days added next stay out of the map kept for later
        // runs.
        std::map<std::int32_t, std::pair<int, int>> clocks = minutes;
        for (const auto& [key, count] : w.cells) {
            const CellKey c = unpackCell(key);
            // Adds days that have cells but no clock time and leaves the others untouched. The
            // extreme values stand for "none" and are tested before the narrowing cast below, as
            // they do not fit in 16 bits. Such days read 00:00 and count in both medians.
            clocks.try_emplace(c.day, INT_MAX, INT_MIN);
        }
        std::vector<std::string> starts;
        std::vector<std::string> ends;
        for (const auto& [day, c] : clocks) {
            starts.push_back(c.first == INT_MAX ? "00:00" : clockText(static_cast<std::int16_t>(c.first)));
            ends.push_back(c.second == INT_MIN ? "00:00" : clockText(static_cast<std::int16_t>(c.second)));
        }
        if (!starts.empty()) {
            std::stable_sort(starts.begin(), starts.end());
            std::stable_sort(ends.begin(), ends.end());
            r.medianDayStart = starts[starts.size() / 2];
            r.medianDayEnd = ends[ends.size() / 2];
        }
    }

    // habitual
    {
        std::set<std::string> activeDays;
        for (const auto& point : r.dailySeries) {
            activeDays.insert(point.date);
        }
        const double base = activeDays.empty() ? 1.0 : static_cast<double>(activeDays.size());
        const std::int64_t threshold = truncated(base * 0.8);
        std::vector<std::pair<std::int64_t, std::int64_t>> perHost(w.hosts.size()); // days, visits
        // The key holds the host in its upper 32 bits and the day in its lower 32. A visit without
        // a day adds to the visits but not to the days, as COUNT(*) and COUNT(DISTINCT d) do.
        for (const auto& [key, count] : w.hostDays) {
            auto& [days, visits] = perHost[key >> 32];
            days += bitsDay(static_cast<std::uint32_t>(key)) != noDay;
            visits += count;
        }
        std::vector<std::uint32_t> hosts;
        for (std::uint32_t host : w.hostsInOrder) {
            // The visit check matters when the threshold is 0: a host with no visits would
            // otherwise pass, though a GROUP BY over visits never yields one.
            if (perHost[host].first >= threshold && perHost[host].second > 0) {
                hosts.push_back(host);
            }
        }
        std::stable_sort(hosts.begin(), hosts.end(), [&](std::uint32_t a, std::uint32_t c) {
            if (perHost[a].first != perHost[c].first) {
                return perHost[a].first > perHost[c].first;
            }
            return perHost[a].second > perHost[c].second;
        });
        for (std::size_t i = 0; i < hosts.size() && i < 10; ++i) {
            const auto [days, visits] = perHost[hosts[i]];
            std::int64_t share = truncated(static_cast<double>(days) * 100 / base);
            r.habitual.push_back(
                {w.hostLabels[hosts[i]],
                 days,
                 std::to_string(visits) + " visits \u00b7 " + std::to_string(share) + "% of days"});
        }
    }

    // returnGaps: the leading hosts' visits by stored time, hosts ascending.
    if (!r.topDomains.empty()) {
        std::vector<std::uint32_t> chosen;
        for (std::size_t i = 0; i < r.topDomains.size() && i < 8; ++i) {
            // A label unknown to the window is skipped and a repeated one is taken once, as an IN
            // list would treat them.
            auto found = w.hostIndex.find(r.topDomains[i].label);
            if (found != w.hostIndex.end() &&
                std::find(chosen.begin(), chosen.end(), found->second) == chosen.end()) {
                chosen.push_back(found->second);
            }
        }
        // Ascending host order here decides which host comes first when medians are equal, since
        // the last sort is stable.
        std::sort(chosen.begin(), chosen.end(), [&](std::uint32_t a, std::uint32_t c) {
            return w.hostRank[a] < w.hostRank[c];
        });
        const auto& visitsOf = w.visitsByTime(chosen);
        for (std::size_t k = 0; k < chosen.size(); ++k) {
            const auto& list = visitsOf.at(chosen[k]);
            std::vector<double> hours;
            for (std::size_t i = 1; i < list.size(); ++i) {
                auto now = w.julianDay(w.visits[list[i]]);
                auto before = w.julianDay(w.visits[list[i - 1]]);
                // Neighbours are compared only when both have a Julian day. A visit without one
                // drops the gap on each side and is not bridged, which matches the NULLs that LAG
                // leaves in the statement form.
                if (now && before) {
                    hours.push_back((*now - *before) * 24);
                }
            }
            if (hours.empty()) {
                continue;
            }
            // The middle value alone: no need to order the others.
            auto middle = hours.begin() + static_cast<std::ptrdiff_t>(hours.size() / 2);
            std::nth_element(hours.begin(), middle, hours.end());
            double median = *middle;
            char extra[64];
            std::snprintf(extra, sizeof extra, "%.1fh median gap", median);
            r.returnGaps.push_back({w.hostLabels[chosen[k]], truncated(median * 60), extra});
        }
        std::stable_sort(r.returnGaps.begin(), r.returnGaps.end(), [](const auto& a, const auto& c) {
            return a.value < c.value;
        });
    }

    // nightShare
    {
        std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> months; // night, all
        for (const auto& [key, count] : w.cells) {
            const CellKey c = unpackCell(key);
            // Keyed by the month's order value, so the walk below runs in that order. Cells
            // outside hours 23 and 0 to 4, including those with a negative hour, count only in the
            // total.
            auto& [night, all] = months[monthOrder(c.day)];
            all += count;
            if (c.hour == 23 || (c.hour >= 0 && c.hour <= 4)) {
                night += count;
            }
        }
        for (const auto& [month, sums] : months) {
            // Rounded to one decimal before truncation, as the statement form does; truncating the
            // raw percentage could give one less.
            const double p =
                w.calendar.round1(100.0 * static_cast<double>(sums.first) / static_cast<double>(sums.second));
            r.nightShare.push_back({monthLabelOf(month), truncated(p), ""});
        }
    }
}

} // namespace kestrove::report
