#pragma once

#include "Kestrove/Desktop/DesktopFamily.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Shell/Workspace.h"
#include "Platform/Services.h"

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QMenu;
class QWidget;

namespace kestrove {

class AppModel;

// Builds a view over the model; without one its place stays empty.
using ViewFactory = std::function<QWidget*(AppModel& model, QWidget* parent)>;

// The views the shell's windows show, by where they go.
struct ShellViews {
    // The views of the workspaces; the view is dropped when another workspace is selected.
    std::map<Workspace, ViewFactory> workspaces;
    ViewFactory onboarding;
    ViewFactory alertSettings;
    // How long a routing or tab outcome stays in the status bar.
    std::chrono::milliseconds transientStatusHold{10000};
};

// The way code outside the windows opens the main window; empty until the application has launched.
struct WindowReopener {
    std::function<void()> openWindow;
};

// What the shell's windows and the running application are made with; the composition root owns
// it, tests make their own.
struct ShellContext {
    // The platform the shell and the model it starts work on.
    platform::Services services;
    ShellViews views;
    // The update items, right after the About item; none adds nothing.
    std::function<void(QMenu& menu)> updateMenu;
    std::shared_ptr<LinkRouterService> router = std::make_shared<LinkRouterService>();
    WindowReopener reopener;
    // The program desktop entries start.
    QString programPath;
    // The session's desktop and its hot keys; none where the shell runs without one.
    DesktopStatus desktop;
};

} // namespace kestrove
