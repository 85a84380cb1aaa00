// Writes whole dashboard reports in a canonical text form, one file per archive, time zone, source and
// window, so two builds of the engine can be compared byte for byte (diff -r of two output folders).
//
//   ReportDump <archive folder> <output folder> [time zone ...]
//   ReportDump --archive <archive file> <output folder> [time zone ...]
//
// The archives are generated into the archive folder on first use and reused afterwards; each has a
// fixed "now", and the reports are built as of that moment. Without zones, "Etc/GMT-2" and
// "Europe/Berlin" are used. With --archive, an existing archive (such as the benchmark's) is read
// instead, as of one hour after its latest visit, for all sources and for "chrome/Default", all time
// and the last 30 days. Every field of the report is written in declaration order, reals with
// %.17g, moments as system-clock ticks.
#include "ArchiveGenerator.h"
#include "KestroveCore/Report/ReportEngine.h"
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "ReportCanonical.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using namespace kestrove;
namespace fs = std::filesystem;

namespace {

void dump(const ReportEngine::Report& r, const fs::path& file) {
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (!out) {
        std::perror(file.c_str());
        std::exit(1);
    }
    const std::string text = testing::canonicalReport(r);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

struct ArchiveCase {
    const char* name;
    std::uint64_t seed;
    std::size_t visits;
    std::size_t hosts;
    int days;
    const char* now;
    bool awkward; // adds rows that make ties and odd values
};

// Rows the generator never makes: visits at exactly the same moment in several sources and hosts (ties
// in every per-day and per-time ordering), unreadable or missing times, URLs that are not http, and a
// host that differs only in case.
void addAwkwardRows(ArchiveStore& archive) {
    SQLiteStore& db = *archive.db;
    db.writeTransaction([&] {
        db.execute("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
                   "typed_count, transition, duration_s, from_visit) "
                   "SELECT 'chrome', 'Mirror', visit_id, replace(url, '://www.', '://mirror.'), title, "
                   "visit_time_utc, "
                   "visit_count, typed_count, transition, duration_s, from_visit FROM visits "
                   "WHERE browser = 'chrome' AND profile = 'Default' AND visit_id % 3 = 0");
        db.execute(
            "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
            "typed_count, transition, duration_s, from_visit) "
            "SELECT 'firefox', 'Twin', visit_id, url, title, visit_time_utc, visit_count, typed_count, "
            "transition, duration_s, from_visit FROM visits "
            "WHERE browser = 'chrome' AND profile = 'Profile 1' AND visit_id % 2 = 0");
        const char* odd[][3] = {
            {"1", "https://www.odd.example/a", "not a time"},
            {"2", "https://www.odd.example/b", ""},
            {"3", "about:blank", "2020-01-01T00:00:00Z"},
            {"4", "HTTPS://UPPER.EXAMPLE/x", "2020-01-01T00:00:00Z"},
            {"5",
             "file:///home/user/a-rather-long-file-name-that-goes-past-forty-characters.txt",
             "2020-01-01T23:59:59.999Z"},
            {"6", "https://no-slash.example", "2020-02-29T12:00:00Z"},
        };
        for (const auto& row : odd) {
            db.execute(
                "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
                "typed_count) VALUES ('safari', 'default', ?, ?, 'odd', ?, 1, 0)",
                {std::string("-") + row[0], std::string(row[1]), std::string(row[2])});
        }
        db.execute("INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
                   "typed_count) VALUES ('safari', 'default', -7, 'https://www.null.example/', 'null time', "
                   "NULL, 1, 0)");
        db.execute(
            "INSERT INTO visits (browser, profile, visit_id, url, title, visit_time_utc, visit_count, "
            "typed_count) VALUES ('safari', 'default', -8, NULL, 'null url', '2021-06-01T10:00:00Z', 1, 0)");
    });
}

std::string fileSafe(std::string text) {
    for (char& ch : text) {
        if (ch == '/') {
            ch = '_';
        }
    }
    return text;
}

double buildAndDump(const ReportEngine& engine,
                    const std::optional<std::string>& source,
                    std::int64_t since,
                    Date now,
                    const fs::path& file) {
    auto started = std::chrono::steady_clock::now();
    auto report = report::buildAt(engine, source, since, now);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    dump(report, file);
    std::printf("%-48s %7.2f s  %lld visits\n",
                file.filename().c_str(),
                seconds,
                static_cast<long long>(report.totalVisits));
    std::fflush(stdout);
    return seconds;
}

void useZone(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
}

int dumpOneArchive(const fs::path& file, const fs::path& output, const std::vector<std::string>& zones) {
    if (!fs::exists(file)) {
        std::fprintf(stderr, "no archive at %s\n", file.c_str());
        return 1;
    }
    ArchiveStore archive(file);
    ReportEngine engine(archive);
    auto latest = archive.db->query("SELECT MAX(visit_time_utc) t FROM visits");
    auto parsed = latest.empty() ? std::nullopt : ISO8601::parse(latest[0].text("t", ""));
    Date now = parsed ? *parsed + std::chrono::hours(1) : Date{};
    const std::optional<std::string> sources[] = {std::nullopt, std::string("chrome/Default")};
    double total = 0;
    for (const auto& zone : zones) {
        useZone(zone);
        for (const auto& source : sources) {
            for (std::int64_t since : {0, 30}) {
                std::string name = file.stem().string() + "-" + fileSafe(zone) + "-" +
                                   fileSafe(source.value_or("all")) + "-" + std::to_string(since) + ".txt";
                total += buildAndDump(engine, source, since, now, output / name);
            }
        }
    }
    std::printf("all builds: %.1f s\n", total);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool single = argc > 1 && std::string_view(argv[1]) == "--archive";
    int first = single ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr,
                     "usage: %s <archive folder> <output folder> [time zone ...]\n"
                     "       %s --archive <archive file> <output folder> [time zone ...]\n",
                     argv[0],
                     argv[0]);
        return 2;
    }
    fs::path archives = argv[first];
    fs::path output = argv[first + 1];
    std::vector<std::string> zones;
    for (int i = first + 2; i < argc; ++i) {
        zones.emplace_back(argv[i]);
    }
    if (zones.empty()) {
        zones = {"Etc/GMT-2", "Europe/Berlin"};
    }
    fs::create_directories(output);
    if (single) {
        return dumpOneArchive(archives, output, zones);
    }
    fs::create_directories(archives);

