#include "KestroveCore/Permissions.h"

#include "KestroveCore/ScriptableBrowsers.h"
#include "Platform/Scripting.h"
#include "Platform/Workspace.h"

namespace kestrove::Permissions {

AutomationState automationState(const platform::Services& services,
                                const std::string& bundleID,
                                const std::string& /*scriptName*/) {
    const auto& workspace = services.workspace;
    const auto& scripting = services.scripting;
    if (!workspace)
        return AutomationState::notRunning;
    auto running = workspace->runningApplications(bundleID);
    if (running.empty())
        return AutomationState::notRunning;
    if (!scripting)
        return AutomationState::unknown;

    switch (scripting->automationPermission(running.front().processIdentifier, false)) {
    case 0:
        return AutomationState::granted;
    case ScriptableBrowsers::consentMissing:
        return AutomationState::denied;
    case ScriptableBrowsers::processNotFound:
        return AutomationState::notRunning;
    default:
        return AutomationState::unknown;
    }
}

void openAutomationSettings(const platform::Services& services) {
    if (const auto& workspace = services.workspace)
        workspace->openURL(automationSettingsURL);
}

} // namespace kestrove::Permissions
