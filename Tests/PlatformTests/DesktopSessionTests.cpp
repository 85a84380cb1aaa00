/*
 * Checks how the kind of desktop session is told from environment variables. A table of invented
 * environments is run through the detector, which is handed a lookup function over each row's map,
 * so the rows don't depend on the session the tests run in.
 */
#include "Platform/DesktopSession.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using kestrove::platform::DesktopSession;
using kestrove::platform::detectDesktopSession;

struct SessionCase {
    const char* what;
    std::map<std::string, std::string> environment;
    DesktopSession expected;
};

TEST(DesktopSession, TellsTheSessionFromItsEnvironment) {
    // The rows fix a precedence. A session type of x11 wins even when WAYLAND_DISPLAY is set;
    // otherwise a non-empty WAYLAND_DISPLAY outranks DISPLAY, also when the type is tty or
    // missing. The desktop name then refines the answer: it is a colon-separated list whose
    // entries must match whole, so "labwc:wlroots" gives Wlroots while "swayfx-ish" stays plain
    // Wayland. In the last row the empty WAYLAND_DISPLAY counts as unset, and DISPLAY ":1" decides
    // for X11 against the type.
    const SessionCase cases[] = {
        {"nothing to draw on", {}, DesktopSession::None},
        {"plain X server", {{"DISPLAY", ":0"}}, DesktopSession::X11},
        {"X11 session of a desktop",
         {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
         DesktopSession::X11},
        {"a compositor nested in an X11 session",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_SESSION_TYPE", "x11"}},
         DesktopSession::X11},
        {"sway with Xwayland",
         {{"DISPLAY", ":0"},
          {"WAYLAND_DISPLAY", "wayland-1"},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "sway"}},
         DesktopSession::Wlroots},
        {"sway started from a text console",
         {{"DISPLAY", ":0"},
          {"WAYLAND_DISPLAY", "wayland-1"},
          {"XDG_SESSION_TYPE", "tty"},
          {"XDG_CURRENT_DESKTOP", "sway"}},
         DesktopSession::Wlroots},
        {"labwc names wlroots after itself",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "labwc:wlroots"}},
         DesktopSession::Wlroots},
        {"Hyprland",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "Hyprland"}},
         DesktopSession::Wlroots},
        {"Plasma",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
         DesktopSession::Kde},
        {"Ubuntu's GNOME",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         DesktopSession::Gnome},
        {"GNOME Classic",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "GNOME-Classic:GNOME"}},
         DesktopSession::Gnome},
        {"a compositor that names no desktop", {{"WAYLAND_DISPLAY", "wayland-1"}}, DesktopSession::Wayland},
        {"a desktop name only in part",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_CURRENT_DESKTOP", "swayfx-ish"}},
         DesktopSession::Wayland},
        {"an empty WAYLAND_DISPLAY",
         {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}},
         DesktopSession::X11},
    };
    for (const auto& c : cases) {
        const auto session = detectDesktopSession([&](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            // An absent key is reported as an unset variable, while a key with an empty value is
            // passed on as an empty string; the last row depends on that difference.
            if (it == c.environment.end())
                return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(session, c.expected)
            << c.what << ": got " << kestrove::platform::desktopSessionName(session);
    }
}

} // namespace
