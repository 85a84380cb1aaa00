// What a switch of the frontmost window costs in CPU: the focus watcher's writes of one switch (the open
// segment credited and closed, the next one opened) and the attention lists made again, as the program
// does at each switch, over an archive of 200,000 focus segments; against the six statements the lists
// were made by before, over the whole archive and over a window of 30 days. The lists of the last
// switch are checked against the statements'.
//
//   AttentionBenchmark [focus segments]
#include "ArchiveGenerator.h"
#include "KestroveCore/Report/ReportEngine.h"
#include "KestroveCore/Report/ReportEngineInternal.h"
#include "Platform/Services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

using namespace kestrove;

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The rows one switch writes, as the watcher writes them: in one transaction.
void writeSwitch(ArchiveStore& archive, Date at, int n) {
    archive.db->writeTransaction([&] {
        archive.db->execute("UPDATE focus SET end_utc = ?, ticks = ticks + 2, active_s = active_s + 3.97 "
                            "WHERE id = (SELECT MAX(id) FROM focus)",
                            {ISO8601::format(at)});
        archive.db->execute(
            "INSERT INTO focus (start_utc, end_utc, app, url, title, ticks, active_s) VALUES (?,?,?,?,?,0,0)",
            {ISO8601::format(at),
             ISO8601::format(at),
             n % 2 ? std::string("Chromium") : std::string("Terminal"),
             n % 2 ? "https://h" + std::to_string(n % 7) + ".example/" : std::string(),
             std::string("t")});
    });
}

// CPU seconds per switch, over `switches` switches, each followed by `lists`.
double perSwitch(ArchiveStore& archive, Date& at, int switches, const std::function<void()>& lists) {
    double total = 0;
    for (int n = 0; n < switches; ++n) {
        at += std::chrono::seconds(5);
        const double start = cpuSeconds();
        writeSwitch(archive, at, n);
        lists();
        total += cpuSeconds() - start;
    }
    return total / switches;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t segments = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrove-attention-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Date at = dateOf(std::chrono::system_clock::now());
    {
        ArchiveStore archive(dir / "archive.sqlite");
        bench::GeneratorOptions options;
        options.visits = 20'000;
        options.hosts = 2'000;
        options.focusSegments = segments;
        options.searches = 100;
        bench::generateArchive(archive, options, at);
        const ReportEngine engine(archive);
        std::printf("archive: %lld focus segments\n",
                    static_cast<long long>(archive.db->scalarInt("SELECT COUNT(*) FROM focus").value_or(0)));
        bool same = true;
        for (const std::int64_t days : {0, 30}) {
            const double before =
                perSwitch(archive, at, 5, [&] { report::attentionFromStatements(engine, days, at); });
            // The first call reads every segment; the switches after it only the rows they wrote (a window of
            // another length takes the same segments).
            const double start = cpuSeconds();
            report::attentionAt(engine, days, at);
            const double first = cpuSeconds() - start;
            const double after = perSwitch(archive, at, 40, [&] { report::attentionAt(engine, days, at); });
            same = same &&
                   report::attentionAt(engine, days, at) == report::attentionFromStatements(engine, days, at);
            const std::string window = days ? std::to_string(days) + " days" : std::string("all time");
            std::printf(
                "CPU per window switch, %s: %.1f ms (the six statements: %.1f ms; the first call %.1f ms)\n",
                window.c_str(),
                after * 1000,
                before * 1000,
                first * 1000);
        }
        std::printf("attention lists equal to the statements': %s\n", same ? "yes" : "NO");
        if (!same) {
            std::filesystem::remove_all(dir);
            return 1;
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
