#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kestrove {

// A hot key as the Wayland desktops' shortcut services name it: a stable id, what it does, and the
// trigger text ("CTRL+ALT+O"). The portal and KDE's service both speak it.
struct HotKeyShortcut {
    QString id;
    QString description;
    QString trigger;
};

// None for a key or modifier these services are not told about.
std::optional<HotKeyShortcut> hotKeyShortcut(uint32_t keyCode, uint32_t modifiers);

} // namespace kestrove
