// Times one history sync of a large Chromium profile: the whole path (grant resolution, discovery,
// copy, read, merge) into an empty archive and again into the full one, against the bare merge of
// the same visits and the floor of copying the same rows with one INSERT … SELECT (also with the
// indexes dropped and built again, as a first import does), with the first sync's peak memory; and,
// in the same run, a repeat done the way syncs did before they left out what the archive holds (every
// visit read, converted and offered to the unique index). Then the whole sync as the program pays it
// over the full archive, the report continued, the filter lists and the history search included: with
// the browser's file unchanged, and with 1,000 visits added to it, against a build afresh. A timed
// program, run once; it prints its figures.

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/BrowserDiscovery.h"
#include "KestroveCore/HistoryExtractor.h"
#include "KestroveCore/ISO8601.h"
#include "KestroveCore/Report/ReportEngine.h"
#include "KestroveCore/SQLiteStore.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Services.h"
#include "Platform/UserDefaults.h"
#include "ReportCanonical.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/resource.h>

using namespace kestrove;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One visit as the archive's visits row: the plain inserts the merge is measured against.
Values visitRow(const HistorySource& source, const HistoryVisit& v) {
    return {source.browser,
            source.profile,
            v.visitID,
            v.url,
            v.title,
            v.visitedAt ? DBValue(ISO8601::format(*v.visitedAt)) : DBValue(),
            v.visitCount,
            v.typedCount,
            DBValue::optional(v.transition),
            DBValue::optional(v.duration),
            DBValue::optional(v.fromVisit)};
}

constexpr std::int64_t visitCount = 1'000'000;
constexpr std::int64_t urlCount = 150'000;
constexpr std::int64_t hostCount = 20'000;
constexpr std::int64_t searchCount = 20'000;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A Chromium "History" file of the browser's own layout, written the way the browser leaves it.
void writeChromiumHistory(const fs::path& file) {
    fs::create_directories(file.parent_path());
    SQLiteStore db(file, false);
    for (const char* statement : {
             "CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)",
             "CREATE TABLE urls(id INTEGER PRIMARY KEY AUTOINCREMENT,url LONGVARCHAR,title LONGVARCHAR,"
             "visit_count INTEGER DEFAULT 0 NOT NULL,typed_count INTEGER DEFAULT 0 NOT NULL,"
             "last_visit_time INTEGER NOT NULL,hidden INTEGER DEFAULT 0 NOT NULL)",
             "CREATE TABLE visits(id INTEGER PRIMARY KEY AUTOINCREMENT,url INTEGER NOT NULL,"
             "visit_time INTEGER NOT NULL,from_visit INTEGER,external_referrer_url TEXT,"
             "transition INTEGER DEFAULT 0 NOT NULL,segment_id INTEGER,visit_duration INTEGER DEFAULT 0 NOT "
             "NULL,"
             "incremented_omnibox_typed_score BOOLEAN DEFAULT FALSE NOT NULL,opener_visit INTEGER,"
             "originator_cache_guid TEXT,originator_visit_id INTEGER,originator_from_visit INTEGER,"
             "originator_opener_visit INTEGER,is_known_to_sync BOOLEAN DEFAULT FALSE NOT NULL,"
             "consider_for_ntp_most_visited BOOLEAN DEFAULT FALSE NOT NULL,"
             "visited_link_id INTEGER DEFAULT 0 NOT NULL,app_id TEXT)",
             "CREATE TABLE keyword_search_terms (keyword_id INTEGER NOT NULL,url_id INTEGER NOT NULL,"
             "term LONGVARCHAR NOT NULL,normalized_term LONGVARCHAR NOT NULL)",
             "CREATE INDEX visits_url_index ON visits (url)",
             "CREATE INDEX visits_from_index ON visits (from_visit)",
             "CREATE INDEX visits_time_index ON visits (visit_time)",
             "CREATE INDEX urls_url_index ON urls (url)",
             "CREATE INDEX keyword_search_terms_index2 ON keyword_search_terms (url_id)",
         }) {
        db.execute(statement);
    }
    std::mt19937_64 random(42);
    const std::int64_t now = 13'390'000'000'000'000; // early 2025, microseconds since 1601
    const std::int64_t span = 730LL * 86'400 * 1'000'000;
    const std::int64_t transitions[] = {0, 1, 805306368, 805306369, 8, 7, 2, 5, 0x40000000 | 0x20000000, 3};
    db.writeTransaction([&] {
        PreparedStatement url(db,
                              "INSERT INTO urls (id, url, title, visit_count, typed_count, last_visit_time) "
                              "VALUES (?,?,?,?,?,?)");
        for (std::int64_t id = 1; id <= urlCount; ++id) {
            const std::int64_t host = random() % hostCount;
            url.execute({id,
                         "https://www.site" + std::to_string(host) + ".example/articles/" +
                             std::to_string(id) + "?ref=home&lang=en",
                         "Article " + std::to_string(id) + " — a page title of ordinary length on site " +
                             std::to_string(host),
                         static_cast<std::int64_t>(1 + random() % 40),
                         static_cast<std::int64_t>(random() % 3),
                         now});
        }
        PreparedStatement visit(
            db,
            "INSERT INTO visits (id, url, visit_time, from_visit, transition, segment_id, "
            "visit_duration) VALUES (?,?,?,?,?,0,?)");
        for (std::int64_t id = 1; id <= visitCount; ++id) {
            const std::int64_t time = now - span + id * (span / visitCount);
            visit.execute({id,
                           static_cast<std::int64_t>(1 + random() % urlCount),
                           time,
                           id > 1 && random() % 3 == 0 ? id - 1 : 0,
                           transitions[random() % 10],
                           static_cast<std::int64_t>(random() % 600'000'000)});
        }
        PreparedStatement search(db, "INSERT INTO keyword_search_terms VALUES (2,?,?,?)");
        for (std::int64_t i = 0; i < searchCount; ++i) {
            const std::string term = "query " + std::to_string(i);
            search.execute({static_cast<std::int64_t>(1 + random() % urlCount), term, term});
        }
    });
}

