#include "ScriptedBrowserSimulator.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace kestrove::testing {

using platform::ScriptOutcome;

namespace {
std::vector<std::string> lines(const std::string& source) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(source);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}
} // namespace

ScriptedBrowserSimulator::Browser& ScriptedBrowserSimulator::add(const std::string& bundleID, const std::string& name,
                                                                 int pid) {
    std::lock_guard guard(mutex);
    Browser& b = browsers[bundleID];
    b = Browser{};
    b.bundleID = bundleID;
    b.name = name;
    b.pid = pid;
    return b;
}

ScriptedBrowserSimulator::Browser& ScriptedBrowserSimulator::browser(const std::string& bundleID) {
    std::lock_guard guard(mutex);
    return browsers.at(bundleID);
}

std::vector<platform::RunningApplication> ScriptedBrowserSimulator::runningApplications() {
    std::lock_guard guard(mutex);
    std::vector<platform::RunningApplication> apps;
    for (const auto& [id, b] : browsers) {
        if (b.running) apps.push_back({b.pid, b.bundleID, b.name});
    }
    return apps;
}

ScriptOutcome ScriptedBrowserSimulator::run(const std::string& source) {
    std::lock_guard guard(mutex);
    scripts.push_back(source);

    auto body = lines(source);
    const std::string tell = "tell application id \"";
    if (body.size() < 2 || body.front().rfind(tell, 0) != 0 || body.front().back() != '"' ||
        body.back() != "end tell") {
        return ScriptOutcome::failure(syntaxError, "Expected a tell block addressed by application id.");
    }
    std::string id = body.front().substr(tell.size(), body.front().size() - tell.size() - 1);
    auto found = browsers.find(id);
    if (found == browsers.end()) return ScriptOutcome::failure(noSuchApplication, "Can’t get application id \"" + id + "\".");
    Browser& b = found->second;

    // The whole script is checked before anything runs, as compilation would.
    static const std::vector<std::string> known{
        "    if (count of windows) is 0 then return \"\"",
        "    set captureWindow to front window",
        "    if (mode of captureWindow) is not \"normal\" then return \"\"",
        "    set captureTab to active tab of captureWindow",
        "    return (URL of captureTab) & (ASCII character 31) & (title of captureTab)",
    };
    for (std::size_t i = 1; i + 1 < body.size(); ++i) {
        if (std::find(known.begin(), known.end(), body[i]) == known.end()) {
            return ScriptOutcome::failure(syntaxError, "Unknown statement: " + body[i]);
        }
    }

    if (!b.running) return ScriptOutcome::failure(-600, "Application isn’t running.");
    if (b.consent == -1744) {
        ++promptsShown; // a real system would ask the user here; the simulated user refuses
        b.consent = -1743;
    }
    if (b.consent == -1743) return ScriptOutcome::failure(-1743, "Not authorized to send Apple events to " + b.name + ".");
    if (b.busy) return ScriptOutcome::failure(busyError, "AppleEvent timed out.");

    std::optional<std::size_t> window;
    const Tab* tab = nullptr;
    for (std::size_t i = 1; i + 1 < body.size(); ++i) {
        const std::string& line = body[i];
        if (line == known[0]) {
            if (b.windows.empty()) return ScriptOutcome::success("");
        } else if (line == known[1]) {
            if (b.windows.empty()) return ScriptOutcome::failure(-1719, "Can’t get front window. Invalid index.");
            window = 0;
        } else if (line == known[2]) {
            if (!window) return ScriptOutcome::failure(-2753, "The variable captureWindow is not defined.");
            if (b.windows[*window].mode != "normal") return ScriptOutcome::success("");
        } else if (line == known[3]) {
            if (!window) return ScriptOutcome::failure(-2753, "The variable captureWindow is not defined.");
            const Window& w = b.windows[*window];
            if (w.activeTab < 1 || static_cast<std::size_t>(w.activeTab) > w.tabs.size()) {
                return ScriptOutcome::failure(-1728, "Can’t get active tab of window 1.");
            }
            tab = &w.tabs[static_cast<std::size_t>(w.activeTab) - 1];
        } else if (line == known[4]) {
            if (!tab) return ScriptOutcome::failure(-2753, "The variable captureTab is not defined.");
            return ScriptOutcome::success(tab->url + '\x1f' + tab->title);
        }
    }
    return ScriptOutcome::success("");
}

int ScriptedBrowserSimulator::automationPermission(int processIdentifier, bool askUserIfNeeded) {
    std::lock_guard guard(mutex);
    permissionQueries.push_back({processIdentifier, askUserIfNeeded});
    for (auto& [id, b] : browsers) {
        if (b.pid != processIdentifier || !b.running) continue;
        if (b.consent == -1744 && askUserIfNeeded) {
            ++promptsShown;
            b.consent = -1743;
        }
        return b.consent;
    }
    return -600;
}

} // namespace kestrove::testing
