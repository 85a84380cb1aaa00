// A thread-sanitizer build still sees a thread that had Qt start a process: its hand-overs to other
// threads as ordered, its races as races. Each case runs in a process of its own, so the threads
// alive at the start are the case's.
#if defined(__SANITIZE_THREAD__)
#include <QProcess>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// The sanitizer's exit status once it reported anything.
constexpr int reportedStatus = 66;

void startAProcess() {
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForFinished()) {
        std::abort();
    }
}

} // namespace

TEST(ThreadSanitizerDeathTest, AThreadThatStartedAProcessAloneStillHandsOverInOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            startAProcess();
            std::mutex mutex;
            std::condition_variable handed;
            int value = 0;
            bool ready = false;
            std::thread reader([&] {
                std::unique_lock lock(mutex);
                handed.wait(lock, [&] { return ready; });
                [[maybe_unused]] volatile int seen = value;
            });
            {
                std::lock_guard lock(mutex);
                value = 1;
                ready = true;
            }
            handed.notify_one();
            reader.join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "");
}

TEST(ThreadSanitizerDeathTest, AThreadThatStartedAProcessBesideAnotherStillHasItsRacesReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> written = false;
            int value = 0;
            std::thread reader([&] {
                // Relaxed: the flag says when, and orders nothing.
                while (!written.load(std::memory_order_relaxed)) {
                    std::this_thread::yield();
                }
                [[maybe_unused]] volatile int seen = value;
            });
            startAProcess();
            value = 1;
            written.store(true, std::memory_order_relaxed);
            reader.join();
            std::exit(0);
        },
        ::testing::ExitedWithCode(reportedStatus),
        "ThreadSanitizer: data race");
}
#endif
