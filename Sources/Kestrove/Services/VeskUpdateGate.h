#pragma once

#include <functional>

namespace kestrove {

// What waits for the application to become idle: a refused background check and the continuation
// that relaunches into an installed update.
class VeskUpdateGate {
public:
    bool pendingCheck = false;
    std::function<void()> deferredInstall;
};

} // namespace kestrove
