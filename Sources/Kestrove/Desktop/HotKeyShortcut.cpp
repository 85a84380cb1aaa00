#include "Kestrove/Desktop/HotKeyShortcut.h"

#include "Kestrove/Desktop/GlobalHotKey.h"

#include <utility>

namespace kestrove {

std::optional<HotKeyShortcut> hotKeyShortcut(uint32_t keyCode, uint32_t modifiers) {
    HotKeyShortcut shortcut;
    QString key;
    switch (keyCode) {
    case HotKeyCode::o:
        shortcut.id = QStringLiteral("open-clipboard-link");
        shortcut.description = QStringLiteral("Offer the copied link in the link picker");
        key = QStringLiteral("O");
        break;
    case HotKeyCode::space:
        shortcut.id = QStringLiteral("move-current-tab");
        shortcut.description = QStringLiteral("Offer the current tab in the link picker");
        key = QStringLiteral("space");
        break;
    default:
        return std::nullopt;
    }
    static const std::pair<uint32_t, const char*> names[] = {
        {HotKeyModifier::control, "CTRL"},
        {HotKeyModifier::option, "ALT"},
        {HotKeyModifier::shift, "SHIFT"},
        {HotKeyModifier::command, "LOGO"},
    };
    uint32_t known = 0;
    for (const auto& [mask, name] : names) {
        known |= mask;
        if (modifiers & mask) {
            shortcut.trigger += QString::fromLatin1(name) + QLatin1Char('+');
        }
    }
    if (modifiers & ~known) {
        return std::nullopt;
    }
    shortcut.trigger += key;
    return shortcut;
}

} // namespace kestrove
