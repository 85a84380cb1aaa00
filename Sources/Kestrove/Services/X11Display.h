#pragma once

#include <string>
#include <xcb/xcb.h>

namespace kestrove {

// A connection of our own to an X display and the root window of its default screen.
struct X11Display {
    xcb_connection_t* connection = nullptr; // none without a display to reach
    xcb_window_t root = 0;                  // 0 when the display names no usable screen
};

// Connects to the named display, or to $DISPLAY when the name is empty.
X11Display openX11Display(const std::string& displayName);

} // namespace kestrove