    const ArchiveCase cases[] = {
        {"small", 1, 3'000, 300, 60, "2025-03-31T00:30:00.000Z", true},
        {"medium", 7, 20'000, 2'000, 400, "2024-11-01T05:00:00.000Z", true},
        {"large", 42, 100'000, 20'000, 730, "2025-03-31T00:30:00.000Z", false},
    };
    const std::optional<std::string> sources[] = {
        std::nullopt, std::string("chrome/Default"), std::string("opera/Nobody")};
    const std::int64_t windows[] = {0, 1, 7, 30, 365};

    double total = 0;
    for (const auto& c : cases) {
        auto parsed = ISO8601::parse(c.now);
        if (!parsed) {
            std::fprintf(stderr, "bad moment %s\n", c.now);
            return 1;
        }
        Date now = *parsed;
        fs::path file = archives / (std::string(c.name) + ".db");
        if (!fs::exists(file)) {
            fs::path partial = archives / (std::string(c.name) + ".db.partial");
            fs::remove(partial);
            {
                ArchiveStore archive(partial);
                bench::GeneratorOptions options;
                options.seed = c.seed;
                options.visits = c.visits;
                options.hosts = c.hosts;
                options.focusSegments = c.visits / 5;
                options.searches = c.visits / 10;
                options.days = c.days;
                bench::generateArchive(archive, options, now);
                if (c.awkward) {
                    addAwkwardRows(archive);
                }
            }
            fs::rename(partial, file);
        }
        ArchiveStore archive(file);
        ReportEngine engine(archive);
        for (const auto& zone : zones) {
            useZone(zone);
            for (const auto& source : sources) {
                for (auto since : windows) {
                    std::string name = std::string(c.name) + "-" + fileSafe(zone) + "-" +
                                       fileSafe(source.value_or("all")) + "-" + std::to_string(since) +
                                       ".txt";
                    total += buildAndDump(engine, source, since, now, output / name);
                }
            }
        }
    }
    std::printf("all builds: %.1f s\n", total);
    return 0;
}
