// Attention over the focus table (time per application, per host, per hour, the days with focus and
// one day's segments) and the spot check of one host.

#include "KestroveCore/Report/ReportEngineInternal.h"

namespace kestrove {

using namespace report;

namespace {
Date now() {
    return dateOf(std::chrono::system_clock::now());
}
} // namespace

std::vector<ReportEngine::Count> ReportEngine::attentionApps(std::int64_t sinceDays) const {
    return report::attentionApps(*this, sinceDays, now());
}

std::vector<ReportEngine::Count>
report::attentionApps(const ReportEngine& engine, std::int64_t sinceDays, Date now) {
    return attentionApps(Exec(engine), focusWindow(sinceDays, now));
}

Sql report::attentionAppsSql(const Filters& window) {
    return "SELECT app, SUM(active_s) a, SUM(ticks)*2.0 o FROM focus" + window.focusWhere +
           " GROUP BY app ORDER BY a DESC LIMIT 15";
}

std::vector<ReportEngine::Count> report::attentionApps(const Exec& exec, const Filters& window) {
    std::vector<ReportEngine::Count> list;
    exec.each("attentionApps", attentionAppsSql(window), [&](const Row& row) {
        list.push_back({textAt(row, 0), intAt(row, 1), "open " + fmtDur(realAt(row, 2))});
    });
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
    return "SELECT " + host() + " h, SUM(active_s) a FROM focus WHERE url != ''" + window.focusAnd +
           " GROUP BY h ORDER BY a DESC LIMIT 15";
}

std::vector<ReportEngine::Count> report::attentionSites(const Exec& exec, const Filters& window) {
    std::vector<ReportEngine::Count> list;
    exec.each("attentionSites", attentionSitesSql(window), [&](const Row& row) {
        list.push_back({textAt(row, 0), intAt(row, 1), ""});
    });
    return list;
}

std::vector<report::Labelled> report::focusStatements(const Filters& filters) {
    return {{"attentionApps", attentionAppsSql(filters)},
            {"attentionSites", attentionSitesSql(filters)},
            {"searches", searchesSql(filters)},
            {"focusDaily", focusDailySql(filters)},
            {"deepRead", deepReadSql(filters)}};
}

std::vector<ReportEngine::Count> ReportEngine::attentionAppsDetailed(std::int64_t sinceDays) const {
    Filters window = focusWindow(sinceDays, now());
    std::vector<Count> list;
    Exec(*this).each(
        "attentionAppsDetailed",
        "SELECT app, SUM(active_s) a, SUM(ticks)*2.0 o, COUNT(*) n, MAX(active_s) longest FROM focus" +
            window.focusWhere + " GROUP BY app ORDER BY a DESC",
        [&](const Row& row) {
            list.push_back({textAt(row, 0),
                            intAt(row, 1),
                            fmtDur(realAt(row, 2)) + " open \u00b7 " + std::to_string(intAt(row, 3)) +
                                " spans \u00b7 longest " + fmtDur(realAt(row, 4))});
        });
    return list;
}

std::vector<ReportEngine::Count> ReportEngine::attentionSitesDetailed(std::int64_t sinceDays) const {
    Filters window = focusWindow(sinceDays, now());
    std::vector<Count> list;
    Exec(*this).each("attentionSitesDetailed",
                     "SELECT " + host() +
                         " h, SUM(active_s) a, SUM(ticks)*2.0 o, COUNT(*) n FROM focus WHERE url != ''" +
                         window.focusAnd + " GROUP BY h ORDER BY a DESC LIMIT 20",
                     [&](const Row& row) {
                         list.push_back({textAt(row, 0),
                                         intAt(row, 1),
                                         fmtDur(realAt(row, 2)) + " open \u00b7 " +
                                             std::to_string(intAt(row, 3)) + " spans"});
                     });
    return list;
}

std::vector<std::int64_t> ReportEngine::attentionHourly(std::int64_t sinceDays) const {
    Filters window = focusWindow(sinceDays, now());
    std::vector<std::int64_t> hours(24, 0);
    Exec(*this).each("attentionHourly",
                     "SELECT " + localHour("start_utc") + " h, SUM(active_s) a FROM focus" +
                         window.focusWhere + " GROUP BY h",
                     [&](const Row& row) {
                         // Segments whose start SQLite cannot read have no hour; they must not overwrite hour
                         // 0.
                         if (row.at(0).isNull()) {
                             return;
                         }
                         std::int64_t hour = intAt(row, 0);
                         if (hour >= 0 && hour <= 23) {
                             hours[static_cast<std::size_t>(hour)] = intAt(row, 1);
                         }
                     });
    return hours;
}

std::vector<std::string> ReportEngine::focusDays(std::int64_t sinceDays) const {
    Filters window = focusWindow(sinceDays, now());
    std::vector<std::string> days;
    Exec(*this).each("focusDays",
                     "SELECT " + localDay("start_utc") + " d FROM focus" + window.focusWhere +
                         " GROUP BY d ORDER BY d DESC",
                     [&](const Row& row) {
                         if (auto day = row.at(0).text()) {
                             days.push_back(std::move(*day));
                         }
                     });
    return days;
}

std::vector<ReportEngine::FocusSegRow> ReportEngine::focusSegments(const std::string& day) const {
    std::vector<FocusSegRow> segments;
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
    const std::string ofHost = " WHERE " + host() + " = ?";

    check.thisMonth = x.count("siteCheck thisMonth",
                              Sql("SELECT COUNT(*) FROM visits" + ofHost + " AND " + localMonth() +
                                      " = strftime('%Y-%m','now','localtime')",
                                  {site}));
    check.lastMonthSameDays =
        x.count("siteCheck lastMonthSameDays",
                Sql("SELECT COUNT(*) FROM visits" + ofHost + " AND " + localMonth() +
                        " = strftime('%Y-%m','now','localtime','start of month','-1 month')"
                        " AND CAST(strftime('%d',visit_time_utc,'localtime') AS INT)"
                        " <= CAST(strftime('%d','now','localtime') AS INT)",
                    {site}));
    if (check.lastMonthSameDays <= 0) {
        check.deltaPct = check.thisMonth > 0 ? 100.0 : 0.0;
    } else {
        check.deltaPct = static_cast<double>(check.thisMonth - check.lastMonthSameDays) * 100.0 /
                         static_cast<double>(check.lastMonthSameDays);
    }
    x.each("siteCheck daily",
           Sql("SELECT " + localDay() + " d, COUNT(*) c FROM visits" + ofHost +
                   " AND visit_time_utc >= datetime('now','-60 days') GROUP BY d ORDER BY d",
               {site}),
           [&](const Row& row) {
               check.daily.push_back({textAt(row, 0, ""), intAt(row, 1), ""});
           });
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
