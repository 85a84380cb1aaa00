#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace kestrove {

// The repeating timers collection starts. The application uses main-thread QTimers; tests install
// their own and fire them by hand instead of waiting.
class RepeatingTimers {
public:
    virtual ~RepeatingTimers() = default;
    // Calls `fire` on the main thread every interval, first one interval from now, while `context`
    // exists.
    virtual void schedule(std::chrono::milliseconds interval, QObject* context, std::function<void()> fire) = 0;
};

class QtRepeatingTimers : public RepeatingTimers {
public:
    void schedule(std::chrono::milliseconds interval, QObject* context, std::function<void()> fire) override;
};

} // namespace kestrove
