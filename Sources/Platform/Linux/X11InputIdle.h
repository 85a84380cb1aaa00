#pragma once

#include "Platform/InputIdle.h"

#include <string>

namespace kestrove::platform {

// Idle time from the X server's screen-saver extension. Without a display or the extension the idle
// time is unknown.
class X11InputIdle : public InputIdle {
public:
    // The display named by $DISPLAY.
    X11InputIdle() = default;
    explicit X11InputIdle(std::string displayName) : displayName_(std::move(displayName)) {}

    std::optional<double> secondsSinceLastInput() override;

private:
    std::string displayName_;
};

} // namespace kestrove::platform
