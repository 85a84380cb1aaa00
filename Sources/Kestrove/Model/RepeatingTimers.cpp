/*
 * Starts one Qt timer per call, owned by its context, so destroying the context also ends the
 * timer.
 */
#include "Kestrove/Model/RepeatingTimers.h"

#include <QTimer>

namespace kestrove {

void QtRepeatingTimers::schedule(std::chrono::milliseconds interval,
                                 QObject* context,
                                 std::function<void()> fire) {
    auto* timer = new QTimer(context);
    // Coarse timers may drift by about five percent of the interval.
    timer->setTimerType(Qt::CoarseTimer);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, context, std::move(fire));
    timer->start();
}

} // namespace kestrove
