#include "Platform/Services.h"

#include <mutex>
#include <optional>

namespace kestrove::platform {

namespace {
std::mutex servicesMutex;
std::optional<Services> installed;
} // namespace

Services services() {
    std::lock_guard guard(servicesMutex);
    if (!installed) {
        installed = makeLinuxServices();
    }
    return *installed;
}

void installServices(Services replacement) {
    std::lock_guard guard(servicesMutex);
    installed = std::move(replacement);
}

ScopedServices::ScopedServices(Services replacement) : previous_(services()) {
    installServices(std::move(replacement));
}

ScopedServices::~ScopedServices() {
    installServices(std::move(previous_));
}

} // namespace kestrove::platform
