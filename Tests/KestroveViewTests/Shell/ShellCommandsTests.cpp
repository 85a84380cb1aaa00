/*
 * Drives the shell's commands from the outside: the quit alert, the tray menu, the main window's
 * menus, the settings window and the reopening of the window. Most tests build a Shell, whose
 * start-up either has a model over a preview archive or, when opening the archive throws, has
 * none. Alerts block their caller, so a test arms answerNextAlert before the call that may raise
 * one. A test that starts a sync also waits for its end before the Shell goes out of scope,
 * because the background work uses the Shell's platform.
 */
#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/KestroveApp.h"
#include "Kestrove/Shell/KestroveRuntime.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Shell/SettingsWindow.h"
#include "Kestrove/Shell/VeskMenuStatus.h"
#include "Kestrove/Shell/VeskQuitReview.h"
#include "KestroveCore/ArchiveStore.h"
#include "ManualClock.h"
#include "TestPlatform.h"
#include "ViewTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace kestrove;

namespace {

// The start-up of a preview run, or of a run whose archive did not open, and the shell's context.
struct Shell {
    // The preview flag makes the start-up take its archive from the second factory, so the first
    // is left empty. A throw from that factory leaves startup.model() null, which is how the tests
    // get a run without an archive. The factory captures `this` and reads `platform`.
    explicit Shell(bool withArchive)
        : startup(
              {QStringLiteral("kestrove"), QString::fromLatin1(AppStartup::previewFlag)},
              QStringLiteral("kestrove"),
              {},
              [this, withArchive]() -> std::shared_ptr<ArchiveStore> {
                  if (!withArchive) {
                      throw std::runtime_error("no archive");
                  }
                  return PreviewArchive::make(platform.root.path());
              },
              setup()) {}

    // Runs while `startup` is being initialised, so it may read just the members declared before
    // it. Handing over context.router makes the start-up and the shell context share one router.
    AppStartup::Setup setup() {
        AppStartup::Setup setup;
        setup.environment.services = platform.services;
        setup.environment.linkRouter = context.router;
        return setup;
    }

    // Dereferences without a check: call it on a Shell built with an archive, since the model is
    // null otherwise.
    AppModel& model() { return *startup.model(); }

    // The order of these three matters: `startup` is initialised from the other two, and being
    // last it is destroyed first, while the platform and the router are still there.
    kestrove::testing::TestPlatform platform;
    ShellContext context;
    AppStartup startup;
};

// Separators are left out, so the expected lists name the visible entries in menu order and do not
// depend on how they are grouped.
QStringList itemTexts(const QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    return texts;
}

// Matches the whole text exactly and returns null when nothing matches, which the tests also use
// to show that an entry is absent.
QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// Answers the next modal alert with `answer` once it is up; records what it showed.
struct AlertAnswer {
    // Stays false when no alert came up in time, and the fields below then stay empty; check it
    // before trusting them.
    bool shown = false;
    QString text;
    QString informative;
    QStringList buttons;
    QString defaultButton;
};

// The alert runs its own event loop inside the call under test, so the answer has to come from a
// timer that fires within that loop. Call this first, then the blocking call. `seen` is held by
// reference and must live until the timer has stopped, which can take about five seconds if no
// alert appears.
void answerNextAlert(AlertAnswer& seen, std::function<void(QMessageBox&)> answer) {
    auto* poll = new QTimer(qApp);
    auto* waited = new QElapsedTimer();
    waited->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, &seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No alert yet: try again at the next tick, 10 ms later, until 5000 ms have passed. After
        // that the code below cleans up and leaves `seen` untouched.
        if (!box && waited->elapsed() < 5000) {
            return;
        }
        // Stopped before the answer is given, so no further tick can use `waited` after its
        // deletion or answer a second alert. The timer is deleted later because this code is
        // running from its own signal.
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (!box) {
            return;
        }
        // Everything is copied before `answer` runs, since answering closes the box.
        seen.shown = true;
        seen.text = box->text();
        seen.informative = box->informativeText();
        // Left to right, as shown.
        QList<QAbstractButton*> buttons = box->buttons();
        // The list from buttons() need not follow the layout, so the buttons are sorted by their x
        // position, mapped to the box because they may sit inside a nested widget.
        std::sort(buttons.begin(), buttons.end(), [box](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
        });
        for (QAbstractButton* button : buttons) {
            seen.buttons << button->text();
        }
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        answer(*box);
    });
    poll->start(10);
}

