#include "ManualClock.h"
#include "Platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrove::platform;
using kestrove::testing::ManualTimerClock;
using namespace std::chrono;

namespace {
// A latch a test opens to let held work go on.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
    void pass() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void waitEntered() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return entered; }));
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Whether the thread sleeps in the kernel: on a lock, a condition or a join.
bool asleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    const auto name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

template <typename Predicate> bool eventually(Predicate p) {
    auto deadline = steady_clock::now() + 30s; // a hang, not a speed limit
    while (!p()) {
        if (steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
} // namespace

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread) {
    SerialQueue queue("test.order");
    EXPECT_EQ(queue.label(), "test.order");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            order.push_back(i);
            worker = std::this_thread::get_id();
        });
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_FALSE(queue.isCurrent());

    // sync from the queue itself runs at once instead of waiting for itself.
    bool inner = false;
    queue.sync([&] { queue.sync([&] { inner = queue.isCurrent(); }); });
    EXPECT_TRUE(inner);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(SerialQueue, TimerTicksAtOnceThenRepeats) {
    auto clock = std::make_shared<ManualTimerClock>();
    SerialQueue queue("test.timer", clock);
    std::atomic<int> ticks{0};
    queue.startTimer(5ms, [&] { ++ticks; });
    EXPECT_TRUE(queue.hasTimer());
    EXPECT_TRUE(eventually([&] { return ticks >= 1; }));
    for (int tick = 2; tick <= 3; ++tick) {
        clock->advance(5ms);
        EXPECT_TRUE(eventually([&] { return ticks >= tick; }));
    }
    queue.cancelTimer();
    EXPECT_FALSE(queue.hasTimer());
    // Ticks that would have fallen due since, had the timer run on.
    clock->advance(30ms);
    queue.sync([] {});
    EXPECT_EQ(ticks, 3);
}

TEST(SerialQueue, MissedTicksCoalesce) {
    auto clock = std::make_shared<ManualTimerClock>();
    SerialQueue queue("test.coalesce", clock);
    Gate gate;
    std::atomic<int> ticks{0};
    queue.async([&] { gate.pass(); });
    gate.waitEntered();
    queue.startTimer(2ms, [&] { ++ticks; });
    clock->advance(61ms); // 31 ticks fall due while the queue is busy
    gate.release();
    // Without coalescing the missed ticks would all run back to back as soon as the queue is free.
    ASSERT_TRUE(eventually([&] { return ticks >= 1; }));
    queue.sync([] {});
    EXPECT_EQ(ticks, 1);

    // Then the schedule goes on from where it was: the next tick is due at 62 ms.
    clock->advance(1ms);
    ASSERT_TRUE(eventually([&] { return ticks >= 2; }));
    clock->advance(1ms);
    queue.sync([] {});
    EXPECT_EQ(ticks, 2);
    queue.cancelTimer();
}

TEST(SerialQueue, CancellingDuringATickNeitherWaitsNorBreaksIt) {
    SerialQueue queue("test.cancel");
    Gate gate;
    std::atomic<int> ticks{0};
    queue.startTimer(1ms, [&] {
        if (++ticks == 1)
            gate.pass();
    });
    gate.waitEntered();
    queue.cancelTimer(); // the tick is held until after this returns: waiting for it would never end
    gate.release();
    queue.sync([] {});
    EXPECT_EQ(ticks, 1);
}

TEST(SerialQueue, DestroyedWithWorkRunningPendingAndFromItsOwnWork) {
    Gate gate;
    std::atomic<bool> pendingRan{false};
    {
        auto queue = std::make_unique<SerialQueue>("test.destroy");
        queue->async([&] { gate.pass(); });
        queue->async([&] { pendingRan = true; });
        gate.waitEntered();
        const pid_t destroyer = ::gettid();
        std::atomic<bool> destroying{false};
        std::thread releaser([&] {
            // Released only once the queue's end is waiting for the running item.
            EXPECT_TRUE(eventually([&] { return destroying && asleep(destroyer); }));
            gate.release();
        });
        destroying = true;
        queue.reset(); // waits for the running item and the one queued behind it
        releaser.join();
    }
    EXPECT_TRUE(pendingRan);

    std::atomic<bool> finished{false};
    auto* self = new SerialQueue("test.self");
    self->async([&] {
        delete self;
        finished = true;
    });
    EXPECT_TRUE(eventually([&] { return finished.load(); }));
}