struct SyncFigures {
    double total = 0;
    int inserted = 0;
    HistoryExtractor::StageTimes stages;
};

SyncFigures sync(BrowserGrantStore& grants, ArchiveStore& archive, const platform::Services& services) {
    SyncFigures figures;
    const auto start = Clock::now();
    auto results = grants.withAccessibleRoots([&](const auto& roots, const auto&) {
        return HistoryExtractor::run(archive, roots, services, {}, &figures.stages);
    });
    figures.total = seconds(start);
    for (const auto& result : results) {
        if (result.error) {
            std::fprintf(stderr, "sync failed: %s\n", result.error->c_str());
            std::exit(1);
        }
        figures.inserted += result.inserted;
    }
    return figures;
}

void printSync(const char* name, const SyncFigures& f) {
    const auto share = [&](double part) { return f.total > 0 ? 100 * part / f.total : 0; };
    const double other = f.total - f.stages.copySeconds - f.stages.readSeconds - f.stages.mergeSeconds -
                         f.stages.discoverSeconds;
    std::printf("%-22s %8.3f s  %10.0f visits/s  +%d new  copy %4.1f%%  read %4.1f%%  merge %4.1f%%  "
                "discover+grants %4.1f%%\n",
                name,
                f.total,
                visitCount / f.total,
                f.inserted,
                share(f.stages.copySeconds),
                share(f.stages.readSeconds),
                share(f.stages.mergeSeconds),
                share(f.stages.discoverSeconds + other));
}

// The highest resident memory since the last reset, MiB.
double peakMemory() {
    double kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1)
                break;
        }
        std::fclose(f);
    }
    return kib / 1024;
}

// The process's resident memory now, after giving freed memory back, made the start of a new peak.
double resetPeakMemory() {
    malloc_trim(0);
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    return peakMemory();
}

// CPU time of the whole process (every thread), seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

// A browser's file as it looks when left alone a while: a sync may then trust its description.
void leaveAlone(const fs::path& database) {
    for (const char* suffix : {"", "-wal", "-journal"}) {
        const fs::path file = database.string() + suffix;
        std::error_code error;
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(10), error);
    }
}

// What browsing adds between two syncs: `count` visits after the file's last, over its last day.
void addVisits(const fs::path& file, std::int64_t count) {
    SQLiteStore db(file, false);
    const std::int64_t last = db.scalarInt("SELECT MAX(id) FROM visits").value_or(0);
    const std::int64_t lastTime = db.scalarInt("SELECT MAX(visit_time) FROM visits").value_or(0);
    db.writeTransaction([&] {
        PreparedStatement visit(db,
                                "INSERT INTO visits (id, url, visit_time, transition, segment_id, "
                                "visit_duration) VALUES (?,?,?,0,0,0)");
        for (std::int64_t i = 1; i <= count; ++i) {
            visit.execute({last + i, 1 + (last + i) % urlCount, lastTime + i * 60'000'000});
        }
    });
}

