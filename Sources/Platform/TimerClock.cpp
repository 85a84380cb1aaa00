#include "Platform/TimerClock.h"

namespace kestrove::platform {

namespace {
class SteadyTimerClock : public TimerClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::condition_variable& wake,
                   std::unique_lock<std::mutex>& lock,
                   TimePoint deadline) override {
        wake.wait_until(lock, deadline);
    }
};
} // namespace

std::shared_ptr<TimerClock> steadyTimerClock() {
    static const std::shared_ptr<TimerClock> clock = std::make_shared<SteadyTimerClock>();
    return clock;
}

} // namespace kestrove::platform
