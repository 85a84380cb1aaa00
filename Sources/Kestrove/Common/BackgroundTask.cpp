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

// The pool: threads of our own, started as work arrives, up to one per core, each ending after a
// while without work. A thread that cannot be started is known at once, unlike with QThreadPool,
// which keeps counting it as busy and never runs the work handed to it.
struct Pool {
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
    ThreadStarter starter;
    // Raised when the starter is replaced: idle threads of an earlier generation end.
    int generation = 0;

    static constexpr std::chrono::seconds idleLifetime{30};

    static int threadLimit() { return std::max(2, QThread::idealThreadCount()); }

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

Pool& pool() {
    // Never destroyed: work still finishing as the program exits may post.
    static auto* const instance = new Pool;
    return *instance;
}

void Pool::serveLoop() {
    std::unique_lock lock(mutex);
    const int born = generation;
    for (;;) {
        std::optional<Job> job = take();
        if (!job) {
            ++idle;
            const bool woken =
                wake.wait_for(lock, idleLifetime, [&] { return queued > 0 || generation != born; });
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

void run(TaskPriority priority, std::function<void()> work, std::function<void()> cannotStart) {
    Pool& p = pool();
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
    if (p.idle >= p.queued || p.threads >= Pool::threadLimit()) {
        p.wake.notify_one();
        return;
    }
    try {
        if (p.starter) {
            p.starter([] { pool().serveLoop(); });
        } else {
            std::thread([] { pool().serveLoop(); }).detach();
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
    std::vector<Pool::Job> dropped;
    while (auto job = p.take()) {
        if (job->cannotStart)
            onMain(std::move(job->cannotStart));
        dropped.push_back(std::move(*job));
    }
    if (p.running == 0)
        p.done.notify_all();
    lock.unlock();
}

bool waitForDone(std::optional<std::chrono::milliseconds> limit) {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    const auto finished = [&] { return p.running == 0 && p.queued == 0; };
    if (!limit) {
        p.done.wait(lock, finished);
        return true;
    }
    return p.done.wait_for(lock, *limit, finished);
}

int pendingCount() {
    // The pool first: work posts its result before the pool counts it as ended, so a result is
    // never missed between the two.
    int count = 0;
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        count = p.running + p.queued;
    }
    return count + static_cast<int>(mainQueue().size());
}

int threadLimit() {
    return Pool::threadLimit();
}

void setThreadStarter(ThreadStarter starter) {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    p.starter = std::move(starter);
    // Idle threads end now, so that the next work starts a thread through the new starter.
    ++p.generation;
    p.wake.notify_all();
    p.done.wait(lock, [&] { return p.idle == 0; });
}

} // namespace kestrove::background

#include "BackgroundTask.moc"
