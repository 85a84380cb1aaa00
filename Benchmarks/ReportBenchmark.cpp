// The dashboard report and the history search over a large synthetic archive: the whole build for
// all sources and all time, for one source and for the last 30 days, each against the build that
// leaves all the work to SQLite (the engine's way before the window build, still its way for unusual
// values) in the same run; the whole report against one plain read of every visit, in the same run;
// the longest hold of the connection's lock; the whole report after a sync of 1,000 visits, continued
// from the window kept by the build before, against a build afresh: with the visits alone, with attention
// written as well (as between almost every two syncs), with nothing or only attention written, and after
// a change of zone; the searches; and the peak memory of the window builds.
//
//   ReportBenchmark [visits] [archive file]
//
// With an archive file that already exists, it is reused as is; otherwise it is generated there (or in
// a temporary folder that is removed afterwards). Generation runs in a child process, so the peak
// memory printed is that of the report and search work alone.
#include "ArchiveGenerator.h"
#include "KestroveCore/HostExpression.h"
#include "KestroveCore/Report/ReportEngine.h"
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportCanonical.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kestrove;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Generates the archive when it does not exist yet; either way opens it once in a child process, so
// the one-time work of bringing an older archive up to date stays out of this process's figures.
bool prepare(const std::filesystem::path& file, std::size_t visits) {
    const bool fresh = !std::filesystem::exists(file);
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return false;
    }
    if (child == 0) {
        if (!fresh) {
            ArchiveStore archive(file);
            _exit(0);
        }
        bench::GeneratorOptions options;
        options.visits = visits;
        options.hosts = 20'000;
        options.focusSegments = visits / 5;
        options.days = 730;
        auto start = Clock::now();
        ArchiveStore archive(file);
        bench::generateArchive(archive, options, dateOf(std::chrono::system_clock::now()));
        std::printf("generated %zu visits in %.1f s\n", visits, secondsSince(start));
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One plain read of every visit, each column the report reads taken as SQLite gives it, with the
// connection's lock and page cache as the report's read has them; the seconds it took.
double fullRead(SQLiteStore& db) {
    report::SmallCache small(db);
    const auto start = Clock::now();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(
            db.handle(),
            "SELECT browser, profile, url, visit_time_utc, visit_count, typed_count, rowid FROM visits",
            -1,
            &statement,
            nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "full read: %s\n", sqlite3_errmsg(db.handle()));
        return 0;
    }
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < 4; ++c) {
            sqlite3_column_text(statement, c);
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
        }
        for (int c = 4; c < 7; ++c) {
            sqlite3_column_int64(statement, c);
        }
    }
    sqlite3_finalize(statement);
    const double seconds = secondsSince(start);
    std::printf("full read of the visits %19.2f s  (%zu bytes of text)\n", seconds, bytes);
    return seconds;
}

// What a sync of an ordinary day brings: 900 new visits over the last three days and 100 over five old
// days, in the generator's sources and hosts, with visit ids no earlier sync (nor an earlier `round`)
// used.
std::vector<bench::GeneratedSource> sampleSync(Date now, int round) {
    bench::GeneratorOptions recent;
    recent.seed = 4242 + static_cast<std::uint64_t>(round) * 7;
    recent.visits = 900;
    recent.days = 3;
    recent.searches = 0;
    auto sources = bench::generateHistory(recent, now);
    bench::GeneratorOptions old = recent;
    old.seed = 4343 + static_cast<std::uint64_t>(round) * 7;
    old.visits = 100;
    auto older = bench::generateHistory(old, now);
    for (std::size_t i = 0; i < older.size(); ++i) {
        for (std::size_t v = 0; v < older[i].visits.size(); ++v) {
            auto& visit = older[i].visits[v];
            visit.visitID += 1'000'000;
            if (visit.visitedAt) {
                visit.visitedAt =
                    *visit.visitedAt - std::chrono::hours(24 * (90 + 97 * static_cast<int>(v % 5)));
            }
        }
        if (i < sources.size()) {
            sources[i].visits.insert(sources[i].visits.end(), older[i].visits.begin(), older[i].visits.end());
        }
    }
    for (auto& source : sources) {
        for (auto& visit : source.visits) {
            visit.visitID += static_cast<std::int64_t>(now.time_since_epoch().count() % 1'000'000'000) * 4 +
                             round * 10'000'000;
        }
        std::sort(source.visits.begin(),
                  source.visits.end(),
                  [](const HistoryVisit& a, const HistoryVisit& b) { return a.visitID < b.visitID; });
    }
    return sources;
}

struct Timing {
    std::string build;
    std::string statement;
    double seconds;
};

} // namespace

