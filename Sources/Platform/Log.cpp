#include "Platform/Log.h"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace kestrove::platform {

namespace {
std::atomic<bool> silenced{false};
} // namespace

void log(const std::string& message) {
    if (silenced.load()) {
        return;
    }
    // One write for the whole line, so lines from different threads never interleave.
    const std::string line = "kestrove: " + message + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0 && (errno == ENOSPC || errno == EDQUOT)) {
        silenced.store(true);
    }
}

} // namespace kestrove::platform
