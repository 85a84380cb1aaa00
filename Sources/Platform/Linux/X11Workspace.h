#pragma once

#include "Platform/Linux/X11Connection.h"
#include "Platform/Workspace.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace kestrove::platform {

// The X11 session: the frontmost application is the owner of the window the window manager marks
// active (EWMH), running applications come from /proc, URLs go to xdg-open.
//
// Browsers are reported under the bundle identifiers the program keys them by, whatever their Linux
// package calls them; any other application is identified by its WM_CLASS class, or its executable's
// file name when the window has no class.
class X11Workspace : public Workspace {
public:
    // The display named by $DISPLAY.
    X11Workspace() : connection_(std::string()) {}
    explicit X11Workspace(std::string displayName) : connection_(std::move(displayName)) {}

    std::optional<RunningApplication> frontmostApplication() override;
    // The user's own processes of that application, oldest first; helper processes a browser starts
    // from itself are not listed.
    std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) override;
    // Starts xdg-open with the URL as its one argument and does not wait for it.
    bool openURL(const std::string& url) override;
    // From /proc: only the user's own processes count.
    std::optional<RunningApplication> runningApplication(int processIdentifier) override;
    // Asks the window manager (EWMH) to activate the process's top-most client window.
    bool activate(int processIdentifier) override;

    // What identifies an application: a browser's bundle identifier and name, or the stable
    // identifier and name of any other application.
    struct Identity {
        std::string bundleIdentifier;
        std::string name;
    };
    // From the window's WM_CLASS instance and class and the owning process's executable path; any
    // of them may be empty.
    static Identity identify(const std::string& instance,
                             const std::string& windowClass,
                             const std::filesystem::path& executable);

private:
    std::mutex mutex_;
    X11Connection connection_;
};

} // namespace kestrove::platform
