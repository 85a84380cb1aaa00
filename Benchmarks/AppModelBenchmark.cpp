// Times the application model over a 1,000,000-visit archive: from assigning the report's day filter
// to the new report being published, and the longest stall of the main thread while a history sync
// and a report reload run. A timed program, run once; it prints its figures.

#include "ArchiveGenerator.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Desktop/Notifications.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/RepeatingTimers.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/SQLiteStore.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Services.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <time.h>

using namespace kestrove;
namespace fs = std::filesystem;

namespace {

// Visits outnumber URLs five to one, so each synced page is visited about five times on average.
constexpr std::int64_t syncVisits = 200'000;
constexpr std::int64_t syncURLs = 40'000;

// A Chromium profile's "History" with `syncVisits` visits of the last year.
void writeChromiumHistory(const fs::path& file) {
    // The profile folder lies several levels below the temporary root, and SQLite creates a
    // database file but not the folders above it.
    fs::create_directories(file.parent_path());
    SQLiteStore db(file, false);
    for (const char* statement : {
             "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)",
             "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,"
             "visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,"
             "last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL)",
             "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,"
             "visit_time INTEGER NOT NULL,from_visit INTEGER,transition INTEGER DEFAULT 0 NOT NULL,"
             "segment_id INTEGER,visit_duration INTEGER DEFAULT 0 NOT NULL)",
             "CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL,url_id INTEGER NOT NULL,"
             "term LONGVARCHAR NOT NULL,normalized_term LONGVARCHAR NOT NULL)",
         }) {
        db.execute(statement);
    }
    // The fixed seed gives the same hosts and the same visit-to-page picks on each run; only the
    // times move, since they are counted back from the present.
    std::mt19937_64 random(7);
    const auto unix = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    // Chromium counts from 1601 and the system clock from 1970, so the seconds between the two are
    // added, scaled to microseconds.
    const std::int64_t now = unix + 11'644'473'600LL * 1'000'000; // microseconds since 1601
    const std::int64_t span = 365LL * 86'400 * 1'000'000;
    // One transaction holds all 240,000 inserts; committing each row by itself would make the
    // setup far slower.
    db.writeTransaction([&] {
        PreparedStatement url(db,
                              "INSERT INTO urls (id, url, title, visit_count, typed_count, last_visit_time) "
                              "VALUES (?,?,?,1,0,?)");
        // The ids are given explicitly, 1 to 40,000, because the visits below refer to them by
        // number. The id in the path keeps every URL distinct, while the hosts repeat among at
        // most 5,000 names.
        for (std::int64_t id = 1; id <= syncURLs; ++id) {
            url.execute(
                {id,
                 "https://www.sync" + std::to_string(random() % 5000) + ".example/page/" + std::to_string(id),
                 "Synced page " + std::to_string(id),
                 now});
        }
        PreparedStatement visit(
            db,
            "INSERT INTO visits (id, url, visit_time, from_visit, transition, segment_id, "
            "visit_duration) VALUES (?,?,?,0,1,0,0)");
        // Visits are evenly spaced and their times rise with the id. A year of 31,536,000,000,000
        // µs over 200,000 visits gives a step of 157,680,000 µs, about 158 s, so the last visit
        // falls exactly on `now`.
        for (std::int64_t id = 1; id <= syncVisits; ++id) {
            visit.execute({id,
                           static_cast<std::int64_t>(1 + random() % syncURLs),
                           now - span + id * (span / syncVisits)});
        }
    });
}

// Stands in for the login item service: it reports "not registered" and ignores both requests, so
// the model under test changes no login setting through it.
class OffLoginItem : public LoginItemService {
public:
    Status status() override { return Status::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};

// Runs the event loop until the condition holds.
template <typename Condition> void runUntil(Condition condition) {
    // The condition is tested before any event is handled, so one that already holds returns at
    // once. There is no overall time limit: 50 ms bounds a single call, and callers must wait for
    // something that will come about.
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// Counts only the calling thread's processor time, so work on background threads and time spent
// asleep stay out. Only the difference of two readings means anything.
double threadCPUMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Times the processor time of every event the main thread handles: the program's own work, apart
// from the scheduler's delays on a busy machine, which the gaps include.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        const double start = threadCPUMs();
        // The type and class name are read before delivery because handling an event can destroy
        // the receiver, as a deferred delete does. The name belongs to the class's static
        // meta-object and stays valid.
        const int type = event->type();
        const char* name = receiver->metaObject()->className();
        const bool handled = QCoreApplication::notify(receiver, event);
        const double spent = threadCPUMs() - start;
        // Events sent while another is being handled count towards the outer one too. The label is
        // built after the time is taken, and only for a new maximum.
        if (spent > longestEventMs) {
            longestEventMs = spent;
            // The number is the value of QEvent::Type: 1 is a timer event, 43 a queued call.
            longestEvent = std::string(name) + " event " + std::to_string(type);
        }
        return handled;
    }
    double longestEventMs = 0;
    std::string longestEvent;
};

// The longest time between two turns of the main thread's event loop while it is measuring.
class StallMeter {
public:
    // A 1 ms timer ticks through the event loop, and a busy main thread delays the tick. Ticks at
    // 1, 2 and 40 ms give a longest gap of 38 ms; an idle loop still shows about 1 ms.
    StallMeter() {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    // Resets everything, so one meter serves several measurements. `last_` is 0 at the clock's own
    // start, so the wait for the first tick counts as a gap as well.
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    // The machine's own capabilities, as the program makes them.
    const auto services = platform::makeLinuxServices();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    TimedApplication app(argc, argv);
    const fs::path root = services.paths->makePrivateTemporaryFolder("kestrove-model-bench-");
    int status = 0;
    try {
        QElapsedTimer setup;
        setup.start();
        auto archive = std::make_shared<ArchiveStore>(root / "archive.db");
        bench::GeneratorOptions options;
        options.visits = 1'000'000;
        options.hosts = 40'000;
        options.focusSegments = 40'000;
        bench::generateArchive(*archive, options, dateOf(std::chrono::system_clock::now()));
        archive->metaSet("onboarded", "1");
        writeChromiumHistory(root / "google-chrome" / "Profile 9" / "History");
        platform::Services grantServices = services;
        // The grant store and the model each get their own in-memory settings, put into copies of
        // the services, so neither shares them with the other or with `services`.
        grantServices.userDefaults = std::make_shared<platform::MemoryUserDefaults>();
        auto grants = std::make_shared<BrowserGrantStore>(grantServices);
        // This folder must be the parent of the profile written above. Profile 9 is a name that
        // none of the generated sources uses.
        grants->save(BrowserKind::chrome, root / "google-chrome");
        std::printf("archive: %zu visits, sync source: %lld visits, set up in %.1f s\n",
                    options.visits,
                    static_cast<long long>(syncVisits),
                    static_cast<double>(setup.elapsed()) / 1000);

        AppModelEnvironment environment;
        environment.services = services;
        environment.loginItemService = std::make_shared<OffLoginItem>();
        environment.services.userDefaults = std::make_shared<platform::MemoryUserDefaults>();
        AppModel model(archive, {}, false, grants, environment);
        // A counter rather than a flag, so that each wait below can ask for reports newer than the
        // ones it has already seen.
        int reports = 0;
        QObject::connect(&model, &AppModel::reportChanged, [&] { ++reports; });

        // Warm the connection's caches once, as a running application has.
        model.reload();
        runUntil([&] { return reports >= 1; });

        StallMeter meter;
        for (std::int64_t days : {0, 30}) {
            // Taken before the filter is assigned, so a report published earlier cannot end the
            // wait.
            const int before = reports;
            QElapsedTimer timer;
            meter.start();
            app.longestEventMs = 0;
            timer.start();
            model.setFilterDays(days);
            runUntil([&] { return reports > before; });
            const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            const double stall = meter.stop();
            std::printf(
                "filterDays = %-4lld → report published in %8.1f ms (longest main-thread gap %.1f ms, "
                "longest main-thread event %.1f ms of processor time)\n",
                static_cast<long long>(days),
                elapsed,
                stall,
                app.longestEventMs);
            // A change may be announced without a report to show. That marks the run as failed,
            // but the remaining measurements still go on.
            if (!model.report()) {
                std::fprintf(stderr, "the report build failed\n");
                status = 1;
            }
        }
        // Lets background work left by the filter runs finish, so it is not charged to the sync
        // measured next.
        runUntil([&] { return background::pendingCount() == 0; });

        // A sync of a large profile and a reload side by side, then the sync's own reload.
        const int before = reports;
        QElapsedTimer timer;
        meter.start();
        app.longestEventMs = 0;
        timer.start();
        model.runExtract();
        model.setFilterDays(0);
        // Two more reports are due, one for the filter and one for the sync: with 3 seen before,
        // the wait ends at 5 or more, once extraction is also over.
        runUntil([&] { return !model.extracting() && reports >= before + 2; });
        runUntil([&] { return background::pendingCount() == 0; });
        // One more pass handles events already queued, a due meter tick among them, before the
        // meter stops.
        QCoreApplication::processEvents();
        const double stall = meter.stop();
        std::printf(
            "sync + report: %.1f s in all; longest main-thread gap %.1f ms, longest main-thread event "
            "%.1f ms of processor time (aim: at most 16 ms)\n",
            static_cast<double>(timer.elapsed()) / 1000,
            stall,
            app.longestEventMs);
        std::printf("  longest main-thread event: %s\n", app.longestEvent.c_str());
        for (const QString& line : model.extractLog()) {
            std::printf("  sync log: %s\n", line.toUtf8().constData());
        }
        if (model.lastSyncNeedsAttention()) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        status = 1;
    }
    // Reached after success and failure alike. The model and the archive are local to the try
    // block, so they are gone before their folder is removed.
    services.fileSystem->remove(root);
    return status;
}
