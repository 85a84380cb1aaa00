/*
 * Answers tab requests for bridged browsers by exchanging JSON messages with their extension over
 * a BrowserBridge socket; plain scripts are refused. ask checks the request, has reachable open
 * the socket through listened, sends the operation and turns the reply into a BrowserReply with
 * answer. lock_ guards the listening times and the installation settings, while the change handler
 * has its own lock in an object shared with the bridge's callback.
 */
#include "Platform/Linux/LinuxScripting.h"

#include "Platform/Linux/BrowserBridge.h"
#include "Platform/Linux/BrowserBridgeFraming.h"
#include "Platform/Linux/BrowserBridgeInstall.h"
#include "Platform/Linux/LinuxBrowsers.h"
#include "Platform/Linux/ProcessParent.h"

#include <filesystem>

namespace kestrove::platform {

namespace {

using Kind = BrowserRequest::Kind;
using Clock = std::chrono::steady_clock;

// How long after the socket opens hosts that were already waiting get to connect.
constexpr auto hostGrace = std::chrono::milliseconds(2500);

// The extension's replies are read field by field: a field of another type reads as empty.
std::string text(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A listed tab's text stays on one line, as the tab list script gives it.
std::string oneLine(const nlohmann::json& object, const char* key) {
    std::string text = platform::text(object, key);
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

std::string displayName(const std::string& bundleIdentifier) {
    const LinuxBrowser* browser = linuxBrowser(bundleIdentifier);
    return browser && *browser->name ? browser->name : bundleIdentifier;
}

bool bridged(const std::string& bundleIdentifier) {
    const LinuxBrowser* browser = linuxBrowser(bundleIdentifier);
    return browser && browser->bridged;
}

// Only normal windows give content; another mode, or a result of the wrong shape, still counts as
// success but leaves the fields empty.
BrowserReply answer(Kind kind, const nlohmann::json& result) {
    BrowserReply reply = BrowserReply::success();
    switch (kind) {
    case Kind::frontTab:
    case Kind::frontURL:
        // No page when the front window is private or there is none.
        if (text(result, "mode") != "normal")
            break;
        reply.url = text(result, "url");
        if (kind == Kind::frontTab)
            reply.title = text(result, "title");
        break;
    case Kind::tabList: {
        if (!result.is_object() || !result.contains("windows") || !result["windows"].is_array())
            break;
        const auto& windows = result["windows"];
        // Skipped windows keep their number: with a private window first and a normal one with two
        // tabs second, the entries are (2, 1) and (2, 2). Both numbers start at 1, which is the
        // lowest ask accepts for closing or focusing a tab.
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const auto& window = windows[w];
            if (text(window, "mode") != "normal" || !window.contains("tabs") || !window["tabs"].is_array())
                continue;
            const auto& tabs = window["tabs"];
            for (std::size_t t = 0; t < tabs.size(); ++t) {
                reply.tabs.push_back({static_cast<std::int64_t>(w + 1),
                                      static_cast<std::int64_t>(t + 1),
                                      oneLine(tabs[t], "url"),
                                      oneLine(tabs[t], "title")});
            }
        }
        break;
    }
    case Kind::closeTab:
    case Kind::focusTab:
        break;
    }
    return reply;
}

} // namespace

LinuxScripting::LinuxScripting(std::shared_ptr<BrowserBridge> bridge, std::chrono::milliseconds timeout)
    : bridge_(std::move(bridge)), timeout_(timeout) {
    if (!bridge_)
        return;
    bridge_->setOnChange([observer = observer_] {
        std::function<void()> handler;
        {
            // The handler is copied under the lock and called after it is released, so it can
            // itself call setOnConsentChanged without a deadlock.
            std::lock_guard guard(observer->lock);
            handler = observer->handler;
        }
        if (handler)
            handler();
    });
}

LinuxScripting::~LinuxScripting() {
    setOnConsentChanged(nullptr);
}

void LinuxScripting::setOnConsentChanged(std::function<void()> handler) {
    // Read before the move below, which leaves handler in an unspecified state.
    const bool listen = static_cast<bool>(handler);
    {
        std::lock_guard guard(observer_->lock);
        observer_->handler = std::move(handler);
    }
    if (listen && bridge_)
        listened();
}

std::shared_ptr<BrowserBridge> LinuxScripting::sessionBridge() {
    return std::make_shared<BrowserBridge>(bridge::socketPath());
}

std::optional<Clock::time_point> LinuxScripting::listened() {
    std::lock_guard guard(lock_);
    const auto now = Clock::now();
    // Another instance may own the socket: try again now and then, not on every poll.
    if (!listenedAt_ && (!triedAt_ || now - *triedAt_ > std::chrono::seconds(5))) {
        triedAt_ = now;
        if (bridge_->listen())
            listenedAt_ = now;
    }
    return listenedAt_;
}

bool LinuxScripting::reachable(const std::string& bundleIdentifier) {
    if (!bridge_)
        return false;
    const std::optional<Clock::time_point> listenedAt = listened();
    if (!listenedAt)
        return false;
    // The grace runs from the moment the socket opened: a call 1000 ms later passes on 1500 ms,
    // and one 4000 ms later works out at -1500 ms and passes on 0.
    const auto graceLeft = *listenedAt + hostGrace - Clock::now();
    return bridge_->connected(
        bundleIdentifier,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::max(graceLeft, Clock::duration::zero())));
}

ScriptOutcome LinuxScripting::run(const std::string&) {
    return ScriptOutcome::failure(unavailable, unavailableMessage);
}

BrowserReply LinuxScripting::ask(const BrowserRequest& request) {
    const bool tabAction = request.kind == Kind::closeTab || request.kind == Kind::focusTab;
    if (!bridge_ || !bridged(request.bundleIdentifier) ||
        (tabAction && (request.window < 1 || request.tab < 1)))
        return BrowserReply::failure(unavailable, unavailableMessage);
    if (!reachable(request.bundleIdentifier)) {
        return BrowserReply::failure(consentMissing,
                                     "Kestrove's browser bridge extension is not connected in " +
                                         displayName(request.bundleIdentifier) + ".");
    }

    // Indexed by the numeric value of the request's kind, so the order must match the enum. Both
    // front kinds send the same operation; answer then leaves out the title for frontURL.
    static constexpr const char* operations[] = {"front", "front", "list", "close", "focus"};
    nlohmann::json message{{"op", operations[static_cast<int>(request.kind)]}};
    if (tabAction) {
        message["window"] = request.window;
        message["tab"] = request.tab;
    }
    auto reply = bridge_->request(request.bundleIdentifier, std::move(message), timeout_);
    switch (reply.kind) {
    // The browser can disconnect between the check above and the request, so this gives the same
    // failure as that check.
    case BrowserBridge::Reply::Kind::notConnected:
        return BrowserReply::failure(consentMissing,
                                     "Kestrove's browser bridge extension is not connected in " +
                                         displayName(request.bundleIdentifier) + ".");
    case BrowserBridge::Reply::Kind::timedOut:
        return BrowserReply::failure(timedOut,
                                     displayName(request.bundleIdentifier) + " did not answer in time.");
    case BrowserBridge::Reply::Kind::answered:
        break;
    }
    if (reply.message.contains("error")) {
        // Only a JSON true counts; a missing field defaults to null and goes on to the general
        // error.
        if (reply.message.value("invalidIndex", nlohmann::json()) == true) {
            return BrowserReply::failure(invalidIndex, "Invalid index.");
        }
        const std::string message = text(reply.message, "error");
        return BrowserReply::failure(unavailable, message.empty() ? unavailableMessage : message);
    }
    return answer(request.kind,
                  reply.message.contains("result") ? reply.message["result"] : nlohmann::json());
}

void LinuxScripting::setHostInstallation(std::filesystem::path configHome,
                                         std::optional<std::filesystem::path> host) {
    // Both values change under one lock, so browserConnected cannot see a new folder with an old
    // host.
    std::lock_guard guard(lock_);
    configHome_ = std::move(configHome);
    host_ = std::move(host);
}

void LinuxScripting::setExtensionFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard guard(lock_);
    extension_ = std::move(folder);
}

