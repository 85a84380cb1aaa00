#pragma once

#include <chrono>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrove::testing {

// A program started with this process's environment, `extraEnvironment` ("NAME=value") replacing
// entries of the same name and the names in `unset` left out; 0 when it could not be started.
pid_t spawnChild(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& extraEnvironment = {},
                 posix_spawn_file_actions_t* actions = nullptr,
                 const std::vector<std::string>& unset = {});

// Asks the child to end, waits up to `grace` for it, then kills it; reaped either way.
void stopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(2));

} // namespace kestrove::testing
