#include "Model/BackgroundTask.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <array>
#include <deque>
#include <mutex>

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

// One queue per level, so that the pool's own ordering by priority picks the right kind of job.
Queue& poolQueue(TaskPriority priority) {
    static auto* const queues = new std::array<Queue, 3>;
    return (*queues)[static_cast<std::size_t>(queueOrder(priority))];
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

void run(TaskPriority priority, std::function<void()> work) {
    poolQueue(priority).push(std::move(work));
    QThreadPool::globalInstance()->start(
        [priority] {
            auto job = poolQueue(priority).pop();
            if (!job) {
                return;
            }
            QThread* thread = QThread::currentThread();
            // Pool threads start out inheriting, which cannot be set back: normal is what they run at.
            const QThread::Priority before =
                thread->priority() == QThread::InheritPriority ? QThread::NormalPriority : thread->priority();
            thread->setPriority(threadPriority(priority));
            try {
                job();
            } catch (...) {
                // Nothing may escape onto a pool thread; the work reports its own failures.
            }
            job = {};
            thread->setPriority(before);
        },
        queueOrder(priority));
}

} // namespace kestrove::background

#include "BackgroundTask.moc"
