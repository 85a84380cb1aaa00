#pragma once

#include "Platform/Scripting.h"
#include "Platform/Workspace.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrove::testing {

// Scriptable browsers as the program sees them through AppleScript. A script is answered only when
// every line is one the simulator knows, spelled exactly (indentation included), so tests exercise
// the real script text; anything else fails as a syntax error naming the line.
//
// Known statements, inside "tell application id "<bundle id>"" … "end tell":
//   if (count of windows) is 0 then return ""
//   set captureWindow to front window
//   if (mode of captureWindow) is not "normal" then return ""
//   set captureTab to active tab of captureWindow
//   return (URL of captureTab) & (ASCII character 31) & (title of captureTab)
// and, as whole scripts, the tab inventory's list, close and focus scripts for the Chromium family.
// Windows are addressed by their position at the moment a statement runs, as scripts see them.
//
// Error numbers: -1743 consent refused (or, for a browser never asked, the prompt the script raised
// was refused), -600 browser not running, -1712 browser busy, -1728 no such application, -2740 a
// line the simulator does not know.
class ScriptedBrowserSimulator : public platform::Scripting {
public:
    struct Tab {
        std::string url;
        std::string title;
    };
    struct Window {
        std::string mode = "normal"; // "incognito" for a private window
        std::vector<Tab> tabs;
        int activeTab = 1; // 1-based
    };
    struct Browser {
        std::string bundleID;
        std::string name;
        int pid = 0;
        bool running = true;
        bool busy = false;
        int consent = 0;             // answer of the consent query: 0, -1743 or -1744
        std::vector<Window> windows; // front window first
    };

    // Adds (or replaces) a running browser with granted consent and no windows.
    Browser& add(const std::string& bundleID, const std::string& name, int pid);
    Browser& browser(const std::string& bundleID);

    // The running browsers as the workspace lists them.
    std::vector<platform::RunningApplication> runningApplications();

    platform::ScriptOutcome run(const std::string& source) override;
    int automationPermission(int processIdentifier, bool askUserIfNeeded) override;

    std::mutex mutex;
    std::map<std::string, Browser> browsers;
    std::vector<std::string> scripts;                    // every script text received
    std::vector<std::pair<int, bool>> permissionQueries; // (pid, ask user)
    int promptsShown = 0;                                // consent prompts a real system would have shown
    std::vector<std::string> activated;                  // bundle ids brought to the front by a script

    static constexpr int syntaxError = -2740;
    static constexpr int busyError = -1712;
    static constexpr int noSuchApplication = -1728;
};

} // namespace kestrove::testing
