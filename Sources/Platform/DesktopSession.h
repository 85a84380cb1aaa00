#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrove::platform {

// The kind of graphical session the program runs in; it decides where the frontmost application,
// idle time and global shortcuts come from.
enum class DesktopSession {
    X11,     // an X server (also a desktop's X11 session)
    Wlroots, // a Wayland compositor built on wlroots: sway, Hyprland, labwc, Wayfire, river
    Kde,     // KDE Plasma on Wayland (KWin)
    Gnome,   // GNOME on Wayland (Mutter)
    Wayland, // any other Wayland compositor
    None,    // no display at all
};

// Reads WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP and DISPLAY through `environment`
// (the process environment by default).
DesktopSession
detectDesktopSession(const std::function<std::optional<std::string>(const char*)>& environment = {});

const char* desktopSessionName(DesktopSession session);

} // namespace kestrove::platform
