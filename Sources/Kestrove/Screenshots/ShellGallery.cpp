// The main window's root view, its menus, the tray menu and the settings window over the preview archive.
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Screenshots/Screenshots.h"
#include "Kestrove/Services/Pasteboard.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/ApplicationViews.h"
#include "Kestrove/Shell/KestroveApp.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Shell/RootView.h"
#include "Kestrove/Shell/SettingsWindow.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Services.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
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

QWidget* trayMenu(AppStartup& startup,
                  const std::shared_ptr<StatusMenuState>& state = std::make_shared<StatusMenuState>()) {
    auto* menu = new QMenu();
    fillStatusMenu(*menu, startup, state, [] {});
    return menu;
}

// The tray menu once the desktop refused the completion notices its switch asked for: it then says
// where to allow them.
QWidget* trayMenuAfterNoticesRefused(AppStartup& startup) {
    const auto state = std::make_shared<StatusMenuState>();
    QMenu before;
    fillStatusMenu(before, startup, state, [] {});
    QAction* notices = nullptr;
    for (QAction* action : before.actions()) {
        if (action->text() == QStringLiteral("Notify When Sync or Classification Finishes")) {
            notices = action;
        }
    }
    if (notices == nullptr) {
        throw std::runtime_error("the tray menu has no completion-notice switch");
    }
    // As the user's click does: only a choice asks the desktop.
    notices->trigger();
    return trayMenu(startup, state);
}

// One menu of the main window's menu bar; the window stays for the life of the program.
QWidget* windowMenu(AppStartup& startup, int index) {
    auto* window = new KestroveContent(startup, shellContext(), Workspace::history);
    return window->menuBar()->actions().at(index)->menu();
}

// A clipboard the desktop keeps from a program in the background: the reason is the routing status.
class KeptClipboard : public Pasteboard {
public:
    void readPlainText(Reply reply) override {
        reply(std::nullopt, QStringLiteral("enable the Kestrove Focus extension to read the clipboard"));
    }
};

// A model of its own over the preview fixture, whose clipboard is kept from it; it lives as long as
// the program.
AppModel& keptClipboardModel() {
    struct Holder {
        QTemporaryDir folder;
        std::unique_ptr<AppModel> model;
    };
    static auto* holder = [] {
        auto* made = new Holder;
        AppModelEnvironment environment;
        environment.services = model().services();
        environment.pasteboard = std::make_shared<KeptClipboard>();
        made->model = std::make_unique<AppModel>(
            PreviewArchive::make(made->folder.path().toStdString()),
            [] {},
            true,
            std::make_shared<BrowserGrantStore>(environment.services),
            environment);
        return made;
    }();
    return *holder->model;
}

const Gallery gallery([] {
    add({"shell-root-history",
         [] { return new KestroveContent(previewStartup(), shellContext(), Workspace::history); },
         1240});
    // The main window's content at its minimum width with every status item shown: a sync's line, a
    // long routing outcome, the visit count, the watcher and the archive note share the status bar.
    add({"shell-root-narrow",
         [] {
             auto* root = new RootView(keptClipboardModel(), Workspace::router, shellContext().views);
             root->setMinimumHeight(620);
             return root;
         },
         920,
         [](QWidget&) {
             AppModel& model = keptClipboardModel();
             bool built = false;
             model.reload([&built] { built = true; });
             model.runExtract();
             if (!QTest::qWaitFor([&] { return built && !model.extracting(); }, 60000)) {
                 std::fprintf(stderr, "the sync of the status bar's model did not end in time\n");
             }
             model.openClipboardLink();
         }});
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
    add({"shell-tray-menu-notices-refused", [] { return trayMenuAfterNoticesRefused(previewStartup()); }});
    add({"shell-tray-menu-unavailable", [] { return trayMenu(unavailableStartup()); }});
    add({"shell-menu-application", [] { return windowMenu(previewStartup(), 0); }});
    add({"shell-menu-file", [] { return windowMenu(previewStartup(), 1); }});
    add({"shell-menu-file-unavailable", [] { return windowMenu(unavailableStartup(), 1); }});
});

} // namespace

} // namespace kestrove::screenshots
