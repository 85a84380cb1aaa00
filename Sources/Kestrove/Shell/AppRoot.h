#pragma once

#include "Kestrove/Desktop/DesktopIntegration.h"
#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/X11/X11ActivationWatcher.h"
#include "Kestrove/Model/AppUpdates.h"
#include "Kestrove/Services/LinkHandOverServer.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/FontWarmUp.h"
#include "Kestrove/Shell/KestroveApp.h"
#include "Kestrove/Shell/ShellContext.h"
#include "Kestrove/Shell/VeskUpdateMenu.h"

#include <QByteArray>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QApplication;

namespace kestrove {

// The one place the running program is put together: it installs the platform's services and owns
// the model's start-up and its environment, the updates, the hand-over server, the link router, the
// hot keys and whether the desktop bound them, the desktop's focus status, the notification centre,
// the window reopener and the views, handing each to what uses it. Made once, on the main thread, by the
// instance that claimed the hand-over folder, after the application object.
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
    // Before anything else is made: the look every window takes, and the platform's services that
    // what follows reads.
    struct Groundwork {
        Groundwork(QApplication& app, DesktopFocusStatus& focus);
        FontWarmUp fonts;
    };

    std::optional<std::filesystem::path> folder_;
    DesktopFocusStatus focusStatus_;
    HotKeyBinding hotKeyBinding_;
    Groundwork groundwork_;
    // Made with the first hot key, and when the router first follows activations.
    std::unique_ptr<GlobalHotKey::State> hotKeys_;
    std::unique_ptr<X11ActivationWatcher> activations_;
    ShellContext context_;
    AppStartup startup_;
    // Made in every run; it only builds its updater once tied to a model.
    AppUpdates updates_;
    VeskUpdateMenu updateItems_;
    LinkHandOverServer links_;
    KestroveApp shell_;
};

} // namespace kestrove
