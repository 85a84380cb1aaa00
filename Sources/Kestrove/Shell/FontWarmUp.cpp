#include "Shell/FontWarmUp.h"

#include "Common/BackgroundTask.h"

#include <fontconfig/fontconfig.h>
#include <mutex>

namespace kestrove::FontWarmUp {

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Loaded once, the configuration becomes the process's current one, which Qt's font database
        // reads; fontconfig installs it atomically, so a first use on the main thread meanwhile only
        // reads its own copy.
        background::run(TaskPriority::userInitiated, [] { FcInit(); });
    });
}

} // namespace kestrove::FontWarmUp
