#include "Platform/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace kestrove::platform {

struct SerialQueue::State {
    struct Timer {
        Duration interval;
        std::chrono::steady_clock::time_point deadline;
        std::shared_ptr<std::function<void()>> handler;
    };

    std::string label;
    std::shared_ptr<TimerClock> clock;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    std::optional<Timer> timer;
    bool shuttingDown = false;
    std::thread::id threadID;

    // The thread holds the state, so a queue destroyed from its own work stays valid until that
    // work returns.
    static void run(const std::shared_ptr<State>& self) {
        std::unique_lock lock(self->mutex);
        // Shown by debuggers and process tools; the kernel keeps 15 bytes.
        pthread_setname_np(pthread_self(), self->label.substr(0, 15).c_str());
        for (;;) {
            if (!self->work.empty()) {
                auto item = std::move(self->work.front());
                self->work.pop_front();
                lock.unlock();
                item();
                item = nullptr; // captured state goes while the queue is still unlocked
                lock.lock();
                continue;
            }
            if (self->shuttingDown)
                break;
            if (!self->timer) {
                self->wake.wait(lock);
                continue;
            }
            auto now = self->clock->now();
            auto& timer = *self->timer;
            if (timer.deadline > now) {
                self->clock->waitUntil(self->wake, lock, timer.deadline);
                continue;
            }
            // Fire once for every tick missed so far; the next one is the first on the schedule
            // that still lies ahead.
            auto late = now - timer.deadline;
            timer.deadline += timer.interval * (late / timer.interval + 1);
            auto handler = timer.handler;
            lock.unlock();
            (*handler)();
            handler.reset();
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string label, std::shared_ptr<TimerClock> clock)
    : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->clock = clock ? std::move(clock) : steadyTimerClock();
    std::lock_guard lock(state_->mutex);
    thread_ = std::thread(State::run, state_);
    state_->threadID = thread_.get_id();
}

SerialQueue::~SerialQueue() {
    bool fromOwnWork = isCurrent();
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->shuttingDown = true;
        state_->timer.reset();
        // Work queued behind the item destroying the queue may refer to what that item destroys.
        if (fromOwnWork)
            dropped.swap(state_->work);
        state_->wake.notify_all();
    }
    dropped.clear();
    if (fromOwnWork) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

const std::string& SerialQueue::label() const {
    return state_->label;
}

void SerialQueue::async(std::function<void()> work) {
    std::lock_guard lock(state_->mutex);
    if (state_->shuttingDown)
        return;
    state_->work.push_back(std::move(work));
    state_->wake.notify_all();
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    async([&work, done] {
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == state_->threadID;
}

void SerialQueue::startTimer(Duration interval, std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    if (state_->shuttingDown)
        return;
    if (interval <= Duration::zero())
        interval = std::chrono::milliseconds(1);
    state_->timer = State::Timer{
        interval, state_->clock->now(), std::make_shared<std::function<void()>>(std::move(handler))};
    state_->wake.notify_all();
}

void SerialQueue::cancelTimer() {
    std::lock_guard lock(state_->mutex);
    state_->timer.reset();
    state_->wake.notify_all();
}

bool SerialQueue::hasTimer() const {
    std::lock_guard lock(state_->mutex);
    return state_->timer.has_value();
}

} // namespace kestrove::platform
