#pragma once

#include <filesystem>

namespace kestrove::platform {

// The parent of a process as /proc tells it; 0 when it cannot be read.
int parentProcessOf(int pid);
// The program a process runs, as /proc tells it, without the " (deleted)" an update of the program
// leaves behind (the same program by another name); empty when it cannot be read.
std::filesystem::path executableOf(int pid);

} // namespace kestrove::platform
