// Linked into every program of a thread-sanitizer build that runs Qt: the test executables and the
// program the end-to-end tests start.
#if defined(__SANITIZE_THREAD__)
// Qt (whose GUI library also fills large areas on threads of its own, and whose X11 platform plugin
// reads the X connection on a thread of its own), Xlib, xcb, libwayland, fontconfig, D-Bus and GLib
// are not built with the thread sanitizer: the locks and wake-ups inside them are invisible to it, so what
// they hand between threads reads as races. Calls made from inside these libraries go unchecked; everything
// of ours still is. QtDBus's own thread also reads the meta-object of an object a test exported when it
// disconnects from it, ordered after the export only by Qt's own locks. libwayland-client ends some
// calls (wl_display_cancel_read, wl_proxy_destroy) with a jump to pthread_mutex_unlock, so that unlock
// seems to come from the Wayland session and is checked while the library's lock before it was not:
// it reads as the unlock of a mutex never locked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "race:QObject::disconnect\n"
           "mutex:kestrove::platform::WaylandSession\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "called_from_lib:libQt6XcbQpa.so.6\n"
           "called_from_lib:libQt6WaylandClient.so.6\n"
           "called_from_lib:libxcb.so.1\n"
           "called_from_lib:libX11.so.6\n"
           "called_from_lib:libXau.so.6\n"
           "called_from_lib:libXdmcp.so.6\n"
           "called_from_lib:libwayland-client.so.0\n"
           "called_from_lib:libffi.so.8\n"
           "called_from_lib:libX11-xcb.so.1\n"
           "called_from_lib:libXext.so.6\n"
           "called_from_lib:libXrender.so.1\n"
           "called_from_lib:libXi.so.6\n"
           "called_from_lib:libXfixes.so.3\n"
           "called_from_lib:libxcb-icccm.so.4\n"
           "called_from_lib:libxcb-image.so.0\n"
           "called_from_lib:libxcb-keysyms.so.1\n"
           "called_from_lib:libxcb-randr.so.0\n"
           "called_from_lib:libxcb-render-util.so.0\n"
           "called_from_lib:libxcb-render.so.0\n"
           "called_from_lib:libxcb-shape.so.0\n"
           "called_from_lib:libxcb-shm.so.0\n"
           "called_from_lib:libxcb-sync.so.1\n"
           "called_from_lib:libxcb-xfixes.so.0\n"
           "called_from_lib:libxcb-xkb.so.1\n"
           "called_from_lib:libxcb-xinput.so.0\n"
           "called_from_lib:libxcb-screensaver.so.0\n"
           "called_from_lib:libxcb-cursor.so.0\n"
           "called_from_lib:libxcb-util.so.1\n"
           "called_from_lib:libXcursor.so.1\n"
           "called_from_lib:libxkbcommon.so.0\n"
           "called_from_lib:libxkbcommon-x11.so.0\n"
           "called_from_lib:libGLX_mesa.so.0\n"
           "called_from_lib:libEGL_mesa.so.0\n"
           "called_from_lib:libfontconfig.so.1\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libdbus-1.so.3\n"
           "called_from_lib:libglib-2.0.so.0\n";
}

// Tests start desktop sessions whose helpers fork from threaded processes and exec at once; the
// sanitizer would end those children before their exec.
extern "C" const char* __tsan_default_options() {
    return "die_after_fork=0";
}
#endif