// The whole sync as the program pays it after the report is shown, in CPU time of the process: the
// sync itself, then (when it wrote any row) the report continued from the kept window, the filter
// lists and the first page of the history search. Against a report built afresh on a connection of its
// own. Returns a non-zero status when a figure differs from a fresh computation.
int wholeSyncs(BrowserGrantStore& grants,
               ArchiveStore& archive,
               const platform::Services& services,
               const fs::path& history,
               const fs::path& root) {
    ReportEngine engine(archive);
    const ReportEngine::HistoryQuery query{"", "all", "all", 0, "all", ReportEngine::HistoryTagFilter::all};
    constexpr std::int64_t historyLimit = 500;
    auto start = Clock::now();
    double cpu = cpuSeconds();
    engine.build(std::nullopt, 0);
    const double firstCPU = cpuSeconds() - cpu;
    std::printf("\nthe first report over %lld visits: %.2f s, %.2f CPU-s\n",
                static_cast<long long>(visitCount),
                seconds(start),
                firstCPU);

    // The filter lists as they were read before: every visit, a temporary B-tree.
    start = Clock::now();
    cpu = cpuSeconds();
    const auto plainList = [&](const char* sql) {
        std::vector<std::string> list;
        archive.db->forEach(sql, {}, [&](const Row& row) {
            if (auto text = row.at(0).text()) {
                list.push_back(*text);
            }
        });
        return list;
    };
    const auto plainBrowsers = plainList("SELECT DISTINCT browser FROM visits ORDER BY 1");
    const auto plainSources =
        plainList("SELECT DISTINCT browser || '/' || profile source FROM visits ORDER BY 1");
    const double plainListsCPU = cpuSeconds() - cpu;
    const double plainListsWall = seconds(start);
    start = Clock::now();
    cpu = cpuSeconds();
    const bool listsSame = engine.browsers() == plainBrowsers && engine.historySources() == plainSources;
    const double listsCPU = cpuSeconds() - cpu;
    std::printf("filter lists: %.4f s, %.4f CPU-s; as before (every visit read): %.3f s, %.3f CPU-s%s\n",
                seconds(start),
                listsCPU,
                plainListsWall,
                plainListsCPU,
                listsSame ? "  identical" : "  DIFFERENT");

    struct Whole {
        double wall = 0;
        double cpu = 0;
        int inserted = 0;
        bool same = true;
        double syncCPU = 0;
        double reportCPU = 0;
        double listsCPU = 0;
        double searchCPU = 0;
        SyncFigures stages;
    };
    auto wholeSync = [&]() {
        Whole whole;
        const auto marksBefore = engine.archiveMarks();
        const auto began = Clock::now();
        const double cpuBegan = cpuSeconds();
        const SyncFigures synced = sync(grants, archive, services);
        whole.inserted = synced.inserted;
        whole.syncCPU = cpuSeconds() - cpuBegan;
        whole.stages = synced;
        std::optional<ReportEngine::Report> report;
        std::vector<std::string> browsers;
        std::vector<std::string> sources;
        std::vector<ReportEngine::HistoryResult> found;
        // As the program does: an archive whose rows are as they were keeps its report, lists and search.
        if (!(engine.archiveMarks() == marksBefore)) {
            double at = cpuSeconds();
            report = engine.build(std::nullopt, 0);
            whole.reportCPU = cpuSeconds() - at;
            at = cpuSeconds();
            browsers = engine.browsers();
            sources = engine.historySources();
            engine.historyCategories();
            whole.listsCPU = cpuSeconds() - at;
            at = cpuSeconds();
            found = engine.searchHistory(query, historyLimit);
            whole.searchCPU = cpuSeconds() - at;
        }
        whole.wall = seconds(began);
        whole.cpu = cpuSeconds() - cpuBegan;
        if (report) {
            ReportEngine fresh(std::make_shared<SQLiteStore>(archive.url(), true));
            whole.same =
                testing::canonicalReport(*report) == testing::canonicalReport(fresh.build(std::nullopt, 0)) &&
                browsers == fresh.browsers() && sources == fresh.historySources() &&
                found == fresh.searchHistory(query, historyLimit);
        }
        return whole;
    };

    // The browser's file left as the last sync read it.
    leaveAlone(history);
    sync(grants, archive, services);
    const Whole unchanged = wholeSync();
    addVisits(history, 1'000);
    leaveAlone(history);
    const Whole added = wholeSync();

    // A report built afresh over the same archive, for scale.
    start = Clock::now();
    cpu = cpuSeconds();
    {
        ReportEngine fresh(std::make_shared<SQLiteStore>(archive.url(), true));
        fresh.build(std::nullopt, 0);
    }
    const double freshCPU = cpuSeconds() - cpu;
    const double freshWall = seconds(start);
    std::printf("a report built afresh: %.2f s, %.2f CPU-s\n", freshWall, freshCPU);
    std::printf("whole sync, browser file unchanged: %.3f s, %.3f CPU-s, +%d (aim 0.1 s)\n",
                unchanged.wall,
                unchanged.cpu,
                unchanged.inserted);
    std::printf("whole sync, 1,000 visits added (report, lists, search): %.3f s, %.3f CPU-s, +%d; ratio to "
                "a build afresh %.3f (CPU %.3f; aim 0.25)%s\n",
                added.wall,
                added.cpu,
                added.inserted,
                added.wall / freshWall,
                added.cpu / freshCPU,
                added.same ? "  identical" : "  DIFFERENT");
    std::printf("  of which CPU-s: the sync %.3f (copy %.3f s, archived list %.3f s, read and merge %.3f s), "
                "the report %.3f, the lists %.4f, the search %.3f\n",
                added.syncCPU,
                added.stages.stages.copySeconds,
                added.stages.stages.readSeconds,
                added.stages.stages.mergeSeconds,
                added.reportCPU,
                added.listsCPU,
                added.searchCPU);
    (void)root;
    return listsSame && added.same && unchanged.inserted == 0 && added.inserted == 1'000 ? 0 : 1;
}

} // namespace

