#pragma once

namespace kestrove {

// Plugs every view into the places the shell shows them: the six workspaces, the onboarding card
// and the settings window's alert settings. The program and the screenshots share it.
void installApplicationViews();

} // namespace kestrove
