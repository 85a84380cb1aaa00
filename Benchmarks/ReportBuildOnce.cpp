// The floor of the start-up benchmark's first report: a process of its own opens the archive and has
// the report engine build the first report once, as the program does just after it starts. Prints the
// build's milliseconds and the process's peak resident memory in KiB; fails when the archive holds no
// visits.
//
//   ReportBuildOnce <archive-file>
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/Report/ReportEngine.h"

#include <chrono>
#include <cstdio>

namespace {
long peakKiB() {
    long kib = -1;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        }
        std::fclose(f);
    }
    return kib;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ReportBuildOnce <archive-file>\n");
        return 2;
    }
    kestrove::ArchiveStore archive(argv[1]);
    kestrove::ReportEngine engine(archive);
    const auto begin = std::chrono::steady_clock::now();
    const auto report = engine.build(std::nullopt, 0);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (report.totalVisits == 0) {
        std::fprintf(stderr, "the archive holds no visits\n");
        return 1;
    }
    std::printf("%.1f %ld\n", ms, peakKiB());
    return 0;
}
