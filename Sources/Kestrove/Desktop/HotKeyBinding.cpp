#include "Kestrove/Desktop/HotKeyBinding.h"

#include <QMetaObject>
#include <QThread>

namespace kestrove {

void HotKeyBinding::setBound(std::optional<bool> bound) {
    auto apply = [this, bound] {
        if (bound_ == bound) {
            return;
        }
        bound_ = bound;
        emit changed();
    };
    if (QThread::currentThread() == thread()) {
        apply();
    } else {
        QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
    }
}

void HotKeyBinding::setSession(platform::DesktopSession session) {
    if (session_ == session) {
        return;
    }
    session_ = session;
    emit changed();
}

QString HotKeyBinding::notice() const {
    if (bound_.value_or(true)) {
        return {};
    }
    if (session_ == platform::DesktopSession::Wayland) {
        // weston, and the compositors not known by name: no keyboard settings of the desktop, at most
        // the compositor's own configuration, and weston's binds no key to a command.
        return QStringLiteral(
            "This desktop did not bind Ctrl+Alt+O and Ctrl+Alt+Space and has no keyboard settings for "
            "them. Where the compositor's configuration binds keys to commands (weston's does not), bind "
            "“kestrove --open-clipboard-link” and “kestrove --move-current-tab”; otherwise use “Open "
            "clipboard link” and “Move current tab here” in Router.");
    }
    return QStringLiteral(
        "This desktop did not bind Ctrl+Alt+O and Ctrl+Alt+Space. Add them in the desktop's "
        "keyboard settings as custom shortcuts running “kestrove --open-clipboard-link” and "
        "“kestrove --move-current-tab”.");
}

} // namespace kestrove
