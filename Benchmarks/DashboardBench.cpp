// The dashboard over a report of a 1,000,000-visit archive: a new report published, laid out and
// painted (wall and main-thread CPU time); the heap's growth per rebuild over many rebuilds; and
// one frame of scrolling through the whole dashboard. Runs offscreen.
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/VeskAppearance.h"
#include "Kestrove/Views/Attention/AttentionView.h"
#include "Kestrove/Views/Dashboard/DashboardView.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Services.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QDate>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>

using namespace kestrove;

namespace {

std::string day(const QDate& date) {
    return date.toString(Qt::ISODate).toStdString();
}

// Every list at the length the report engine gives a three-year, four-browser archive of a million
// visits.
ReportEngine::Report millionVisitReport() {
    ReportEngine::Report r;
    r.totalVisits = 1000000;
    r.uniqueURLs = 412000;
    r.uniqueDomains = 18400;
    const char* browsers[] = {"chrome", "firefox", "brave", "edge"};
    const QDate end(2026, 12, 16);
    const QDate start = end.addDays(-3 * 365);
    for (int b = 0; b < 4; ++b) {
        r.sources.push_back({std::string(browsers[b]) + "/Default", 250000, day(start), day(end)});
        r.dowBySource.push_back({std::string(browsers[b]) + "/Default", {100, 300, 320, 310, 290, 250, 120}});
        std::vector<std::int64_t> hours(24);
        for (int h = 0; h < 24; ++h) {
            hours[h] = (h * 37 + b * 11) % 400;
        }
        r.profileHours.push_back({std::string(browsers[b]) + "/Default", hours});
        r.personalities.push_back(
            {std::string(browsers[b]) + "/Default", 250000, "41,203 URLs · 18% weekend"});
    }
    for (QDate d = start; d <= end; d = d.addDays(1)) {
        for (int b = 0; b < 4; ++b) {
            r.dailySeries.push_back({day(d), browsers[b], 200 + (d.dayOfYear() * (b + 3)) % 150});
        }
        if (d.dayOfWeek() == 1) {
            for (int b = 0; b < 4; ++b) {
                r.weeklySeries.push_back({day(d), browsers[b], 1600});
            }
            r.noveltyWeekly.push_back({day(d), d.dayOfYear() % 20, ""});
        }
        if (d.day() == 1) {
            const std::string month = d.toString(QStringLiteral("yyyy-MM")).toStdString();
            for (int b = 0; b < 4; ++b) {
                r.monthlySeries.push_back({month, browsers[b], 7000});
            }
            r.newDomainsPerWeek.push_back({month, 120, ""});
            r.nightShare.push_back({month, 12, ""});
        }
        r.focusDaily.push_back({day(d), 3600.0 + d.dayOfYear() * 10, 900});
    }
    for (int h = 0; h < 168; ++h) {
        r.heatmap[h] = (h * 131) % 9000;
    }
    for (int i = 0; i < 20; ++i) {
        const std::string host = "host" + std::to_string(i) + ".example";
        r.topDomains.push_back({host, 90000 - i * 3000, ""});
        r.topSites.push_back({host, 90000 - i * 3000, ""});
        r.changedLately.push_back({host, 400 + i, 300, 33.3 - i * 5});
        r.deepRead.push_back({host, 300, "3.2 min active / visit"});
        r.searches.push_back({"query " + std::to_string(i), 50 - i, ""});
        r.sharedDomains.push_back({host, "chrome,firefox", 4000 - i});
        r.dayStarts.push_back({host, 30 - i, ""});
        r.dayEnds.push_back({host, 30 - i, ""});
        r.habitual.push_back({host, 300, "2,000 visits · 90% of days"});
        r.returnGaps.push_back({host, 0, "1.5h median gap"});
        r.categories.push_back({"category" + std::to_string(i), 50000 - i * 1000, ""});
        r.topics.push_back({"topic" + std::to_string(i), 20000 - i * 500, ""});
    }
    for (int i = 0; i < 10; ++i) {
        r.busiestDays.push_back({day(end.addDays(-i * 17)), 2000 - i, ""});
        r.rabbitHoles.push_back({"chrome/Default", 200, 40, 9000, Date{}});
    }
    for (int i = 0; i < 6; ++i) {
        ReportEngine::DomainMonthly trend{"host" + std::to_string(i) + ".example", {}};
        ReportEngine::CategoryMonthly category{"category" + std::to_string(i), {}};
        for (QDate m(start.year(), start.month(), 1); m <= end; m = m.addMonths(1)) {
            trend.monthly.push_back(
                {m.toString(QStringLiteral("yyyy-MM")).toStdString(), 3000 + m.month() * 10, ""});
        }
        category.monthly = trend.monthly;
        r.domainTrends.push_back(trend);
        r.categoryTrends.push_back(category);
    }
    r.sessionSummary = {{"chrome/Default", 22000, "mean 14m · longest 5.2h"}};
    r.curPeriodLabel = "Dec 1–16";
    r.prevPeriodLabel = "Nov 1–16";
    r.medianDayStart = "08:10";
    r.medianDayEnd = "23:40";
    r.longestStreak = 1095;
    r.medianVisitsPerDay = 912;
    r.switchesPerFocusHour = 41;
    r.medianSpanSeconds = 240;
    return r;
}

struct Bench {
    Bench() {
        platform::Services services = platform::makeLinuxServices();
        services.userDefaults = std::make_shared<platform::MemoryUserDefaults>();
        AppModelEnvironment environment;
        environment.services = services;
        model = std::make_unique<AppModel>(
            PreviewArchive::make(folder.path().toStdString()),
            [] {},
            true,
            std::make_shared<BrowserGrantStore>(services),
            environment);
    }
    ~Bench() {
        background::waitForDone();
        QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

// Made after the application object and released before it.
std::unique_ptr<Bench> shared;

Bench& bench() {
    return *shared;
}

double mainThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A dashboard shown offscreen at a usual window size, and a frame to paint it into.
struct ShownDashboard {
    ShownDashboard() : view(*bench().model) {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(1280, 900);
        view.show();
        frame = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    }

    // A new report until the window shows it: built, laid out and painted.
    void publish(const std::optional<ReportEngine::Report>& report) {
        view.present(report);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }

    DashboardView view;
    QImage frame;
};

// A new report until the window shows it: built, laid out and painted.
void BM_PublishReport(benchmark::State& state) {
    // Held as the model holds it, so no iteration pays for a copy of the report.
    const std::optional<ReportEngine::Report> report = millionVisitReport();
    ShownDashboard shown;
    const double cpuBefore = mainThreadSeconds();
    for (auto _ : state) {
        shown.publish(report);
    }
    state.counters["visits"] = static_cast<double>(report->totalVisits);
    // What the main thread spends per refresh, apart from waiting: the figure a busy machine
    // disturbs least.
    state.counters["main_cpu_ms"] = (mainThreadSeconds() - cpuBefore) * 1000.0 /
                                    static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PublishReport)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap after many rebuilds of a shown dashboard against the heap after the first few: a view
// that renews in place, and whose caches are bounded, stays flat. Each iteration is one block of
// rebuilds; the counters give the growth per rebuild over every block so far.
void BM_RebuildMemory(benchmark::State& state) {
    const std::optional<ReportEngine::Report> report = millionVisitReport();
    ShownDashboard shown;
    const auto rebuild = [&] { shown.publish(report); };
    // Caches fill on the first rebuilds: fonts, glyphs, symbols.
    for (int i = 0; i < 20; ++i) {
        rebuild();
    }
    malloc_trim(0);
    const std::size_t settled = heapInUse();
    constexpr int kBlock = 100;
    std::int64_t rebuilds = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            rebuild();
        }
        rebuilds += kBlock;
        malloc_trim(0);
        const double sofar = static_cast<double>(heapInUse()) - static_cast<double>(settled);
        std::printf("  after %5lld rebuilds: heap %+9.1f KB, %+8.1f B per rebuild\n",
                    static_cast<long long>(rebuilds),
                    sofar / 1024.0,
                    sofar / static_cast<double>(rebuilds));
    }
    malloc_trim(0);
    const double growth = static_cast<double>(heapInUse()) - static_cast<double>(settled);
    state.counters["rebuilds"] = static_cast<double>(rebuilds);
    state.counters["heap_growth_KB"] = growth / 1024.0;
    state.counters["bytes_per_rebuild"] = growth / static_cast<double>(std::max<std::int64_t>(rebuilds, 1));
}
BENCHMARK(BM_RebuildMemory)->Unit(benchmark::kMillisecond)->Iterations(10);

// One frame of scrolling: the viewport moved by a wheel step and painted.
void BM_ScrollFrame(benchmark::State& state) {
    DashboardView view(*bench().model);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1280, 900);
    view.present(millionVisitReport());
    view.show();
    QCoreApplication::processEvents();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 120;
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum() || bar->value() + step < 0) {
            step = -step;
        }
        bar->setValue(bar->value() + step);
        view.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
        ++frames;
    }
    state.counters["height"] = bar->maximum() + bar->pageStep();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each band painted on its own, to see which one a slow frame owes to.
