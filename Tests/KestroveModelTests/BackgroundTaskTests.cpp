// Background work on a system out of threads: work no thread can take is handed back as failed, work
// a running thread can take waits for it, and a sync that cannot start says so like any failed sync.
#include "Kestrove/Common/BackgroundTask.h"
#include "ModelFixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

void noThreadToSpare(std::function<void()>) {
    throw std::system_error(EAGAIN, std::generic_category(), "no thread to spare");
}

// Starts threads while told that some are to spare, and plays a system out of them otherwise. It
// outlives the pools that start their threads through it.
struct SpareThreads {
    std::atomic<int> left = 0;

    background::ThreadStarter starter() {
        return [this](std::function<void()> serve) {
            if (left == 0) {
                noThreadToSpare(std::move(serve));
            }
            --left;
            std::thread(std::move(serve)).detach();
        };
    }
};

struct BackgroundTaskTest : ::testing::Test, ModelFixture {};

} // namespace

TEST_F(BackgroundTaskTest, WorkNoThreadCanTakeIsHandedBackAndWorkARunningThreadCanTakeWaitsForIt) {
    // A thread already running takes the work in its turn.
    SpareThreads threads;
    threads.left = 1;
    background::Pool pool(threads.starter());
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, released = false;
    pool.run(TaskPriority::utility, [&] {
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    std::atomic<bool> ran = false, handedBack = false;
    pool.run(
        TaskPriority::userInitiated, [&] { ran = true; }, [&] { handedBack = true; });
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    settle({&pool});
    EXPECT_TRUE(ran);
    EXPECT_FALSE(handedBack);

    // With no thread at all, the work never runs and the caller hears so on the main thread.
    {
        background::Pool none(noThreadToSpare);
        ran = false;
        none.run(
            TaskPriority::utility, [&] { ran = true; }, [&] { handedBack = true; });
        EXPECT_EQ(none.pendingCount(), 0);
        EXPECT_EQ(background::pendingCount(), 1) << "only the hand-back, waiting for the main thread";
        EXPECT_FALSE(handedBack) << "handed back at the next turn of the main thread, not inside run";
        settle({&none});
        EXPECT_TRUE(handedBack);
        EXPECT_FALSE(ran);
    }
    // The pool's own thread, idle now, still takes work.
    pool.run(TaskPriority::utility, [&] { ran = true; });
    settle({&pool});
    EXPECT_TRUE(ran);
}

// Each result, applied on the main thread, starts the next step and returns only once that step's
// work has ended: every look at the pool finds it idle while a result still waits for delivery.
TEST_F(BackgroundTaskTest, SettlingWaitsForResultsWhoseWorkEndedBeforeTheLook) {
    QObject receiver;
    std::vector<int> applied;
    std::function<void(int)> step = [&](int n) {
        background::run(
            TaskPriority::utility,
            QPointer<QObject>(&receiver),
            [n] { return n; },
            [&](QObject&, int result) {
                applied.push_back(result);
                if (result < 5) {
                    step(result + 1);
                    background::waitForDone();
                }
            });
    };
    step(1);
    background::waitForDone();
    EXPECT_EQ(background::pendingCount(), 1) << "a result not yet delivered is pending";
    settle();
    EXPECT_EQ(applied, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(background::pendingCount(), 0);
}

TEST_F(BackgroundTaskTest, ASyncThatCannotStartEndsAsAFailedSync) {
    onboard();
    SpareThreads threads;
    background::Pool pool(threads.starter());
    AppModelEnvironment environment = this->environment();
    environment.pool = &pool;
    model = std::make_unique<AppModel>(archive, nullptr, false, grants, environment);
    AppModel& m = *model;
    // Out of threads from the start: nothing of the model's start is running to take the sync.
    settle({&pool});
    m.runExtract();
    settle({&pool});
    EXPECT_FALSE(m.extracting());
    EXPECT_TRUE(m.lastSyncNeedsAttention());
    EXPECT_FALSE(m.lastSuccessfulSyncAt().has_value());
    EXPECT_TRUE(m.extractLog().contains(
        QStringLiteral("✗ The sync could not start: the system has no thread to spare.")))
        << m.extractLog().join('\n').toStdString();

    // The next sync runs as ever.
    threads.left = 1;
    m.runExtract();
    EXPECT_TRUE(m.extracting());
    settle({&pool});
    EXPECT_FALSE(m.extracting());
    EXPECT_FALSE(m.extractLog().join('\n').contains(QStringLiteral("could not start")));
    model.reset();
}
