#include "Kestrove/Shell/AppRoot.h"

#include "Kestrove/Desktop/Freedesktop/FreedesktopNotifications.h"
#include "Kestrove/Desktop/Freedesktop/XdgAutostartLoginItem.h"
#include "Kestrove/Desktop/GNOME/GnomeDesktop.h"
#include "Kestrove/Desktop/KDE/KdeDesktop.h"
#include "Kestrove/Desktop/Wayland/WaylandDesktop.h"
#include "Kestrove/Desktop/X11/X11Desktop.h"
#include "Kestrove/Launcher/LinkHandOver.h"
#include "Kestrove/Shell/AppWindows.h"
#include "Kestrove/Shell/ApplicationViews.h"
#include "Kestrove/Shell/FirstFrame.h"
#include "Kestrove/Shell/KestroveRuntime.h"
#include "Kestrove/Shell/SystemPasteboard.h"
#include "Kestrove/Style/VeskAppearance.h"
#include "Kestrove/Views/Router/LinkPickerPanel.h"
#include "Kestrove/Views/Setup/FileDialogFolderChooser.h"
#include "Platform/Linux/MimeAppsHandlers.h"
#include "Platform/Linux/SignedFeedUpdater.h"
#include "Platform/Linux/WaylandSession.h"
#include "Platform/Paths.h"
#include "Platform/Services.h"

#include <QApplication>
#include <QDBusConnection>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace kestrove {

namespace {

ShellContext
makeContext(const QByteArray& launcher, const platform::Services& services, DesktopStatus desktop) {
    ShellContext context;
    context.services = services;
    context.desktop = desktop;
    context.views = applicationViews(desktop);
    context.programPath = KestroveRuntime::programPath(launcher);
    context.router->setPicker(
        std::make_shared<LinkPickerPanelController>(desktop.desktop->workspace(), desktop.desktop));
    return context;
}

AppStartup::Setup startupSetup(const ShellContext& context, DesktopFamily& desktop) {
    AppStartup::Setup setup;
    setup.opensLater = true;
    setup.environment.services = context.services;
    setup.environment.linkRouter = context.router;
    setup.environment.anyWindowVisible = &AppWindows::anyUserVisible;
    // Nothing of this shows in the first window: the notifications' connection to the session bus
    // alone takes milliseconds, so all of it is made as the archive opens, once the window is up.
    setup.completeEnvironment =
        [&desktop, programPath = context.programPath, configHome = context.services.paths->configHome()](
            AppModelEnvironment& environment) {
            environment.folderChooser = std::make_shared<FileDialogFolderChooser>();
            environment.pasteboard = std::make_shared<SystemPasteboard>(&desktop);
            environment.loginItemService = std::make_shared<XdgAutostartLoginItem>(programPath, configHome);
            environment.urlHandlers = std::make_shared<platform::MimeAppsHandlers>(
                platform::MimeAppsHandlers::environmentDirectories(),
                platform::MimeAppsHandlers::OwnEntry{"kestrove.desktop", programPath.toStdString()});
            environment.notifications = std::make_shared<FreedesktopNotifications>();
        };
    return setup;
}

// The signed-feed updater over the process's settings and desktop; a finished check is shown by
// `present`.
VeskAppUpdates::Environment updatesEnvironment(const platform::Services& services,
                                               std::function<void(const platform::UpdateOutcome&)> present) {
    VeskAppUpdates::Environment environment;
    platform::SignedFeedUpdater::Options options;
    options.defaults = services.userDefaults;
    options.present = std::move(present);
    environment.makeController = platform::SignedFeedUpdater::factory(std::move(options));
    environment.workspace = services.workspace;
    return environment;
}

// Qt's raster engine splits large fills and scaled images over its global pool and waits for the
// parts; a pool thread that cannot be started (the user is out of threads) never runs its part, and
// painting waits for good. The pool's one thread is started now, while threads are there to start,
// and kept for the whole run: painting never asks for another.
void keepPaintingThread() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    pool->start([] {});
}

} // namespace