void registerBandPaints() {
    static const QStringList labels = {"CHANGED LATELY",
                                       "SPOT CHECK",
                                       "TIMELINE",
                                       "TRENDS",
                                       "CATEGORIES",
                                       "TOPICS",
                                       "SITES",
                                       "DEEP READ",
                                       "HEATMAP",
                                       "PROFILES",
                                       "DAYS",
                                       "DAY EDGES",
                                       "HABITS",
                                       "SHARED",
                                       "PACE",
                                       "SESSIONS",
                                       "SEARCHES"};
    for (const QString& label : labels) {
        benchmark::RegisterBenchmark(("BM_BandPaint/" + label).toStdString().c_str(),
                                     [label](benchmark::State& state) {
                                         DashboardView view(*bench().model);
                                         view.setAttribute(Qt::WA_DontShowOnScreen);
                                         view.resize(1280, 900);
                                         view.present(millionVisitReport());
                                         view.show();
                                         QCoreApplication::processEvents();
                                         BrowserBand* band = view.band(label);
                                         QImage frame(band->size(), QImage::Format_ARGB32_Premultiplied);
                                         for (auto _ : state) {
                                             band->render(&frame);
                                             benchmark::DoNotOptimize(frame.bits());
                                         }
                                         state.counters["height"] = band->height();
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

// The attention workspace over a full day of segments and long lists.
void BM_AttentionPresent(benchmark::State& state) {
    AttentionView::State shown;
    shown.focusDay = "2026-12-15";
    shown.focusDaysList = {"2026-12-15"};
    const Date midnight(std::chrono::seconds(1765756800));
    for (int i = 0; i < 2000; ++i) {
        ReportEngine::FocusSegRow row;
        row.id = i;
        row.app = "app" + std::to_string(i % 40);
        row.start = midnight + std::chrono::seconds(i * 40);
        row.end = *row.start + std::chrono::seconds(30);
        row.activeSeconds = 20;
        shown.daySegments << row;
    }
    for (int i = 0; i < 200; ++i) {
        shown.apps.append({"app" + std::to_string(i), 5000 - i, "open 1.0h"});
        shown.sites.append({"host" + std::to_string(i) + ".example", 5000 - i, "open 1.0h"});
    }
    shown.hourly = QList<std::int64_t>(24, 1200);
    AttentionView view(*bench().model);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(1280, 900);
    view.show();
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.present(shown);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_AttentionPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The machine's own capabilities, as the program installs them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    VeskAppearance::apply(app);
    // Offscreen there is no desktop to name an icon theme; a desktop session has one, and looking
    // symbols up in it is part of what a refresh costs there.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QStringLiteral("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    std::printf("icon theme: %s\n", qPrintable(QIcon::themeName()));
    shared = std::make_unique<Bench>();
    registerBandPaints();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
