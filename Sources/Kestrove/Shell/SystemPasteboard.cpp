#include "Kestrove/Shell/SystemPasteboard.h"

#include "Kestrove/Desktop/DesktopFamily.h"
#include "Platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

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

} // namespace

SystemPasteboard::SystemPasteboard(DesktopFamily* desktop, std::function<bool()> focused)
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
    const auto readByQt = [reply, clipboard = QPointer<QClipboard>(clipboard)] {
        reply(clipboard ? usable(clipboard->text(QClipboard::Clipboard)) : std::nullopt, {});
    };
    if (!desktop_) {
        return readByQt();
    }
    desktop_->clipboardText(limitMs, focused_(), [reply, readByQt](DesktopFamily::ClipboardAnswer answer) {
        if (answer.readHere) {
            return readByQt();
        }
        reply(answer.text ? usable(*answer.text) : std::nullopt, answer.refusal);
    });
}

} // namespace kestrove