int main() {
    // The machine's own capabilities, as the program makes them.
    const auto services = platform::makeLinuxServices();
    const fs::path root = services.paths->makePrivateTemporaryFolder("kestrove-sync-bench-");
    const fs::path browser = root / "google-chrome";
    int status = 0;
    try {
        auto start = Clock::now();
        writeChromiumHistory(browser / "Default" / "History");
        std::printf("Chromium History: %lld visits, %lld URLs, %lld searches, %.1f MB, written in %.1f s\n",
                    static_cast<long long>(visitCount),
                    static_cast<long long>(urlCount),
                    static_cast<long long>(searchCount),
                    static_cast<double>(fs::file_size(browser / "Default" / "History")) / 1e6,
                    seconds(start));

        // The bare merge of the same visits, read beforehand.
        const HistorySource source{
            "chrome", "Default", browser / "Default" / "History", HistorySource::Engine::chromium};
        auto extraction = HistoryExtractor::extract(source.path, source);
        double bare = 0;
        {
            ArchiveStore archive(root / "bare.db");
            start = Clock::now();
            archive.merge(extraction.visits, source);
            bare = seconds(start);
        }
        // The floor: the same rows, already converted and lying in a plain table, copied into a new
        // archive by one INSERT … SELECT.
        double floor = 0;
        {
            ArchiveStore archive(root / "floor.db");
            archive.db->execute("ATTACH DATABASE ? AS staged", {(root / "staged.db").string()});
            archive.db->execute(
                "CREATE TABLE staged.visits (browser TEXT, profile TEXT, visit_id INT, url TEXT, "
                "title TEXT, visit_time_utc TEXT, visit_count INT, typed_count INT, transition TEXT, "
                "duration_s REAL, from_visit INT)");
            archive.db->writeTransaction([&] {
                PreparedStatement stage(*archive.db,
                                        "INSERT INTO staged.visits VALUES (?,?,?,?,?,?,?,?,?,?,?)");
                for (const HistoryVisit& v : extraction.visits) {
                    stage.execute(visitRow(source, v));
                }
            });
            start = Clock::now();
            archive.db->writeTransaction([&] {
                archive.db->execute("INSERT OR IGNORE INTO main.visits SELECT * FROM staged.visits");
            });
            floor = seconds(start);
        }
        // The floor as a first import works: the indexes dropped, the rows copied, the indexes and the
        // distinct texts built again, in one transaction.
        double indexedFloor = 0;
        {
            ArchiveStore archive(root / "floor-indexed.db");
            archive.db->execute("ATTACH DATABASE ? AS staged", {(root / "staged.db").string()});
            start = Clock::now();
            archive.db->writeTransaction([&] {
                std::vector<std::string> indexes;
                for (const Row& row :
                     archive.db->query("SELECT name, sql FROM sqlite_master WHERE type = "
                                       "'index' AND tbl_name = 'visits' AND sql IS NOT NULL")) {
                    archive.db->execute("DROP INDEX \"" + row.text("name", "") + "\"");
                    indexes.push_back(row.text("sql", ""));
                }
                archive.db->execute("INSERT INTO main.visits SELECT * FROM staged.visits");
                for (const std::string& sql : indexes) {
                    archive.db->execute(sql);
                }
                ArchiveStore::indexVisitTexts(*archive.db);
            });
            indexedFloor = seconds(start);
            archive.db->execute("DETACH DATABASE staged");
        }
        fs::remove(root / "floor-indexed.db");
        fs::remove(root / "staged.db");
        fs::remove(root / "floor.db");
        extraction = {};
        std::printf("%-22s %8.3f s  %10.0f visits/s\n", "bare merge", bare, visitCount / bare);
        std::printf("%-22s %8.3f s  %10.0f visits/s\n", "INSERT … SELECT floor", floor, visitCount / floor);
        std::printf("%-22s %8.3f s  %10.0f visits/s  (indexes dropped and built again)\n",
                    "INSERT … SELECT floor",
                    indexedFloor,
                    visitCount / indexedFloor);

        platform::Services grantServices = services;
        grantServices.userDefaults = std::make_shared<platform::MemoryUserDefaults>();
        BrowserGrantStore grants(grantServices);
        grants.save(BrowserKind::chrome, browser);
        ArchiveStore archive(root / "archive.db");
        const double memoryBefore = resetPeakMemory();
        const SyncFigures first = sync(grants, archive, services);
        const double firstPeak = peakMemory();
        printSync("first sync (empty)", first);
        // The file touched: copied and read again, though it holds nothing new.
        leaveAlone(source.path);
        const SyncFigures repeat = sync(grants, archive, services);
        printSync("repeat sync (full)", repeat);

        // The repeat as it was: the whole history read and every visit inserted or ignored.
        double before = 0;
        {
            const auto start = Clock::now();
            const fs::path copy = root / "copy";
            fs::create_directories(copy);
            const fs::path snapshot = BrowserDiscovery::snapshot(*services.fileSystem, source, copy);
            auto all = HistoryExtractor::extract(snapshot, source);
            int added = 0;
            archive.db->writeTransaction([&] {
                PreparedStatement insert(
                    *archive.db,
                    "INSERT OR IGNORE INTO visits (browser, profile, visit_id, url, title, "
                    "visit_time_utc, visit_count, typed_count, transition, duration_s, from_visit) "
                    "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
                for (const HistoryVisit& v : all.visits) {
                    added += insert.execute(visitRow(source, v));
                }
            });
            archive.merge(all.searches, source);
            before = seconds(start);
            fs::remove_all(copy);
            if (added != 0) {
                status = 1;
            }
        }
        std::printf("%-22s %8.3f s\n", "repeat, as before", before);

        // The rows a sync leaves are those of the plain merge of everything it read, row ids included.
        archive.db->execute("ATTACH DATABASE ? AS bare", {(root / "bare.db").string()});
        const auto differing =
            archive.db->scalarInt("SELECT (SELECT COUNT(*) FROM (SELECT rowid, * FROM main.visits EXCEPT "
                                  "SELECT rowid, * FROM bare.visits)) + "
                                  "(SELECT COUNT(*) FROM (SELECT rowid, * FROM bare.visits EXCEPT SELECT "
                                  "rowid, * FROM main.visits))");
        archive.db->execute("DETACH DATABASE bare");
        std::printf("archive rows after the syncs identical to the bare merge: %s\n",
                    differing.value_or(-1) == 0 ? "yes" : "NO");
        if (differing.value_or(-1) != 0) {
            status = 1;
        }

        std::printf("first sync / bare merge: %.2fx (aim: within 1.5x)\n", first.total / bare);
        std::printf("first sync / INSERT … SELECT floor: %.2fx; / the floor with indexes built again: %.2fx "
                    "(aim: within 1.3x)\n",
                    first.total / floor,
                    first.total / indexedFloor);
        std::printf(
            "first sync peak memory: %.0f MiB (aim: 256 MiB; %.0f MiB before it)\n", firstPeak, memoryBefore);
        std::printf("repeat sync: %.3f s (aim 1.5 s), ratio to the repeat as before %.3f\n",
                    repeat.total,
                    repeat.total / before);
        status |= wholeSyncs(grants, archive, services, source.path, root);
        if (first.inserted != visitCount || repeat.inserted != 0) {
            std::fprintf(stderr, "unexpected counts: %d then %d\n", first.inserted, repeat.inserted);
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        status = 1;
    }
    services.fileSystem->remove(root);
    return status;
}
