/*
 * Serves the desktop from the compositor parts it was given, handing clipboard requests on to
 * them. The bus function is called when hot keys are asked for, not at construction, so no bus is
 * touched before that.
 */
#include "Kestrove/Desktop/Wayland/WaylandDesktop.h"

#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyBinding.h"

namespace kestrove {

WaylandDesktop::WaylandDesktop(platform::DesktopSession session,
                               CompositorParts parts,
                               std::function<QDBusConnection()> bus)
    : session_(session), parts_(std::move(parts)), bus_(std::move(bus)) {}

std::shared_ptr<HotKeySystem> WaylandDesktop::hotKeySystem(HotKeyBinding& binding) {
    binding.setSession(session_);
    return portalOrUnboundHotKeys(bus_(), binding);
}

void WaylandDesktop::clipboardText(int limitMs, bool focused, std::function<void(ClipboardAnswer)> done) {
    compositorClipboardText(parts_, limitMs, focused, std::move(done));
}

} // namespace kestrove
