#include "Desktop/HotKeyBinding.h"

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

QString HotKeyBinding::notice() const {
    if (bound_.value_or(true)) {
        return {};
    }
    return QStringLiteral(
        "This desktop did not bind Ctrl+Alt+O and Ctrl+Alt+Space. Add them in the desktop's "
        "keyboard settings as custom shortcuts running “kestrove --open-clipboard-link” and "
        "“kestrove --move-current-tab”.");
}

} // namespace kestrove
