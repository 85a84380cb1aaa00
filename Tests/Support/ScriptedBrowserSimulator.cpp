/*
 * Plays scriptable browsers held in memory, answering AppleScript text without a Mac. `run`
 * records a script, finds the browser its tell line addresses, and recognises the statements by
 * their exact text. Only then does it look at whether the browser runs, has consent or is busy,
 * and last carries the script out on the windows. `automationPermission` works on the same consent
 * state, so a refusal met by one is seen by the other. Windows and tabs are numbered from 1 in
 * scripts and stored from 0, with the front window first.
 */
#include "ScriptedBrowserSimulator.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace kestrove::testing {

using platform::ScriptOutcome;

namespace {
// A final newline adds no empty line, but blank lines in between are kept: `a`, a blank line and
// `b` give three entries.
std::vector<std::string> lines(const std::string& source) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(source);
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The number that makes up the rest of `line` after `prefix`, up to `suffix`.
std::optional<long>
numberBetween(const std::string& line, const std::string& prefix, const std::string& suffix) {
    // The length is tested first, so that the subtraction in the suffix comparison cannot wrap
    // below zero and at least one character is left between the two. `        set index of window
    // 2 to 1` with the suffix ` to 1` leaves `2`.
    if (line.size() <= prefix.size() + suffix.size() || line.rfind(prefix, 0) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string digits = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    // Nine digits fit a long on every platform, so std::stol cannot overflow. Signs and spaces are
    // refused; a zero passes here and fails later as an invalid index.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stol(digits);
}

// The list script's body, between its tell lines.
const std::vector<std::string>& listBody() {
    // Compared as a whole, indentation included. A script that differs by one space is not taken
    // for a list script, and `run` then reports its first line as an unknown statement.
    static const std::vector<std::string> body{
        "    set s to (ASCII character 31)",
        "    set out to \"\"",
        "    repeat with w from 1 to (count of windows)",
        "        if (mode of window w) is \"normal\" then",
        "        repeat with t from 1 to (count of tabs of window w)",
        "            try",
        "                set out to out & w & s & t & s & (URL of tab t of window w) & s & (title of tab t "
        "of "
        "window w) & linefeed",
        "            end try",
        "        end repeat",
        "        end if",
        "    end repeat",
        "    return out",
    };
    return body;
}

// A recognised tab script with its numbers as written, counted from 1. A list script uses none of
// them. In a focus script `window` refers to the order after the raise.
struct TabScript {
    enum class Kind { list, close, focus } kind;
    long window = 0;
    long index = 0;
    long raised = 0; // focus: the window raised first
};

std::optional<TabScript> tabScript(const std::vector<std::string>& body) {
    // Needs a body of at least two lines, the tell line and its end, which `run` has checked
    // before the call.
    const std::vector<std::string> inner(body.begin() + 1, body.end() - 1);
    if (inner == listBody())
        return TabScript{TabScript::Kind::list};
    if (inner.size() == 1) {
        const std::string& line = inner[0];
        const std::string prefix = "    close tab ";
        // Splits the line in two, each half with one number at its end: `    close tab 3 of window
        // 1` gives index 3 from the first half and window 1 from the second.
        const std::size_t of = line.find(" of window ");
        if (line.rfind(prefix, 0) != 0 || of == std::string::npos)
            return std::nullopt;
        auto index = numberBetween(line.substr(0, of), prefix, "");
        auto window = numberBetween(line.substr(of), " of window ", "");
        if (!index || !window)
            return std::nullopt;
        return TabScript{TabScript::Kind::close, *window, *index};
    }
    // The fixed lines are compared here and the three with numbers are parsed below; one that does
    // not parse makes the whole script unrecognised.
    if (inner.size() == 6 && inner[0] == "    activate" && inner[1] == "    try" &&
        inner[3] == "    end try") {
        auto raised = numberBetween(inner[2], "        set index of window ", " to 1");
        auto window = numberBetween(inner[4], "    set active tab index of window ", "");
        auto index = numberBetween(inner[5], "        to ", "");
        if (!raised || !window || !index)
            return std::nullopt;
        return TabScript{TabScript::Kind::focus, *window, *index, *raised};
    }
    return std::nullopt;
}

std::string invalidIndex(const std::string& what) {
    return "Can\u2019t get " + what + ". Invalid index.";
}

// One tab script against the browser's windows.
ScriptOutcome runTabScript(ScriptedBrowserSimulator::Browser& b,
                           const TabScript& script,
                           std::vector<std::string>& activated) {
    const auto count = static_cast<long>(b.windows.size());
    // Returns the error text for a tab that does not exist, and nothing when it does. The window
    // is checked first because its tabs are looked up next.
    auto tabAt = [&](long window, long index) -> std::optional<std::string> {
        if (window < 1 || window > count)
            return invalidIndex("window " + std::to_string(window));
        const auto& tabs = b.windows[static_cast<std::size_t>(window - 1)].tabs;
        if (index < 1 || index > static_cast<long>(tabs.size())) {
            return invalidIndex("tab " + std::to_string(index) + " of window " + std::to_string(window));
        }
        return std::nullopt;
    };
    switch (script.kind) {
    case TabScript::Kind::list: {
        std::string out;
        for (std::size_t w = 0; w < b.windows.size(); ++w) {
            // Skipped windows still count in the numbering: with a normal, a private and a normal
            // window, the records carry 1 and 3. A later close or focus script can use those
            // numbers as they are.
            if (b.windows[w].mode != "normal")
                continue;
            for (std::size_t t = 0; t < b.windows[w].tabs.size(); ++t) {
                const auto& tab = b.windows[w].tabs[t];
                out += std::to_string(w + 1) + '\x1f' + std::to_string(t + 1) + '\x1f' + tab.url + '\x1f' +
                       tab.title + '\n';
            }
        }
        return ScriptOutcome::success(out);
    }
    case TabScript::Kind::close: {
        if (auto error = tabAt(script.window, script.index))
            return ScriptOutcome::failure(-1719, *error);
        auto& w = b.windows[static_cast<std::size_t>(script.window - 1)];
        w.tabs.erase(w.tabs.begin() + (script.index - 1));
        // Keeps the active tab within the window: if the last of three tabs was active, closing
        // one makes it 2.
        if (w.activeTab > static_cast<int>(w.tabs.size()))
            w.activeTab = static_cast<int>(w.tabs.size());
        // A window goes with its last tab. This comes last because `w` refers to an element of the
        // vector being changed.
        if (w.tabs.empty())
            b.windows.erase(b.windows.begin() + (script.window - 1));
        return ScriptOutcome::success("");
    }
    case TabScript::Kind::focus: {
        activated.push_back(b.bundleID);
        // The script raises the window inside a try block, so a window number out of range is
        // passed over without an error. Otherwise that window moves to the front and the others
        // keep their order: raising 3 in A, B, C gives C, A, B.
        if (script.raised >= 1 && script.raised <= count) {
            auto raised = b.windows.begin() + (script.raised - 1);
            std::rotate(b.windows.begin(), raised, raised + 1);
        }
        // Looked up after the raise, so window 1 now means the raised one. A failure here leaves
        // both the activation and the new window order in place.
        if (auto error = tabAt(script.window, script.index))
            return ScriptOutcome::failure(-1719, *error);
        b.windows[static_cast<std::size_t>(script.window - 1)].activeTab = static_cast<int>(script.index);
        return ScriptOutcome::success("");
    }
    }
    return ScriptOutcome::success("");
}
} // namespace

ScriptedBrowserSimulator::Browser&
ScriptedBrowserSimulator::add(const std::string& bundleID, const std::string& name, int pid) {
    std::lock_guard guard(mutex);
    Browser& b = browsers[bundleID];
    // Adding an id a second time starts it afresh, without the windows or consent it had before.
    b = Browser{};
    b.bundleID = bundleID;
    b.name = name;
    b.pid = pid;
    return b;
}

ScriptedBrowserSimulator::Browser& ScriptedBrowserSimulator::browser(const std::string& bundleID) {
    std::lock_guard guard(mutex);
    // An id that was not added throws std::out_of_range. The lock ends with the return, so the
    // caller uses the reference without it.
    return browsers.at(bundleID);
}

std::vector<platform::RunningApplication> ScriptedBrowserSimulator::runningApplications() {
    std::lock_guard guard(mutex);
    std::vector<platform::RunningApplication> apps;
    for (const auto& [id, b] : browsers) {
        if (b.running)
            apps.push_back({b.pid, b.bundleID, b.name});
    }
    return apps;
}

ScriptOutcome ScriptedBrowserSimulator::run(const std::string& source) {
    std::lock_guard guard(mutex);
    // Recorded before any check, so tests also see scripts that are malformed or refused.
    scripts.push_back(source);

    auto body = lines(source);
    const std::string tell = "tell application id \"";
    // The line count comes first, since the tests after it read the first and last line.
    if (body.size() < 2 || body.front().rfind(tell, 0) != 0 || body.front().back() != '"' ||
        body.back() != "end tell") {
        return ScriptOutcome::failure(syntaxError, "Expected a tell block addressed by application id.");
    }
    std::string id = body.front().substr(tell.size(), body.front().size() - tell.size() - 1);
    auto found = browsers.find(id);
    if (found == browsers.end())
        return ScriptOutcome::failure(noSuchApplication, "Can’t get application id \"" + id + "\".");
    Browser& b = found->second;

    // The whole script is checked before anything runs, as compilation would.
    static const std::vector<std::string> known{
        "    if (count of windows) is 0 then return \"\"",
        "    set captureWindow to front window",
        "    if (mode of captureWindow) is not \"normal\" then return \"\"",
        "    set captureTab to active tab of captureWindow",
        "    return (URL of captureTab) & (ASCII character 31) & (title of captureTab)",
    };
    const auto tabs = tabScript(body);
    for (std::size_t i = 1; !tabs && i + 1 < body.size(); ++i) {
        if (std::find(known.begin(), known.end(), body[i]) == known.end()) {
            return ScriptOutcome::failure(syntaxError, "Unknown statement: " + body[i]);
        }
    }

    // Checked before consent, so a browser that is not running does not cause a prompt.
    if (!b.running)
        return ScriptOutcome::failure(-600, "Application isn’t running.");
    // The changed value falls into the next check, so the script that caused the prompt fails too,
    // and later ones fail without another prompt.
    if (b.consent == -1744) {
        ++promptsShown; // a real system would ask the user here; the simulated user refuses
        b.consent = -1743;
    }
    if (b.consent == -1743)
        return ScriptOutcome::failure(-1743, "Not authorized to send Apple events to " + b.name + ".");
    if (b.busy)
        return ScriptOutcome::failure(busyError, "AppleEvent timed out.");
    if (tabs)
        return runTabScript(b, *tabs, activated);

    // These stand for the script's two variables, unset until their statements run. The pointer
    // into the tabs stays valid because no statement on this path changes the windows.
    std::optional<std::size_t> window;
    const Tab* tab = nullptr;
    for (std::size_t i = 1; i + 1 < body.size(); ++i) {
        const std::string& line = body[i];
        if (line == known[0]) {
            if (b.windows.empty())
                return ScriptOutcome::success("");
        } else if (line == known[1]) {
            if (b.windows.empty())
                return ScriptOutcome::failure(-1719, "Can’t get front window. Invalid index.");
            window = 0;
        } else if (line == known[2]) {
            if (!window)
                return ScriptOutcome::failure(-2753, "The variable captureWindow is not defined.");
            // Ends with an empty result before any address or title is read, so a window in
            // another mode reveals nothing.
            if (b.windows[*window].mode != "normal")
                return ScriptOutcome::success("");
        } else if (line == known[3]) {
            if (!window)
                return ScriptOutcome::failure(-2753, "The variable captureWindow is not defined.");
            const Window& w = b.windows[*window];
            if (w.activeTab < 1 || static_cast<std::size_t>(w.activeTab) > w.tabs.size()) {
                return ScriptOutcome::failure(-1728, "Can’t get active tab of window 1.");
            }
            tab = &w.tabs[static_cast<std::size_t>(w.activeTab) - 1];
        } else if (line == known[4]) {
            if (!tab)
                return ScriptOutcome::failure(-2753, "The variable captureTab is not defined.");
            // The same separator as in the list script, but a single record without a newline.
            return ScriptOutcome::success(tab->url + '\x1f' + tab->title);
        }
    }
    // Reached when no statement returned, for example when the script holds just the window count
    // test and a window is open.
    return ScriptOutcome::success("");
}

int ScriptedBrowserSimulator::automationPermission(int processIdentifier, bool askUserIfNeeded) {
    std::lock_guard guard(mutex);
    permissionQueries.push_back({processIdentifier, askUserIfNeeded});
    for (auto& [id, b] : browsers) {
        if (b.pid != processIdentifier || !b.running)
            continue;
        // Without `askUserIfNeeded` the undecided state is reported as it is and stays undecided;
        // with it the simulated user refuses, as in `run`.
        if (b.consent == -1744 && askUserIfNeeded) {
            ++promptsShown;
            b.consent = -1743;
        }
        return b.consent;
    }
    // No running browser has this process id; `run` gives the same code for a browser that is not
    // running.
    return -600;
}

} // namespace kestrove::testing
