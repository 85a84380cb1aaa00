#include "Shell/SystemPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kestrove {

std::optional<QString> SystemPasteboard::plainText() {
    QClipboard* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard) {
        return std::nullopt;
    }
    const QString text = clipboard->text(QClipboard::Clipboard);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace kestrove
