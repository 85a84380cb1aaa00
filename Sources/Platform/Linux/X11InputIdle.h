#pragma once

#include "Platform/InputIdle.h"
#include "Platform/Linux/X11Connection.h"

#include <mutex>
#include <string>

namespace kestrove::platform {

// Idle time from the X server's screen-saver extension. Without a display or the extension the idle
// time is unknown.
class X11InputIdle : public InputIdle {
public:
    // The display named by $DISPLAY.
    X11InputIdle() : connection_(std::string()) {}
    explicit X11InputIdle(std::string displayName) : connection_(std::move(displayName)) {}

    std::optional<double> secondsSinceLastInput() override;

private:
    std::mutex mutex_;
    X11Connection connection_;
};

} // namespace kestrove::platform
