// The report's time and habit figures: hours, weekdays, recent days, habit buckets, revisits, typed
// shares, sessions, attention, searches, the daily series, the heat map and daily focus.

#include "KestroveCore/Report/ReportEngineInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

namespace kestrove::report {

namespace {

const char* const weekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

struct HabitBucket {
    const char* label;
    std::int64_t from;
    std::int64_t to;
};
const HabitBucket habitBuckets[] = {
    {"visited once", 1, 1},
    {"2-5 times", 2, 5},
    {"6-20 times", 6, 20},
    {"20+ times", 21, std::numeric_limits<std::int64_t>::max()},
};

// A decimal integer, or 0 when the text is not one.
std::int64_t parseDecimal(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return (end && *end == '\0') ? value : 0;
}

} // namespace

void sessionFields(Build& b, std::vector<SessionRow> sessions) {
    auto& r = b.report;
    struct SessionTotals {
        std::int64_t sessions = 0;
        double sum = 0;
        double longest = 0;
    };
    OrderedMap<SessionTotals> totals;
    for (const SessionRow& session : sessions) {
        SessionTotals& t = totals[session.source];
        t.sessions += 1;
        t.sum += session.span;
        t.longest = std::max(t.longest, session.span);
    }
    auto& perSource = totals.entries();
    std::stable_sort(perSource.begin(), perSource.end(), [](const auto& a, const auto& c) {
        return a.second.sessions > c.second.sessions;
    });
    for (const auto& [source, t] : perSource) {
        r.sessionSummary.push_back({source,
                                    t.sessions,
                                    "avg " + fmtDur(t.sum / static_cast<double>(t.sessions)) +
                                        " \u00b7 longest " + fmtDur(t.longest)});
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionRow& a, const SessionRow& c) {
        if (a.domains != c.domains) {
            return a.domains > c.domains;
        }
        return a.span > c.span;
    });
    // A session without a moment to start from (no readable time, or one beyond the range of a date)
    // cannot be shown as a rabbit hole.
    for (std::size_t i = 0; i < sessions.size() && r.rabbitHoles.size() < 10; ++i) {
        const SessionRow& s = sessions[i];
        auto start = s.startJulianDay ? dateFromJulianDay(*s.startJulianDay) : std::nullopt;
        if (start) {
            r.rabbitHoles.push_back({s.source, s.visits, s.domains, s.span, *start});
        }
    }
}

