#pragma once

#include "Platform/DesktopSession.h"

#include <QString>

namespace kestrove {

// Puts the desktop's own sources of the window in front and of idle time into the platform
// services, for the sessions whose compositor tells them only over the session bus: KDE Plasma
// (a KWin script, the screen saver's idle time) and GNOME (our Shell extension, Mutter's idle
// monitor). Other sessions keep the services as they are. Called once at start, on the main
// thread, before the focus watcher starts.
void installDesktopIntegration(platform::DesktopSession session);

// What Permissions says about the source of the window in front; empty when it works.
QString desktopFocusNotice();

} // namespace kestrove