std::optional<std::filesystem::path> LinuxScripting::extensionFolder() const {
    std::lock_guard guard(lock_);
    return extension_;
}

// None means the browser has no bridge to ask about, false that nothing is connected or not from
// this process. A process identifier of 0 or less accepts a connection from any process.
std::optional<bool> LinuxScripting::extensionConnected(const std::string& bundleIdentifier,
                                                       int processIdentifier) {
    if (!bridge_ || !bridged(bundleIdentifier))
        return std::nullopt;
    if (!reachable(bundleIdentifier))
        return false;
    if (processIdentifier <= 0)
        return true;
    // A host's announced process is the one that started it: the browser, or a launcher below it.
    for (int pid : bridge_->browserProcesses(bundleIdentifier)) {
        // Checks the announced process and up to three ancestors. If a launcher 812 was started by
        // browser 640, asking for 640 matches on the second step.
        for (int depth = 0; depth < 4 && pid > 1; ++depth, pid = parentProcessOf(pid)) {
            if (pid == processIdentifier)
                return true;
        }
    }
    return false;
}

// The identifier is not used: one call covers each installed browser that is found. The lock is
// kept during the installation, so two calls on this object do not write at the same time.
void LinuxScripting::browserConnected(const std::string&) {
    std::lock_guard guard(lock_);
    if (configHome_.empty() || !host_)
        return;
    bridge::installForInstalledBrowsers(configHome_, *host_);
}

// Returns 0 when the process's browser is connected, otherwise one of the class's error numbers.
// The second argument has no effect.
int LinuxScripting::automationPermission(int processIdentifier, bool) {
    if (!bridge_)
        return unavailable;
    std::error_code error;
    const auto executable =
        std::filesystem::read_symlink("/proc/" + std::to_string(processIdentifier) + "/exe", error);
    // A failed read has two main causes: the process is gone, or it exists but its link may not be
    // read, as with another user's process.
    if (error)
        return std::filesystem::exists("/proc/" + std::to_string(processIdentifier)) ? unavailable
                                                                                     : processNotFound;
    const LinuxBrowser* browser = linuxBrowserNamed(executable.filename().string(), executable);
    if (!browser || !browser->bridged)
        return unavailable;
    // No prompt exists to ask with: the user connects the browser by loading the extension.
    return reachable(browser->bundleIdentifier) ? 0 : consentMissing;
}

} // namespace kestrove::platform
