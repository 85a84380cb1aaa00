// Attention over the focus table (time per application, per host, per hour, the days with focus and
// one day's segments) and the spot check of one host.

#include "KestroveCore/Report/ReportEngineInternal.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace kestrove {

using namespace report;

namespace {
// The attention methods read the clock here once per request and pass the date down, so the
// statements of one request share the same window.
Date now() {
    return dateOf(std::chrono::system_clock::now());
}

// The statements of the attention lists beyond the report's two, and what one row of each gives.
Sql appsDetailedSql(const Filters& window) {
    // The columns are read by position in appDetailOf, so their order must change in both places
    // together. A tick counts as two seconds of open time: 30 ticks give 60.0. There is no LIMIT
    // here, unlike in the report's own statement.
    return "SELECT app, SUM(active_s) a, SUM(ticks)*2.0 o, COUNT(*) n, MAX(active_s) longest FROM focus" +
           window.focusWhere + " GROUP BY app ORDER BY a DESC";
}
Sql sitesDetailedSql(const Filters& window) {
    // The url condition already supplies the WHERE, so the window comes in as focusAnd and not
    // focusWhere. Grouping is by the computed host, so segments of different pages on one host add
    // up to one row.
    return "SELECT " + host() +
           " h, SUM(active_s) a, SUM(ticks)*2.0 o, COUNT(*) n FROM focus WHERE url != ''" + window.focusAnd +
           " GROUP BY h ORDER BY a DESC LIMIT 20";
}
Sql hourlySql(const Filters& window) {
    // Hours without a segment give no row here; the caller's zero-filled list covers them. The
    // hour is that of the segment's start, so a segment running from 10:50 to 11:20 counts wholly
    // under 10.
    return "SELECT " + localHour("start_utc") + " h, SUM(active_s) a FROM focus" + window.focusWhere +
           " GROUP BY h";
}
Sql daysSql(const Filters& window) {
    // Newest day first. A start that SQLite cannot read forms a group whose day is NULL, which
    // addDay then drops.
    return "SELECT " + localDay("start_utc") + " d FROM focus" + window.focusWhere +
           " GROUP BY d ORDER BY d DESC";
}

ReportEngine::Count appOf(const Row& row) {
    // Fits rows of attentionAppsSql and also those coming from the kept segments, so both ways of
    // building the list yield the same text.
    return {textAt(row, 0), intAt(row, 1), "open " + fmtDur(realAt(row, 2))};
}
ReportEngine::Count siteOf(const Row& row) {
    return {textAt(row, 0), intAt(row, 1), ""};
}
ReportEngine::Count appDetailOf(const Row& row) {
    // Reads columns 0 to 4 of appsDetailedSql: the name, the active seconds as the count, then
    // open time, number of spans and longest span joined into the detail text.
    return {textAt(row, 0),
            intAt(row, 1),
            fmtDur(realAt(row, 2)) + " open \u00b7 " + std::to_string(intAt(row, 3)) +
                " spans \u00b7 longest " + fmtDur(realAt(row, 4))};
}
ReportEngine::Count siteDetailOf(const Row& row) {
    // The site statement selects no longest span, so this reads one column fewer than appDetailOf
    // and must not touch column 4.
    return {textAt(row, 0),
            intAt(row, 1),
            fmtDur(realAt(row, 2)) + " open \u00b7 " + std::to_string(intAt(row, 3)) + " spans"};
}
// The list must already have 24 entries, because the hour is used directly as an index and nothing
// is appended.
void addHour(const Row& row, std::vector<std::int64_t>& hours) {
    // Segments whose start SQLite cannot read have no hour; they must not overwrite hour 0.
    if (row.at(0).isNull()) {
        return;
    }
    std::int64_t hour = intAt(row, 0);
    // The range test guards the index below: an hour such as 24 or -1 is skipped and does not
    // write outside the list.
    if (hour >= 0 && hour <= 23) {
        hours[static_cast<std::size_t>(hour)] = intAt(row, 1);
    }
}
void addDay(const Row& row, std::vector<std::string>& days) {
    if (auto day = row.at(0).text()) {
        days.push_back(std::move(*day));
    }
}

// T stands only in the return type and cannot be deduced, so callers name it, as in
// each<ReportEngine::Count>. Rows are converted in the order the statement delivers them, which
// keeps the ORDER BY.
template <typename T, typename Convert>
std::vector<T> each(const Exec& exec, std::string_view label, const Sql& sql, Convert convert) {
    std::vector<T> list;
    exec.each(label, sql, [&](const Row& row) { list.push_back(convert(row)); });
    return list;
}

std::vector<std::int64_t> hourlyOf(const Exec& exec, const Filters& window) {
    // Starts with 24 zeros because the statement returns just the hours that have segments, and
    // addHour needs the entries to exist.
    std::vector<std::int64_t> hours(24, 0);
    exec.each("attentionHourly", hourlySql(window), [&](const Row& row) { addHour(row, hours); });
    return hours;
}

std::vector<std::string> daysOf(const Exec& exec, const Filters& window) {
    std::vector<std::string> days;
    exec.each("focusDays", daysSql(window), [&](const Row& row) { addDay(row, days); });
    return days;
}

// How SQLite reads the focus table for a statement: the window by the start index (true) or the whole
// table by row (false). Anything else is left to the statements.
bool readsByStart(const Exec& exec, const Sql& sql) {
    // Stays empty until a plan row names how the focus table is read, which tells "not found"
    // apart from a plain scan (false).
    std::optional<bool> byStart;
    // The statement's own values go along with its text, so the plan is asked for the same
    // statement that would run.
    exec.each("attention plan", Sql("EXPLAIN QUERY PLAN " + sql.text(), sql.values()), [&](const Row& row) {
        // The fourth column of EXPLAIN QUERY PLAN holds the description of the step. Steps that do
        // not mention focus, such as "USE TEMP B-TREE FOR GROUP BY", match none of the branches
        // and are passed over.
        const std::string detail = textAt(row, 3, "");
        // A prefix is enough here, while the scan below must match exactly: "SCAN focus USING
        // INDEX ..." would read the rows in another order and so ends in Unusual.
        if (detail.starts_with("SEARCH focus USING INDEX idx_focus_start (start_utc>?)")) {
            byStart = true;
        } else if (detail == "SCAN focus") {
            byStart = false;
        } else if (detail.find("focus") != std::string::npos) {
            throw Unusual();
        }
    });
    // A plan without a recognised step for focus gives no reading order to imitate, so the caller
    // has to fall back to the statements.
    if (!byStart) {
        throw Unusual();
    }
    return *byStart;
}

// What the zone is now, in the terms the C library reads it: its name, its abbreviations and offsets,
// the file it comes from. While it stays the same, the segments' local days and hours do too.
std::string zoneMark() {
    std::string mark;
    const char* tz = std::getenv("TZ");
    // An unset TZ is marked "-" and a set one "=" plus its value, so unset and set-but-empty give
    // different marks.
    mark += tz ? std::string("=") + tz : std::string("-");
    mark += '|';
    mark += tzname[0] ? tzname[0] : "";
    mark += '|';
    mark += tzname[1] ? tzname[1] : "";
    mark += '|' + std::to_string(timezone) + '|' + std::to_string(daylight) + '|';
    char target[4096];
    // readlink adds no terminating zero, hence the explicit length below. If the path is no
    // symbolic link the call returns -1 and the mark simply ends without a target.
    const ssize_t length = readlink("/etc/localtime", target, sizeof target);
    if (length > 0) {
        mark.append(target, static_cast<std::size_t>(length));
    }
    return mark;
}

} // namespace

