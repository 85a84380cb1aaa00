#include "Platform/Services.h"

#include "Platform/DesktopSession.h"
#include "Platform/Linux/BrowserBridgeInstall.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/FileUserDefaults.h"
#include "Platform/Linux/LinuxApplications.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "Platform/Linux/LinuxFileSystem.h"
#include "Platform/Linux/LinuxPaths.h"
#include "Platform/Linux/LinuxSafariExtensions.h"
#include "Platform/Linux/LinuxScripting.h"
#include "Platform/Linux/SystemClock.h"
#include "Platform/Linux/WaylandClipboard.h"
#include "Platform/Linux/WaylandInputIdle.h"
#include "Platform/Linux/WaylandSession.h"
#include "Platform/Linux/WlrWorkspace.h"
#include "Platform/Linux/X11InputIdle.h"
#include "Platform/Linux/X11Workspace.h"

#include <filesystem>

namespace kestrove::platform {

namespace {

// The window in front and idle time come from the session's display server. KWin and GNOME Shell
// tell the window in front only over D-Bus, which the Qt side reaches: there it replaces these two
// services at start-up (installServices); until then, and without it, the compositor's own protocols
// answer as far as they are offered.
void chooseSessionServices(Services& s, DesktopSession session) {
    switch (session) {
    case DesktopSession::Wlroots:
    case DesktopSession::Kde:
    case DesktopSession::Gnome:
    case DesktopSession::Wayland: {
        // Whether Qt draws natively or through Xwayland, only the compositor knows every window:
        // Xwayland's own idea of the active window misses the native ones.
        auto wayland = std::make_shared<WaylandSession>();
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
        s.workspace = std::make_shared<WlrWorkspace>(wayland, program);
        s.inputIdle = std::make_shared<WaylandInputIdle>(wayland);
        s.clipboard = std::make_shared<WaylandClipboard>(wayland);
        return;
    }
    case DesktopSession::X11:
    case DesktopSession::None:
        s.workspace = std::make_shared<X11Workspace>();
        s.inputIdle = std::make_shared<X11InputIdle>();
        return;
    }
}

} // namespace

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
    chooseSessionServices(s, detectDesktopSession());
    s.clock = std::make_shared<SystemClock>();
    s.bookmarks = std::make_shared<LinuxBookmarks>(s.fileSystem);
    s.safariExtensions = std::make_shared<LinuxSafariExtensions>(paths);
    return s;
}

} // namespace kestrove::platform
