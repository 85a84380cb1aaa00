#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kestrove::platform {

// The monotonic time a serial queue's timer keeps: the steady clock, or one a test steps by hand so
// that ticks fall due exactly when it says.
class TimerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~TimerClock() = default;
    virtual TimePoint now() = 0;
    // Waits on the queue's condition, with its lock held on entry and on return, until this clock
    // reaches the deadline or the queue is woken. May return early; the queue then looks again.
    virtual void
    waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint deadline) = 0;
};

// The steady clock of the machine.
std::shared_ptr<TimerClock> steadyTimerClock();

} // namespace kestrove::platform
