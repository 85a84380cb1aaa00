#include "Kestrove/Shell/SystemPasteboard.h"

#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Desktop/DesktopIntegration.h"
#include "Kestrove/Desktop/GNOME/GnomeFocusWorkspace.h"
#include "Platform/Clipboard.h"
#include "Platform/DesktopSession.h"
#include "Platform/Services.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <chrono>

namespace kestrove {

namespace {

// The text when it is one a link could be: not empty, nor longer than any reader takes.
std::optional<QString> usable(const QString& text) {
    constexpr auto limit = qsizetype(platform::Clipboard::maximumText);
    // A UTF-16 unit is one to three bytes of UTF-8: only in between are the bytes counted.
    if (text.isEmpty() || text.size() > limit || (text.size() > limit / 3 && text.toUtf8().size() > limit)) {
        return std::nullopt;
    }
    return text;
}

// Why the GNOME Shell extension brought no text, in the words of the routing status line; short, so
// that the status row shows the advice whole.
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

SystemPasteboard::SystemPasteboard(const DesktopFocusStatus* desktop, std::function<bool()> focused)
    : desktop_(desktop), focused_(std::move(focused)) {
    if (!focused_) {
        focused_ = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    }
}

void SystemPasteboard::readPlainText(Reply reply) {
    QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        return reply(std::nullopt, {});
    }
    // A clipboard we own ourselves is answered by this thread, which must not wait for it.
    if (clipboard->ownsClipboard()) {
        return reply(usable(clipboard->text(QClipboard::Clipboard)), {});
    }
    using platform::DesktopSession;
    const DesktopSession session = platform::detectDesktopSession();
    const bool wayland = session != DesktopSession::X11 && session != DesktopSession::None;
    // Where the desktop reads the clipboard for a program in the background, it is read that way also
    // while one of our windows has the focus: the owner answers when it likes and its text may be
    // huge, and Qt would wait for it on this thread, reading it all. Qt's idea of the focus may also
    // lag the compositor's.
    if (auto dataControl = platform::services().clipboard;
        wayland && dataControl && dataControl->readable()) {
        background::run(
            TaskPriority::userInitiated,
            [dataControl, reply] {
                const auto text = dataControl->text(std::chrono::milliseconds(limitMs));
                background::onMain([reply, text] {
                    reply(text ? usable(QString::fromStdString(*text)) : std::nullopt, {});
                });
            },
            [reply] { reply(std::nullopt, {}); });
        return;
    }
    const bool focused = focused_();
    const auto readByQt = [reply, clipboard = QPointer<QClipboard>(clipboard)] {
        reply(clipboard ? usable(clipboard->text(QClipboard::Clipboard)) : std::nullopt, {});
    };
    if (wayland && desktop_ && desktop_->gnome()) {
        desktop_->clipboardText(limitMs, [reply, focused, readByQt](GnomeFocus::ClipboardAnswer answer) {
            using Outcome = GnomeFocus::ClipboardAnswer::Outcome;
            if (answer.outcome == Outcome::text) {
                return reply(usable(answer.text), {});
            }
            // Without the extension, the window in front reads it as any client does.
            if (focused && answer.outcome != Outcome::ownerSilent && answer.outcome != Outcome::late) {
                return readByQt();
            }
            reply(std::nullopt, unreadable(answer.outcome));
        });
        return;
    }
    // Focused, an empty clipboard is what it seems to be.
    if (!wayland || focused) {
        return readByQt();
    }
    reply(std::nullopt,
          session == DesktopSession::Gnome
              ? unreadable(GnomeFocus::ClipboardAnswer::Outcome::absent)
              : QStringLiteral("this desktop doesn't let Kestrove read the clipboard while another program "
                               "is in front"));
}

} // namespace kestrove
