#include "Platform/Linux/WlrWorkspace.h"

#include "Platform/AsciiText.h"
#include "Platform/Linux/LinuxBrowsers.h"
#include "Platform/Linux/WaylandSession.h"

#include <algorithm>
#include <cctype>
#include <unistd.h>

namespace kestrove::platform {

WlrWorkspace::WlrWorkspace(std::shared_ptr<WaylandSession> session, std::string ownAppId)
    : session_(std::move(session)), ownAppId_(asciiLowercase(std::move(ownAppId))),
      processes_(std::string()) {}

X11Workspace::Identity WlrWorkspace::identify(const std::string& appId) {
    if (const LinuxBrowser* browser = linuxBrowserOfAppId(appId))
        return {browser->bundleIdentifier, browser->name};
    return {appId, appId};
}

bool WlrWorkspace::listsWindows() const {
    return session_ && session_->listsToplevels();
}

std::optional<RunningApplication> WlrWorkspace::frontmostApplication() {
    auto appId = session_ ? session_->activatedAppId() : std::nullopt;
    if (!appId)
        return std::nullopt;
    auto identity = identify(*appId);
    RunningApplication app{0, identity.bundleIdentifier, identity.name};
    if (!ownAppId_.empty() && asciiLowercase(*appId) == ownAppId_)
        app.processIdentifier = ::getpid();
    return app;
}

std::vector<RunningApplication> WlrWorkspace::runningApplications(const std::string& bundleIdentifier) {
    return processes_.runningApplications(bundleIdentifier);
}

bool WlrWorkspace::openURL(const std::string& url) {
    return processes_.openURL(url);
}

std::optional<RunningApplication> WlrWorkspace::runningApplication(int processIdentifier) {
    return processes_.runningApplication(processIdentifier);
}

} // namespace kestrove::platform
