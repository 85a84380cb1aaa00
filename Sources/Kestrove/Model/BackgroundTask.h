#pragma once

#include "Platform/HttpClient.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrove {

// How urgent a piece of background work is. Utility work (syncs, reports, probes) yields to what
// the user is waiting for (searches, tab listings).
enum class TaskPriority { utility, defaultPriority, userInitiated };

// A cancellable background task's flag; the work checks it at its own boundaries.
using TaskCancellation = platform::Cancellation;

namespace background {

// The pool's queue order and the running thread's scheduling priority of each level.
inline int queueOrder(TaskPriority priority) {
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

inline QThread::Priority threadPriority(TaskPriority priority) {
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

// Runs the callable on the main thread at the next turn of its event loop, after everything posted
// before it.
inline void onMain(std::function<void()> body) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(body), Qt::QueuedConnection);
}

// Runs the callable on the main thread only while the object still exists; the pointer is read there
// and nowhere else.
template <typename T, typename Body> void onMain(QPointer<T> weak, Body body) {
    onMain([weak = std::move(weak), body = std::move(body)]() mutable {
        if (weak) {
            body(*weak);
        }
    });
}

// Runs the work on the shared pool at the priority. The work must not touch main-thread state: it
// captures copies or shared owners of what it reads.
inline void run(TaskPriority priority, std::function<void()> work) {
    QThreadPool::globalInstance()->start(
        [priority, work = std::move(work)] {
            QThread* thread = QThread::currentThread();
            // Pool threads start out inheriting, which cannot be set back: normal is what they run at.
            const QThread::Priority before =
                thread->priority() == QThread::InheritPriority ? QThread::NormalPriority : thread->priority();
            thread->setPriority(threadPriority(priority));
            try {
                work();
            } catch (...) {
                // Nothing may escape onto a pool thread; the work reports its own failures.
            }
            thread->setPriority(before);
        },
        queueOrder(priority));
}

// Runs the work in the background and hands its result to `apply` on the main thread, as long as
// the receiver still exists when the result arrives (weak holding).
template <typename T, typename Work, typename Apply>
void run(TaskPriority priority, QPointer<T> receiver, Work work, Apply apply) {
    using Result = std::invoke_result_t<Work&>;
    run(priority, [receiver = std::move(receiver), work = std::move(work), apply = std::move(apply)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            work();
            onMain(receiver, [apply = std::move(apply)](T& object) mutable { apply(object); });
        } else {
            auto result = std::make_shared<Result>(work());
            onMain(receiver, [apply = std::move(apply), result](T& object) mutable { apply(object, std::move(*result)); });
        }
    });
}

} // namespace background

} // namespace kestrove
