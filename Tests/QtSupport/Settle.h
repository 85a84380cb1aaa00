#pragma once

// Brings the program's own asynchronous work to rest: background work, the results and other
// main-thread work it posts, and whatever those start in turn.

#include "EventualExpectations.h"
#include "Kestrove/Common/BackgroundTask.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <gtest/gtest.h>

namespace kestrove::testing {

// Counts the events the main thread delivers.
class DeliveredEvents : public QObject {
public:
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
    long count = 0;
};

// Returns once a round finds the pool idle, no posted main-thread work left and no posted event
// to deliver. A delivered event may post another, or start work that ends before the next look,
// so a round in which anything ran proves nothing. Deferred deletions are left to the caller.
inline void settle() {
    static DeliveredEvents* const delivered = [] {
        auto* filter = new DeliveredEvents;
        QCoreApplication::instance()->installEventFilter(filter);
        return filter;
    }();
    constexpr int roundLimit = 100000;
    for (int round = 0; round < roundLimit; ++round) {
        if (!background::waitForDone(std::chrono::milliseconds(eventualTimeoutMs))) {
            ADD_FAILURE() << "the background work still ran after " << eventualTimeoutMs << " ms";
            return;
        }
        const long before = delivered->count;
        QCoreApplication::sendPostedEvents();
        if (delivered->count == before && background::pendingCount() == 0) {
            return;
        }
    }
    ADD_FAILURE() << "main-thread work kept posting more for " << roundLimit << " rounds";
}

} // namespace kestrove::testing