void timeAndHabits(Build& b) {
    const Filters& f = b.filters;
    auto& r = b.report;
    const Exec& x = b.exec;

    x.each(
        "hourly", "SELECT hr h, SUM(cnt) c FROM " + b.hours + " GROUP BY h ORDER BY h", [&](const Row& row) {
            // A visit time SQLite cannot read has no hour; it is not midnight.
            if (row.at(0).isNull()) {
                return;
            }
            char label[32];
            std::snprintf(label, sizeof label, "%02lld:00", static_cast<long long>(intAt(row, 0)));
            r.hourly.push_back({label, intAt(row, 1), ""});
        });

    x.each("weekday",
           "SELECT wds, SUM(cnt) c FROM " + b.hours + " GROUP BY wds ORDER BY wds",
           [&](const Row& row) {
               // Nor a weekday: it is not a Sunday.
               if (row.at(0).isNull()) {
                   return;
               }
               std::int64_t day = parseDecimal(textAt(row, 0, ""));
               if (day < 0 || day > 6) {
                   day = 0;
               }
               r.weekday.push_back({weekdayNames[day], intAt(row, 1), ""});
           });

    x.each("daily",
           "SELECT d, SUM(cnt) c FROM " + b.hours + " GROUP BY d ORDER BY d DESC LIMIT 30",
           [&](const Row& row) {
               r.daily.push_back({textAt(row, 0, ""), intAt(row, 1), ""});
           });
    std::reverse(r.daily.begin(), r.daily.end());

    for (const HabitBucket& bucket : habitBuckets) {
        std::int64_t hosts =
            x.count("habit",
                    "SELECT COUNT(*) FROM (SELECT h, SUM(cnt) n FROM " + b.hosts +
                        " GROUP BY h) WHERE n BETWEEN " + bound(bucket.from) + " AND " + bound(bucket.to));
        r.habit.push_back({bucket.label, hosts, ""});
    }

    x.each("revisited",
           // URLs enter the ranking in the order a grouping over the visits gives them: ascending
           // through the URL index over the whole archive, descending after the sort SQLite adds for a
           // window read by time. Ties on the count keep that order.
           "SELECT url, c FROM (SELECT url, MAX(vc) c FROM " + b.pages + " GROUP BY url ORDER BY url" +
               (f.cutoff ? " DESC" : "") + ") ORDER BY c DESC LIMIT 15",
           [&](const Row& row) {
               r.revisited.push_back({textAt(row, 0), intAt(row, 1), ""});
           });

    x.each("typedShare",
           "SELECT browser||'/'||profile s, SUM(vc) v, SUM(tc) t FROM ("
           "SELECT browser, profile, vc, tc FROM " +
               b.pages + ") GROUP BY 1 ORDER BY 2 DESC",
           [&](const Row& row) {
               double visits = realAt(row, 1);
               double typed = realAt(row, 2);
               char extra[64];
               std::snprintf(extra, sizeof extra, "%.1f%% typed", visits > 0 ? typed / visits * 100 : 0.0);
               r.typedShare.push_back({textAt(row, 0), truncated(visits), extra});
           });

    // One pass feeds both session fields. The visits come sorted by source and Julian day (unreadable
    // times first); a session ends where the next visit is more than 30 minutes later. Visits at the same
    // moment fall into one session, and those without a readable time join the source's first session.
    std::vector<SessionRow> sessions;
    {
        struct Open {
            std::optional<std::string> source;
            std::int64_t visits = 0;
            std::unordered_set<std::string> hosts;
            std::optional<double> first;
            std::optional<double> last;
        };
        std::optional<Open> open;
        std::optional<double> previous;
        auto close = [&] {
            if (!open) {
                return;
            }
            double span = open->first && open->last ? (*open->last - *open->first) * 86400 : 0;
            SessionRow session{open->source ? *open->source : std::string("?"),
                               open->visits,
                               static_cast<std::int64_t>(open->hosts.size()),
                               span,
                               open->first};
            sessions.push_back(std::move(session));
            open.reset();
        };
        // A host is counted as COUNT(DISTINCT h) counts it: a BLOB is a host of its own, never equal to a
        // text of the same bytes (and the row reader has no BLOBs), so each comes as a tagged text.
        x.each("sessions",
               "SELECT src, jd, CASE typeof(h) WHEN 'null' THEN NULL WHEN 'text' THEN 't' || h "
               "ELSE typeof(h) || ':' || quote(h) END FROM " +
                   b.visits + " ORDER BY src, jd",
               [&](const Row& row) {
                   std::optional<std::string> source = row.at(0).text();
                   std::optional<double> jd = row.at(1).isNull() ? std::nullopt : row.at(1).doubleValue();
                   if (!open || open->source != source) {
                       close();
                       open.emplace();
                       open->source = std::move(source);
                       previous.reset();
                   } else if (jd && previous && *jd - *previous > 1800.0 / 86400) {
                       close();
                       open.emplace();
                       open->source = std::move(source);
                   }
                   open->visits += 1;
                   if (!row.at(2).isNull()) {
                       if (auto h = row.at(2).text()) {
                           open->hosts.insert(std::move(*h));
                       }
                   }
                   if (jd) {
                       open->first = open->first ? std::min(*open->first, *jd) : *jd;
                       open->last = open->last ? std::max(*open->last, *jd) : *jd;
                   }
                   previous = jd;
               });
        close();
    }
    sessionFields(b, std::move(sessions));

    attentionAndSearches(b);

    x.each("dailySeries",
           "SELECT d, browser, SUM(cnt) c FROM " + b.hours + " GROUP BY d, browser ORDER BY d",
           [&](const Row& row) {
               r.dailySeries.push_back({textAt(row, 0, ""), textAt(row, 1), intAt(row, 2)});
           });

    x.each("heatmap",
           "SELECT CAST(wds AS INT) wd, hr, SUM(cnt) c FROM " + b.hours + " GROUP BY wd, hr",
           [&](const Row& row) {
               // A visit time SQLite cannot read has no cell; it must not overwrite Sunday 00:00.
               if (row.at(0).isNull() || row.at(1).isNull()) {
                   return;
               }
               std::int64_t day = intAt(row, 0);
               std::int64_t hour = intAt(row, 1);
               if (day >= 0 && day <= 6 && hour >= 0 && hour <= 23) {
                   r.heatmap[day * 24 + hour] = intAt(row, 2);
               }
           });

    focusDaily(b);
}

