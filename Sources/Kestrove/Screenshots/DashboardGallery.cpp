// The dashboard over a generated report, and its empty state.
#include "Screenshots.h"

#include "Views/DashboardView.h"

#include <QDate>

namespace kestrove::screenshots {

namespace {

ReportEngine::Report generated() {
    ReportEngine::Report report;
    report.totalVisits = 184302;
    report.uniqueURLs = 61877;
    report.uniqueDomains = 3412;
    report.sources = {{"chrome/Default", 120442, "2023-04-11", "2026-12-16"},
                      {"firefox/work", 63860, "2024-01-02", "2026-12-15"}};
    report.curPeriodLabel = "Dec 1–16";
    report.prevPeriodLabel = "Nov 1–16";
    report.medianDayStart = "08:12";
    report.medianDayEnd = "23:40";
    const QDate end(2026, 12, 16);
    for (int i = 29; i >= 0; --i) {
        const std::string day = end.addDays(-i).toString(Qt::ISODate).toStdString();
        report.dailySeries.push_back({day, "chrome", 80 + (i * 37) % 120});
        report.dailySeries.push_back({day, "firefox", 20 + (i * 53) % 70});
    }
    for (int h = 0; h < 168; ++h) {
        const int hour = h % 24;
        report.heatmap[h] = hour >= 8 && hour <= 23 ? 10 + (h * 31) % 90 : (h * 7) % 6;
    }
    report.changedLately = {{"github.com", 412, 260, 58.4},
                            {"news.ycombinator.com", 80, 190, -57.8},
                            {"a-very-long-host-name-that-keeps-going.subdomain.example-of-overflow.co.uk", 44, 12, 266.6},
                            {"xn--bcher-kva.example", 30, 30, 0}};
    report.deepRead = {{"docs.python.org", 310, "5.2 min active / visit"}, {"arxiv.org", 220, "3.7 min active / visit"}};
    report.focusDaily = {{"2026-12-14", 3600, 10}, {"2026-12-15", 5400, 14}, {"2026-12-16", 1800, 6}};
    report.categories = {{"dev", 64210, ""}, {"news", 30120, ""}, {"video", 21877, ""}, {"unclassified", 9012, ""}};
    report.categoryTopDomains = {{"dev", {{"github.com", 9000, ""}, {"stackoverflow.com", 5000, ""}}},
                                 {"news", {{"news.ycombinator.com", 7000, ""}}}};
    report.categoryTrends = {{"dev", {{"2026-10", 5200, ""}, {"2026-11", 6100, ""}, {"2026-12", 3900, ""}}},
                             {"news", {{"2026-10", 2600, ""}, {"2026-11", 2400, ""}, {"2026-12", 1300, ""}}}};
    report.topics = {{"programming", 40210, ""}, {"gaming", 12002, ""}, {"finance", 90, ""}};
    report.topicPages = {{"programming", {{"https://docs.python.org/3/library/", 300, ""}}}};
    report.topicTrends = {{"programming", {{"2026-11", 3000, ""}, {"2026-12", 2100, ""}}}, {"gaming", {}}};
    report.topSites = {{"google.com", 21040, ""}, {"github.com", 14420, ""}, {"youtube.com", 9800, ""}, {"bbc.co.uk", 2100, ""}};
    report.userRollupTags = {"bbc.co.uk"};
    report.sharedDomains = {{"github.com", "chrome,firefox", 3400}, {"wikipedia.org", "chrome,firefox", 820}};
    report.sessionSummary = {{"chrome/Default", 2210, "mean 14m · longest 5.2h"}, {"firefox/work", 610, "mean 9m · longest 2.0h"}};
    report.rabbitHoles = {{"chrome/Default", 212, 48, 9400, Date{std::chrono::microseconds(1765900000000000)}}};
    report.searches = {{"qt layout stretch", 14, ""}, {"sqlite window functions", 9, ""}, {"icu collation", 2, ""}};
    report.personalities = {{"chrome/Default", 120442, "41,203 URLs · 18% weekend · 34% evening"},
                            {"firefox/work", 63860, "20,674 URLs · 3% weekend · 9% evening"}};
    std::vector<std::int64_t> day(24, 0);
    std::vector<std::int64_t> evening(24, 0);
    for (int h = 8; h < 24; ++h) {
        day[h] = h < 18 ? 40 + (h * 13) % 30 : 5;
        evening[h] = h >= 18 ? 60 + (h * 7) % 20 : 10;
    }
    report.profileHours = {{"chrome/Default", evening}, {"firefox/work", day}};
    report.newDomainsPerWeek = {{"2026-09", 120, ""}, {"2026-10", 96, ""}, {"2026-11", 143, ""}, {"2026-12", 61, ""}};
    report.noveltyWeekly = {{"2026-11-23", 8, ""}, {"2026-11-30", 12, ""}, {"2026-12-07", 6, ""}, {"2026-12-14", 9, ""}};
    report.nightShare = {{"2026-10", 14, ""}, {"2026-11", 18, ""}, {"2026-12", 11, ""}};
    report.domainTrends = {{"github.com", {{"2026-10", 4100, ""}, {"2026-11", 4800, ""}, {"2026-12", 2300, ""}}},
                           {"youtube.com", {{"2026-10", 2900, ""}, {"2026-11", 2500, ""}, {"2026-12", 1900, ""}}}};
    return report;
}

const Gallery gallery([] {
    add({QStringLiteral("dashboard"),
         [] {
             auto* view = new DashboardView(model());
             view->present(generated());
             view->setFixedHeight(3400);
             return view;
         },
         1100});
    add({QStringLiteral("dashboard-empty"),
         [] {
             auto* view = new DashboardView(model());
             view->present(std::nullopt);
             view->setFixedHeight(700);
             return view;
         },
         1000});
});

} // namespace

} // namespace kestrove::screenshots
