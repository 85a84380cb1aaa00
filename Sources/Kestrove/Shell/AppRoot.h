#pragma once

#include "Kestrove/Desktop/DesktopFamily.h"
#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Model/AppUpdates.h"
#include "Kestrove/Services/LinkHandOverServer.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/FontWarmUp.h"
#include "Kestrove/Shell/KestroveApp.h"
#include "Kestrove/Shell/ShellContext.h"
#include "Kestrove/Shell/VeskUpdateMenu.h"
#include "Platform/DesktopSession.h"

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QApplication;

namespace kestrove {

// The desktop family of `session`. Connects to the session bus at once only where the desktop tells the
// window in front over it (KDE, GNOME).
std::unique_ptr<DesktopFamily> desktopFamily(platform::DesktopSession session);

// The one place the running program is put together: it detects the desktop session, installs the
// platform's services and owns the model's start-up and its environment, the updates, the hand-over
// server, the link router, the desktop family, the hot keys and whether the desktop bound them, the
// notification centre, the window reopener and the views, handing each to what uses it. Made once, on the
// main thread, by the instance that claimed the hand-over folder, after the application object.
class AppRoot {
public:
    // `folder`: the hand-over folder this instance listens in, none without one; `launcher`: the
    // value of KestroveRuntime::launcherVariable this program was started with.
    AppRoot(QApplication& app, std::optional<std::filesystem::path> folder, const QByteArray& launcher);
    AppRoot(const AppRoot&) = delete;
    AppRoot& operator=(const AppRoot&) = delete;

    // Shows the application, then opens the archive and serves later starts; a command or a link
    // this start was given is carried out once the archive is open. Returns the event loop's status,
    // or ends the process when work still runs once the loop has ended.
    int run(std::optional<std::string> command, std::optional<std::string> link);

private:
    // Before anything else is made: the look every window takes, the session's desktop, and the
    // platform's services that what follows reads.
    struct Groundwork {
        explicit Groundwork(QApplication& app);
        FontWarmUp fonts;
        std::unique_ptr<DesktopFamily> desktop;
        // The platform the whole run works on, its window in front and idle time the desktop's.
        platform::Services services;
    };

    std::optional<std::filesystem::path> folder_;
    HotKeyBinding hotKeyBinding_;
    Groundwork groundwork_;
    // Made with the first hot key.
    std::unique_ptr<GlobalHotKey::State> hotKeys_;
    ShellContext context_;
    AppStartup startup_;
    // Made in every run; it only builds its updater once tied to a model.
    AppUpdates updates_;
    VeskUpdateMenu updateItems_;
    LinkHandOverServer links_;
    KestroveApp shell_;
};

} // namespace kestrove
