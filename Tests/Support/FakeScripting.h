/*
 * Lets a test script the answers of the scripting and workspace services and read back the calls
 * they received. Each fake keeps its canned answers and its records in public fields beside one
 * mutex, which the methods that record or look something up hold, so code under test may call them
 * from other threads. A test that touches those fields while such threads still run has to take
 * the same mutex.
 */
#pragma once

#include "Platform/Scripting.h"
#include "Platform/Workspace.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrove::testing {

// Scripting answered by a test's handler; every script text sent is recorded.
class FakeScripting : public platform::Scripting {
public:
    platform::ScriptOutcome run(const std::string& source) override {
        std::lock_guard guard(mutex);
        scripts.push_back(source);
        // The handler runs with the mutex held, so it must not call a method of this object that
        // locks it again. With no handler set, the script is still recorded and the run fails.
        return handler ? handler(source) : platform::ScriptOutcome::failure(-2700, "no handler");
    }
    int automationPermission(int processIdentifier, bool askUserIfNeeded) override {
        std::lock_guard guard(mutex);
        permissionQueries.push_back({processIdentifier, askUserIfNeeded});
        auto it = permissions.find(processIdentifier);
        // A process without an entry gets -1744. askUserIfNeeded is only recorded and never
        // changes the answer.
        return it == permissions.end() ? -1744 : it->second;
    }
    void setOnConsentChanged(std::function<void()> handler) override {
        std::lock_guard guard(mutex);
        onConsentChanged = std::move(handler);
    }
    std::optional<bool> extensionConnected(const std::string&, int processIdentifier) override {
        std::lock_guard guard(mutex);
        auto it = extensions.find(processIdentifier);
        // No entry gives nullopt, which a caller can tell apart from an entry that says false.
        return it == extensions.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    std::optional<std::filesystem::path> extensionFolder() const override { return folder; }
    // Plays the bridge: a browser's extension came or went.
    void consentChanged() {
        // The callback is copied under the lock and called after it is released, so it may query
        // this fake again; the mutex is not recursive and would deadlock otherwise.
        std::function<void()> handler;
        {
            std::lock_guard guard(mutex);
            handler = onConsentChanged;
        }
        if (handler)
            handler();
    }

    std::mutex mutex;
    std::function<platform::ScriptOutcome(const std::string&)> handler;
    std::vector<std::string> scripts;
    std::map<int, int> permissions; // process identifier → answer
    std::vector<std::pair<int, bool>> permissionQueries;
    std::map<int, bool> extensions;              // process identifier → our extension connected in it
    std::optional<std::filesystem::path> folder; // the extension's
    std::function<void()> onConsentChanged;
};

// A session whose running and frontmost applications a test sets.
class FakeWorkspace : public platform::Workspace {
public:
    std::optional<platform::RunningApplication> frontmostApplication() override {
        std::lock_guard guard(mutex);
        return frontmost;
    }
    std::vector<platform::RunningApplication>
    runningApplications(const std::string& bundleIdentifier) override {
        std::lock_guard guard(mutex);
        std::vector<platform::RunningApplication> matches;
        for (const auto& app : running) {
            if (app.bundleIdentifier == bundleIdentifier)
                matches.push_back(app);
        }
        return matches;
    }
    bool openURL(const std::string& url) override {
        std::lock_guard guard(mutex);
        // Recorded whatever the outcome, so a test with openSucceeds set to false still sees which
        // URL was tried.
        openedURLs.push_back(url);
        return openSucceeds;
    }
    std::optional<platform::RunningApplication> runningApplication(int processIdentifier) override {
        std::lock_guard guard(mutex);
        for (const auto& app : running) {
            if (app.processIdentifier == processIdentifier)
                return app;
        }
        return std::nullopt;
    }
    bool activate(int processIdentifier) override {
        std::lock_guard guard(mutex);
        // A windowless process is refused and left out of activatedPids. Neither running nor
        // frontmost is consulted or changed, so a test sets frontmost itself.
        if (windowless.count(processIdentifier))
            return false;
        activatedPids.push_back(processIdentifier);
        return true;
    }

    std::mutex mutex;
    std::optional<platform::RunningApplication> frontmost;
    std::vector<platform::RunningApplication> running;
    std::vector<std::string> openedURLs;
    std::vector<int> activatedPids; // the raised ones
    std::set<int> windowless;       // running, with no window to raise
    bool openSucceeds = true;
};

} // namespace kestrove::testing
