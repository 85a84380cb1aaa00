#pragma once

#include "Platform/Clock.h"

namespace kestrove::platform {

class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

} // namespace kestrove::platform
