// Quitting in the middle of the first sync of a 1,000,000-visit history: from the moment the event
// loop has ended ("Quit Anyway") until the program may end, that is until KestroveRuntime::stop has
// cut the write in progress short and holds the archive's write lock. The sync's writes are the
// generated sources merged one after another on the shared pool, each in its own transaction, as a
// sync merges them. Prints the figure (aim: within 2 s) and what the archive kept of each source:
// all of it or none. A timed program, run once.
#include "ArchiveGenerator.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/KestroveRuntime.h"
#include "KestroveCore/SQLiteStore.h"
#include "Platform/Paths.h"
#include "Platform/Services.h"

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

using namespace kestrove;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    // The machine's own capabilities, as the program makes them.
    const auto services = platform::makeLinuxServices();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const auto root = services.paths->makePrivateTemporaryFolder("kestrove-quit-bench-");
    bench::GeneratorOptions options;
    options.visits = 1'000'000;
    const Date now =
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    const auto sources =
        std::make_shared<std::vector<bench::GeneratedSource>>(bench::generateHistory(options, now));
    const auto archivePath = root / "archive.sqlite";
    auto store = std::make_shared<ArchiveStore>(archivePath);
    AppStartup::Setup setup;
    setup.environment.services = services;
    AppStartup startup(
        {QStringLiteral("kestrove")},
        QStringLiteral("kestrove"),
        [store] { return store; },
        {},
        std::move(setup));

    std::atomic<int> begun{0};
    background::run(TaskPriority::utility, [store, sources, &begun] {
        for (const auto& generated : *sources) {
            ++begun;
            try {
                store->merge(generated.visits, generated.source);
            } catch (...) {
                // Interrupted, or refused once the quit holds the archive.
            }
        }
    });
    // Quit once the largest source's merge is well under way: its log has grown past 32 MB.
    std::size_t largest = 0;
    for (std::size_t i = 0; i < sources->size(); ++i) {
        if ((*sources)[i].visits.size() > (*sources)[largest].visits.size()) {
            largest = i;
        }
    }
    const auto wal = std::filesystem::path(archivePath.string() + "-wal");
    for (;;) {
        std::error_code error;
        const auto size = std::filesystem::file_size(wal, error);
        if (begun.load() > static_cast<int>(largest) && !error && size > (32u << 20)) {
            break;
        }
        QThread::msleep(5);
    }
    const auto quit = Clock::now();
    // Kept to the end, as the program keeps it.
    const KestroveRuntime::Stopped stopped = KestroveRuntime::stop(startup, nullptr);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - quit).count();
    std::printf("quit during the first sync of %zu visits -> may end: %.0f ms (aim <= 2000 ms); work %s\n",
                options.visits,
                ms,
                stopped.workRuns ? "still running, not waited for" : "had ended");

    std::map<std::pair<std::string, std::string>, long long> kept;
    SQLiteStore reader(archivePath, true);
    reader.forEach("SELECT browser, profile, count(*) AS n FROM visits GROUP BY browser, profile",
                   {},
                   [&](const Row& row) {
                       kept[{row.text("browser"), row.text("profile")}] = row.integer("n");
                   });
    bool whole = true;
    for (const auto& generated : *sources) {
        const long long count = kept[std::pair(generated.source.browser, generated.source.profile)];
        const long long all = static_cast<long long>(generated.visits.size());
        std::printf("  %s/%s: %lld of %lld visits kept\n",
                    generated.source.browser.c_str(),
                    generated.source.profile.c_str(),
                    count,
                    all);
        whole = whole && (count == 0 || count == all);
    }
    std::printf("every source kept whole or not at all: %s\n", whole ? "yes" : "NO");
    std::fflush(nullptr);
    std::filesystem::remove_all(root);
    std::_Exit(whole ? 0 : 1);
}
