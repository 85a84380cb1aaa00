// The report's volumes: totals, sources, monthly shares, top hosts and sites, each source's leading
// hosts and personalities.

#include "KestroveCore/Domain.h"
#include "KestroveCore/Report/ReportEngineInternal.h"

#include <algorithm>
#include <map>

namespace kestrove::report {

namespace {

// One month of monthlyShare: the month, its total and each browser's truncated share, in the given order.
std::string monthShare(const std::string& month,
                       const std::vector<std::pair<std::string, std::int64_t>>& browsers) {
    std::int64_t total = 0;
    for (const auto& pair : browsers) {
        total += pair.second;
    }
    std::string pieces;
    for (const auto& [browser, count] : browsers) {
        if (!pieces.empty()) {
            pieces += " \u00b7 ";
        }
        double share = static_cast<double>(count) / static_cast<double>(total) * 100;
        pieces += browser + " " + std::to_string(truncated(share)) + "%";
    }
    return month + "  " + std::to_string(total) + "  " + pieces;
}

} // namespace

void hostRankings(Build& b) {
    auto& r = b.report;
    {
        std::vector<const std::pair<std::string, std::int64_t>*> sorted;
        sorted.reserve(b.hostList.size());
        for (const auto& pair : b.hostList) {
            sorted.push_back(&pair);
        }
        std::stable_sort(
            sorted.begin(), sorted.end(), [](auto* a, auto* c) { return a->second > c->second; });
        for (std::size_t i = 0; i < sorted.size() && i < 20; ++i) {
            r.topDomains.push_back({sorted[i]->first, sorted[i]->second, ""});
        }
    }

    OrderedMap<std::int64_t> sites;
    for (const auto& [h, count] : b.hostList) {
        sites[Domain::rollup(h)] += count;
    }
    auto& siteTotals = sites.entries();
    std::stable_sort(siteTotals.begin(), siteTotals.end(), [](const auto& a, const auto& c) {
        return a.second > c.second;
    });
    for (std::size_t i = 0; i < siteTotals.size() && i < 20; ++i) {
        r.topSites.push_back({siteTotals[i].first, siteTotals[i].second, ""});
    }
}

void volumes(Build& b) {
    auto& r = b.report;
    const Exec& x = b.exec;

    r.totalVisits = x.count("totalVisits", "SELECT COUNT(*) FROM " + b.visits);
    r.uniqueURLs = x.count("uniqueURLs", "SELECT COUNT(DISTINCT url) FROM " + b.pages);
    r.uniqueDomains = x.count("uniqueDomains", "SELECT COUNT(DISTINCT h) FROM " + b.hosts);

    x.each("sources",
           "SELECT src, SUM(cnt) c, " + localDay("MIN(tmin)") + " f, " + localDay("MAX(tmax)") + " l FROM " +
               b.hours + " GROUP BY 1 ORDER BY 2 DESC",
           [&](const Row& row) {
               r.sources.push_back({textAt(row, 0), intAt(row, 1), textAt(row, 2, ""), textAt(row, 3, "")});
           });

    // monthlyShare: months ascend, each month's browsers by count descending.
    OrderedMap<std::vector<std::pair<std::string, std::int64_t>>> months;
    x.each("monthlyShare",
           "SELECT m, browser, SUM(cnt) c FROM " + b.hours + " GROUP BY m, browser ORDER BY m, c DESC",
           [&](const Row& row) { months[textAt(row, 0, "")].emplace_back(textAt(row, 1), intAt(row, 2)); });
    for (const auto& [month, pairs] : months.entries()) {
        r.monthlyShare.push_back(monthShare(month, pairs));
    }

    x.each("topDomains", "SELECT h, SUM(cnt) c FROM " + b.hosts + " GROUP BY h", [&](const Row& row) {
        b.hostList.emplace_back(textAt(row, 0), intAt(row, 1));
    });
    hostRankings(b);

    // Every source's five leading hosts in one pass over the window: one statement per source would
    // read the whole window once for each of them. A source whose browser or profile is NULL has no key
    // that a statement of its own could match: it is listed without hosts.
    OrderedMap<std::string> leaders;
    x.each("topPerBrowser",
           "SELECT s, h, c FROM (SELECT s, h, c, ROW_NUMBER() OVER (PARTITION BY s ORDER BY c DESC) rn FROM ("
           "SELECT src s, h, SUM(cnt) c FROM " +
               b.hosts + " GROUP BY s, h)) WHERE rn <= 5 ORDER BY s, rn",
           [&](const Row& row) {
               std::string& joined = leaders[textAt(row, 0, "")];
               if (row.at(0).isNull()) {
                   return;
               }
               if (!joined.empty()) {
                   joined += ", ";
               }
               joined += textAt(row, 1) + " (" + std::to_string(intAt(row, 2)) + ")";
           });
    for (const auto& [key, joined] : leaders.entries()) {
        r.topPerBrowser.push_back({key, 0, joined});
    }

    // Distinct URLs per source apart, so that the figures below come from one grouping whose order
    // (ties on the count included) is that of a grouping over the visits themselves.
    std::map<std::optional<std::string>, std::int64_t> urlsPerSource;
    x.each("personalities",
           "SELECT src, COUNT(DISTINCT url) FROM " + b.pages + " GROUP BY src",
           [&](const Row& row) { urlsPerSource[row.at(0).text()] = intAt(row, 1); });
    x.each("personalities",
           "SELECT src s, SUM(cnt) c, "
           "ROUND(100.0*SUM(CASE WHEN CAST(wds AS INT) IN (0,6) THEN cnt ELSE 0 END)/SUM(cnt),1) we, "
           "ROUND(100.0*SUM(CASE WHEN hr BETWEEN 18 AND 23 THEN cnt ELSE 0 END)/SUM(cnt),1) ev FROM " +
               b.hours + " GROUP BY 1 ORDER BY 2 DESC",
           [&](const Row& row) {
               auto urls = urlsPerSource.find(row.at(0).text());
               r.personalities.push_back({textAt(row, 0),
                                          intAt(row, 1),
                                          std::to_string(urls == urlsPerSource.end() ? 0 : urls->second) +
                                              " urls \u00b7 " + shortestDecimal(realAt(row, 2)) +
                                              "% wknd \u00b7 " + shortestDecimal(realAt(row, 3)) + "% eve"});
           });
}

// MARK: from the window's sums

void windowVolumes(Build& b, Window& w) {
    auto& r = b.report;
    r.totalVisits = static_cast<std::int64_t>(w.visits.size());
    r.uniqueURLs = static_cast<std::int64_t>(w.urls.size() - 1);
    r.uniqueDomains = static_cast<std::int64_t>(w.hosts.size() - 1);

    // sources: per source key, visits and the first and last stored time (text order).
    using SourceTotals = SourceTimes;
    // Per source, then per source key: the earliest and latest time, the first visit among equals.
    std::vector<SourceTotals>& perSource = w.sourceTimes.value;
    perSource.resize(w.sources.size());
    for (auto i = static_cast<std::uint32_t>(w.sourceTimes.covered); i < w.visits.size(); ++i) {
        const Visit& v = w.visits[i];
        SourceTotals& t = perSource[v.source];
        t.count += 1;
        if (v.kind == timeNull) {
            continue;
        }
        if (!t.first || w.timeLess(v, w.visits[*t.first])) {
            t.first = i;
        }
        if (!t.last || w.timeLess(w.visits[*t.last], v)) {
            t.last = i;
        }
    }
    w.sourceTimes.covered = w.visits.size();
    auto perKey = keyMap<SourceTotals>();
    for (std::size_t source = 0; source < w.sources.size(); ++source) {
        const SourceTotals& s = perSource[source];
        SourceTotals& t = perKey[w.sources[source].key];
        t.count += s.count;
        auto before = [&](std::uint32_t a, std::uint32_t c) {
            return w.timeLess(w.visits[a], w.visits[c]) || (!w.timeLess(w.visits[c], w.visits[a]) && a < c);
        };
        if (s.first && (!t.first || before(*s.first, *t.first))) {
            t.first = s.first;
        }
        auto after = [&](std::uint32_t a, std::uint32_t c) {
            return w.timeLess(w.visits[c], w.visits[a]) || (!w.timeLess(w.visits[a], w.visits[c]) && a < c);
        };
        if (s.last && (!t.last || after(*s.last, *t.last))) {
            t.last = s.last;
        }
    }
    {
        std::vector<std::pair<const Key*, const SourceTotals*>> rows;
        for (const auto& [key, t] : perKey) {
            rows.emplace_back(&key, &t);
        }
        sortDescending(rows, [](const auto& row) { return row.second->count; });
        for (const auto& [key, t] : rows) {
            auto day = [&](const std::optional<std::uint32_t>& at) {
                return at ? dayLabel(w.visits[*at].day) : std::string();
            };
            r.sources.push_back({labelOf(*key), t->count, day(t->first), day(t->last)});
        }
    }

    // Sums per hour cell, then by the groupings the analytics use.
    struct Cell {
        CellKey key;
        std::int64_t count;
    };
    std::vector<Cell> cells;
    cells.reserve(w.cells.size());
    for (const auto& [key, count] : w.cells) {
        cells.push_back({unpackCell(key), count});
    }

    // monthlyShare: months ascending, each month's browsers by count descending (equal counts by name).
    {
        std::map<std::int64_t, KeyMap<std::int64_t>> months;
        for (const Cell& c : cells) {
            auto [month, added] = months.try_emplace(monthOrder(c.key.day), keyMap<std::int64_t>());
            month->second[w.sources[c.key.source].browser] += c.count;
        }
        for (const auto& [month, browsers] : months) {
            std::vector<std::pair<std::string, std::int64_t>> pairs;
            for (const auto& [browser, count] : browsers) {
                pairs.emplace_back(labelOf(browser), count);
            }
            sortDescending(pairs, [](const auto& pair) { return pair.second; });
            r.monthlyShare.push_back(monthShare(monthLabelOf(month), pairs));
        }
    }

    // The host list, hosts ascending.
    for (std::uint32_t host : w.hostsInOrder) {
        b.hostList.emplace_back(w.hostLabels[host], w.hostTotals[host]);
    }
    hostRankings(b);

    // topPerBrowser: per source key, its five leading hosts (equal counts by host). Sources whose
    // browser or profile is NULL share one entry without hosts: they have no key to look them up by.
    {
        auto perSource = keyMap<std::map<std::uint32_t, std::int64_t>>(); // host rank → count
        for (const auto& [key, hs] : w.hostSources) {
            perSource[w.sources[key & 0xFFFFFFFF].key][w.hostRank[key >> 32]] += hs.count;
        }
        for (const auto& [key, byRank] : perSource) {
            if (!key) {
                r.topPerBrowser.push_back({"", 0, ""});
                continue;
            }
            std::vector<std::pair<std::uint32_t, std::int64_t>> list(byRank.begin(), byRank.end());
            std::stable_sort(
                list.begin(), list.end(), [](const auto& a, const auto& c) { return a.second > c.second; });
            std::string joined;
            for (std::size_t i = 0; i < list.size() && i < 5; ++i) {
                if (!joined.empty()) {
                    joined += ", ";
                }
                joined +=
                    w.hostLabels[w.hostsInOrder[list[i].first]] + " (" + std::to_string(list[i].second) + ")";
            }
            r.topPerBrowser.push_back({labelOf(key, ""), 0, joined});
        }
    }

    // personalities
    {
        // Distinct URLs per source key; sources whose names join to one key share theirs.
        std::vector<std::vector<std::uint32_t>> urlsOfSource(w.sources.size());
        for (const auto& [key, page] : w.pages) {
            if ((key & 0xFFFFFFFF) != 0) {
                urlsOfSource[key >> 32].push_back(static_cast<std::uint32_t>(key & 0xFFFFFFFF));
            }
        }
        auto urlsPerKey = keyMap<std::vector<std::uint32_t>>();
        for (std::size_t source = 0; source < w.sources.size(); ++source) {
            auto& list = urlsPerKey[w.sources[source].key];
            list.insert(list.end(), urlsOfSource[source].begin(), urlsOfSource[source].end());
        }
        for (auto& [key, list] : urlsPerKey) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
        struct Shares {
            std::int64_t count = 0;
            std::int64_t weekend = 0;
            std::int64_t evening = 0;
        };
        auto perKey2 = keyMap<Shares>();
        for (const Cell& c : cells) {
            Shares& s = perKey2[w.sources[c.key.source].key];
            s.count += c.count;
            if (c.key.day != noDay && (weekdayOf(c.key.day) == 0 || weekdayOf(c.key.day) == 6)) {
                s.weekend += c.count;
            }
            if (c.key.hour >= 18 && c.key.hour <= 23) {
                s.evening += c.count;
            }
        }
        std::vector<std::pair<const Key*, const Shares*>> rows;
        for (const auto& [key, s] : perKey2) {
            rows.emplace_back(&key, &s);
        }
        sortDescending(rows, [](const auto& row) { return row.second->count; });
        for (const auto& [key, s] : rows) {
            auto urls = urlsPerKey.find(*key);
            const double we =
                w.calendar.round1(100.0 * static_cast<double>(s->weekend) / static_cast<double>(s->count));
            const double ev =
                w.calendar.round1(100.0 * static_cast<double>(s->evening) / static_cast<double>(s->count));
            r.personalities.push_back({labelOf(*key),
                                       s->count,
                                       std::to_string(urls == urlsPerKey.end() ? 0 : urls->second.size()) +
                                           " urls \u00b7 " + shortestDecimal(we) + "% wknd \u00b7 " +
                                           shortestDecimal(ev) + "% eve"});
        }
    }
}

} // namespace kestrove::report
