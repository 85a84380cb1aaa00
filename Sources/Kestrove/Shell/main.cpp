#include "Desktop/DesktopIntegration.h"
#include "KestroveCore/ArchiveStore.h"
#include "Launcher/LinkHandOver.h"
#include "Model/AppModel.h"
#include "Model/AppUpdates.h"
#include "Platform/DesktopSession.h"
#include "Services/LinkHandOverServer.h"
#include "Services/LinkRouterService.h"
#include "Shell/AppStartup.h"
#include "Shell/ApplicationViews.h"
#include "Shell/KestroveApp.h"
#include "Shell/KestroveRuntime.h"
#include "Shell/VeskUpdateMenu.h"
#include "Style/VeskAppearance.h"
#include "Style/VeskArtwork.h"
#include "Views/FileDialogFolderChooser.h"
#include "Views/LinkPickerPanel.h"

#include "Desktop/Freedesktop/XdgAutostartLoginItem.h"
#include "Platform/Linux/MimeAppsHandlers.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace kestrove;

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Reports over a large archive work in buffers of many megabytes. Fixing the threshold gives each
    // one pages of its own, handed back when it is freed; left alone, glibc raises the threshold after
    // the first such free and serves later ones from heaps it never shrinks to their former size.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
    // One instance per user: a later start with a link or a command hands it over and ends here.
    const auto folder = LinkHandOver::runtimeFolder();
    const auto link = LinkHandOver::urlArgument(argc, argv);
    const auto command = LinkHandOver::commandArgument(argc, argv);
    LinkHandOver::Claim claim;
    claim.outcome = LinkHandOver::Claim::Outcome::becameInstance;
    if (folder) {
        claim = LinkHandOver::claimOrForward(
            *folder, LinkHandOver::request(argc, argv), static_cast<int>(getppid()));
    }
    switch (claim.outcome) {
    case LinkHandOver::Claim::Outcome::forwarded:
    case LinkHandOver::Claim::Outcome::alreadyRunning:
        return 0;
    case LinkHandOver::Claim::Outcome::failed:
        return 1;
    case LinkHandOver::Claim::Outcome::becameInstance:
        break;
    }
    // Let go of last, once nothing of this process writes the archive any more.
    struct InstanceLock {
        int fd;
        ~InstanceLock() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } instanceLock{claim.lock};
    // Started from a terminal, the program runs on long after it: it reads nothing from it.
    if (const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC); none >= 0) {
        ::dup2(none, STDIN_FILENO);
        ::close(none);
    }
    // The small entry that started this program is what desktop entries are to start.
    KestroveRuntime::setLauncher(qgetenv(KestroveRuntime::launcherVariable));
    qunsetenv(KestroveRuntime::launcherVariable);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrove"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrove"));
    QApplication::setDesktopFileName(QStringLiteral("kestrove"));
    QApplication::setQuitOnLastWindowClosed(false);
    VeskArtworkImages::preload();
    VeskAppearance::apply(app);
    installApplicationViews();
    // Before the model: its focus watcher takes the workspace that is installed when it is made.
    installDesktopIntegration(platform::detectDesktopSession());
    AppModelEnvironment environment;
    environment.folderChooser = std::make_shared<FileDialogFolderChooser>();
    environment.loginItemService = std::make_shared<XdgAutostartLoginItem>(KestroveRuntime::programPath());
    environment.urlHandlers = std::make_shared<platform::MimeAppsHandlers>(
        platform::MimeAppsHandlers::environmentDirectories(),
        platform::MimeAppsHandlers::OwnEntry{"kestrove.desktop",
                                             KestroveRuntime::programPath().toStdString()});
    AppStartup::setModelEnvironment(environment);

    const QString identifier = qEnvironmentVariable("KESTROVE_APP_ID", QApplication::desktopFileName());
    AppStartup::setOpensLater(true);
    AppStartup startup(QApplication::arguments(), identifier);
    // Made in every run; it only builds its updater once tied to a model.
    AppUpdates updates(QStringLiteral("Kestrove"),
                       QStringLiteral("Finish the current history sync before checking for updates."));
    KestroveRuntime::setUpdatesStarter([&updates](AppModel& model) { updates.start(model); });
    const VeskUpdateMenu updateItems(updates);
    KestroveContent::setUpdateMenuHook(
        [&updateItems](QMenu& menu, AppStartup&) { updateItems.appendTo(menu); });

    LinkHandOverServer links;
    LinkRouterService::shared().setPicker(std::make_shared<LinkPickerPanelController>());
    KestroveApp shell(startup);
    QObject::connect(&links, &LinkHandOverServer::reopenRequested, &shell, &KestroveApp::reopen);
    shell.launch();
    // The window first, then the archive and what serves other programs. A timer that is not yet
    // due lets the event loop hand the shown window to the display before the archive is opened.
    QTimer::singleShot(1, &shell, [&startup, &links, &folder, &command, &link] {
        startup.open();
        if (folder) {
            links.listen(LinkHandOver::socketPath(*folder));
        }
        KestroveRuntime::start(startup, &links);
        if (command) {
            // Started by a desktop shortcut while not running: the shortcut still does what it says.
            KestroveRuntime::runCommand(QString::fromStdString(*command));
        } else if (link) {
            LinkRouterService::shared().handleGetURL(QString::fromStdString(*link), 0);
        }
    });
    const int status = app.exec();
    if (KestroveRuntime::stop(startup, folder ? &links : nullptr)) {
        // Work still runs but writes nothing: it is not waited for. The instance lock goes with the
        // process.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