int main(int argc, char** argv) {
    std::size_t visits = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    std::filesystem::path dir;
    std::filesystem::path file;
    if (argc > 2) {
        file = argv[2];
    } else {
        char pattern[] = "/tmp/kestrove-report-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
        file = dir / "report.db";
    }
    if (!prepare(file, visits)) {
        std::fprintf(stderr, "the archive could not be prepared\n");
        return 1;
    }

    ArchiveStore archive(file);
    // For comparing connection settings the archive does not use (yet): memory-mapped reads.
    if (const char* mmap = std::getenv("KESTROVE_BENCH_MMAP")) {
        archive.db->execute("PRAGMA mmap_size=" + std::to_string(std::strtoll(mmap, nullptr, 10)));
        std::printf("mmap_size %s\n", mmap);
    }
    ReportEngine engine(archive);
    std::printf("archive: %lld visits, %lld hosts, %lld focus segments\n",
                static_cast<long long>(archive.db->scalarInt("SELECT COUNT(*) FROM visits").value_or(0)),
                static_cast<long long>(archive.db
                                           ->scalarInt("SELECT COUNT(*) FROM (SELECT DISTINCT " +
                                                       std::string(kHostExpression) + " FROM visits)")
                                           .value_or(0)),
                static_cast<long long>(archive.db->scalarInt("SELECT COUNT(*) FROM focus").value_or(0)));

    std::vector<Timing> timings;
    std::string current;
    engine.statementTimer = [&](std::string_view label, double seconds) {
        timings.push_back({current, std::string(label), seconds});
    };

    const struct {
        const char* name;
        std::optional<std::string> source;
        std::int64_t sinceDays;
        double aim;
    } builds[] = {
        {"all sources, all time", std::nullopt, 0, 3},
        {"chrome/Default, all time", std::string("chrome/Default"), 0, 2},
        {"all sources, last 30 days", std::nullopt, 30, 0.3},
    };
    bool withinAims = true;
    double windowSeconds[3] = {};
    const Date now = dateOf(std::chrono::system_clock::now());
    for (std::size_t i = 0; i < std::size(builds); ++i) {
        const auto& b = builds[i];
        current = b.name;
        auto start = Clock::now();
        auto report = report::buildAt(engine, b.source, b.sinceDays, now);
        windowSeconds[i] = secondsSince(start);
        withinAims &= windowSeconds[i] <= b.aim;
        std::printf("build %-28s %7.2f s  (aim %.1f s; %lld visits, %zu top hosts)\n",
                    b.name,
                    windowSeconds[i],
                    b.aim,
                    static_cast<long long>(report.totalVisits),
                    report.topDomains.size());
    }
    // The whole report against one plain read of what it reads, on this machine and load.
    const double read = fullRead(*archive.db);
    if (read > 0) {
        std::printf("whole report (%s) / full read of the visits: ratio %.2f\n",
                    builds[0].name,
                    windowSeconds[0] / read);
    }
    const double peak = static_cast<double>(peakKiB()) / 1024;
    std::printf("peak memory of the builds (ru_maxrss): %.1f MiB (aim 150 MiB)\n", peak);
    withinAims &= peak <= 150;

    // After a sync: the whole report continued from the window the first build kept, against a build
    // afresh (an engine with nothing kept, on a connection of its own) in the same run.
    {
        std::printf("\nafter a sync adding 1,000 visits (900 over the last 3 days, 100 over 5 old days):\n");
        // The report shown before the sync; its window is kept.
        engine.statementTimer = nullptr;
        auto before = Clock::now();
        report::buildAt(engine, std::nullopt, 0, now);
        std::printf("  %-40s %7.2f s  (peak memory with its window kept: %.1f MiB)\n",
                    "the report before the sync",
                    secondsSince(before),
                    static_cast<double>(peakKiB()) / 1024);
        auto sync = [&](int round) {
            for (const auto& source : sampleSync(now, round)) {
                archive.merge(source.visits, source.source);
            }
        };
        // What the focus watcher writes between two syncs: a few new segments, and the open one credited
        // every two seconds.
        auto attention = [&] {
            archive.db->writeTransaction([&] {
                const Date at = dateOf(std::chrono::system_clock::now());
                for (int i = 0; i < 20; ++i) {
                    archive.db->execute(
                        "INSERT INTO focus (start_utc, end_utc, app, url, title, ticks, active_s) "
                        "VALUES (?, ?, 'Google Chrome', 'https://sync.example/p', 'Page', 30, 41.5)",
                        {ISO8601::format(at + std::chrono::minutes(i)),
                         ISO8601::format(at + std::chrono::minutes(i + 1))});
                }
            });
            for (int i = 0; i < 50; ++i) {
                archive.db->execute(
                    "UPDATE focus SET end_utc = ?, ticks = ticks + 1, active_s = active_s + 1.9 "
                    "WHERE id = (SELECT MAX(id) FROM focus)",
                    {ISO8601::format(dateOf(std::chrono::system_clock::now()))});
            }
        };
        auto fresh = [&](std::string* text) {
            auto db = std::make_shared<SQLiteStore>(file, true);
            ReportEngine other(db);
            auto start = Clock::now();
            auto report = report::buildAt(other, std::nullopt, 0, now);
            const double seconds = secondsSince(start);
            if (text) {
                *text = testing::canonicalReport(report);
            }
            return seconds;
        };
        // One continued report against a build afresh, both timed; its ratio within `aim` when given.
        auto compare = [&](const char* name, std::optional<double> aim) {
            const auto continuedBefore = engine.kept->continued.load();
            current = name;
            auto start = Clock::now();
            auto continued = report::buildAt(engine, std::nullopt, 0, now);
            const double seconds = secondsSince(start);
            const bool wasContinued = engine.kept->continued.load() == continuedBefore + 1;
            std::string freshText;
            const double full = fresh(&freshText);
            const bool same = testing::canonicalReport(continued) == freshText;
            char aimText[32] = "";
            if (aim) {
                std::snprintf(aimText, sizeof aimText, " (aim %.2f)", *aim);
                withinAims &= seconds / full <= *aim;
            }
            std::printf("  %-40s %7.2f s  afresh %7.2f s  ratio %.3f%s%s%s\n",
                        name,
                        seconds,
                        full,
                        seconds / full,
                        aimText,
                        wasContinued ? "" : "  NOT CONTINUED",
                        same ? "  identical" : "  DIFFERENT");
            withinAims &= wasContinued && same;
        };
        // The kept window's statements are timed with the others.
        engine.statementTimer = [&](std::string_view label, double seconds) {
            timings.push_back({current, std::string(label), seconds});
        };
        sync(0);
        compare("1,000 visits added", 0.20);
        // The realistic case: the focus table changes between almost every two syncs.
        sync(1);
        attention();
        compare("1,000 visits added, attention written", 0.20);
        compare("nothing added", std::nullopt);
        attention();
        compare("attention written, nothing added", std::nullopt);
        engine.statementTimer = nullptr;
        // Another zone: every local day may differ, so the kept window is dropped and read again.
        const char* zone = std::getenv("TZ");
        const std::string previousZone = zone ? zone : "";
        setenv("TZ", previousZone == "America/New_York" ? "Europe/Berlin" : "America/New_York", 1);
        tzset();
        const auto beforeZone = engine.kept->continued.load();
        const auto start = Clock::now();
        report::buildAt(engine, std::nullopt, 0, now);
        const double zoned = secondsSince(start);
        const double zonedFresh = fresh(nullptr);
        std::printf("  %-40s %7.2f s  ratio %.3f to afresh in that zone (%.2f s)%s\n",
                    "after a zone change",
                    zoned,
                    zoned / zonedFresh,
                    zonedFresh,
                    engine.kept->continued.load() == beforeZone ? "  (built afresh)" : "  CONTINUED");
        withinAims &= engine.kept->continued.load() == beforeZone;
        if (zone) {
            setenv("TZ", previousZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    if (std::getenv("KESTROVE_BENCH_ALL_STATEMENTS")) {
        for (const auto& t : timings) {
            std::printf("  %7.3f s  %-24s %s\n", t.seconds, t.statement.c_str(), t.build.c_str());
        }
    }
    std::vector<Timing> slowest = timings;
    std::sort(slowest.begin(), slowest.end(), [](const Timing& a, const Timing& c) {
        return a.seconds > c.seconds;
    });
    std::printf("\nlongest statements (each holds the connection's lock while it runs; aim 0.5 s):\n");
    for (std::size_t i = 0; i < slowest.size() && i < 5; ++i) {
        std::printf("  %7.3f s  %-24s %s\n",
                    slowest[i].seconds,
                    slowest[i].statement.c_str(),
                    slowest[i].build.c_str());
    }
    if (!slowest.empty()) {
        withinAims &= slowest.front().seconds <= 0.5;
    }

    // The same builds over the build's own tables, as before: the ratio is measured in one run, on one
    // machine load.
    if (!std::getenv("KESTROVE_BENCH_NO_TABLES")) {
        std::printf("\nagainst the build over tables (same run):\n");
        engine.statementTimer = nullptr;
        for (std::size_t i = 0; i < std::size(builds); ++i) {
            const auto& b = builds[i];
            auto start = Clock::now();
            report::buildAt(engine, b.source, b.sinceDays, now, true);
            double seconds = secondsSince(start);
            std::printf("build %-28s %7.2f s  now %7.2f s  ratio %.3f\n",
                        b.name,
                        seconds,
                        windowSeconds[i],
                        windowSeconds[i] / seconds);
        }
    }

    using Filter = ReportEngine::HistoryTagFilter;
    const struct {
        const char* name;
        ReportEngine::HistoryQuery query;
        double aim;
    } searches[] = {
        {"common term \"page\"", {"page", "all", "all", 0, "all", Filter::all}, 0.02},
        {"rare term \"site6543.\"", {"site6543.", "all", "all", 0, "all", Filter::all}, 0.3},
        {"medium term \"site65\"", {"site65", "all", "all", 0, "all", Filter::all}, 0.3},
        {"tag filter (tagged)", {"", "all", "all", 0, "all", Filter::tagged}, 0.02},
        {"tag filter (manual)", {"", "all", "all", 0, "all", Filter::manual}, 0.02},
    };
    current = "search";
    std::printf("\nsearches (limit 500):\n");
    bool identical = true;
    for (const auto& s : searches) {
        auto start = Clock::now();
        auto results = engine.searchHistory(s.query, 500);
        double seconds = secondsSince(start);
        withinAims &= seconds <= s.aim;
        // The plain newest-first statement, as before, in the same run.
        start = Clock::now();
        auto plain = report::searchHistoryAt(
            engine, s.query, 500, dateOf(std::chrono::system_clock::now()), std::nullopt);
        double before = secondsSince(start);
        identical &= plain == results;
        std::printf("  %-26s %8.1f ms  (aim %.0f ms)  before %8.1f ms  ratio %.3f  %zu results%s\n",
                    s.name,
                    seconds * 1000,
                    s.aim * 1000,
                    before * 1000,
                    seconds / before,
                    results.size(),
                    plain == results ? "" : "  DIFFERENT");
    }
    std::printf("search results identical to the plain statement: %s\n", identical ? "yes" : "NO");

    std::printf("aims: %s\n", withinAims ? "met" : "NOT met");
    if (!dir.empty()) {
        std::filesystem::remove_all(dir);
    }
    return 0;
}
