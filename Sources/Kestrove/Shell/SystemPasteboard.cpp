#include "Shell/SystemPasteboard.h"

#include "Common/BackgroundTask.h"
#include "Desktop/DesktopIntegration.h"
#include "Platform/Clipboard.h"
#include "Platform/DesktopSession.h"
#include "Platform/Services.h"

#include <QClipboard>
#include <QGuiApplication>
#include <chrono>

namespace kestrove {

namespace {

std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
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
    using platform::DesktopSession;
    const DesktopSession session = platform::detectDesktopSession();
    const bool wayland = session != DesktopSession::X11 && session != DesktopSession::None;
    // While one of our windows has the focus Qt reads it as any client does; a clipboard we own
    // itself is answered by this thread, which must not wait for it.
    const bool focused = focused_();
    const bool owned = clipboard->ownsClipboard();
    if (!wayland || focused || owned) {
        auto text = nonEmpty(clipboard->text(QClipboard::Clipboard));
        // Qt's idea of the focus can lag the compositor's, or miss a change of it (a leave event it
        // takes for a compositor's fault): nothing read may only mean another program is in front.
        if (text || !wayland || owned) {
            return reply(std::move(text), {});
        }
    }
    if (auto dataControl = platform::services().clipboard; dataControl && dataControl->readable()) {
        background::run(
            TaskPriority::userInitiated,
            [dataControl, reply] {
                const auto text = dataControl->text(std::chrono::milliseconds(limitMs));
                background::onMain([reply, text] {
                    reply(text ? nonEmpty(QString::fromStdString(*text)) : std::nullopt, {});
                });
            },
            [reply] { reply(std::nullopt, {}); });
        return;
    }
    // Focused, an empty clipboard is what it seems to be.
    const QString unreadable =
        focused ? QString()
        : session == DesktopSession::Gnome
            ? QStringLiteral("can't read the clipboard while another program is in front — enable the "
                             "Kestrove Focus extension")
            : QStringLiteral("this desktop doesn't let Kestrove read the clipboard while another program "
                             "is in front");
    if (!desktop_) {
        return reply(std::nullopt, unreadable);
    }
    desktop_->clipboardText(limitMs, [reply, unreadable](std::optional<QString> text) {
        if (text) {
            return reply(nonEmpty(*text), {});
        }
        reply(std::nullopt, unreadable);
    });
}

} // namespace kestrove