std::vector<ReportEngine::Count> ReportEngine::attentionApps(std::int64_t sinceDays) const {
    return report::attentionApps(*this, sinceDays, now());
}

std::vector<ReportEngine::Count>
report::attentionApps(const ReportEngine& engine, std::int64_t sinceDays, Date now) {
    // Turns the day count into a window and hands over to the overload that takes an Exec, so a
    // caller with several lists to build can share one Exec and one window.
    return attentionApps(Exec(engine), focusWindow(sinceDays, now));
}

Sql report::attentionAppsSql(const Filters& window) {
    // The first three columns match those of appsDetailedSql, but only the 15 applications with
    // the most active time are kept.
    return "SELECT app, SUM(active_s) a, SUM(ticks)*2.0 o FROM focus" + window.focusWhere +
           " GROUP BY app ORDER BY a DESC LIMIT 15";
}

std::vector<ReportEngine::Count> report::attentionApps(const Exec& exec, const Filters& window) {
    std::vector<ReportEngine::Count> list;
    exec.each("attentionApps", attentionAppsSql(window), [&](const Row& row) { list.push_back(appOf(row)); });
    return list;
}

std::vector<ReportEngine::Count> ReportEngine::attentionSites(std::int64_t sinceDays) const {
    return report::attentionSites(*this, sinceDays, now());
}

