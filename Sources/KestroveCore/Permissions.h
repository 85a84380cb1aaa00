#pragma once

#include "Platform/Services.h"

#include <string>

namespace kestrove::Permissions {

// Whether this program may script one browser.
enum class AutomationState { granted, denied, notRunning, unknown };

// Asks the system, never the user, whether the first running instance of the browser may be
// scripted. The script name is not needed to ask. Synchronous; may block while the system answers.
AutomationState automationState(const platform::Services& services,
                                const std::string& bundleID,
                                const std::string& scriptName);

// Opens the system settings at the Automation privacy pane; a failure to open is not reported.
void openAutomationSettings(const platform::Services& services);

// The settings location opened by openAutomationSettings().
inline constexpr const char* automationSettingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

} // namespace kestrove::Permissions
