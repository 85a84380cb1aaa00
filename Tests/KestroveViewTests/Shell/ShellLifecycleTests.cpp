#include "EventualExpectations.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Launcher/LinkHandOver.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/LinkHandOverServer.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/KestroveApp.h"
#include "Kestrove/Shell/KestroveRuntime.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/SQLiteStore.h"
#include "TestPlatform.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

using namespace kestrove;

namespace {

struct PreviewShell {
    PreviewShell()
        : startup(
              {QStringLiteral("kestrove"), QString::fromLatin1(AppStartup::previewFlag)},
              QStringLiteral("kestrove"),
              {},
              [this] { return PreviewArchive::make(platform.root.path()); },
              setup()) {}

    AppStartup::Setup setup() {
        AppStartup::Setup setup;
        setup.environment.services = platform.services;
        setup.environment.linkRouter = context.router;
        return setup;
    }

    AppModel& model() { return *startup.model(); }

    kestrove::testing::TestPlatform platform;
    ShellContext context;
    AppStartup startup;
};

// Holds every thread of the shared pool until released, so that background work queued meanwhile
// (a sync) waits and the model's running state holds still.
class BusyPool {
public:
    BusyPool() {
        background::waitForDone();
        for (int i = 0; i < background::threadLimit(); ++i) {
            background::run(TaskPriority::userInitiated, [this] {
                std::unique_lock lock(mutex_);
                ++holding_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return holding_ == background::threadLimit(); });
    }
    ~BusyPool() { release(); }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        background::waitForDone();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int holding_ = 0;
    bool released_ = false;
};

} // namespace

TEST(KestroveApp, ATerminationSignalDuringASyncQuitsWithoutTheReview) {
    PreviewShell shell;
    KestroveApp app(shell.startup, shell.context);
    app.launch();
    BusyPool pool;
    shell.model().runExtract();
    ASSERT_TRUE(shell.model().extracting());

    // A review that comes up is answered "Keep Running" and fails the test at once.
    bool asked = false;
    QTimer review;
    QObject::connect(&review, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        asked = true;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Keep Running")) {
                button->click();
            }
        }
        QTimer::singleShot(0, [] { QCoreApplication::exit(98); });
    });
    review.start(10);
    QTimer::singleShot(kestrove::testing::eventualTimeoutMs, [] { QCoreApplication::exit(99); });
    ::raise(SIGTERM);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(asked) << "a signal was answered with the quit review";
    review.stop();
    pool.release();
    EXPECT_EVENTUALLY(!shell.model().extracting());
}

// The tray's menu says the model's state from the start and after each change, before any desktop
// asks it to fill itself afresh; a click on the tray's item shows it, in a Wayland session too.
TEST(KestroveApp, TheTrayMenuFollowsTheModelUnopenedAndAClickShowsIt) {
    PreviewShell shell;
    KestroveApp app(shell.startup, shell.context);
    app.launch();
    ASSERT_TRUE(app.statusMenu());
    auto syncItem = [&]() -> QAction* {
        for (QAction* action : app.statusMenu()->actions()) {
            if (action->text() == QStringLiteral("Sync History")) {
                return action;
            }
        }
        return nullptr;
    };
    ASSERT_EVENTUALLY(syncItem() && syncItem()->isEnabled());
    {
        BusyPool pool;
        shell.model().runExtract();
        EXPECT_EVENTUALLY(syncItem() && !syncItem()->isEnabled());
        EXPECT_EQ(app.statusMenu()->actions().value(0)->text(), shell.model().menuStatus());
    }
    EXPECT_EVENTUALLY(!shell.model().extracting());

    for (QWidget* window : QApplication::topLevelWidgets()) {
        window->hide();
    }
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    qputenv("XDG_SESSION_TYPE", "wayland");
    app.trayActivated(QSystemTrayIcon::Trigger);
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    EXPECT_EVENTUALLY(app.statusMenu()->isVisible());
    EXPECT_TRUE(!app.mainWindow() || !app.mainWindow()->isVisible());
    app.statusMenu()->hide();
}

// The tray's menu opens at the click wherever the panel is: below a top panel, above a bottom one,
// to the left near the right edge, and inside the screen when it fits neither way.
TEST(KestroveApp, TheTrayMenuOpensAtTheClickInsideTheScreen) {
    const QRect screen(0, 0, 1280, 800);
    const QSize menu(300, 200);
    const struct {
        QPoint click;
        QPoint at;
    } cases[] = {
        {{640, 10}, {640, 10}},    // top panel
        {{640, 790}, {640, 590}},  // bottom panel
        {{1270, 10}, {970, 10}},   // top right corner
        {{1270, 790}, {970, 590}}, // bottom right corner
        {{10, 400}, {10, 400}},    // left panel
        {{640, 150}, {640, 150}},  // fits below
    };
    for (const auto& each : cases) {
        EXPECT_EQ(trayMenuPlacement(each.click, menu, screen), each.at)
            << each.click.x() << "," << each.click.y();
    }
    // Taller than the space on either side of the click: inside the screen, from its top edge.
    EXPECT_EQ(trayMenuPlacement({640, 150}, QSize(300, 700), screen), QPoint(640, 0));
    // A screen to the right of another.
    EXPECT_EQ(trayMenuPlacement({2550, 790}, menu, QRect(1280, 0, 1280, 800)), QPoint(2250, 590));
}

TEST(KestroveRuntime, StoppingWithWorkStillRunningClosesTheSocketAndHoldsTheArchivesWrites) {
    PreviewShell shell;
    kestrove::testing::TempDir runtime;
    LinkHandOverServer links;
    const auto socket = LinkHandOver::socketPath(runtime.path());
    ASSERT_TRUE(links.listen(socket));

    // With nothing running, nothing is held: the program ends the ordinary way.
    background::waitForDone();
    const KestroveRuntime::Stopped idle = KestroveRuntime::stop(shell.startup, &links);
    EXPECT_FALSE(idle.workRuns);
    EXPECT_FALSE(idle.archiveWrites);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "later starts wait for the lock, not the socket";
    shell.model().store().db->execute("CREATE TABLE written_after_an_idle_stop (n INTEGER)");

    BusyPool pool;
    const KestroveRuntime::Stopped busy = KestroveRuntime::stop(shell.startup, &links);
    EXPECT_TRUE(busy.workRuns);
    EXPECT_TRUE(busy.archiveWrites);
    // No write may begin any more, so the instance lock can go with the process.
    EXPECT_THROW(shell.model().store().db->execute("CREATE TABLE written_after_stop (n INTEGER)"), DBError);
}

TEST(KestroveRuntime, TheHotKeysCommandsFromALaterStartRunTheHotKeysActions) {
    // The clipboard is the whole test program's: an earlier test may have left a link on it.
    QGuiApplication::clipboard()->clear();
    PreviewShell shell;
    kestrove::testing::TempDir runtime;
    LinkHandOverServer links;
    ASSERT_TRUE(links.listen(LinkHandOver::socketPath(runtime.path())));
    KestroveRuntime::start(shell.startup, *shell.context.router, &links);
    ASSERT_EQ(shell.context.router->receiver(), &shell.model());
    ASSERT_TRUE(shell.model().routerStatus().isEmpty());

    bool taken = false;
    std::thread later([&] {
        taken = LinkHandOver::forward(
            LinkHandOver::socketPath(runtime.path()), std::string(LinkHandOver::openClipboardLinkCommand), 1);
    });
    EXPECT_EVENTUALLY_EQ(shell.model().routerStatus(), QStringLiteral("no link on the clipboard"));
    later.join();
    EXPECT_TRUE(taken);
}
