/*
 * Builds the set of Linux services the program works with and wires together those that depend on
 * each other. The paths come first because the settings file, the host installation and the Safari
 * container are all placed through them.
 */
#include "Platform/Services.h"

#include "Platform/Clock.h"
#include "Platform/Linux/BrowserBridgeInstall.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/FileUserDefaults.h"
#include "Platform/Linux/LinuxApplications.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "Platform/Linux/LinuxFileSystem.h"
#include "Platform/Linux/LinuxPaths.h"
#include "Platform/Linux/LinuxSafariExtensions.h"
#include "Platform/Linux/LinuxScripting.h"

namespace kestrove::platform {

Services makeLinuxServices() {
    Services s;
    auto paths = std::make_shared<LinuxPaths>();
    s.paths = paths;
    s.fileSystem = std::make_shared<LinuxFileSystem>();
    s.userDefaults = std::make_shared<FileUserDefaults>(paths->configHome() / "Kestrove" / "defaults.json");
    s.applications = std::make_shared<LinuxApplications>();
    s.http = std::make_shared<CurlHttpClient>();
    auto scripting = std::make_shared<LinuxScripting>(LinuxScripting::sessionBridge());
    scripting->setHostInstallation(paths->configHome(), bridge::hostBesideProgram());
    scripting->setExtensionFolder(bridge::extensionOfProgram());
    s.scripting = scripting;
    s.clock = std::make_shared<SystemClock>();
    // Shares the file system made above, so that line must stay before this one or a null pointer
    // would be passed.
    s.bookmarks = std::make_shared<LinuxBookmarks>(s.fileSystem);
    s.safariExtensions = std::make_shared<LinuxSafariExtensions>(paths);
    return s;
}

} // namespace kestrove::platform
