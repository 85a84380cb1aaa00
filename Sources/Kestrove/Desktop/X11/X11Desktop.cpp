/*
 * Makes the workspace, idle time and hot keys of an X11 session, each from the same display name.
 */
#include "Kestrove/Desktop/X11/X11Desktop.h"

#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/X11/X11HotKeySystem.h"
#include "Platform/Linux/X11InputIdle.h"
#include "Platform/Linux/X11Workspace.h"

namespace kestrove {

X11Desktop::X11Desktop(std::string displayName)
    : DesktopFamily(displayName), displayName_(displayName),
      workspace_(std::make_shared<platform::X11Workspace>(displayName)),
      inputIdle_(std::make_shared<platform::X11InputIdle>(displayName)) {}

std::shared_ptr<HotKeySystem> X11Desktop::hotKeySystem(HotKeyBinding& binding) {
    binding.setSession(platform::DesktopSession::X11);
    return std::make_shared<X11HotKeySystem>(displayName_);
}

// Calls done before returning, so a caller must not hold a lock that done needs; the time limit
// and the focus play no part.
void X11Desktop::clipboardText(int, bool, std::function<void(ClipboardAnswer)> done) {
    done({std::nullopt, true, {}});
}

} // namespace kestrove
