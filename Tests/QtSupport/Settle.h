#pragma once

// Brings the program's own asynchronous work to rest: background work, the results and other
// main-thread work it posts, and whatever those start in turn.

#include "EventualExpectations.h"
#include "Kestrove/Common/BackgroundTask.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <gtest/gtest.h>
#include <initializer_list>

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

// Returns once a round finds the process pool and the pools given idle, no posted main-thread work
// left and no posted event to deliver. A delivered event may post another, or start work that ends
// before the next look, so a round in which anything ran proves nothing. Deferred deletions are left
// to the caller.
inline void settle(std::initializer_list<background::Pool*> pools = {}) {
    static DeliveredEvents* const delivered = [] {
        auto* filter = new DeliveredEvents;
        QCoreApplication::instance()->installEventFilter(filter);
        return filter;
    }();
    constexpr int roundLimit = 100000;
    const auto idle = [&] {
        for (background::Pool* pool : pools) {
            if (!pool->waitForDone(std::chrono::milliseconds(eventualTimeoutMs))) {
                return false;
            }
        }
        return background::waitForDone(std::chrono::milliseconds(eventualTimeoutMs));
    };
    // The given pools before the process pool and the main thread's queue: work posts its result
    // before its pool counts it as ended.
    const auto pending = [&] {
        int count = 0;
        for (background::Pool* pool : pools) {
            count += pool->pendingCount();
        }
        return count + background::pendingCount();
    };
    for (int round = 0; round < roundLimit; ++round) {
        if (!idle()) {
            ADD_FAILURE() << "the background work still ran after " << eventualTimeoutMs << " ms";
            return;
        }
        const long before = delivered->count;
        QCoreApplication::sendPostedEvents();
        if (delivered->count == before && pending() == 0) {
            return;
        }
    }
    ADD_FAILURE() << "main-thread work kept posting more for " << roundLimit << " rounds";
}

} // namespace kestrove::testing
