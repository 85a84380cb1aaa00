#pragma once

#include <optional>

namespace kestrove::platform {

// How long the user has given no input (keyboard, pointer, any device) in this session.
class InputIdle {
public:
    virtual ~InputIdle() = default;

    // Seconds since the last input event of any kind; none when the session cannot tell.
    virtual std::optional<double> secondsSinceLastInput() = 0;
};

} // namespace kestrove::platform
