#pragma once

#include <string>
#include <vector>

namespace kestrove::platform {

// Starts a program from an argument list (never through a shell) in its own session, with a clean
// signal state and its input and output on /dev/null, and returns at once: a thread collects its exit
// status so it never lingers as a zombie. The first word is looked up in PATH unless it holds a "/".
// Returns 0, or the errno of a failed start.
int spawnDetached(const std::vector<std::string>& command);

} // namespace kestrove::platform
