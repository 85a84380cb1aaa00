#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove::platform {

// A browser's Linux builds, under the bundle identifier the program keys the browser by, with every
// name they go by here. Adding a browser is one row of the table.
struct LinuxBrowser {
    const char* bundleIdentifier;
    const char* kind; // the program's short name of the browser: "chrome", "brave", …
    const char* name; // the application name its windows are shown under; empty without a Linux build
    bool bridged;     // Chromium family: scripted through the browser bridge
    std::vector<const char*> desktopIDs;    // desktop entries that start it, in the order tried
    std::vector<const char*> executables;   // programs that start it, in the order tried
    std::vector<const char*> windowClasses; // WM_CLASS of the windows it raises, lower-case
    // Executable, desktop and WM_CLASS names that identify its processes and windows, lower-case.
    std::vector<const char*> names;
    std::vector<const char*> flatpakIDs; // Wayland app ids of its Flatpak builds, lower-case
    const char* dataFolder;              // its profiles under the configuration home; none: elsewhere
    // Its channels' folders under the configuration home, where the bridge's host manifest goes.
    std::vector<const char*> manifestFolders;
};

const std::vector<LinuxBrowser>& linuxBrowsers();
// None for a browser without a row.
const LinuxBrowser* linuxBrowser(std::string_view bundleIdentifier);
const LinuxBrowser* linuxBrowserOfKind(std::string_view kind);
// The browser an executable, desktop name or WM_CLASS names, compared without case; the executable's
// path tells builds apart that share a name. None when it names no browser.
const LinuxBrowser* linuxBrowserNamed(const std::string& candidate,
                                      const std::filesystem::path& executable = {});
// The browser a Wayland app id names (a Flatpak id, or any of its names, with or without ".desktop").
const LinuxBrowser* linuxBrowserOfAppId(const std::string& appId);

} // namespace kestrove::platform
