#include "Services/X11Display.h"

#include <cstdlib>

namespace kestrove {

X11Display openX11Display(const std::string& displayName) {
    X11Display display;
    const char* name = displayName.empty() ? nullptr : displayName.c_str();
    if (!name) {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env) {
            return display;
        }
    }
    int screenNumber = 0;
    display.connection = xcb_connect(name, &screenNumber);
    if (xcb_connection_has_error(display.connection)) {
        xcb_disconnect(display.connection);
        display.connection = nullptr;
        return display;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(display.connection));
    for (int i = 0; screens.rem && i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem) {
        display.root = screens.data->root;
    }
    return display;
}

} // namespace kestrove
