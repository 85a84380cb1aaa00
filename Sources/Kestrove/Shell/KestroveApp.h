#pragma once

#include "Shell/Workspace.h"

#include <QDateTime>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kestrove {

class AppModel;
class AppStartup;

// The main window "kestrove": the archive-unavailable view without a model, the onboarding card
// while onboarding is unfinished, the root view otherwise.
class KestroveContent : public QMainWindow {
    Q_OBJECT

public:
    using Factory = std::function<QWidget*(AppModel& model, QWidget* parent)>;
    // Where the onboarding card plugs in.
    static void setOnboardingFactory(Factory factory);

    KestroveContent(AppStartup& startup, Workspace initial, QWidget* parent = nullptr);

signals:
    // The content came on screen.
    void appeared();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    AppStartup& startup_;
    Workspace initial_;
    int shown_ = -1; // 0 unavailable, 1 onboarding, 2 root view
};

// Fills the tray's menu from the start-up state; rebuilt whenever the model changes.
void fillStatusMenu(QMenu& menu, AppStartup& startup, const std::function<void()>& open);

// The running application: the tray, the main window and when each is shown. The activation
// policy is our own state: regular while the application shows itself, accessory in the tray only.
class KestroveApp : public QObject {
    Q_OBJECT

public:
    enum class Policy { accessory, regular };

    explicit KestroveApp(AppStartup& startup, QObject* parent = nullptr);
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
    void firstRunAttempt();
    // Asks before quitting while work runs.
    bool shouldQuit();

    KestroveContent* mainWindow() const { return window_; }
    QSystemTrayIcon* tray() const { return tray_; }

    // For tests: the time used by the window policy.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

private:
    void openMainWindow();
    void contentAppeared();
    void rebuildMenu();
    bool anyWindowVisible() const;

    AppStartup& startup_;
    Policy policy_ = Policy::accessory;
    QPointer<KestroveContent> window_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<QMenu> menu_;
};

} // namespace kestrove
