#pragma once

#include "Platform/Clock.h"
#include "Platform/InputIdle.h"
#include "Platform/TimerClock.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace kestrove::testing {

// A clock that moves only when the test moves it.
class ManualClock : public platform::Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit ManualClock(TimePoint start = TimePoint(std::chrono::seconds(1'780'000'000))) : now_(start) {}

    TimePoint now() override {
        std::lock_guard guard(mutex_);
        return now_;
    }
    void set(TimePoint time) {
        std::lock_guard guard(mutex_);
        now_ = time;
    }
    void advance(double seconds) {
        std::lock_guard guard(mutex_);
        now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    }

private:
    std::mutex mutex_;
    TimePoint now_;
};

// A timer clock that moves only when the test moves it: a queue's ticks fall due exactly then.
class ManualTimerClock : public platform::TimerClock {
public:
    TimePoint now() override {
        std::lock_guard guard(mutex_);
        return now_;
    }
    void advance(std::chrono::steady_clock::duration by) {
        std::lock_guard guard(mutex_);
        now_ += by;
    }
    // Looks again every millisecond of real time, which costs a waiting queue little and never misses
    // a step of the clock.
    void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint) override {
        wake.wait_for(lock, std::chrono::milliseconds(1));
    }

private:
    std::mutex mutex_;
    TimePoint now_{std::chrono::hours(1)};
};

// Idle time a test sets; none means the session cannot tell.
class FakeInputIdle : public platform::InputIdle {
public:
    std::optional<double> secondsSinceLastInput() override {
        std::lock_guard guard(mutex_);
        return idle_;
    }
    void set(std::optional<double> seconds) {
        std::lock_guard guard(mutex_);
        idle_ = seconds;
    }

private:
    std::mutex mutex_;
    std::optional<double> idle_ = 0.0;
};

} // namespace kestrove::testing