// A sync stays running until the main thread handles its end, so nothing in between sees it end.
void startSync(AppModel& model) {
    // The assertion matters to the callers: without a running sync, an expected alert would not
    // appear and the disabled states would not be met.
    model.runExtract();
    ASSERT_TRUE(model.extracting());
}

// The sync's background work must be over before its platform goes away.
void finishSync(AppModel& model) {
    // Waiting here also runs the event loop, which is what lets the main thread handle the end of
    // the sync; a plain sleep would not. It returns as soon as the sync is over and fails after 10
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.extracting(); }, 10000));
}

TEST(VeskQuitReview, AsksOnlyWhileWorkRunsAndQuitsOnlyOnQuitAnyway) {
    // Nothing running: no alert at all (one would block here).
    EXPECT_TRUE(VeskQuitReview::shouldQuit(QStringLiteral("Kestrove"), std::nullopt));

    // Return presses the default button, so this also proves that a hasty key press keeps the
    // application running.
    AlertAnswer returnKey;
    answerNextAlert(returnKey, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_FALSE(VeskQuitReview::shouldQuit(QStringLiteral("Kestrove"),
                                            QStringLiteral("History sync is still running.")));
    ASSERT_TRUE(returnKey.shown);
    EXPECT_EQ(returnKey.text, QStringLiteral("Quit Kestrove?"));
    EXPECT_EQ(returnKey.informative,
              QStringLiteral("History sync is still running. Quitting now may interrupt it."));
    EXPECT_EQ(returnKey.buttons, (QStringList{"Keep Running", "Quit Anyway"}));
    EXPECT_EQ(returnKey.defaultButton, QStringLiteral("Keep Running"));

    AlertAnswer quit;
    answerNextAlert(quit, [](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons()) {
            if (button->text() == QStringLiteral("Quit Anyway")) {
                button->click();
            }
        }
    });
    EXPECT_TRUE(VeskQuitReview::shouldQuit(QStringLiteral("Kestrove"),
                                           QStringLiteral("Classification is still running.")));
    EXPECT_TRUE(quit.shown);

    // Escape has to count as staying, the same as the default button, although no button is
    // clicked.
    AlertAnswer escape;
    answerNextAlert(escape, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_FALSE(VeskQuitReview::shouldQuit(QStringLiteral("Kestrove"),
                                            QStringLiteral("Classification is still running.")));
}

TEST(KestroveApp, QuitReviewsTheModelsRunningWorkAndNeverAsksWithoutAnArchive) {
    Shell idle(true);
    KestroveApp idleApp(idle.startup, idle.context);
    EXPECT_TRUE(idleApp.shouldQuit());

    // With no model there is no work to ask about. No answer is armed here or for the idle case,
    // so an unexpected alert would block the test.
    Shell none(false);
    ASSERT_EQ(none.startup.model(), nullptr);
    KestroveApp noneApp(none.startup, none.context);
    EXPECT_TRUE(noneApp.shouldQuit());

    Shell busy(true);
    KestroveApp busyApp(busy.startup, busy.context);
    // The sync must be running before shouldQuit is called, because the alert's sentence is taken
    // from the model's current work.
    startSync(busy.model());
    AlertAnswer seen;
    answerNextAlert(seen, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_FALSE(busyApp.shouldQuit());
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.informative,
              QStringLiteral("History sync is still running. Quitting now may interrupt it."));
    finishSync(busy.model());
}

TEST(StatusMenu, ItemsFollowOnboardingSyncAndTheQuitRequest) {
    Shell shell(true);
    AppModel& model = shell.model();
    int quits = 0;
    int opens = 0;
    QMenu menu;
    const auto state = std::make_shared<StatusMenuState>();
    fillStatusMenu(
        menu, shell.startup, state, [&] { ++opens; }, [&] { ++quits; });
    EXPECT_EQ(itemTexts(menu),
              (QStringList{"History not synced yet",
                           "Open Kestrove",
                           "Choose browser for copied link",
                           "Sync History",
                           "Launch at Login",
                           "Notify When Sync or Classification Finishes",
                           "Quit Kestrove"}));
    // The first entry is a status line and not a command, hence disabled; its tooltip carries the
    // longer wording with the "Status:" prefix.
    QAction* status = menu.actions().first();
    EXPECT_FALSE(status->isEnabled());
    EXPECT_EQ(status->toolTip(), VeskMenuStatus::accessibleLabel("History not synced yet"));
    EXPECT_EQ(status->toolTip(), QStringLiteral("Status: History not synced yet"));

    // The quit item is the terminate request, handed over once the menu has closed.
    item(menu, "Quit Kestrove")->trigger();
    // Still zero right after the trigger: the request is delivered from the event loop, so a check
    // without processEvents would miss it. Opening the window, below, happens within the trigger
    // itself.
    EXPECT_EQ(quits, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
    item(menu, "Open Kestrove")->trigger();
    EXPECT_EQ(opens, 1);

    startSync(model);
    // Filling the same menu again replaces its entries, so actions are looked up afresh after each
    // fill and `status` from above is not used again.
    fillStatusMenu(
        menu, shell.startup, state, [] {}, [] {});
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Syncing local history…"));
    EXPECT_FALSE(item(menu, "Sync History")->isEnabled());

    // The sync is ended first, so the setup text below is seen with no sync running.
    finishSync(model);
    model.setNeedsOnboarding(true);
    fillStatusMenu(
        menu, shell.startup, state, [] {}, [] {});
    EXPECT_EQ(menu.actions().first()->text(), QStringLiteral("Setup needed before collection"));
    EXPECT_NE(item(menu, "Finish setup…"), nullptr);
    // While setup is pending the sync entry is missing altogether, whereas during a sync it is
    // present but disabled.
    EXPECT_EQ(item(menu, "Sync History"), nullptr);
}

// Once the desktop refused the notices the switch asked for, the menus filled with that state say
// where to allow them; a menu of another state does not.
TEST(StatusMenu, ARefusedNoticeSwitchSaysWhereToAllowNoticesInTheMenusOfItsState) {
    Shell shell(true); // no notification centre: every request is refused
    const QString allow = desktopText(QStringLiteral("Allow notifications in System Settings."));
    const auto state = std::make_shared<StatusMenuState>();
    QMenu menu;
    fillStatusMenu(menu, shell.startup, state, [] {});
    EXPECT_FALSE(itemTexts(menu).contains(allow));
    // The refusal is recorded in `state`, not in the open menu, so the hint shows up once the menu
    // is filled again with the same state.
    item(menu, "Notify When Sync or Classification Finishes")->trigger();
    fillStatusMenu(menu, shell.startup, state, [] {});
    EXPECT_TRUE(itemTexts(menu).contains(allow)) << itemTexts(menu).join('|').toStdString();
    EXPECT_FALSE(item(menu, "Notify When Sync or Classification Finishes")->isChecked());

    // Same start-up, new state: the missing hint shows that the refusal belongs to the
    // StatusMenuState and not to the model.
    QMenu other;
    fillStatusMenu(other, shell.startup, std::make_shared<StatusMenuState>(), [] {});
    EXPECT_FALSE(itemTexts(other).contains(allow));
}

TEST(MainWindowCommands, EnabledWithAModelAndSyncDisabledWhileSyncing) {
    Shell shell(true);
    int settingsOpened = 0;
    int quits = 0;
    // The callbacks capture the counters by reference, so the counters are declared before the
    // commands and the window that use them.
    KestroveCommands commands;
    commands.openSettings = [&] { ++settingsOpened; };
    commands.quit = [&] { ++quits; };
    KestroveContent window(shell.startup, shell.context, Workspace::history, commands);
    QStringList menus;
    for (QAction* action : window.menuBar()->actions()) {
        menus << action->menu()->title();
    }
    EXPECT_EQ(menus, (QStringList{"&Kestrove", "&File"}));
    EXPECT_EQ(itemTexts(*window.menuBar()->actions().at(0)->menu()),
              (QStringList{"About Kestrove", "Settings…", "Quit Kestrove"}));
    EXPECT_EQ(itemTexts(*window.menuBar()->actions().at(1)->menu()),
              (QStringList{"Sync History", "Refresh Report"}));
    EXPECT_EQ(window.syncCommand()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(window.refreshCommand()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(window.settingsCommand()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    for (QAction* command : {window.aboutCommand(), window.syncCommand(), window.refreshCommand()}) {
        EXPECT_TRUE(command->isEnabled()) << command->text().toStdString();
    }

    window.aboutCommand()->trigger();
    EXPECT_TRUE(shell.model().showAbout());
    window.settingsCommand()->trigger();
    EXPECT_EQ(settingsOpened, 1);
    // Quitting is checked after the event loop has run, as with the tray menu, while the settings
    // callback above has already run when trigger returns.
    window.quitCommand()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);

    // A sync started from the window does not switch on the finish notice, and it blocks a second
    // sync but not a refresh of the report.
    window.syncCommand()->trigger();
    EXPECT_TRUE(shell.model().extracting());
    EXPECT_FALSE(shell.model().notifyWhenSyncFinishes());
    EXPECT_FALSE(window.syncCommand()->isEnabled());
    EXPECT_TRUE(window.refreshCommand()->isEnabled());
    // The same action becomes enabled again without the window being rebuilt, so the window
    // follows the model's state.
    finishSync(shell.model());
    EXPECT_TRUE(window.syncCommand()->isEnabled());

    Shell none(false);
    KestroveContent unavailable(none.startup, none.context, Workspace::attention);
    for (QAction* command :
         {unavailable.aboutCommand(), unavailable.syncCommand(), unavailable.refreshCommand()}) {
        EXPECT_FALSE(command->isEnabled()) << command->text().toStdString();
    }
    // Settings stay reachable without a model, since that window has its own text for an
    // unavailable archive.
    EXPECT_TRUE(unavailable.settingsCommand()->isEnabled());
}

TEST(SettingsWindow, AlertSettingsAndTheWayBackToSetupOrTheUnavailableLine) {
    // Stands in for the real alert settings. The parent owns the label, and the object name lets
    // the test see that the window used this factory's widget.
    const ViewFactory alertSettings = [](AppModel&, QWidget* parent) {
        auto* stand_in = new QLabel(QStringLiteral("alerts"), parent);
        stand_in->setObjectName(QStringLiteral("alertSettingsStandIn"));
        return stand_in;
    };
    Shell shell(true);
    KestroveContent main(shell.startup, shell.context, Workspace::history);
    SettingsWindow settings(shell.startup, alertSettings);
    settings.show();
    // Positions are compared below, so the window must be on screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    EXPECT_EQ(settings.width(), SettingsWindow::fixedWidth);
    ASSERT_NE(settings.alertSettings(), nullptr);
    EXPECT_EQ(settings.alertSettings()->objectName(), QStringLiteral("alertSettingsStandIn"));
    ASSERT_NE(settings.reviewSetupButton(), nullptr);
    EXPECT_EQ(settings.reviewSetupButton()->text(), QStringLiteral("Review first-run setup…"));
    auto* caption = settings.findChild<QLabel*>(QStringLiteral("reviewSetupCaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(),
              QStringLiteral("Reopens onboarding — connect browsers, review what's collected."));
    // Top to bottom: alert settings, divider, button, caption.
    auto* divider = settings.findChild<QWidget*>(QStringLiteral("divider"));
    ASSERT_NE(divider, nullptr);
    // Maps to the settings window's coordinates, because y() alone is relative to each widget's
    // own parent.
    const auto top = [&](QWidget* widget) { return widget->mapTo(&settings, QPoint()).y(); };
    EXPECT_LT(top(settings.alertSettings()), top(divider));
    EXPECT_LT(top(divider), top(settings.reviewSetupButton()));
    EXPECT_LT(top(settings.reviewSetupButton()), top(caption));

    const bool onboardedBefore = shell.model().store().metaGet("onboarded").has_value();
    // Kept for comparing addresses and not to be dereferenced later, as the click replaces the
    // central widget.
    QWidget* rootBefore = main.centralWidget();
    QTest::mouseClick(settings.reviewSetupButton(), Qt::LeftButton);
    EXPECT_TRUE(shell.model().needsOnboarding());
    EXPECT_NE(main.centralWidget(), rootBefore);
    // The main window was not shown before the click, and going back to setup swaps its content
    // without showing it.
    EXPECT_FALSE(main.isVisible());
    // Reviewing setup changes the model's flag but not whether the archive holds the "onboarded"
    // entry, so the stored record of a finished setup is not dropped by a mere look.
    EXPECT_EQ(shell.model().store().metaGet("onboarded").has_value(), onboardedBefore);

    Shell none(false);
    SettingsWindow unavailable(none.startup, alertSettings);
    EXPECT_EQ(unavailable.reviewSetupButton(), nullptr);
    QStringList texts;
    for (QLabel* label : unavailable.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_EQ(texts, QStringList{ArchiveUnavailable::settingsText});
}

} // namespace

namespace {

TEST(KestroveApp, FirstRunAndReopenGoThroughTheWindowReopenerOnTheAppsClock) {
    Shell shell(true);
    // A fixed time in whole seconds, so that the router's stamp can be compared exactly. At
    // 4,000,000,000 it lies beyond the 2,147,483,647 a signed 32-bit count can hold and far from
    // the real time, so a stamp from the system clock would not match.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(4'000'000'000LL, Qt::UTC);
    shell.context.services.clock = std::make_shared<kestrove::testing::ManualClock>(
        std::chrono::system_clock::time_point(std::chrono::seconds(now.toSecsSinceEpoch())));
    KestroveApp app(shell.startup, shell.context);

    // Nothing to open the window with yet: the desktop's own handling goes on, no attempt opens.
    ASSERT_FALSE(shell.context.reopener.openWindow);
    // True leaves the request to the desktop's default handling, false means the application dealt
    // with it by opening the window.
    EXPECT_TRUE(app.handleReopen(false));
    shell.model().setNeedsOnboarding(true);
    app.firstRunAttempt();
    EXPECT_EQ(app.policy(), KestroveApp::Policy::accessory);

    int opened = 0;
    // Set after the application was built and still picked up, so the application works on this
    // context and not on a copy taken at construction.
    shell.context.reopener.openWindow = [&] { ++opened; };
    // The argument says whether a window is already visible; if so, nothing is opened.
    EXPECT_TRUE(app.handleReopen(true));
    EXPECT_EQ(opened, 0);
    app.firstRunAttempt();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(app.policy(), KestroveApp::Policy::regular);
    // Opening through the first-run attempt also stamps the router with the time from the
    // context's clock.
    EXPECT_EQ(shell.context.router->uiOpenedByUserAt(), std::optional<QDateTime>(now));

    // Once onboarded, launch attempts leave the application in the tray; a reopen still opens.
    shell.model().setNeedsOnboarding(false);
    // Put back by hand, as the earlier attempt had made it regular; otherwise the check that the
    // policy stays unchanged would prove nothing.
    app.setPolicy(KestroveApp::Policy::accessory);
    app.firstRunAttempt();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(app.handleReopen(false));
    EXPECT_EQ(opened, 2);
    // This reopen ran the callback but left the policy alone, unlike the first-run attempt that
    // opened the window.
    EXPECT_EQ(app.policy(), KestroveApp::Policy::accessory);
    // Starting the program again while no window shows is the same reopen.
    app.reopen();
    EXPECT_EQ(opened, 3);
}

} // namespace
