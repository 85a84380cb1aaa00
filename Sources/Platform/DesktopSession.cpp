#include "Platform/DesktopSession.h"

#include "Platform/AsciiText.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kestrove::platform {

namespace {

bool namesDesktop(const std::string& desktops, std::initializer_list<const char*> names) {
    // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first ("ubuntu:GNOME").
    std::istringstream list(asciiLowercase(desktops));
    for (std::string entry; std::getline(list, entry, ':');) {
        for (const char* name : names) {
            if (entry == name) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

DesktopSession
detectDesktopSession(const std::function<std::optional<std::string>(const char*)>& environment) {
    auto read = [&](const char* name) -> std::string {
        if (environment) {
            return environment(name).value_or("");
        }
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    const std::string type = asciiLowercase(read("XDG_SESSION_TYPE"));
    // A compositor started from a text console runs in a session logind calls "tty": WAYLAND_DISPLAY
    // decides unless the session says it is X11.
    const bool wayland = !read("WAYLAND_DISPLAY").empty() && type != "x11";
    if (!wayland) {
        return read("DISPLAY").empty() ? DesktopSession::None : DesktopSession::X11;
    }
    const std::string desktop = read("XDG_CURRENT_DESKTOP");
    if (namesDesktop(desktop, {"kde"})) {
        return DesktopSession::Kde;
    }
    if (namesDesktop(desktop, {"gnome", "gnome-classic", "ubuntu"})) {
        return DesktopSession::Gnome;
    }
    if (namesDesktop(desktop, {"sway", "hyprland", "labwc", "wayfire", "river", "wlroots"})) {
        return DesktopSession::Wlroots;
    }
    return DesktopSession::Wayland;
}

const char* desktopSessionName(DesktopSession session) {
    switch (session) {
    case DesktopSession::X11:
        return "X11";
    case DesktopSession::Wlroots:
        return "wlroots";
    case DesktopSession::Kde:
        return "KDE Plasma";
    case DesktopSession::Gnome:
        return "GNOME";
    case DesktopSession::Wayland:
        return "Wayland";
    case DesktopSession::None:
        return "none";
    }
    return "none";
}

} // namespace kestrove::platform