std::vector<ReportEngine::Count>
report::attentionSites(const ReportEngine& engine, std::int64_t sinceDays, Date now) {
    return attentionSites(Exec(engine), focusWindow(sinceDays, now));
}

Sql report::attentionSitesSql(const Filters& window) {
    // Selects no open time, in step with siteOf, which leaves the detail text empty.
    return "SELECT " + host() + " h, SUM(active_s) a FROM focus WHERE url != ''" + window.focusAnd +
           " GROUP BY h ORDER BY a DESC LIMIT 15";
}

std::vector<ReportEngine::Count> report::attentionSites(const Exec& exec, const Filters& window) {
    std::vector<ReportEngine::Count> list;
    exec.each(
        "attentionSites", attentionSitesSql(window), [&](const Row& row) { list.push_back(siteOf(row)); });
    return list;
}

std::vector<report::Labelled> report::focusStatements(const Filters& filters) {
    // Pairs each statement with a label. The first two labels are the same ones attentionApps and
    // attentionSites pass when they run these statements.
    return {{"attentionApps", attentionAppsSql(filters)},
            {"attentionSites", attentionSitesSql(filters)},
            {"searches", searchesSql(filters)},
            {"focusDaily", focusDailySql(filters)},
            {"deepRead", deepReadSql(filters)}};
}

ReportEngine::Attention
report::attentionFromStatements(const ReportEngine& engine, std::int64_t sinceDays, Date now) {
    // One Exec and one window serve the six lists, so they cover the same span of days even if
    // midnight passes while they are read.
    const Exec exec(engine);
    const Filters window = focusWindow(sinceDays, now);
    ReportEngine::Attention lists;
    lists.apps = attentionApps(exec, window);
    lists.sites = attentionSites(exec, window);
    lists.appsDetailed =
        each<ReportEngine::Count>(exec, "attentionAppsDetailed", appsDetailedSql(window), appDetailOf);
    lists.sitesDetailed =
        each<ReportEngine::Count>(exec, "attentionSitesDetailed", sitesDetailedSql(window), siteDetailOf);
    lists.hourly = hourlyOf(exec, window);
    lists.days = daysOf(exec, window);
    return lists;
}

ReportEngine::Attention ReportEngine::attention(std::int64_t sinceDays) const {
    return report::attentionAt(*this, sinceDays, now());
}

