#include "Platform/Linux/X11InputIdle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

namespace kestrove::platform {

std::optional<double> X11InputIdle::secondsSinceLastInput() {
    // A connection per query: cheap at one query every two seconds, and a restarted X server is
    // simply picked up again.
    const char* name = displayName_.empty() ? nullptr : displayName_.c_str();
    if (!name) {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env) return std::nullopt;
    }
    Display* display = XOpenDisplay(name);
    if (!display) return std::nullopt;

    std::optional<double> idle;
    int eventBase = 0, errorBase = 0;
    if (XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
                idle = static_cast<double>(info->idle) / 1000.0;
            }
            XFree(info);
        }
    }
    XCloseDisplay(display);
    return idle;
}

} // namespace kestrove::platform