void attentionAndSearches(Build& b) {
    const Filters& f = b.filters;
    auto& r = b.report;
    const Exec& x = b.exec;
    r.attentionApps = attentionApps(x, f);
    r.attentionSites = attentionSites(x, f);

    x.each("searches", searchesSql(f), [&](const Row& row) {
        r.searches.push_back({textAt(row, 0), intAt(row, 1), ""});
    });
}

void focusDaily(Build& b) {
    const Filters& f = b.filters;
    auto& r = b.report;
    const Exec& x = b.exec;
    x.each("focusDaily", focusDailySql(f), [&](const Row& row) {
        r.focusDaily.push_back({textAt(row, 0, ""), realAt(row, 1), intAt(row, 2)});
    });
}

Sql searchesSql(const Filters& f) {
    return "SELECT term, COUNT(*) c FROM searches" + f.searchesWhere +
           " GROUP BY lower(term) ORDER BY c DESC LIMIT 15";
}

Sql focusDailySql(const Filters& f) {
    return "SELECT " + localDay("start_utc") + " d, SUM(active_s) a, SUM(ticks) t FROM focus" + f.focusWhere +
           " GROUP BY d ORDER BY d";
}

// MARK: from the window's sums

namespace {

// hourly, weekday, daily, the heat map and the daily series: the cells summed by hour and day.
void windowCalendar(Build& b, const Window& w) {
    auto& r = b.report;
    std::map<int, std::int64_t> hours;
    std::map<int, std::int64_t> weekdays;
    std::map<std::int32_t, std::int64_t> days; // noDay sorts first
    std::map<std::int32_t, KeyMap<std::int64_t>> dayBrowsers;
    for (const auto& [key, count] : w.cells) {
        const CellKey c = unpackCell(key);
        if (c.hour >= 0) {
            hours[c.hour] += count;
        }
        if (c.day != noDay) {
            weekdays[weekdayOf(c.day)] += count;
        }
        days[c.day] += count;
        auto [entry, added] = dayBrowsers.try_emplace(c.day, keyMap<std::int64_t>());
        entry->second[w.sources[c.source].browser] += count;
        if (c.day != noDay && c.hour >= 0) {
            r.heatmap[static_cast<std::size_t>(weekdayOf(c.day) * 24 + c.hour)] += count;
        }
    }
    for (const auto& [hour, count] : hours) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d:00", hour);
        r.hourly.push_back({text, count, ""});
    }
    for (const auto& [day, count] : weekdays) {
        r.weekday.push_back({weekdayNames[day], count, ""});
    }
    {
        std::size_t skip = days.size() > 30 ? days.size() - 30 : 0;
        for (const auto& [day, count] : days) {
            if (skip > 0) {
                --skip;
                continue;
            }
            r.daily.push_back({dayLabel(day), count, ""});
        }
    }