std::unique_ptr<DesktopFamily> desktopFamily(platform::DesktopSession session) {
    using platform::DesktopSession;
    if (session == DesktopSession::X11 || session == DesktopSession::None) {
        return std::make_unique<X11Desktop>();
    }
    // Whether Qt draws natively or through Xwayland, the window in front is the compositor's to tell.
    CompositorParts parts = CompositorParts::of(std::make_shared<platform::WaylandSession>());
    if (session == DesktopSession::Kde || session == DesktopSession::Gnome) {
        if (QDBusConnection bus = QDBusConnection::sessionBus(); bus.isConnected()) {
            if (session == DesktopSession::Kde) {
                return std::make_unique<KdeDesktop>(bus, std::move(parts));
            }
            return std::make_unique<GnomeDesktop>(bus, std::move(parts));
        }
    }
    return std::make_unique<WaylandDesktop>(session, std::move(parts));
}

// The fonts are read while what follows is made, for the first window's text. Not beside the
// application object's start: both map files and fault their pages in, and each slowed the other.
AppRoot::Groundwork::Groundwork(QApplication& app) {
    keepPaintingThread();
    VeskAppearance::apply(app);
    desktop = desktopFamily(platform::detectDesktopSession());
    services = platform::makeLinuxServices();
    services.workspace = desktop->workspace();
    services.inputIdle = desktop->inputIdle();
}

AppRoot::AppRoot(QApplication& app, std::optional<std::filesystem::path> folder, const QByteArray& launcher)
    : folder_(std::move(folder)), groundwork_(app),
      context_(makeContext(
          launcher, groundwork_.services, DesktopStatus{&hotKeyBinding_, groundwork_.desktop.get()})),
      startup_(QApplication::arguments(),
               qEnvironmentVariable("KESTROVE_APP_ID", QApplication::desktopFileName()),
               AppStartup::defaultArchive(context_.services),
               {},
               startupSetup(context_, *groundwork_.desktop)),
      updates_(
          QStringLiteral("Kestrove"),
          QStringLiteral("Finish the current history sync before checking for updates."),
          updatesEnvironment(context_.services,
                             [this](const platform::UpdateOutcome& outcome) { updates_.present(outcome); })),
      updateItems_(updates_), shell_(startup_, context_) {
    context_.updateMenu = [this](QMenu& menu) { updateItems_.appendTo(menu); };
    LinkRouterService::Host host = context_.router->host();
    host.workspace = context_.services.workspace;
    host.installHotKey = [this](uint32_t keyCode, uint32_t modifiers, GlobalHotKey::Handler handler) {
        if (!hotKeys_) {
            hotKeys_ =
                std::make_unique<GlobalHotKey::State>(groundwork_.desktop->hotKeySystem(hotKeyBinding_));
        }
        return hotKeys_->install(keyCode, modifiers, std::move(handler));
    };
    host.observeActivations = [this](std::function<void(int)> observer) {
        groundwork_.desktop->observeActivations(std::move(observer));
    };
    context_.router->setHost(std::move(host));
    QObject::connect(&links_, &LinkHandOverServer::reopenRequested, &shell_, &KestroveApp::reopen);
}

int AppRoot::run(std::optional<std::string> command, std::optional<std::string> link) {
    groundwork_.fonts.finish();
    shell_.launch();
    // The window first, then the archive and what serves other programs: a window shown at launch
    // draws its first frame before opening the archive takes the main thread for a moment.
    FirstFrame::after(&shell_, [this, command = std::move(command), link = std::move(link)] {
        startup_.open();
        if (folder_) {
            links_.listen(LinkHandOver::socketPath(*folder_));
        }
        KestroveRuntime::start(
            startup_, *context_.router, &links_, [this](AppModel& model) { updates_.start(model); });
        if (command) {
            // Started by a desktop shortcut while not running: the shortcut still does what it says.
            KestroveRuntime::runCommand(*context_.router, QString::fromStdString(*command));
        } else if (link) {
            context_.router->handleGetURL(QString::fromStdString(*link), 0);
        }
    });
    const int status = QApplication::exec();
    const KestroveRuntime::Stopped stopped = KestroveRuntime::stop(startup_, folder_ ? &links_ : nullptr);
    if (stopped.workRuns) {
        // Work still runs but writes nothing: it is not waited for. The instance lock and the
        // archive's write lock go with the process.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace kestrove
