#include "Shell/SystemPasteboard.h"

#include "Desktop/DesktopIntegration.h"
#include "Platform/Clipboard.h"
#include "Platform/DesktopSession.h"
#include "Platform/Services.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrove {

namespace {

std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<QString> SystemPasteboard::plainText() {
    unreadable_.clear();
    QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        return std::nullopt;
    }
    using platform::DesktopSession;
    const DesktopSession session = platform::detectDesktopSession();
    const bool wayland = session != DesktopSession::X11 && session != DesktopSession::None;
    // While one of our windows has the focus Qt reads it as any client does; a clipboard we own
    // itself is answered by this thread, which must not wait for it.
    if (!wayland || QGuiApplication::applicationState() == Qt::ApplicationActive ||
        clipboard->ownsClipboard()) {
        return nonEmpty(clipboard->text(QClipboard::Clipboard));
    }
    if (const auto& background = platform::services().clipboard; background && background->readable()) {
        const auto text = background->text(std::chrono::milliseconds(limitMs));
        return text ? nonEmpty(QString::fromStdString(*text)) : std::nullopt;
    }
    if (const auto text = desktop_ ? desktop_->clipboardText(limitMs) : std::nullopt) {
        return nonEmpty(*text);
    }
    unreadable_ =
        session == DesktopSession::Gnome
            ? QStringLiteral("can't read the clipboard while another program is in front — enable the "
                             "Kestrove Focus extension")
            : QStringLiteral("this desktop doesn't let Kestrove read the clipboard while another program "
                             "is in front");
    return std::nullopt;
}

} // namespace kestrove