    for (const auto& [day, browsers] : dayBrowsers) {
        for (const auto& [browser, count] : browsers) {
            r.dailySeries.push_back({dayLabel(day), labelOf(browser), count});
        }
    }
}

// habit: hosts (NULL among them) by their visits.
void windowHabit(Build& b, const Window& w) {
    auto& r = b.report;
    const std::vector<std::int64_t>& totals = w.hostTotals;
    for (const auto& bucket : habitBuckets) {
        std::int64_t n = 0;
        for (std::int64_t t : totals) {
            n += t >= bucket.from && t <= bucket.to;
        }
        r.habit.push_back({bucket.label, n, ""});
    }
}

// revisited: URLs ascending over the whole archive, descending for a window read by time.
void windowRevisited(Build& b, Window& w) {
    auto& r = b.report;
    std::vector<std::optional<std::int64_t>> largest(w.urls.size());
    std::vector<bool> seen(w.urls.size(), false);
    for (const auto& [key, page] : w.pages) {
        const auto url = static_cast<std::uint32_t>(key & 0xFFFFFFFF);
        seen[url] = true;
        if (page.visitCount && (!largest[url] || *page.visitCount > *largest[url])) {
            largest[url] = page.visitCount;
        }
    }
    std::vector<std::uint32_t> urls;
    for (std::uint32_t u : w.urlsInOrder()) {
        if (seen[u]) {
            urls.push_back(u);
        }
    }
    if (b.filters.cutoff) {
        std::reverse(urls.begin(), urls.end());
    }
    std::stable_sort(urls.begin(), urls.end(), [&](std::uint32_t a, std::uint32_t c) {
        return countGreater(largest[a], largest[c]);
    });
    for (std::size_t i = 0; i < urls.size() && i < 15; ++i) {
        r.revisited.push_back({w.urlLabel(urls[i]), largest[urls[i]].value_or(0), ""});
    }
}

// typedShare: per source key, the largest counts of each page summed.
void windowTypedShare(Build& b, const Window& w) {
    auto& r = b.report;
    struct Sums {
        std::optional<std::int64_t> visits;
        std::optional<std::int64_t> typed;
    };
    std::vector<Sums> perSource(w.sources.size());
    for (const auto& [key, page] : w.pages) {
        Sums& s = perSource[key >> 32];
        if (page.visitCount) {
            s.visits = s.visits.value_or(0) + *page.visitCount;
        }
        if (page.typedCount) {
            s.typed = s.typed.value_or(0) + *page.typedCount;
        }
    }
    auto perKey = keyMap<Sums>();
    for (std::size_t source = 0; source < w.sources.size(); ++source) {
        const Sums& part = perSource[source];
        Sums& s = perKey[w.sources[source].key];
        if (part.visits) {
            s.visits = s.visits.value_or(0) + *part.visits;
        }
        if (part.typed) {
            s.typed = s.typed.value_or(0) + *part.typed;
        }
    }
    std::vector<std::pair<const Key*, const Sums*>> rows;
    for (const auto& [key, s] : perKey) {
        rows.emplace_back(&key, &s);
    }
    std::reverse(rows.begin(), rows.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& c) {
        return countGreater(a.second->visits, c.second->visits);
    });
    for (const auto& [key, s] : rows) {
        const double visits = s->visits ? static_cast<double>(*s->visits) : 0;
        const double typed = s->typed ? static_cast<double>(*s->typed) : 0;
        char extra[64];
        std::snprintf(extra, sizeof extra, "%.1f%% typed", visits > 0 ? typed / visits * 100 : 0.0);
        r.typedShare.push_back({labelOf(*key), truncated(visits), extra});
    }
}

