// Merge throughput: a fresh merge of N visits, the same merge again (every row a duplicate), and a
// bare INSERT … SELECT of the same rows into the same schema as the physical baseline.
#include "ArchiveGenerator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace kestrove;
using Clock = std::chrono::steady_clock;

namespace {
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
} // namespace

int main(int argc, char** argv) {
    std::size_t visits = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    char pattern[] = "/tmp/kestrove-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::path dir = pattern;

    bench::GeneratorOptions options;
    options.visits = visits;
    const Date now = dateOf(std::chrono::system_clock::now());
    auto sources = bench::generateHistory(options, now);

    ArchiveStore archive(dir / "merge.db");
    auto start = Clock::now();
    std::size_t merged = 0;
    for (const auto& s : sources)
        merged += static_cast<std::size_t>(archive.merge(s.visits, s.source));
    double fresh = secondsSince(start);

    start = Clock::now();
    std::size_t again = 0;
    for (const auto& s : sources)
        again += static_cast<std::size_t>(archive.merge(s.visits, s.source));
    double repeat = secondsSince(start);

    // Two baselines over the same schema and settings: a row-by-row INSERT … SELECT (ORDER BY keeps
    // SQLite from its b-tree transfer shortcut), and the plain form, which SQLite turns into a page-level
    // copy of the table and its indexes when the target is empty.
    auto copyInto = [&](const char* name, const std::string& sql) {
        ArchiveStore target(dir / name);
        SQLiteStore& db = *target.db;
        db.execute("ATTACH DATABASE ? AS src", {(dir / "merge.db").string()});
        auto begin = Clock::now();
        db.writeTransaction([&] { db.execute(sql); });
        double seconds = secondsSince(begin);
        db.execute("DETACH DATABASE src");
        return seconds;
    };
    double rowByRow = copyInto("rows.db", "INSERT INTO visits SELECT * FROM src.visits ORDER BY rowid");
    double transfer = copyInto("transfer.db", "INSERT INTO visits SELECT * FROM src.visits");

    auto rate = [&](double seconds) { return static_cast<double>(visits) / seconds; };
    std::printf("visits: %zu (merged %zu, second merge added %zu)\n", visits, merged, again);
    std::printf(
        "fresh merge:              %7.2f s %9.0f visits/s  %5.1f%% of row baseline, %5.1f%% of transfer\n",
        fresh,
        rate(fresh),
        100.0 * rowByRow / fresh,
        100.0 * transfer / fresh);
    std::printf(
        "repeat merge:             %7.2f s %9.0f visits/s  %5.1f%% of row baseline, %5.1f%% of transfer\n",
        repeat,
        rate(repeat),
        100.0 * rowByRow / repeat,
        100.0 * transfer / repeat);
    std::printf("INSERT…SELECT row by row: %7.2f s %9.0f visits/s\n", rowByRow, rate(rowByRow));
    std::printf("INSERT…SELECT transfer:   %7.2f s %9.0f visits/s\n", transfer, rate(transfer));
    std::filesystem::remove_all(dir);
    return merged == visits && again == 0 ? 0 : 1;
}
