#pragma once

#include "Platform/DesktopSession.h"

#include <QObject>
#include <QString>
#include <optional>

namespace kestrove {

// Whether the desktop delivers the two hot keys to this program, as the hot-key system in use last
// learnt it, and what to tell the user when it does not. Main thread.
class HotKeyBinding : public QObject {
    Q_OBJECT

public:
    // None while unknown (still asking, or a system that cannot tell).
    std::optional<bool> bound() const { return bound_; }
    // May be called from any thread; the change reaches the main thread.
    void setBound(std::optional<bool> bound);
    // The session whose ways of binding keys the notice tells.
    void setSession(platform::DesktopSession session);
    // How to bind the keys by hand; empty unless they are known not to be bound.
    QString notice() const;

signals:
    void changed();

private:
    std::optional<bool> bound_;
    platform::DesktopSession session_ = platform::DesktopSession::X11;
};

} // namespace kestrove
