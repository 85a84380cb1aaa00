#include "Kestrove/Shell/FontWarmUp.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

namespace kestrove {

FontWarmUp::FontWarmUp() {
    // A thread of its own, not the pool: the main thread waits for it before its event loop runs.
    // Loaded once, the configuration becomes the process's current one, which Qt's font database
    // reads; without a thread, the first use reads it.
    try {
        done_ = std::async(std::launch::async, [] { FcInit(); }).share();
    } catch (const std::system_error&) {
    }
}

void FontWarmUp::finish() {
    if (done_.valid()) {
        done_.wait();
    }
}

} // namespace kestrove
