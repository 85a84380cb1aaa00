#pragma once

#include "Kestrove/Shell/SettingsWindow.h"
#include "Kestrove/Shell/ShellContext.h"
#include "Kestrove/Shell/Workspace.h"

#include <QDateTime>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace kestrove {

class AppModel;
class AppStartup;

// What the main window's menu bar asks of the running application.
struct KestroveCommands {
    std::function<void()> openSettings;
    // The terminate request: reviews running work before anything quits.
    std::function<void()> quit;
};

// The main window "kestrove": the archive-unavailable view without a model, the onboarding card
// while onboarding is unfinished, the root view otherwise.
class KestroveContent : public QMainWindow {
    Q_OBJECT

public:
    // The context outlives the window.
    KestroveContent(AppStartup& startup,
                    const ShellContext& context,
                    Workspace initial,
                    KestroveCommands commands = {},
                    QWidget* parent = nullptr);

    // The application menu's first item, "About Kestrove".
    static QString aboutTitle();
    // The size the window opens at on a screen of that available area: its own unless that leaves
    // too little room, never below its minimum.
    static QSize openingSize(const QRect& available);

    // The menu bar's commands, by their titles.
    QAction* aboutCommand() const { return about_; }
    QAction* settingsCommand() const { return settings_; }
    QAction* syncCommand() const { return sync_; }
    QAction* refreshCommand() const { return refresh_; }
    QAction* quitCommand() const { return quit_; }

signals:
    // The content came on screen.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void buildMenuBar();
    void refreshCommands();

    AppStartup& startup_;
    const ShellContext& context_;
    Workspace initial_;
    KestroveCommands commands_;
    int shown_ = -1; // 0 unavailable, 1 onboarding, 2 root view, 3 the archive still opening
    QPointer<AppModel> watched_;
    QAction* about_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* sync_ = nullptr;
    QAction* refresh_ = nullptr;
    QAction* quit_ = nullptr;
};

// What the tray's menu keeps from one fill to the next.
struct StatusMenuState {
    // The desktop would not let the completion notices the switch last asked for show.
    bool noticesRefused = false;
};

// Fills the tray's menu from the start-up state, at each change and each time it opens. Its items are
// updated in place, keeping their actions, until another set of items has to show. The state is
// shared with the items, which may hear the desktop's answer after the menu is gone.
void fillStatusMenu(QMenu& menu,
                    AppStartup& startup,
                    const std::shared_ptr<StatusMenuState>& state,
                    const std::function<void()>& open,
                    const std::function<void()>& quit = {});

// Where the tray's menu of that size opens for a click at `click` on a screen with that area.
QPoint trayMenuPlacement(QPoint click, QSize size, const QRect& available);

// The running application: the tray, the main window and when each is shown. The activation
// policy is our own state: regular while the application shows itself, accessory in the tray only.
class KestroveApp : public QObject {
    Q_OBJECT

public:
    enum class Policy { accessory, regular };

    // The context outlives the application object.
    KestroveApp(AppStartup& startup, ShellContext& context, QObject* parent = nullptr);
    ~KestroveApp() override;

    // Installs the tray (or opens the main window where the desktop has none) and schedules the
    // first-run attempts.
    void launch();

    Policy policy() const { return policy_; }
    void setPolicy(Policy policy) { policy_ = policy; }
    // The menu's open item.
    void openFromMenu();
    // The desktop reopened the application; false when it was ignored or handled here.
    bool handleReopen(bool hasVisibleWindows);
    // The program was started again while running: the reopen rule, then the window to the front.
    void reopen();
    void firstRunAttempt();
    // Asks before quitting while work runs.
    bool shouldQuit();
    // The terminate request of every quit path: quits when the review allows it.
    void requestQuit();
    // A termination signal from the session or a terminal: quits without asking, also while the
    // quit review is open.
    void terminate();
    void openSettings();

    KestroveContent* mainWindow() const { return window_; }
    QSystemTrayIcon* tray() const { return tray_; }
    // The tray's menu, kept current while it is closed; none before launch.
    QMenu* statusMenu() const { return menu_.get(); }
    // A click on the tray's item: the menu, or where no menu may open, the main window.
    void trayActivated(QSystemTrayIcon::ActivationReason reason);

private:
    // The time the window policy reads: the context's clock, else the system's.
    QDateTime now() const;
    void openMainWindow();
    void contentAppeared();
    void rebuildMenu();
    void followModelInMenu();
    bool anyWindowVisible() const;
    void hideEveryWindow();
    void watchTerminationSignals();

    AppStartup& startup_;
    ShellContext& context_;
    Policy policy_ = Policy::accessory;
    bool reviewingQuit_ = false;
    QPointer<KestroveContent> window_;
    QPointer<SettingsWindow> settings_;
    QSystemTrayIcon* tray_ = nullptr;
    const std::shared_ptr<StatusMenuState> menuState_ = std::make_shared<StatusMenuState>();
    std::unique_ptr<QMenu> menu_;
    bool menuRebuildQueued_ = false;
    QPointer<AppModel> menuModel_;
};

} // namespace kestrove
