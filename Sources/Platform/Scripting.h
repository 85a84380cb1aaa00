#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove::platform {

// The outcome of one script: its result read as text, or an error number and message.
struct ScriptOutcome {
    bool ok = false;
    std::string text;
    int errorNumber = 0;
    std::string errorMessage;

    static ScriptOutcome success(std::string text) { return {true, std::move(text), 0, {}}; }
    static ScriptOutcome failure(int number, std::string message) {
        return {false, {}, number, std::move(message)};
    }
};

// What the program asks of a scriptable browser. The script says the same as script text, for a
// system that runs scripts; a system that answers the request itself never reads it.
struct BrowserRequest {
    enum class Kind {
        frontTab, // URL and title of the active tab of the front normal window
        frontURL, // the URL alone
        tabList,  // every tab of the normal windows
        closeTab,
        focusTab, // brings the browser, the tab's window and the tab to the front
    };
    Kind kind = Kind::frontTab;
    std::string bundleIdentifier;
    std::int64_t window = 0; // closeTab and focusTab: from 1
    std::int64_t tab = 0;    // closeTab and focusTab: from 1, within the window
    std::string script;

    static BrowserRequest frontTab(std::string bundleIdentifier, std::string script) {
        return {Kind::frontTab, std::move(bundleIdentifier), 0, 0, std::move(script)};
    }
    static BrowserRequest frontURL(std::string bundleIdentifier, std::string script) {
        return {Kind::frontURL, std::move(bundleIdentifier), 0, 0, std::move(script)};
    }
    static BrowserRequest tabList(std::string bundleIdentifier, std::string script) {
        return {Kind::tabList, std::move(bundleIdentifier), 0, 0, std::move(script)};
    }
    static BrowserRequest
    closeTab(std::string bundleIdentifier, std::int64_t window, std::int64_t tab, std::string script) {
        return {Kind::closeTab, std::move(bundleIdentifier), window, tab, std::move(script)};
    }
    static BrowserRequest
    focusTab(std::string bundleIdentifier, std::int64_t window, std::int64_t tab, std::string script) {
        return {Kind::focusTab, std::move(bundleIdentifier), window, tab, std::move(script)};
    }
};

// One tab of a browser's tab list, addressed by its window's and its own position.
struct ListedTab {
    std::int64_t window = 0;
    std::int64_t tab = 0;
    std::string url;
    std::string title;

    bool operator==(const ListedTab&) const = default;
};

// A browser's answer: on success the front tab (empty when no normal window is in front; frontURL
// leaves the title empty) or the tab list; nothing for closeTab and focusTab.
struct BrowserReply {
    bool ok = false;
    int errorNumber = 0;
    std::string errorMessage;
    std::string url;
    std::string title;
    std::vector<ListedTab> tabs;

    static BrowserReply success() { return {true, 0, {}, {}, {}, {}}; }
    static BrowserReply failure(int number, std::string message) {
        return {false, number, std::move(message), {}, {}, {}};
    }
};

// A script's reply read as the answer to the request it carried: the front tab's URL and title
// joined by the unit separator, the front URL alone, or one listed tab a line.
BrowserReply readScriptReply(BrowserRequest::Kind kind, std::string_view reply);
// The tab list's lines: window, tab, URL and title joined by the unit separator. A line whose
// numbers do not read is dropped; the title is everything after the URL.
std::vector<ListedTab> readTabList(std::string_view reply);

// Scripting of other applications and the consent it needs.
class Scripting {
public:
    virtual ~Scripting() = default;

    // Runs a script given as source text.
    virtual ScriptOutcome run(const std::string& source) = 0;
    // Asks a browser; by default runs the request's script and reads its reply.
    virtual BrowserReply ask(const BrowserRequest& request);
    // May this program automate the process? 0 allowed, -1743 not allowed, -1744 the user would
    // have to be asked, -600 the process is gone; any other value is a failure.
    virtual int automationPermission(int processIdentifier, bool askUserIfNeeded) = 0;
    // The user connected a browser: the moment to set up what scripting browsers needs.
    virtual void browserConnected(const std::string& bundleIdentifier) { (void)bundleIdentifier; }
    // Calls the handler, on any thread, whenever automationPermission's answers may have changed
    // without anyone asking (a browser connected its bridge or went away). One handler at a time; an
    // empty one ends the calls.
    virtual void setOnConsentChanged(std::function<void()> handler) { (void)handler; }
    // Where browsers are scripted through an extension of ours, whether it is connected in the
    // browser running as the process (0: in any process of the browser); none where they are not.
    virtual std::optional<bool> extensionConnected(const std::string& bundleIdentifier,
                                                   int processIdentifier) {
        (void)bundleIdentifier;
        (void)processIdentifier;
        return std::nullopt;
    }
    // The folder of that extension, which the user loads into a browser; none without one, or when the
    // program cannot find it.
    virtual std::optional<std::filesystem::path> extensionFolder() const { return std::nullopt; }
};

} // namespace kestrove::platform
