#pragma once

#include <chrono>
#include <sys/types.h>

namespace kestrove::bench {

// The processor time, user and system, a process has used so far; 0 once it is gone.
double cpuSeconds(pid_t pid);

// Waits until the process has used almost no processor time for two seconds in a row, or the timeout
// passes; the seconds waited.
double waitForQuiet(pid_t pid, std::chrono::seconds timeout);

} // namespace kestrove::bench
