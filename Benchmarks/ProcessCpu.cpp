/*
 * Reads a process's processor time from /proc and polls it every half second to tell when the
 * process has gone idle.
 */
#include "ProcessCpu.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace kestrove::bench {

double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Without this return, npos + 2 would wrap to 1 and substr would throw on the empty line.
    if (line.empty()) {
        return 0;
    }
    // The name in parentheses may hold spaces: fields count from after it, utime and stime are 14 and 15.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    // The first word after the name is field 3.
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stoull(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double waitForQuiet(pid_t pid, std::chrono::seconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    int quiet = 0;
    double last = cpuSeconds(pid);
    while (Clock::now() - begin < timeout && quiet < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = cpuSeconds(pid);
        // A busier step restarts the count; an exited process reads 0, so it counts as quiet too.
        quiet = now - last < 0.01 ? quiet + 1 : 0;
        last = now;
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

} // namespace kestrove::bench
