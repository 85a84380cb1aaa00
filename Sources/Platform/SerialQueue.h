#pragma once

#include "Platform/TimerClock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kestrove::platform {

// Work run one item at a time, in order, on one thread of its own, with at most one repeating timer.
// Queued work runs before a due timer tick. A tick that falls due while the queue is busy is not
// queued again and again: missed ticks coalesce into one, after which the timer keeps its schedule.
class SerialQueue {
public:
    using Duration = std::chrono::steady_clock::duration;

    // The timer keeps the given clock's time; the steady clock when none is given.
    explicit SerialQueue(std::string label, std::shared_ptr<TimerClock> clock = nullptr);
    // Cancels the timer, lets the work already queued run and waits for it. Called from the queue's
    // own work, it drops the work queued behind and returns at once; the thread ends by itself.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    void async(std::function<void()> work);
    // Runs the work on the queue and waits for it; runs it at once when called from the queue.
    // Throws std::future_error when the queue is being destroyed and the work will not run.
    void sync(const std::function<void()>& work);
    // True on the queue's own thread.
    bool isCurrent() const;

    // Replaces any timer: the first tick is due at once, then every interval.
    void startTimer(Duration interval, std::function<void()> handler);
    // Returns at once; no tick starts afterwards. A tick already running finishes.
    void cancelTimer();
    bool hasTimer() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace kestrove::platform