// Answers from segments kept in memory between calls, and brings them up to date with the rows
// written since. When the data or SQLite's plan is of a kind the kept segments cannot reproduce,
// Unusual leads to the statements, which give the same lists by running all six queries.
ReportEngine::Attention report::attentionAt(const ReportEngine& engine, std::int64_t sinceDays, Date now) {
    KeptWindow::AttentionSegments& kept = engine.kept->attention;
    // Held until the method returns, because the kept segments, the zone and the unusual flag are
    // read and changed together.
    std::lock_guard use(kept.use);
    auto written = engine.kept->attentionRowsWritten();
    // The last attempt ended in Unusual and no row has been written since, so another attempt is
    // skipped. Once rows have been written, the attempt is made again; the kept segments were
    // dropped then, so it starts with a full read.
    if (kept.unusual && written && written->empty()) {
        return attentionFromStatements(engine, sinceDays, now);
    }
    Build b{engine,
            Exec(engine),
            focusWindow(sinceDays, now),
            sinceDays,
            now,
            {},
            {},
            false,
            {},
            {},
            {},
            {},
            nullptr};
    try {
        // Taken before the segments are read: if the zone changes during the read, the stored mark
        // is the older one and the next call sees the difference.
        const std::string zone = zoneMark();
        // Catching up needs both an earlier read and a known list of written rows; if either is
        // missing, the table is read from the start.
        if (kept.focus && written) {
            kept.focus->reread(b, std::move(*written));
        } else {
            kept.focus = std::make_unique<FocusSegments>();
            kept.focus->read(b);
            kept.zone = zone;
        }
        kept.unusual = false;
        // Placing every segment again is worth it only when the zone may have changed.
        if (zone != kept.zone) {
            kept.focus->sameZone();
            kept.zone = zone;
        }
        // The days have no sums: the order they are read in does not matter.
        const Filters& window = b.filters;
        // The kept rows must be added up in the order SQLite would read them, since floating-point
        // sums can differ in their last digits with the order of addition.
        const bool byStart = readsByStart(b.exec, attentionAppsSql(window));
        for (const Sql& sql : {attentionSitesSql(window),
                               appsDetailedSql(window),
                               sitesDetailedSql(window),
                               hourlySql(window)}) {
            // One reading order is passed on for all the lists, so the statements with sums have
            // to agree on it. If one would use the index and another scan the table, no single
            // order fits.
            if (readsByStart(b.exec, sql) != byStart) {
                throw Unusual();
            }
        }
        const AttentionRows rows = kept.focus->attentionRows(window.cutoff, byStart);
        ReportEngine::Attention lists;
        // The rows pass through the same converters as the statements' rows, so the two paths
        // cannot drift apart in wording or column use.
        for (const Row& row : rows.apps) {
            lists.apps.push_back(appOf(row));
        }
        for (const Row& row : rows.sites) {
            lists.sites.push_back(siteOf(row));
        }
        for (const Row& row : rows.appsDetailed) {
            lists.appsDetailed.push_back(appDetailOf(row));
        }
        for (const Row& row : rows.sitesDetailed) {
            lists.sitesDetailed.push_back(siteDetailOf(row));
        }
        for (const Row& row : rows.hourly) {
            addHour(row, lists.hourly);
        }
        for (const Row& row : rows.days) {
            addDay(row, lists.days);
        }
        return lists;
    } catch (const Unusual&) {
        // The segments may be half updated at this point, so they are dropped; the next attempt
        // reads the table afresh. Control then goes on to the statements after the try block.
        kept.focus.reset();
        kept.unusual = true;
    } catch (...) {
        // Other failures, such as a database error, also discard the half-updated segments but are
        // passed to the caller. The unusual flag is not set here.
        kept.focus.reset();
        throw;
    }
    return attentionFromStatements(engine, sinceDays, now);
}

std::vector<ReportEngine::Count> ReportEngine::attentionAppsDetailed(std::int64_t sinceDays) const {
    // Runs its statement directly and does not use the kept segments, as do the three methods that
    // follow.
    return each<Count>(
        Exec(*this), "attentionAppsDetailed", appsDetailedSql(focusWindow(sinceDays, now())), appDetailOf);
}

std::vector<ReportEngine::Count> ReportEngine::attentionSitesDetailed(std::int64_t sinceDays) const {
    return each<Count>(
        Exec(*this), "attentionSitesDetailed", sitesDetailedSql(focusWindow(sinceDays, now())), siteDetailOf);
}

std::vector<std::int64_t> ReportEngine::attentionHourly(std::int64_t sinceDays) const {
    return hourlyOf(Exec(*this), focusWindow(sinceDays, now()));
}

std::vector<std::string> ReportEngine::focusDays(std::int64_t sinceDays) const {
    return daysOf(Exec(*this), focusWindow(sinceDays, now()));
}

