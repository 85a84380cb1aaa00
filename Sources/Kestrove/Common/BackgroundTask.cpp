#include "Kestrove/Common/BackgroundTask.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrove::background {

namespace {

// Work waits in queues of our own, guarded by plain mutexes, and Qt only carries a wake-up: every
// hand-over between threads is then ordered by a lock the thread checkers can see.
struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;

    void push(std::function<void()> job) {
        std::lock_guard guard(mutex);
        jobs.push_back(std::move(job));
    }
    std::function<void()> pop() {
        std::lock_guard guard(mutex);
        if (jobs.empty()) {
            return {};
        }
        auto job = std::move(jobs.front());
        jobs.pop_front();
        return job;
    }
    std::size_t size() {
        std::lock_guard guard(mutex);
        return jobs.size();
    }
};

// The queues are never destroyed: work still finishing on the pool as the program exits may post.
Queue& mainQueue() {
    static auto* const queue = new Queue;
    return *queue;
}

// Runs the main queue's next job. Woken by name, so that the wake-up is made and freed inside Qt.
class MainQueueDispatcher : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void runNext() {
        if (auto job = mainQueue().pop()) {
            job();
        }
    }
};

MainQueueDispatcher* dispatcher() {
    static MainQueueDispatcher* instance = [] {
        auto* made = new MainQueueDispatcher;
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return instance;
}

// Made on the main thread as the application object starts, before any work can post to it.
void makeDispatcher() {
    dispatcher();
}
Q_COREAPP_STARTUP_FUNCTION(makeDispatcher)

} // namespace

int queueOrder(TaskPriority priority) {
    switch (priority) {
    case TaskPriority::utility:
        return 0;
    case TaskPriority::defaultPriority:
        return 1;
    case TaskPriority::userInitiated:
        return 2;
    }
    return 0;
}

QThread::Priority threadPriority(TaskPriority priority) {
    switch (priority) {
    case TaskPriority::utility:
        return QThread::LowPriority;
    case TaskPriority::defaultPriority:
        return QThread::NormalPriority;
    case TaskPriority::userInitiated:
        return QThread::HighPriority;
    }
    return QThread::NormalPriority;
}

void onMain(std::function<void()> body) {
    mainQueue().push(std::move(body));
    QMetaObject::invokeMethod(dispatcher(), "runNext", Qt::QueuedConnection);
}

struct Pool::State {
    struct Job {
        std::function<void()> work;
        std::function<void()> cannotStart;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::array<std::deque<Job>, 3> queues; // by queue order
    int threads = 0;
    int idle = 0;
    int running = 0;
    int queued = 0;
    // Set as the pool goes: idle threads end.
    bool closing = false;
    ThreadStarter starter;

    static constexpr std::chrono::seconds idleLifetime{30};

    // Under the lock: the most urgent job waiting.
    std::optional<Job> take() {
        for (auto it = queues.rbegin(); it != queues.rend(); ++it) {
            if (!it->empty()) {
                Job job = std::move(it->front());
                it->pop_front();
                --queued;
                return job;
            }
        }
        return std::nullopt;
    }

    void serveLoop();
};

void Pool::State::serveLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        std::optional<Job> job = take();
        if (!job) {
            ++idle;
            const bool woken = wake.wait_for(lock, idleLifetime, [&] { return queued > 0 || closing; });
            --idle;
            if (!woken || queued == 0) {
                --threads;
                done.notify_all();
                return;
            }
            continue;
        }
        ++running;
        lock.unlock();
        try {
            job->work();
        } catch (...) {
            // Nothing may escape onto a pool thread; the work reports its own failures.
        }
        job.reset();
        lock.lock();
        --running;
        if (running == 0 && queued == 0)
            done.notify_all();
    }
}

Pool::Pool(ThreadStarter starter) : state_(std::make_shared<State>()) {
    state_->starter = std::move(starter);
}

Pool::~Pool() {
    waitForDone();
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->wake.notify_all();
}

int Pool::threadLimit() {
    return std::max(2, QThread::idealThreadCount());
}

void Pool::run(TaskPriority priority, std::function<void()> work, std::function<void()> cannotStart) {
    State& p = *state_;
    std::unique_lock lock(p.mutex);
    // Each job sets its thread's scheduling priority for its own run.
    p.queues[static_cast<std::size_t>(queueOrder(priority))].push_back(
        {[priority, work = std::move(work)] {
             QThread* thread = QThread::currentThread();
             const QThread::Priority before = thread->priority() == QThread::InheritPriority
                                                  ? QThread::NormalPriority
                                                  : thread->priority();
             thread->setPriority(threadPriority(priority));
             try {
                 work();
             } catch (...) {
                 thread->setPriority(before);
                 throw;
             }
             thread->setPriority(before);
         },
         std::move(cannotStart)});
    ++p.queued;
    if (p.idle >= p.queued || p.threads >= threadLimit()) {
        p.wake.notify_one();
        return;
    }
    try {
        auto serve = [state = state_] { state->serveLoop(); };
        if (p.starter) {
            p.starter(std::move(serve));
        } else {
            std::thread(std::move(serve)).detach();
        }
        ++p.threads;
        return;
    } catch (const std::system_error&) {
        // Out of threads: a thread already running takes the work in its turn; with none, nothing
        // ever would, so the work is handed back as failed.
        if (p.threads > 0) {
            p.wake.notify_one();
            return;
        }
    }
    // Handed back while the lock is held: the work stays counted until its hand-back is posted. The
    // jobs themselves are let go once it is released.
    std::vector<State::Job> dropped;
    while (auto job = p.take()) {
        if (job->cannotStart)
            onMain(std::move(job->cannotStart));
        dropped.push_back(std::move(*job));
    }
    if (p.running == 0)
        p.done.notify_all();
    lock.unlock();
}

bool Pool::waitForDone(std::optional<std::chrono::milliseconds> limit) {
    State& p = *state_;
    std::unique_lock lock(p.mutex);
    const auto finished = [&] { return p.running == 0 && p.queued == 0; };
    if (!limit) {
        p.done.wait(lock, finished);
        return true;
    }
    return p.done.wait_for(lock, *limit, finished);
}

int Pool::pendingCount() {
    std::lock_guard lock(state_->mutex);
    return state_->running + state_->queued;
}

Pool& processPool() {
    static auto* const instance = new Pool;
    return *instance;
}

void run(TaskPriority priority, std::function<void()> work, std::function<void()> cannotStart) {
    processPool().run(priority, std::move(work), std::move(cannotStart));
}

bool waitForDone(std::optional<std::chrono::milliseconds> limit) {
    return processPool().waitForDone(limit);
}

int pendingCount() {
    // The pool first: work posts its result before the pool counts it as ended, so a result is
    // never missed between the two.
    const int count = processPool().pendingCount();
    return count + static_cast<int>(mainQueue().size());
}

int threadLimit() {
    return Pool::threadLimit();
}

} // namespace kestrove::background

#include "BackgroundTask.moc"
