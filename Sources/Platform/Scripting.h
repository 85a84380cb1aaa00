#pragma once

#include <functional>
#include <string>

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

// Scripting of other applications and the consent it needs.
class Scripting {
public:
    virtual ~Scripting() = default;

    // Runs a script given as source text.
    virtual ScriptOutcome run(const std::string& source) = 0;
    // May this program automate the process? 0 allowed, -1743 not allowed, -1744 the user would
    // have to be asked, -600 the process is gone; any other value is a failure.
    virtual int automationPermission(int processIdentifier, bool askUserIfNeeded) = 0;
    // The user connected a browser: the moment to set up what scripting browsers needs.
    virtual void browserConnected(const std::string& bundleIdentifier) { (void)bundleIdentifier; }
    // Calls the handler, on any thread, whenever automationPermission's answers may have changed
    // without anyone asking (a browser connected its bridge or went away). One handler at a time; an
    // empty one ends the calls.
    virtual void setOnConsentChanged(std::function<void()> handler) { (void)handler; }
};

} // namespace kestrove::platform
