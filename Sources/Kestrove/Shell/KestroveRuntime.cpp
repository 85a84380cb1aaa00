#include "Kestrove/Shell/KestroveRuntime.h"
#include "Kestrove/Common/BackgroundTask.h"

#include "Kestrove/Launcher/LinkHandOver.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/LinkHandOverServer.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Shell/AppStartup.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/SQLiteStore.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kestrove {

namespace {

// Bounds on ending: short work may finish by itself; a write cut short by the interrupt ends within
// one statement, so the lock wait is only a bound for a writer that would not give up.
constexpr int settleMilliseconds = 250;
constexpr int writeLockMilliseconds = 10000;

} // namespace

QString KestroveRuntime::programPath(const QByteArray& launcher) {
    const QFileInfo entry(QString::fromLocal8Bit(launcher));
    return !launcher.isEmpty() && entry.isAbsolute() && entry.isFile() && entry.isExecutable()
               ? entry.absoluteFilePath()
               : QCoreApplication::applicationFilePath();
}

KestroveRuntime::Stopped KestroveRuntime::stop(AppStartup& startup, LinkHandOverServer* links) {
    if (links) {
        links->close();
    }
    AppModel* model = startup.model();
    if (model) {
        model->abandonWork();
    }
    Stopped stopped;
    if (background::waitForDone(std::chrono::milliseconds(settleMilliseconds))) {
        return stopped;
    }
    stopped.workRuns = true;
    // Reads and reports may be left unfinished; a write may not be left half done by a process that
    // lets go of the instance lock, since the next instance would write beside it.
    if (model && model->store().db) {
        stopped.archiveWrites =
            model->store().db->holdWrites(std::chrono::milliseconds(writeLockMilliseconds));
    }
    return stopped;
}

void KestroveRuntime::start(AppStartup& startup,
                            LinkRouterService& router,
                            LinkHandOverServer* links,
                            const std::function<void(AppModel& model)>& startUpdates) {
    if (AppModel* model = startup.model(); model && startUpdates) {
        startUpdates(*model);
    }
    router.install(links);
    if (links) {
        QObject::connect(links,
                         &LinkHandOverServer::commandReceived,
                         links,
                         [&router](const QString& command) { runCommand(router, command); });
    }
}

void KestroveRuntime::runCommand(LinkRouterService& router, const QString& command) {
    LinkReceiver* model = router.receiver();
    if (!model) {
        return;
    }
    const std::string text = command.toStdString();
    if (text == LinkHandOver::openClipboardLinkCommand) {
        model->openClipboardLink();
    } else if (text == LinkHandOver::moveCurrentTabCommand) {
        model->moveCurrentTab();
    }
}

} // namespace kestrove
