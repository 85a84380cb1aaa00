#pragma once

#include "Platform/Linux/X11Workspace.h"
#include "Platform/Workspace.h"

#include <memory>
#include <string>

namespace kestrove::platform {

class WaylandSession;

// A Wayland session whose compositor lists its windows (wlroots' foreign-toplevel protocol: sway,
// Hyprland, labwc, Wayfire, river): the application in front is the one whose window the compositor
// marks activated, known by its app id. The protocol gives no process id, so only this program's own
// windows come with one (its own), which keeps it from taking itself for another application.
// Running applications, activation by process and URLs are as in any Linux session.
class WlrWorkspace : public Workspace {
public:
    // `ownAppId` is the app id of this program's windows, natively or, through Xwayland, their X11
    // class; compared without regard to case.
    WlrWorkspace(std::shared_ptr<WaylandSession> session, std::string ownAppId);

    std::optional<RunningApplication> frontmostApplication() override;
    std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) override;
    bool openURL(const std::string& url) override;
    std::optional<RunningApplication> runningApplication(int processIdentifier) override;

    // Whether the compositor tells which window is in front at all (weston, for one, does not).
    bool listsWindows() const;

    // A browser's bundle identifier and name for its app id (its desktop id, the Flatpak one
    // included); any other application is its app id.
    static X11Workspace::Identity identify(const std::string& appId);

private:
    std::shared_ptr<WaylandSession> session_;
    std::string ownAppId_;
    // Only its /proc and xdg-open parts are used, which reach no X server.
    X11Workspace processes_;
};

} // namespace kestrove::platform
