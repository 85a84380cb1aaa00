#include "Platform/Linux/LinuxScripting.h"

#include "Platform/Linux/BrowserBridge.h"
#include "Platform/Linux/BrowserBridgeFraming.h"
#include "Platform/Linux/BrowserBridgeInstall.h"
#include "Platform/Linux/X11Workspace.h"
#include "Platform/TabListScript.h"

#include <array>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

namespace kestrove::platform {

namespace {

using Kind = LinuxScripting::Request::Kind;
using Clock = std::chrono::steady_clock;

// How long after the socket opens hosts that were already waiting get to connect.
constexpr auto hostGrace = std::chrono::milliseconds(2500);
constexpr char unitSeparator = '\x1f';

constexpr std::array<std::string_view, 7> chromiumFamily = {"com.google.Chrome",
                                                            "com.brave.Browser",
                                                            "com.microsoft.edgemac",
                                                            "com.vivaldi.Vivaldi",
                                                            "company.thebrowser.Browser",
                                                            "com.operasoftware.Opera",
                                                            "org.chromium.Chromium"};

// The bodies of the scripts, after their "tell application id" line; '#' stands for a window or tab
// number.
struct Shape {
    Kind kind;
    std::string_view body;
};
constexpr Shape shapes[] = {
    {Kind::activeTab,
     "    if (count of windows) is 0 then return \"\"\n"
     "    set captureWindow to front window\n"
     "    if (mode of captureWindow) is not \"normal\" then return \"\"\n"
     "    set captureTab to active tab of captureWindow\n"
     "    return (URL of captureTab) & (ASCII character 31) & (title of captureTab)\n"
     "end tell"},
    {Kind::frontURL,
     "    if (count of windows) is 0 then return \"\"\n"
     "    if (mode of front window) is not \"normal\" then return \"\"\n"
     "    return URL of active tab of front window\n"
     "end tell"},
    {Kind::listTabs, tabListScriptBody},
    {Kind::closeTab,
     "    close tab # of window #\n"
     "end tell"},
    {Kind::focusTab,
     "    activate\n"
     "    try\n"
     "        set index of window # to 1\n"
     "    end try\n"
     "    set active tab index of window #\n"
     "        to #\n"
     "end tell"},
};

// Matches the text against the shape; each '#' takes a positive decimal number.
bool matches(std::string_view text, std::string_view shape, std::vector<std::int64_t>& numbers) {
    std::size_t i = 0;
    for (char c : shape) {
        if (c != '#') {
            if (i >= text.size() || text[i] != c)
                return false;
            ++i;
            continue;
        }
        std::int64_t value = 0;
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
                return false;
            value = value * 10 + (text[i++] - '0');
        }
        if (i == start || value == 0)
            return false;
        numbers.push_back(value);
    }
    return i == text.size();
}

// The extension's replies are read field by field: a field of another type reads as empty.
std::string text(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Values inside one line of a reply: its separators and line breaks would split it wrongly.
std::string field(const nlohmann::json& object, const char* key) {
    std::string text = platform::text(object, key);
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

std::string displayName(const std::string& bundleIdentifier) {
    for (const char* executable :
         {"google-chrome", "chromium", "brave", "microsoft-edge", "vivaldi", "opera"}) {
        auto identity = X11Workspace::browserFor(executable);
        if (identity.bundleIdentifier == bundleIdentifier)
            return identity.name;
    }
    return bundleIdentifier;
}

ScriptOutcome answer(const LinuxScripting::Request& request, const nlohmann::json& result) {
    switch (request.kind) {
    case Kind::activeTab:
    case Kind::frontURL: {
        if (text(result, "mode") != "normal")
            return ScriptOutcome::success("");
        std::string url = text(result, "url");
        if (request.kind == Kind::frontURL)
            return ScriptOutcome::success(url);
        return ScriptOutcome::success(url + unitSeparator + text(result, "title"));
    }
    case Kind::listTabs: {
        std::string out;
        if (!result.is_object() || !result.contains("windows") || !result["windows"].is_array()) {
            return ScriptOutcome::success("");
        }
        const auto& windows = result["windows"];
        for (std::size_t w = 0; w < windows.size(); ++w) {
            const auto& window = windows[w];
            if (text(window, "mode") != "normal" || !window.contains("tabs") || !window["tabs"].is_array())
                continue;
            const auto& tabs = window["tabs"];
            for (std::size_t t = 0; t < tabs.size(); ++t) {
                out += std::to_string(w + 1) + unitSeparator + std::to_string(t + 1) + unitSeparator +
                       field(tabs[t], "url") + unitSeparator + field(tabs[t], "title") + '\n';
            }
        }
        return ScriptOutcome::success(out);
    }
    case Kind::closeTab:
    case Kind::focusTab:
        return ScriptOutcome::success("");
    }
    return ScriptOutcome::success("");
}

} // namespace

std::optional<LinuxScripting::Request> LinuxScripting::recognise(const std::string& source) {
    static constexpr std::string_view tell = "tell application id \"";
    if (source.compare(0, tell.size(), tell) != 0)
        return std::nullopt;
    const std::size_t close = source.find('"', tell.size());
    if (close == std::string::npos || close + 1 >= source.size() || source[close + 1] != '\n')
        return std::nullopt;
    Request request;
    request.bundleIdentifier = source.substr(tell.size(), close - tell.size());
    bool chromium = false;
    for (auto id : chromiumFamily)
        chromium = chromium || id == request.bundleIdentifier;
    if (!chromium)
        return std::nullopt;

    const std::string_view body = std::string_view(source).substr(close + 2);
    for (const Shape& shape : shapes) {
        std::vector<std::int64_t> numbers;
        if (!matches(body, shape.body, numbers))
            continue;
        request.kind = shape.kind;
        if (shape.kind == Kind::closeTab) {
            request.tab = numbers[0];
            request.window = numbers[1];
        } else if (shape.kind == Kind::focusTab) {
            if (numbers[0] != numbers[1])
                return std::nullopt;
            request.window = numbers[0];
            request.tab = numbers[2];
        }
        return request;
    }
    return std::nullopt;
}

LinuxScripting::LinuxScripting(std::shared_ptr<BrowserBridge> bridge, std::chrono::milliseconds timeout)
    : bridge_(std::move(bridge)), timeout_(timeout) {
    if (!bridge_)
        return;
    bridge_->setOnChange([observer = observer_] {
        std::function<void()> handler;
        {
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
    const auto graceLeft = *listenedAt + hostGrace - Clock::now();
    return bridge_->connected(
        bundleIdentifier,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::max(graceLeft, Clock::duration::zero())));
}

ScriptOutcome LinuxScripting::run(const std::string& source) {
    auto request = recognise(source);
    if (!request || !bridge_)
        return ScriptOutcome::failure(unavailable, unavailableMessage);
    if (!reachable(request->bundleIdentifier)) {
        return ScriptOutcome::failure(consentMissing,
                                      "Kestrove's browser bridge extension is not connected in " +
                                          displayName(request->bundleIdentifier) + ".");
    }

    static constexpr const char* operations[] = {"front", "front", "list", "close", "focus"};
    nlohmann::json message{{"op", operations[static_cast<int>(request->kind)]}};
    if (request->kind == Kind::closeTab || request->kind == Kind::focusTab) {
        message["window"] = request->window;
        message["tab"] = request->tab;
    }
    auto reply = bridge_->request(request->bundleIdentifier, std::move(message), timeout_);
    switch (reply.kind) {
    case BrowserBridge::Reply::Kind::notConnected:
        return ScriptOutcome::failure(consentMissing,
                                      "Kestrove's browser bridge extension is not connected in " +
                                          displayName(request->bundleIdentifier) + ".");
    case BrowserBridge::Reply::Kind::timedOut:
        return ScriptOutcome::failure(timedOut,
                                      displayName(request->bundleIdentifier) + " did not answer in time.");
    case BrowserBridge::Reply::Kind::answered:
        break;
    }
    if (reply.message.contains("error")) {
        if (reply.message.value("invalidIndex", nlohmann::json()) == true) {
            return ScriptOutcome::failure(invalidIndex, "Invalid index.");
        }
        const std::string message = text(reply.message, "error");
        return ScriptOutcome::failure(unavailable, message.empty() ? unavailableMessage : message);
    }
    return answer(*request, reply.message.contains("result") ? reply.message["result"] : nlohmann::json());
}

void LinuxScripting::setHostInstallation(std::filesystem::path configHome,
                                         std::optional<std::filesystem::path> host) {
    std::lock_guard guard(lock_);
    configHome_ = std::move(configHome);
    host_ = std::move(host);
}

void LinuxScripting::browserConnected(const std::string&) {
    std::lock_guard guard(lock_);
    if (configHome_.empty() || !host_)
        return;
    bridge::installForInstalledBrowsers(configHome_, *host_);
}

int LinuxScripting::automationPermission(int processIdentifier, bool) {
    if (!bridge_)
        return unavailable;
    std::error_code error;
    const auto executable =
        std::filesystem::read_symlink("/proc/" + std::to_string(processIdentifier) + "/exe", error);
    if (error)
        return std::filesystem::exists("/proc/" + std::to_string(processIdentifier)) ? unavailable
                                                                                     : processNotFound;
    const std::string browser =
        X11Workspace::browserFor(executable.filename().string(), executable).bundleIdentifier;
    bool chromium = false;
    for (auto id : chromiumFamily)
        chromium = chromium || id == browser;
    if (!chromium)
        return unavailable;
    // No prompt exists to ask with: the user connects the browser by loading the extension.
    return reachable(browser) ? 0 : consentMissing;
}

} // namespace kestrove::platform
