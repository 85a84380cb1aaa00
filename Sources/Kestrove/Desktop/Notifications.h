#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace kestrove {

// One notification to show at once.
struct Notification {
    QString identifier; // a fresh one per notification; nothing is ever replaced
    QString title;
    QString body;
    bool defaultSound = false;
};

// The desktop's notification centre.
class Notifications {
public:
    virtual ~Notifications() = default;
    // Whether notifications can be shown here; the answer comes on the main thread. Callable from
    // any thread.
    virtual void requestAuthorization(std::function<void(bool granted)> answer) = 0;
    // Shows the notification; a failure is dropped. Callable from any thread, never blocks.
    virtual void add(const Notification& notification) = 0;
};

} // namespace kestrove
