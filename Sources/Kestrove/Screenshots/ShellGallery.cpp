// The main window's root view, its menus, the tray menu and the settings window over the preview archive.
#include "KestroveCore/ArchiveStore.h"
#include "Model/AppModel.h"
#include "Screenshots.h"
#include "Shell/AppStartup.h"
#include "Shell/ApplicationViews.h"
#include "Shell/KestroveApp.h"
#include "Shell/SettingsWindow.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <stdexcept>

namespace kestrove::screenshots {

namespace {

// The windows' views as the program has them; nothing else of the running program.
const ShellContext& shellContext() {
    static auto* context = [] {
        auto* made = new ShellContext;
        made->views = applicationViews();
        return made;
    }();
    return *context;
}

AppStartup& previewStartup() {
    // Lives as long as the program: the model it holds is the one every shown window reads.
    static auto* startup =
        new AppStartup(QStringList{QStringLiteral("kestrove"), QString::fromLatin1(AppStartup::previewFlag)},
                       QStringLiteral("kestrove"));
    return *startup;
}

AppStartup& unavailableStartup() {
    static auto* startup =
        new AppStartup(QStringList{QStringLiteral("kestrove")},
                       QStringLiteral("kestrove"),
                       []() -> std::shared_ptr<ArchiveStore> { throw std::runtime_error("no archive"); });
    return *startup;
}

QWidget* trayMenu(AppStartup& startup) {
    auto* menu = new QMenu();
    fillStatusMenu(*menu, startup, [] {});
    return menu;
}

// One menu of the main window's menu bar; the window stays for the life of the program.
QWidget* windowMenu(AppStartup& startup, int index) {
    auto* window = new KestroveContent(startup, shellContext(), Workspace::history);
    return window->menuBar()->actions().at(index)->menu();
}

const Gallery gallery([] {
    add({"shell-root-history",
         [] { return new KestroveContent(previewStartup(), shellContext(), Workspace::history); },
         1240});
    add({"shell-archive-unavailable",
         [] { return new KestroveContent(unavailableStartup(), shellContext(), Workspace::attention); },
         1240});
    // The About sheet as the main window opens it; the window stays, the sheet is the picture.
    add({"shell-about", []() -> QWidget* {
             new KestroveContent(previewStartup(), shellContext(), Workspace::dashboard);
             previewStartup().model()->setShowAbout(true);
             for (QWidget* window : QApplication::topLevelWidgets()) {
                 if (window->objectName() == QStringLiteral("about")) {
                     return window;
                 }
             }
             return new QWidget;
         }});
    add({"shell-settings",
         [] { return new SettingsWindow(previewStartup(), shellContext().views.alertSettings); }});
    add({"shell-settings-unavailable",
         [] { return new SettingsWindow(unavailableStartup(), shellContext().views.alertSettings); }});
    add({"shell-tray-menu", [] { return trayMenu(previewStartup()); }});
    add({"shell-tray-menu-unavailable", [] { return trayMenu(unavailableStartup()); }});
    add({"shell-menu-application", [] { return windowMenu(previewStartup(), 0); }});
    add({"shell-menu-file", [] { return windowMenu(previewStartup(), 1); }});
    add({"shell-menu-file-unavailable", [] { return windowMenu(unavailableStartup(), 1); }});
});

} // namespace

} // namespace kestrove::screenshots