std::vector<ReportEngine::FocusSegRow> ReportEngine::focusSegments(const std::string& day) const {
    std::vector<FocusSegRow> segments;
    // A NULL or unreadable time becomes an empty optional, and the segment is still listed.
    auto parse = [](const DBValue& value) -> std::optional<Date> {
        auto text = value.text();
        return text ? ISO8601::parse(*text) : std::nullopt;
    };
    // A local day begins and ends within 14 hours of the same UTC day, so its segments' stored starts
    // lie in this wider UTC range; the range lets idx_focus_start serve the query, and the exact
    // local-day condition still decides.
    Exec(*this).each("focusSegments",
                     Sql("SELECT id, start_utc, end_utc, app, url, active_s, ticks FROM focus "
                         "WHERE start_utc >= date(?,'-2 days') AND start_utc < date(?,'+3 days') "
                         "AND strftime('%Y-%m-%d',start_utc,'localtime') = ? ORDER BY start_utc",
                         {day, day, day}),
                     [&](const Row& row) {
                         // The values follow the order of the SELECT list and of FocusSegRow's
                         // members, so a column added to one has to be added to the others. For
                         // the day 2024-03-10 the index range runs from 2024-03-08 up to but not
                         // including 2024-03-13.
                         segments.push_back({intAt(row, 0),
                                             parse(row.at(1)),
                                             parse(row.at(2)),
                                             textAt(row, 3),
                                             textAt(row, 4, ""),
                                             realAt(row, 5),
                                             intAt(row, 6)});
                     });
    return segments;
}

ReportEngine::SiteCheck ReportEngine::siteCheck(const std::string& site) const {
    Exec x(*this);
    SiteCheck check;
    check.host = site;
    // Used for visits and for focus alike, so the host expression has to be valid in both tables.
    // Its placeholder comes first in each statement and is bound to the site.
    const std::string ofHost = " WHERE " + host() + " = ?";

    check.thisMonth = x.count("siteCheck thisMonth",
                              Sql("SELECT COUNT(*) FROM visits" + ofHost + " AND " + localMonth() +
                                      " = strftime('%Y-%m','now','localtime')",
                                  {site}));
    // Counts last month only up to today's day of the month, so a month in progress is compared
    // with an equal stretch. 'start of month' must come before '-1 month': on 31 March, going back
    // a month first would give 31 February, which SQLite turns into a day in March.
    check.lastMonthSameDays =
        x.count("siteCheck lastMonthSameDays",
                Sql("SELECT COUNT(*) FROM visits" + ofHost + " AND " + localMonth() +
                        " = strftime('%Y-%m','now','localtime','start of month','-1 month')"
                        " AND CAST(strftime('%d',visit_time_utc,'localtime') AS INT)"
                        " <= CAST(strftime('%d','now','localtime') AS INT)",
                    {site}));
    // Without visits last month there is nothing to divide by: any visit this month counts as 100
    // percent, none as 0. Otherwise 30 visits against 20 give 50.0.
    if (check.lastMonthSameDays <= 0) {
        check.deltaPct = check.thisMonth > 0 ? 100.0 : 0.0;
    } else {
        check.deltaPct = static_cast<double>(check.thisMonth - check.lastMonthSameDays) * 100.0 /
                         static_cast<double>(check.lastMonthSameDays);
    }
    // Days without a visit have no row, so the list can have gaps that a chart must fill for
    // itself.
    x.each("siteCheck daily",
           Sql("SELECT " + localDay() + " d, COUNT(*) c FROM visits" + ofHost +
                   " AND visit_time_utc >= datetime('now','-60 days') GROUP BY d ORDER BY d",
               {site}),
           [&](const Row& row) {
               check.daily.push_back({textAt(row, 0, ""), intAt(row, 1), ""});
           });
    // Groups 14 days into at most two rows, recent = 1 for the last seven days and 0 for the seven
    // before. A week without focus gives no row, and its field keeps its initial value.
    x.each("siteCheck focus",
           Sql("SELECT CASE WHEN start_utc >= datetime('now','-7 days') THEN 1 ELSE 0 END recent, "
               "SUM(active_s) a FROM focus" +
                   ofHost + " AND start_utc >= datetime('now','-14 days') GROUP BY recent",
               {site}),
           [&](const Row& row) {
               double seconds = realAt(row, 1);
               if (intAt(row, 0) == 1) {
                   check.focusThisWeek = seconds;
               } else {
                   check.focusPrevWeek = seconds;
               }
           });
    return check;
}

} // namespace kestrove
