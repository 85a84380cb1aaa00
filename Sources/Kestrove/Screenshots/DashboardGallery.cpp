// The dashboard over a generated report, at the main window's width and at its narrowest, over a
// two-year archive, in a German locale, while its first report is built, and its empty state. Each
// stands on the main window's page.
#include "Kestrove/Screenshots/Screenshots.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Views/Dashboard/DashboardView.h"

#include <QDate>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdio>

namespace kestrove::screenshots {

namespace {

// Fills a report by hand, without an archive. Series come from remainders of multiplied indexes,
// which look irregular yet give the same picture on every run. Related figures are kept in step,
// so a change to one often needs a change to another.
ReportEngine::Report generated() {
    ReportEngine::Report report;
    // The totals agree with the parts further down: the two sources add up as 120442 + 63860 =
    // 184302, and the URL counts in the personalities as 41,203 + 20,674 = 61,877.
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
    // Counting down puts the oldest day first: 29 gives November 17 and 0 gives December 16, for
    // 30 days with two rows each.
    for (int i = 29; i >= 0; --i) {
        const std::string day = end.addDays(-i).toString(Qt::ISODate).toStdString();
        // Chrome stays within 80 to 199 and Firefox within 20 to 89. For i = 29, 1073 % 120 is
        // 113, so Chrome gets 193.
        report.dailySeries.push_back({day, "chrome", 80 + (i * 37) % 120});
        report.dailySeries.push_back({day, "firefox", 20 + (i * 53) % 70});
    }
    // The heatmap is flat, seven days of 24 hours, so h % 24 is the hour of the day. Hours from 8
    // to 23 get 10 to 99 and the night 0 to 5; slot 8 gets 10 + 248 % 90 = 78.
    for (int h = 0; h < 168; ++h) {
        const int hour = h % 24;
        report.heatmap[h] = hour >= 8 && hour <= 23 ? 10 + (h * 31) % 90 : (h * 7) % 6;
    }
    // The last number is the change in percent from the second count to the first: (412 - 260) /
    // 260 gives 58.4, cut to one decimal. The rows cover a rise, a fall, an overlong host and no
    // change on a punycode host.
    report.changedLately = {
        {"github.com", 412, 260, 58.4},
        {"news.ycombinator.com", 80, 190, -57.8},
        {"a-very-long-host-name-that-keeps-going.subdomain.example-of-overflow.co.uk", 44, 12, 266.6},
        {"xn--bcher-kva.example", 30, 30, 0}};
    report.deepRead = {{"docs.python.org", 310, "5.2 min active / visit"},
                       {"arxiv.org", 220, "3.7 min active / visit"}};
    report.focusDaily = {{"2026-12-14", 3600, 10}, {"2026-12-15", 5400, 14}, {"2026-12-16", 1800, 6}};
    report.categories = {
        {"dev", 64210, ""}, {"news", 30120, ""}, {"video", 21877, ""}, {"unclassified", 9012, ""}};
    // Two of the four categories have top domains and trends, so the other two show how a row
    // looks without them.
    report.categoryTopDomains = {{"dev", {{"github.com", 9000, ""}, {"stackoverflow.com", 5000, ""}}},
                                 {"news", {{"news.ycombinator.com", 7000, ""}}}};
    report.categoryTrends = {{"dev", {{"2026-10", 5200, ""}, {"2026-11", 6100, ""}, {"2026-12", 3900, ""}}},
                             {"news", {{"2026-10", 2600, ""}, {"2026-11", 2400, ""}, {"2026-12", 1300, ""}}}};
    report.topics = {{"programming", 40210, ""}, {"gaming", 12002, ""}, {"finance", 90, ""}};
    report.topicPages = {{"programming", {{"https://docs.python.org/3/library/", 300, ""}}}};
    // One topic has a trend, one has an empty trend and "finance" has no entry at all, so both
    // kinds of absence are covered.
    report.topicTrends = {{"programming", {{"2026-11", 3000, ""}, {"2026-12", 2100, ""}}}, {"gaming", {}}};
    report.topSites = {{"google.com", 21040, ""},
                       {"github.com", 14420, ""},
                       {"youtube.com", 9800, ""},
                       {"bbc.co.uk", 2100, ""}};
    // The tagged site is also in the top sites above, which lets one row there differ from its
    // neighbours.
    report.userRollupTags = {"bbc.co.uk"};
    report.sharedDomains = {{"github.com", "chrome,firefox", 3400}, {"wikipedia.org", "chrome,firefox", 820}};
    report.sessionSummary = {{"chrome/Default", 2210, "mean 14m · longest 5.2h"},
                             {"firefox/work", 610, "mean 9m · longest 2.0h"}};
    report.rabbitHoles = {
        {"chrome/Default", 212, 48, 9400, Date{std::chrono::microseconds(1765900000000000)}}};
    report.searches = {
        {"qt layout stretch", 14, ""}, {"sqlite window functions", 9, ""}, {"icu collation", 2, ""}};
    report.personalities = {{"chrome/Default", 120442, "41,203 URLs · 18% weekend · 34% evening"},
                            {"firefox/work", 63860, "20,674 URLs · 3% weekend · 9% evening"}};
    // Hours before 8 keep their zeros. One profile is busy until 18 and the other from then on: at
    // 8 the day profile has 40 + 104 % 30 = 54 against 10, and at 20 it has 5 against 60.
    std::vector<std::int64_t> day(24, 0);
    std::vector<std::int64_t> evening(24, 0);
    for (int h = 8; h < 24; ++h) {
        day[h] = h < 18 ? 40 + (h * 13) % 30 : 5;
        evening[h] = h >= 18 ? 60 + (h * 7) % 20 : 10;
    }
    report.profileHours = {{"chrome/Default", evening}, {"firefox/work", day}};
    report.newDomainsPerWeek = {
        {"2026-09", 120, ""}, {"2026-10", 96, ""}, {"2026-11", 143, ""}, {"2026-12", 61, ""}};
    report.noveltyWeekly = {
        {"2026-11-23", 8, ""}, {"2026-11-30", 12, ""}, {"2026-12-07", 6, ""}, {"2026-12-14", 9, ""}};
    report.nightShare = {{"2026-10", 14, ""}, {"2026-11", 18, ""}, {"2026-12", 11, ""}};
    report.domainTrends = {
        {"github.com", {{"2026-10", 4100, ""}, {"2026-11", 4800, ""}, {"2026-12", 2300, ""}}},
        {"youtube.com", {{"2026-10", 2900, ""}, {"2026-11", 2500, ""}, {"2026-12", 1900, ""}}}};
    report.topDomains = {{"github.com", 14420, ""}, {"google.com", 12040, ""}, {"youtube.com", 9800, ""}};
    // Seven values per source. The last row is nearly all zeros under an overlong name, and the
    // second has a very small count and a zero at its ends.
    report.dowBySource = {
        {"chrome/Default", {310, 820, 900, 760, 880, 640, 290}},
        {"firefox/work", {2, 700, 810, 790, 760, 520, 0}},
        {"safari/a-profile-name-that-is-much-too-long-for-its-column", {0, 0, 0, 0, 0, 0, 40}}};
    // Listed by falling count, not by date.
    report.busiestDays = {{"2026-11-03", 1422, ""},
                          {"2026-10-21", 1310, ""},
                          {"2026-12-08", 1207, ""},
                          {"2026-09-30", 1166, ""},
                          {"2026-11-17", 1102, ""},
                          {"2026-10-06", 1098, ""},
                          {"2026-12-01", 1040, ""},
                          {"2026-08-25", 1002, ""},
                          {"2026-07-14", 990, ""}};
    report.longestStreak = 214;
    report.medianVisitsPerDay = 312;
    report.longestGapDays = 6;
    report.dayStarts = {
        {"mail.google.com", 21, ""}, {"news.ycombinator.com", 6, ""}, {"calendar.google.com", 3, ""}};
    report.dayEnds = {{"youtube.com", 14, ""}, {"reddit.com", 9, ""}, {"github.com", 4, ""}};
    // The number is a count of days and the share in the text follows from thirty: 29 of 30 is 97%
    // and 26 of 30 is 87%.
    report.habitual = {{"github.com", 29, "2,210 visits · 97% of days"},
                       {"mail.google.com", 26, "1,020 visits · 87% of days"}};
    report.returnGaps = {{"github.com", 0, "0.4h median gap"},
                         {"mail.google.com", 0, "1.2h median gap"},
                         {"news.ycombinator.com", 0, "3.5h median gap"}};
    report.switchesPerFocusHour = 41.6;
    report.medianSpanSeconds = 260;
    return report;
}

// Two years of days from three browsers: the timeline's columns fall below a point each.
ReportEngine::Report longArchive() {
    // Just the daily series is replaced; the other figures stay those of the short report.
    ReportEngine::Report report = generated();
    report.dailySeries.clear();
    const QDate end(2026, 12, 16);
    // Both ends are included, so this makes 731 days, from 2024-12-16 to 2026-12-16.
    for (int i = 730; i >= 0; --i) {
        const QDate date = end.addDays(-i);
        const std::string day = date.toString(Qt::ISODate).toStdString();
        // A slow wave of 60 to 149 that repeats every 30 days within a year. Day 350 gives 1050 %
        // 90 = 60, so the wave stands at 120 on the last day.
        const int season = 60 + (date.dayOfYear() * 3) % 90;
        report.dailySeries.push_back({day, "chrome", season + (i * 37) % 80});
        report.dailySeries.push_back({day, "firefox", 20 + (i * 53) % 50});
        // Qt numbers Saturday 6 and Sunday 7, so Safari has rows on weekends alone and its series
        // has gaps.
        if (date.dayOfWeek() >= 6) {
            report.dailySeries.push_back({day, "safari", 30 + (i * 11) % 40});
        }
    }
    return report;
}

// The preview archive's own report, built on first use.
std::optional<ReportEngine::Report> previewReport() {
    // The model is shared, so a report that an earlier scene caused to be built is reused.
    if (!model().report()) {
        bool built = false;
        model().reload([&built] { built = true; });
        // The wait keeps the event loop turning, which the reload needs to deliver its result on
        // the main thread. It ends when the callback has run and a report is present, or after a
        // minute with a message.
        if (!QTest::qWaitFor([&built] { return built && model().report().has_value(); }, 60000)) {
            std::fprintf(stderr, "the preview archive's report was not built in time\n");
        }
    }
    return model().report();
}

// The main window's narrowest content width: its minimum width less the widest sidebar.
constexpr int kNarrowWidth = 920 - 240;

// The page must contain a dashboard, as those made by dashboard() do, because the search result is
// dereferenced directly.
DashboardView& dashboardIn(QWidget& page) {
    return *page.findChild<DashboardView*>();
}

// The dashboard on the page the main window gives it.
QWidget* dashboard(const std::optional<ReportEngine::Report>& report, int height) {
    // The report is handed to the view explicitly, so a scene can show one that the shared model
    // does not hold. The fixed height makes a longer dashboard scroll, which the scenes that move
    // to a band depend on.
    auto* view = new DashboardView(model());
    view->present(report);
    view->setFixedHeight(height);
    return page(view, 0);
}

void scrollTo(QWidget& widget, const char* band) {
    DashboardView& view = dashboardIn(widget);
    // Leaves 20 units of space above the band. The scroll bar clamps the value to its range, so a
    // band near the end may stop lower down.
    view.scrollArea()->verticalScrollBar()->setValue(view.band(QString::fromLatin1(band))->y() - 20);
}

// The spot check runs when the band comes on screen; its answer arrives from the background.
void awaitSpotCheck() {
    // Returns at once when the shared model already has an answer. After three seconds without one
    // the scene goes ahead and a message is printed.
    if (!QTest::qWaitFor([] { return model().siteCheck().has_value(); }, 3000)) {
        std::fprintf(stderr, "the spot check did not answer in time\n");
    }
}

const Gallery gallery([] {
    add({QStringLiteral("dashboard"),
         [] { return dashboard(generated(), 3400); },
         1100,
         [](QWidget&) { awaitSpotCheck(); }});
    // The rhythm bands, further down the same dashboard.
    add({QStringLiteral("dashboard-rhythm"),
         [] { return dashboard(generated(), 1500); },
         1100,
         [](QWidget& widget) {
             // Waiting comes before scrolling, so that an answer changing the layout cannot shift
             // the band after its position was read.
             awaitSpotCheck();
             scrollTo(widget, "DAYS");
         }});
    // The main window at its minimum size, every band whole: cards whose content does not fit beside
    // the heading stack it underneath, and rows wrap what does not fit on one line.
    add({QStringLiteral("dashboard-narrow"),
         [] { return dashboard(generated(), 700); },
         kNarrowWidth,
         [](QWidget& widget) {
             // The answer has to be in place before the page is fitted, or the height would be
             // measured without it.
             awaitSpotCheck();
             fitToContent(widget);
         }});
    // The same over the preview archive, as `--preview-fixture` shows it.
    add({QStringLiteral("dashboard-narrow-preview"),
         [] { return dashboard(previewReport(), 700); },
         kNarrowWidth,
         [](QWidget& widget) {
             awaitSpotCheck();
             fitToContent(widget);
         }});
    // At most 680 units of width for 731 days leaves about 0.93 for each.
    add({QStringLiteral("dashboard-timeline-long"),
         [] { return dashboard(longArchive(), 700); },
         kNarrowWidth,
         [](QWidget& widget) {
             awaitSpotCheck();
             scrollTo(widget, "TIMELINE");
         }});
    // Session starts in the locale's own abbreviated date and short time.
    add({QStringLiteral("dashboard-sessions-de"),
         [] {
             // A default-constructed locale copies the current default, so it must be taken before
             // the default is replaced. German is in force while the view is built and given its
             // report, then the old default returns so that later scenes keep theirs.
             const QLocale before;
             QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
             QWidget* shown = dashboard(generated(), 700);
             QLocale::setDefault(before);
             return shown;
         },
         1100,
         [](QWidget& widget) {
             awaitSpotCheck();
             scrollTo(widget, "SESSIONS");
         }});
    // While the first report is built the dashboard says so, never that the archive is empty.
    add({QStringLiteral("dashboard-building"),
         [] {
             // The reload must start before the view is built. The view gets no report here, just
             // as in the empty scene below, so the reload under way in the model is what tells the
             // two apart.
             model().reload();
             QWidget* shown = dashboard(std::nullopt, 700);
             // Held on this state: the report the reload publishes would replace it.
             QObject::disconnect(&model(), nullptr, &dashboardIn(*shown), nullptr);
             return shown;
         },
         1000});
    add({QStringLiteral("dashboard-empty"), [] { return dashboard(std::nullopt, 700); }, 1000});
});

} // namespace

} // namespace kestrove::screenshots
