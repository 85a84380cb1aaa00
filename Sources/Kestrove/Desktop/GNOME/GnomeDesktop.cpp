#include "Kestrove/Desktop/GNOME/GnomeDesktop.h"

#include "Kestrove/Desktop/DesktopFocusWorkspace.h"
#include "Kestrove/Desktop/GNOME/GnomeFocusWorkspace.h"
#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/SessionBusIdle.h"

#include <QMetaObject>
#include <QPointer>

namespace kestrove {

namespace {

// Why the extension brought no text, in the words of the routing status line; short, so that the status
// row shows the advice whole.
QString unreadable(GnomeFocus::ClipboardAnswer::Outcome outcome) {
    using Outcome = GnomeFocus::ClipboardAnswer::Outcome;
    switch (outcome) {
    case Outcome::text:
        break;
    case Outcome::ownerSilent:
        return QStringLiteral("the program that copied the text isn't handing it over");
    case Outcome::late:
        return QStringLiteral("GNOME Shell didn't hand over the clipboard in time");
    case Outcome::absent:
        return QStringLiteral("enable the Kestrove Focus extension to read the clipboard");
    case Outcome::outdated:
        return QStringLiteral("update the Kestrove Focus extension to read the clipboard");
    case Outcome::refused:
        return QStringLiteral(
            "the Kestrove Focus extension reads the clipboard only for the installed Kestrove");
    }
    return {};
}

} // namespace

GnomeDesktop::GnomeDesktop(QDBusConnection bus, CompositorParts parts)
    : bus_(std::move(bus)), parts_(std::move(parts)), focus_(std::make_shared<GnomeFocus>(bus_)) {
    // The polls ask from the focus watcher's thread.
    focus_->setOnChange([family = QPointer<GnomeDesktop>(this)] {
        if (family) {
            family->announceChange();
        }
    });
    workspace_ = std::make_shared<DesktopFocusWorkspace>(parts_.workspace,
                                                         [focus = focus_] { return focus->frontmost(); });
    inputIdle_ = SessionBusIdle::mutter(bus_);
}

bool GnomeDesktop::extensionMissing() const {
    // Asked once when no poll has asked yet; afterwards the polls' answers are followed.
    const auto answered = focus_->answeredLast();
    return !(answered ? *answered : focus_->extensionAnswers());
}

QString GnomeDesktop::focusNotice() const {
    if (!extensionMissing()) {
        return {};
    }
    return QStringLiteral("GNOME does not tell other programs which window is in front: install and enable "
                          "the Kestrove Focus extension (Extensions/GnomeFocus) to measure focus per "
                          "application.");
}

QString GnomeDesktop::focusShortNotice() const {
    return extensionMissing() ? QStringLiteral("This desktop does not tell which window is in front")
                              : QString();
}

std::shared_ptr<HotKeySystem> GnomeDesktop::hotKeySystem(HotKeyBinding& binding) {
    binding.setSession(platform::DesktopSession::Gnome);
    return portalOrUnboundHotKeys(bus_, binding);
}

void GnomeDesktop::clipboardText(int limitMs, bool focused, std::function<void(ClipboardAnswer)> done) {
    if (dataControlReadable(parts_)) {
        return readDataControl(parts_.clipboard, limitMs, std::move(done));
    }
    focus_->clipboardText(limitMs, [focused, done = std::move(done)](GnomeFocus::ClipboardAnswer answer) {
        using Outcome = GnomeFocus::ClipboardAnswer::Outcome;
        if (answer.outcome == Outcome::text) {
            return done({answer.text, false, {}});
        }
        // Without the extension, the window in front reads it as any client does.
        if (focused && answer.outcome != Outcome::ownerSilent && answer.outcome != Outcome::late) {
            return done({std::nullopt, true, {}});
        }
        done({std::nullopt, false, unreadable(answer.outcome)});
    });
}

void GnomeDesktop::placeWindow(WindowPlace place) {
    if (!place.pointerOffset) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [focus = focus_, start = place.titleStart, offset = *place.pointerOffset] {
            focus->placeWindow(start, offset);
        },
        Qt::QueuedConnection);
}

} // namespace kestrove
