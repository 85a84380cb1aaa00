#include "Platform/Services.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace kestrove::platform {

namespace {
std::mutex servicesMutex;
std::optional<Services> installed;

std::optional<Services> exchange(std::optional<Services> replacement) {
    std::lock_guard guard(servicesMutex);
    std::swap(installed, replacement);
    return replacement;
}
} // namespace

Services services() {
    std::lock_guard guard(servicesMutex);
    if (!installed) {
        // Reading the set before the program (or a test) installed one would quietly reach the
        // machine's real capabilities: a wiring fault, said loudly.
        std::fputs("kestrove: platform services read before any set was installed\n", stderr);
        std::abort();
    }
    return *installed;
}

void installServices(Services replacement) {
    exchange(std::move(replacement));
}

ScopedServices::ScopedServices(Services replacement) : previous_(exchange(std::move(replacement))) {}

ScopedServices::~ScopedServices() {
    exchange(std::move(previous_));
}

} // namespace kestrove::platform
