#pragma once

#include <chrono>

namespace kestrove::platform {

// The wall clock, injectable so that time-driven logic can be stepped by tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() = 0;
};

// The machine's own clock.
class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

} // namespace kestrove::platform
