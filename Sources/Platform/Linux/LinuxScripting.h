#pragma once

#include "Platform/Scripting.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrove::platform {

class BrowserBridge;

// Linux has no general channel for scripting other applications. The Chromium-family browsers are
// reached through our browser bridge extension instead: their requests are answered through the
// bridge, never by running the script they carry. Every script, and every other request, fails with
// an error number that carries no consent meaning.
class LinuxScripting : public Scripting {
public:
    // A general scripting failure: neither missing consent nor a vanished process.
    static constexpr int unavailable = -1750;
    static constexpr const char* unavailableMessage =
        "Scripting other applications is not available on this system.";
    // Answers of the bridge, numbered as the scripted browsers number them.
    static constexpr int consentMissing = -1743;
    static constexpr int processNotFound = -600;
    static constexpr int timedOut = -1712;
    static constexpr int invalidIndex = -1719;

    // Without a bridge every request is unavailable, as before the bridge existed.
    explicit LinuxScripting(std::shared_ptr<BrowserBridge> bridge = nullptr,
                            std::chrono::milliseconds timeout = std::chrono::seconds(3));
    ~LinuxScripting() override;

    ScriptOutcome run(const std::string& source) override;
    BrowserReply ask(const BrowserRequest& request) override;
    int automationPermission(int processIdentifier, bool askUserIfNeeded) override;
    // Registers the host with every Chromium-family browser found under the configuration folder.
    void browserConnected(const std::string& bundleIdentifier) override;
    // Also starts listening, so hosts that wait for the application connect and are seen.
    void setOnConsentChanged(std::function<void()> handler) override;
    // Connected in the process when a host the process started (itself or through a launcher) is.
    std::optional<bool> extensionConnected(const std::string& bundleIdentifier,
                                           int processIdentifier) override;
    std::optional<std::filesystem::path> extensionFolder() const override;

    // Where browserConnected looks for browsers and which host it registers; nothing is registered
    // without both.
    void setHostInstallation(std::filesystem::path configHome, std::optional<std::filesystem::path> host);
    void setExtensionFolder(std::optional<std::filesystem::path> folder);

    // The bridge's own socket in the session's runtime folder.
    static std::shared_ptr<BrowserBridge> sessionBridge();

private:
    // Listens on first use, and waits briefly then for hosts that were waiting for the application.
    bool reachable(const std::string& bundleIdentifier);
    // Listens unless already listening or tried a moment ago; when the socket was opened.
    std::optional<std::chrono::steady_clock::time_point> listened();

    // Shared with the bridge's threads, which may call it after this object is gone.
    struct ConsentObserver {
        std::mutex lock;
        std::function<void()> handler;
    };
    std::shared_ptr<ConsentObserver> observer_ = std::make_shared<ConsentObserver>();

    std::shared_ptr<BrowserBridge> bridge_;
    std::chrono::milliseconds timeout_;
    mutable std::mutex lock_;
    std::optional<std::chrono::steady_clock::time_point> listenedAt_;
    std::optional<std::chrono::steady_clock::time_point> triedAt_;
    std::filesystem::path configHome_;
    std::optional<std::filesystem::path> host_;
    std::optional<std::filesystem::path> extension_;
};

} // namespace kestrove::platform
