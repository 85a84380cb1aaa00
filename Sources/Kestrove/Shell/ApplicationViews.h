#pragma once

#include "Kestrove/Desktop/DesktopFamily.h"
#include "Kestrove/Shell/ShellContext.h"

namespace kestrove {

// Every view in the place the shell shows it: the six workspaces, the onboarding card and the
// settings window's alert settings, following `desktop`. The program and the screenshots share it.
ShellViews applicationViews(DesktopStatus desktop = {});

} // namespace kestrove
