#include "WindowGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>

namespace {

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

QImage grabWindow(const std::string& displayName, unsigned long window) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) {
        return {};
    }
    // A window gone or moved meanwhile is an error reply, not the end of the test program.
    auto previous = XSetErrorHandler(ignoreErrors);
    QImage picture;
    XWindowAttributes attributes{};
    const Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
        // The part of the window on the screen, read from the screen itself.
        const int left = std::max(x, 0);
        const int top = std::max(y, 0);
        const int width =
            std::min(x + attributes.width, DisplayWidth(display, DefaultScreen(display))) - left;
        const int height =
            std::min(y + attributes.height, DisplayHeight(display, DefaultScreen(display))) - top;
        XImage* image = width > 0 && height > 0 ? XGetImage(display,
                                                            root,
                                                            left,
                                                            top,
                                                            static_cast<unsigned>(width),
                                                            static_cast<unsigned>(height),
                                                            AllPlanes,
                                                            ZPixmap)
                                                : nullptr;
        if (image) {
            picture = QImage(width, height, QImage::Format_RGB32);
            for (int row = 0; row < height; ++row) {
                for (int column = 0; column < width; ++column) {
                    picture.setPixel(
                        column, row, static_cast<QRgb>(XGetPixel(image, column, row)) | 0xff000000u);
                }
            }
            XDestroyImage(image);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return picture;
}

bool closeWindow(const std::string& displayName, unsigned long window) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) {
        return false;
    }
    auto previous = XSetErrorHandler(ignoreErrors);
    // What a window manager's close button sends.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent;
}
