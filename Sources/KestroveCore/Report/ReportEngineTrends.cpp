// The report's growth and trend figures: new hosts per month, host trends, per-source hours and
// weekdays, busiest days, concentration, streaks and gaps, shared hosts, series and novelty.

#include "KestroveCore/Report/ReportEngineInternal.h"

#include <algorithm>
#include <map>
#include <set>

namespace kestrove::report {

namespace {

// The running total of newDomainsPerWeek.
void cumulativeDomains(ReportEngine::Report& r) {
    // Reads newDomainsPerWeek as it stands, so that list has to be complete and in time order
    // first. Values of 3, 2 and 4 give running totals of 3, 5 and 9 under the same labels.
    std::int64_t running = 0;
    for (const auto& entry : r.newDomainsPerWeek) {
        running += entry.value;
        r.cumulativeDomains.push_back({entry.label, running, ""});
    }
}

// A "yyyy-MM-dd" Gregorian date, or none.
std::optional<std::chrono::sys_days> readDay(const std::string& text) {
    // The length is tested first, so the fixed positions read here and below exist.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    // Checking each digit keeps std::stoi from throwing on letters and from accepting a sign or a
    // leading space, as in "+1".
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    int y = std::stoi(text.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    // The digits can still name a day that does not exist: 2024-02-29 passes and 2023-02-29 is
    // turned down.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(ymd);
}

// Per source, counts set into fixed slots; sources in ascending text order.
template <typename Record>
std::vector<Record> slotsBySource(const Exec& x, std::string_view label, const Sql& sql, std::int64_t slots) {
    std::map<std::string, std::vector<std::int64_t>> bySource;
    x.each(label, sql, [&](const Row& row) {
        // A time SQLite cannot read has no slot; it must not overwrite slot 0.
        if (row.at(1).isNull()) {
            return;
        }
        std::int64_t slot = intAt(row, 1);
        // A slot outside the list would be written past its end, so such rows are dropped. This
        // comes before the entry is made, which means a source without one usable slot does not
        // appear in the result.
        if (slot < 0 || slot >= slots) {
            return;
        }
        // The first usable row of a source lays out all its slots as zeros, so hours or weekdays
        // without visits read as 0 and each list has the same length.
        auto [entry, added] = bySource.try_emplace(textAt(row, 0));
        if (added) {
            entry->second.assign(static_cast<std::size_t>(slots), 0);
        }
        // The count is set rather than added, which relies on the statement grouping by source and
        // slot so that a pair arrives as one row.
        entry->second[static_cast<std::size_t>(slot)] = intAt(row, 2);
    });
    std::vector<Record> records;
    for (auto& [source, counts] : bySource) {
        records.push_back({source, std::move(counts)});
    }
    return records;
}

} // namespace

// Shared by the SQL path and the window path. It works from r.totalVisits, b.hostList and
// r.dailySeries, so these have to be filled before either path gets here.
void concentrationAndDays(Build& b) {
    auto& r = b.report;
    // The test keeps share() from dividing by zero; without visits the shares and the one-hit
    // count keep the values they had.
    if (r.totalVisits > 0) {
        std::vector<std::int64_t> counts;
        counts.reserve(b.hostList.size());
        for (const auto& pair : b.hostList) {
            counts.push_back(pair.second);
        }
        // With the counts falling, the top hosts are simply the first ones, and share() can add up
        // a prefix.
        std::sort(counts.begin(), counts.end(), std::greater<>());
        // Returns a percentage of all visits, not of the visits in the list: ten leading hosts
        // with 90 of 200 visits give 45. With fewer hosts than asked for, it adds up those there
        // are.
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

    // Points that share a date are added together first. The dates are text, and for yyyy-MM-dd
    // the text order of the map is also the calendar order, which the streak and gap loop below
    // needs.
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
        // For an even number of days this takes the upper of the two middle values: 2, 5, 9 and 12
        // give 9. Days missing from the daily series do not enter as zeros.
        r.medianVisitsPerDay = totals[totals.size() / 2];

        std::optional<std::chrono::sys_days> previous;
        // The run starts at 1 so that a single readable day already counts as a streak of one.
        std::int64_t run = 1;
        std::int64_t largestGap = 0;
        for (const auto& entry : dayTotals) {
            auto day = readDay(entry.first);
            // An unreadable date is passed over without touching previous, so the next readable
            // day is measured against the last readable one.
            if (!day) {
                continue;
            }
            if (previous) {
                // Neighbouring days differ by 1 and extend the run; a larger difference starts a
                // new one and leaves days - 1 empty days between. For the 1st, 2nd, 3rd and 7th of
                // a month the run goes 1, 2, 3, 1, so the streak is 3 and the gap 3.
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

    // The inner query finds the earliest m of each host and the outer one counts the hosts sharing
    // it, so a host is counted once however many months it was visited in.
    x.each("newDomainsPerWeek",
           "SELECT fs m, COUNT(*) c FROM (SELECT MIN(m) fs FROM " + b.hosts +
               " GROUP BY h) GROUP BY fs ORDER BY fs",
           [&](const Row& row) {
               r.newDomainsPerWeek.push_back({textAt(row, 0, ""), intAt(row, 1), ""});
           });
    // Has to follow the query above, whose rows it adds up in the order they were stored.
    cumulativeDomains(r);

    // Runs one statement for each of the six leading hosts at most, so r.topDomains must be ranked
    // by now. A host without rows still gets its trend, with an empty list.
    for (std::size_t i = 0; i < r.topDomains.size() && i < 6; ++i) {
        ReportEngine::DomainMonthly trend{r.topDomains[i].label, {}};
        x.each("domainTrends",
               "SELECT m, SUM(cnt) c FROM " + b.hosts + " WHERE h = " + bound(trend.domain) +
                   " GROUP BY m ORDER BY m",
               [&](const Row& row) {
                   trend.monthly.push_back({textAt(row, 0, ""), intAt(row, 1), ""});
               });
        r.domainTrends.push_back(std::move(trend));
    }

    r.profileHours = slotsBySource<ReportEngine::SourceHours>(
        x, "profileHours", "SELECT src s, hr h, SUM(cnt) c FROM " + b.hours + " GROUP BY s, h", 24);

    x.each("busiestDays",
           "SELECT d, SUM(cnt) c FROM " + b.hours + " GROUP BY d ORDER BY c DESC LIMIT 10",
           [&](const Row& row) {
               r.busiestDays.push_back({textAt(row, 0, ""), intAt(row, 1), ""});
           });

    // The cast gives slotsBySource an integer to use as an index; a null stays null through CAST
    // and is skipped there.
    r.dowBySource = slotsBySource<ReportEngine::SourceWeekdays>(
        x,
        "dowBySource",
        "SELECT src s, CAST(wds AS INT) wd, SUM(cnt) c FROM " + b.hours + " GROUP BY s, wd",
        7);

    concentrationAndDays(b);

    // A host qualifies by its distinct sources, while the text lists its distinct browsers. Two
    // sources of the same browser therefore make a shared host with a single name in the list.
    x.each("sharedDomains",
           // Each host's rows in the order of their first visit, so the browsers are listed in the order
           // they first appear among the host's visits; hosts enter the ranking in the order a grouping
           // over the visits gives them (see revisited).
           "SELECT h, n, srcs, c FROM (SELECT h, COUNT(DISTINCT src) n, GROUP_CONCAT(DISTINCT browser) srcs, "
           "SUM(cnt) c FROM (SELECT h, src, browser, cnt FROM " +
               b.hosts +
               " ORDER BY h, r) GROUP BY h HAVING n > 1 "
               "ORDER BY h" +
               std::string(b.filters.cutoff ? " DESC" : "") + ") ORDER BY c DESC LIMIT 15",
           [&](const Row& row) {
               r.sharedDomains.push_back({textAt(row, 0), textAt(row, 2, ""), intAt(row, 3)});
           });

    x.each("weeklySeries",
           "SELECT w, browser, SUM(cnt) c FROM " + b.hours + " GROUP BY w, browser ORDER BY w",
           [&](const Row& row) {
               r.weeklySeries.push_back({textAt(row, 0, ""), textAt(row, 1), intAt(row, 2)});
           });

    x.each("monthlySeries",
           "SELECT m, browser, SUM(cnt) c FROM " + b.hours + " GROUP BY m, browser ORDER BY m",
           [&](const Row& row) {
               r.monthlySeries.push_back({textAt(row, 0, ""), textAt(row, 1), intAt(row, 2)});
           });

    // Each host's first week over the whole archive: from the window's weeks when the window is the
    // whole archive, otherwise from every visit. CROSS JOIN keeps visits as the outer loop (fs is then
    // searched through an automatic index); left to itself SQLite 3.40 nests a scan of visits inside
    // every host of fs.
    const Sql firstWeeks =
        b.wholeArchive ? Sql("SELECT h, MIN(w) fw FROM " + b.hosts + " GROUP BY h")
                       : Sql("SELECT " + host() + " h, MIN(" + localWeek() + ") fw FROM visits GROUP BY h");
    // For each week, the share of visits that went to hosts whose first week is that same week.
    // The factor 100.0 makes the division a floating-point one; in integers the fraction would be
    // lost before ROUND. With 2 of 3 visits new, p is 66.7.
    x.each("noveltyWeekly",
           "WITH fs AS (" + firstWeeks +
               ") "
               "SELECT k.w w, ROUND(100.0*SUM(CASE WHEN fs.fw = k.w THEN cnt ELSE 0 END)/SUM(cnt),1) p, "
               "SUM(cnt) c FROM " +
               b.hosts + " k CROSS JOIN fs ON fs.h = k.h GROUP BY w ORDER BY w",
           [&](const Row& row) {
               r.noveltyWeekly.push_back({textAt(row, 0, ""),
                                          truncated(realAt(row, 1)),
                                          std::to_string(intAt(row, 2)) + " visits"});
           });
}

// MARK: from the window's sums

namespace {

// newDomainsPerWeek and cumulativeDomains: each host by the month of its first day.
void windowNewDomains(Build& b, Window& w) {
    auto& r = b.report;
    // Indexed by host id and empty until a dated visit is found, so a host with undated visits
    // alone can be told apart below.
    std::vector<std::optional<std::int32_t>> firstDay(w.hosts.size());
    for (const auto& [key, count] : w.hostDays) {
        const auto host = static_cast<std::uint32_t>(key >> 32);
        const std::int32_t day = bitsDay(static_cast<std::uint32_t>(key));
        if (day != noDay && (!firstDay[host] || day < *firstDay[host])) {
            firstDay[host] = day;
        }
    }

    std::map<std::int64_t, std::int64_t> newHosts;
    for (std::uint32_t host : w.hostsInOrder) {
        // Hosts without a first day are gathered under INT64_MIN, which the map puts ahead of
        // every real month. That matches the SQL path, where their MIN(m) is null and nulls sort
        // first.
        newHosts[firstDay[host] ? monthOrder(*firstDay[host]) : INT64_MIN] += 1;
    }
    for (const auto& [month, count] : newHosts) {
        r.newDomainsPerWeek.push_back({monthLabelOf(month), count, ""});
    }
    cumulativeDomains(r);
}

// domainTrends: the leading hosts' months, from one pass over the per-day sums.
void windowDomainTrends(Build& b, Window& w) {
    auto& r = b.report;
    std::unordered_map<std::uint32_t, std::map<std::int64_t, std::int64_t>> months;
    for (std::size_t i = 0; i < r.topDomains.size() && i < 6; ++i) {
        auto found = w.hostIndex.find(r.topDomains[i].label);
        if (found != w.hostIndex.end()) {
            // The bare lookup is there for its side effect: it creates an empty entry that marks
            // the host as wanted. The pass below adds to marked hosts, and months.at() further
            // down would throw without the entry.
            months[found->second];
        }
    }
    // When no leading host is in the index, the walk over all host days is skipped.
    if (!months.empty()) {
        for (const auto& [key, count] : w.hostDays) {
            auto found = months.find(static_cast<std::uint32_t>(key >> 32));
            if (found != months.end()) {
                found->second[monthOrder(bitsDay(static_cast<std::uint32_t>(key)))] += count;
            }
        }
    }
    // Uses the same limit of six and the same labels as the first loop, which is what guarantees
    // that at() finds its entry. A label missing from the index gets an empty trend, as in
    // growthAndTrends.
    for (std::size_t i = 0; i < r.topDomains.size() && i < 6; ++i) {
        ReportEngine::DomainMonthly trend{r.topDomains[i].label, {}};
        auto found = w.hostIndex.find(trend.domain);
        if (found != w.hostIndex.end()) {
            for (const auto& [month, count] : months.at(found->second)) {
                trend.monthly.push_back({monthLabelOf(month), count, ""});
            }
        }
        r.domainTrends.push_back(std::move(trend));
    }
}

// profileHours and dowBySource: per source key, hours and weekdays, a source's list appearing with its
// first readable slot; busiestDays: the days by their visits.
void windowSourceSlots(Build& b, Window& w) {
    auto& r = b.report;
    auto hours = keyMap<std::map<int, std::int64_t>>();
    auto weekdays = keyMap<std::map<int, std::int64_t>>();
    for (const auto& [key, count] : w.cells) {
        const CellKey c = unpackCell(key);
        const Key& source = w.sources[c.source].key;
        // A negative hour marks a visit time without a readable hour. Hour and day are tested
        // apart, so a cell can count for one figure and not for the other.
        if (c.hour >= 0) {
            hours[source][c.hour] += count;
        }
        if (c.day != noDay) {
            weekdays[source][weekdayOf(c.day)] += count;
        }
    }
    std::map<std::string, std::vector<std::int64_t>> byLabel;
    for (const auto& [source, slots] : hours) {
        // Grouping so far went by key, and the output goes by label. Keys with the same label
        // share one list, which is laid out with zeros once and then has its slots set as
        // slotsBySource sets them.
        auto [entry, added] = byLabel.try_emplace(labelOf(source));
        if (added) {
            entry->second.assign(24, 0);
        }
        for (const auto& [hour, count] : slots) {
            entry->second[static_cast<std::size_t>(hour)] = count;
        }
    }
    for (auto& [source, counts] : byLabel) {
        r.profileHours.push_back({source, std::move(counts)});
    }
    std::map<std::string, std::vector<std::int64_t>> daysByLabel;
    for (const auto& [source, slots] : weekdays) {
        auto [entry, added] = daysByLabel.try_emplace(labelOf(source));
        if (added) {
            entry->second.assign(7, 0);
        }
        for (const auto& [day, count] : slots) {
            entry->second[static_cast<std::size_t>(day)] = count;
        }
    }
    // Cells without a day are not filtered here, unlike for the weekdays above, so undated visits
    // compete as one entry of their own.
    std::map<std::int32_t, std::int64_t> perDay;
    for (const auto& [key, count] : w.cells) {
        perDay[unpackCell(key).day] += count;
    }
    std::vector<std::pair<std::int32_t, std::int64_t>> busiest(perDay.begin(), perDay.end());
    sortDescending(busiest, [](const auto& day) { return day.second; });
    for (std::size_t i = 0; i < busiest.size() && i < 10; ++i) {
        r.busiestDays.push_back({dayLabel(busiest[i].first), busiest[i].second, ""});
    }
    for (auto& [source, counts] : daysByLabel) {
        r.dowBySource.push_back({source, std::move(counts)});
    }
}

// sharedDomains: hosts of more than one source key; the browsers in the order of their first visit.
void windowSharedDomains(Build& b, Window& w) {
    auto& r = b.report;
    // Sources with equal keys share an id, so a host's keys are told apart without their texts.
    auto keyIDs = keyMap<std::uint32_t>();
    // Ids start at 1, which leaves 0 for a source with an empty key. The size is read before the
    // insertion, so sources with keys A, B and A get 1, 2 and 1.
    std::vector<std::uint32_t> keyOfSource(w.sources.size());
    for (std::size_t source = 0; source < w.sources.size(); ++source) {
        const Key& key = w.sources[source].key;
        keyOfSource[source] =
            key ? keyIDs.try_emplace(key, static_cast<std::uint32_t>(keyIDs.size() + 1)).first->second : 0;
    }
    // What one host gathers over its sources. The first id and a flag are enough to tell whether
    // it has more than one key, so no set of ids is kept per host.
    struct Shared {
        std::uint32_t firstKey = 0; // 0: none yet
        bool manyKeys = false;
        // First position and source; each (host, source) has its own first visit.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> browsers;
        std::int64_t count = 0;
    };
    std::vector<Shared> perHost(w.hosts.size());
    for (const auto& [key, hs] : w.hostSources) {
        Shared& shared = perHost[key >> 32];
        const auto sourceIndex = static_cast<std::uint32_t>(key & 0xFFFFFFFF);
        const SourceNames& source = w.sources[sourceIndex];
        // Added before the key is looked at, so visits from a source with an empty key still count
        // towards the host's total although they cannot make it shared, just as COUNT(DISTINCT
        // src) passes over nulls.
        shared.count += hs.count;
        if (const std::uint32_t id = keyOfSource[sourceIndex]) {
            if (shared.firstKey == 0) {
                shared.firstKey = id;
            } else if (shared.firstKey != id) {
                shared.manyKeys = true;
            }
        }
        // Sources without a browser stay out of the list, which is what allows the plain
        // dereference of browser further down.
        if (source.browser) {
            shared.browsers.emplace_back(hs.first, sourceIndex);
        }
    }
    std::vector<std::uint32_t> hosts;
    for (std::uint32_t host : w.hostsInOrder) {
        if (perHost[host].manyKeys) {
            hosts.push_back(host);
        }
    }
    // The reversal corresponds to the ORDER BY h DESC that the SQL path uses with a cutoff. It has
    // to come before the sort, which is stable and so keeps this order among hosts with equal
    // counts.
    if (b.filters.cutoff) {
        std::reverse(hosts.begin(), hosts.end());
    }
    std::stable_sort(hosts.begin(), hosts.end(), [&](std::uint32_t a, std::uint32_t c) {
        return perHost[a].count > perHost[c].count;
    });
    for (std::size_t i = 0; i < hosts.size() && i < 15; ++i) {
        Shared& shared = perHost[hosts[i]];
        // Pairs compare by first position and then by source index, which puts the browsers in the
        // order of their first visit. This is done for the fifteen hosts that are reported, not
        // for all.
        std::sort(shared.browsers.begin(), shared.browsers.end());
        std::vector<std::string> names;
        std::string joined;
        for (const auto& [position, source] : shared.browsers) {
            const std::string& name = *w.sources[source].browser;
            // One browser can come from several sources, and its earliest place wins: X at 4, Y at
            // 9 and X at 12 give "X,Y". Names are compared before label() is applied.
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                joined += (names.empty() ? "" : ",") + label(name);
                names.push_back(name);
            }
        }
        r.sharedDomains.push_back({w.hostLabels[hosts[i]], joined, shared.count});
    }
}

// weeklySeries and monthlySeries: visits per browser by week and by month.
void windowSeries(Build& b, Window& w) {
    auto& r = b.report;
    std::map<std::int64_t, KeyMap<std::int64_t>> weeks;
    std::map<std::int64_t, KeyMap<std::int64_t>> months;
    for (const auto& [key, count] : w.cells) {
        const CellKey c = unpackCell(key);
        // The inner map is passed in from keyMap(), because operator[] on the outer map would
        // insert a default-constructed KeyMap instead.
        weeks.try_emplace(weekOrder(c.day), keyMap<std::int64_t>())
            .first->second[w.sources[c.source].browser] += count;
        months.try_emplace(monthOrder(c.day), keyMap<std::int64_t>())
            .first->second[w.sources[c.source].browser] += count;
    }
    // Weeks come out ascending, and a browser has a row in a week only if some cell put it there;
    // no zero rows are filled in.
    for (const auto& [week, browsers] : weeks) {
        for (const auto& [browser, count] : browsers) {
            r.weeklySeries.push_back({weekLabel(week), labelOf(browser), count});
        }
    }
    for (const auto& [month, browsers] : months) {
        for (const auto& [browser, count] : browsers) {
            r.monthlySeries.push_back({monthLabelOf(month), labelOf(browser), count});
        }
    }
}

// noveltyWeekly: against each host's first week in the whole archive; visits without a host
// have none and count nowhere.
void windowNovelty(Build& b, Window& w) {
    auto& r = b.report;
    std::vector<std::optional<std::int64_t>> first;
    // When the window covers the whole archive, its own days already hold each host's first week.
    // A narrower window cannot show whether a host was visited earlier, so the weeks then come
    // from firstWeeks.
    if (b.wholeArchive) {
        first.resize(w.hosts.size());
        for (const auto& [key, count] : w.hostDays) {
            const auto host = static_cast<std::uint32_t>(key >> 32);
            const std::int64_t week = weekOrder(bitsDay(static_cast<std::uint32_t>(key)));
            // INT64_MIN is smaller than any real week, so without this test one undated visit
            // would become the host's first week and hide the real one.
            if (week != INT64_MIN && (!first[host] || week < *first[host])) {
                first[host] = week;
            }
        }
    } else {
        first = firstWeeks(b, w);
    }
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> weeks; // novel, all
    for (const auto& [key, count] : w.hostDays) {
        const auto host = static_cast<std::uint32_t>(key >> 32);
        if (host == 0) {
            continue;
        }
        const std::int64_t week = weekOrder(bitsDay(static_cast<std::uint32_t>(key)));
        auto& [novel, all] = weeks[week];
        // Undated visits are added to the total of their own INT64_MIN entry, but the test below
        // keeps them from counting as novel, so that row shows a share of 0.
        all += count;
        if (week != INT64_MIN && first[host] && *first[host] == week) {
            novel += count;
        }
    }
    for (const auto& [week, sums] : weeks) {
        // The share is rounded before it goes through truncated(), in the same order as the SQL
        // path: 1 novel visit of 8 is 12.5 percent.
        const double p =
            w.calendar.round1(100.0 * static_cast<double>(sums.first) / static_cast<double>(sums.second));
        r.noveltyWeekly.push_back({weekLabel(week), truncated(p), std::to_string(sums.second) + " visits"});
    }
}

} // namespace

// Fills the same report fields as growthAndTrends, working from the sums held in w, so a change to
// a figure in one path has a counterpart in the other. windowDomainTrends needs r.topDomains, and
// concentrationAndDays needs the totals and the daily series, all filled before this call.
void windowGrowthAndTrends(Build& b, Window& w) {
    windowNewDomains(b, w);
    windowDomainTrends(b, w);
    windowSourceSlots(b, w);
    concentrationAndDays(b);
    windowSharedDomains(b, w);
    windowSeries(b, w);
    windowNovelty(b, w);
}

} // namespace kestrove::report