// Sessions: visits by source key and time (NULL first); equal ones in window order.
void windowSessions(Build& b, Window& w) {
    auto keys = keyMap<std::uint16_t>();
    for (const auto& source : w.sources) {
        keys.emplace(source.key, 0);
    }
    std::uint16_t next = 0;
    for (auto& [key, rank] : keys) {
        rank = next++;
    }
    std::vector<std::uint16_t> sourceRank(w.sources.size());
    for (std::size_t i = 0; i < w.sources.size(); ++i) {
        sourceRank[i] = keys.find(w.sources[i].key)->second;
    }
    // A readable time as SQLite's whole Julian milliseconds, from which its julianday() is exact.
    // The window keeps the order as positions alone (a quarter of the memory); a new source may
    // take any rank, so it sorts afresh.
    using Entry = SessionEntry;
    auto entryOf = [&](std::size_t i) {
        const Visit& v = w.visits[i];
        std::int64_t key = INT64_MIN;
        if (v.kind == timeCanonical) {
            key = v.time + julianEpochMillis;
        } else if (auto jd = w.julianDay(v)) {
            key = std::llround(*jd * 86400000.0);
        }
        return Entry{key, static_cast<std::uint32_t>(i), sourceRank[v.source]};
    };
    if (w.sessionSources != w.sources.size()) {
        w.sessionOrder.clear();
        w.sessionSources = w.sources.size();
    }
    std::vector<Entry> order;
    order.reserve(w.visits.size());
    for (std::uint32_t position : w.sessionOrder) {
        order.push_back(entryOf(position));
    }
    extendSorted(order, w.sessionOrder.size(), w.visits.size(), entryOf, [](const Entry& a, const Entry& c) {
        if (a.rank != c.rank) {
            return a.rank < c.rank;
        }
        if (a.julianMillis != c.julianMillis) {
            return a.julianMillis < c.julianMillis;
        }
        return a.position < c.position;
    });
    w.sessionOrder.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        w.sessionOrder[i] = order[i].position;
    }
    std::vector<SessionRow> sessions;
    std::vector<std::uint32_t> seenIn(w.hosts.size(), UINT32_MAX);
    struct Open {
        std::uint16_t rank;
        std::string source;
        std::int64_t visits = 0;
        std::int64_t hosts = 0;
        std::optional<double> first;
        std::optional<double> last;
    };
    std::optional<Open> open;
    bool hasPrevious = false;
    double previous = 0;
    auto close = [&] {
        if (!open) {
            return;
        }
        double span = open->first && open->last ? (*open->last - *open->first) * 86400 : 0;
        sessions.push_back({open->source, open->visits, open->hosts, span, open->first});
        open.reset();
    };
    for (const Entry& e : order) {
        const Visit& v = w.visits[e.position];
        if (!open || open->rank != e.rank) {
            close();
            open.emplace();
            open->rank = e.rank;
            open->source = labelOf(w.sources[v.source].key);
            hasPrevious = false;
        } else if (e.hasJd() && hasPrevious && e.jd() - previous > 1800.0 / 86400) {
            const std::string source = open->source;
            close();
            open.emplace();
            open->rank = e.rank;
            open->source = source;
        }
        open->visits += 1;
        const std::uint32_t host = w.urlHost[v.url];
        const auto session = static_cast<std::uint32_t>(sessions.size());
        if (host != 0 && seenIn[host] != session) {
            seenIn[host] = session;
            open->hosts += 1;
        }
        if (e.hasJd()) {
            open->first = open->first ? std::min(*open->first, e.jd()) : e.jd();
            open->last = open->last ? std::max(*open->last, e.jd()) : e.jd();
        }
        hasPrevious = e.hasJd();
        previous = e.hasJd() ? e.jd() : 0;
    }
    close();
    sessionFields(b, std::move(sessions));
}

} // namespace

void windowTimeAndHabits(Build& b, Window& w) {
    windowCalendar(b, w);
    windowHabit(b, w);
    windowRevisited(b, w);
    windowTypedShare(b, w);
    windowSessions(b, w);
}

} // namespace kestrove::report
