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
#include <QDeadlineTimer>
#include <QFileInfo>
#include <sqlite3.h>
#include <vector>

namespace kestrove {

namespace {

// Bounds on ending: short work may finish by itself; a write cut short by the interrupt ends within
// one statement, so the lock wait is only a bound for a writer that would not give up.
constexpr int settleMilliseconds = 250;
constexpr int writeLockMilliseconds = 10000;

// Takes the archive's write lock on a connection of its own and keeps it until the process ends.
// A write in progress is interrupted until it gives up: an interrupt that falls between two of its
// statements is lost, so one alone is not enough. An interrupted write rolls back whole.
void holdArchiveWrites(sqlite3* archive) {
    const char* file = sqlite3_db_filename(archive, "main");
    if (!file || !*file) {
        return;
    }
    sqlite3* own = nullptr;
    if (sqlite3_open_v2(file, &own, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(own);
        return;
    }
    sqlite3_busy_timeout(own, 1);
    QDeadlineTimer deadline(writeLockMilliseconds);
    do {
        sqlite3_interrupt(archive);
        if (sqlite3_exec(own, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            break;
        }
    } while (!deadline.hasExpired());
    // Kept, never closed: closing would give the lock back. Never destroyed either, so the
    // connections stay reachable to the end.
    static auto* held = new std::vector<sqlite3*>;
    held->push_back(own);
}

} // namespace

QString KestroveRuntime::programPath(const QByteArray& launcher) {
    const QFileInfo entry(QString::fromLocal8Bit(launcher));
    return !launcher.isEmpty() && entry.isAbsolute() && entry.isFile() && entry.isExecutable()
               ? entry.absoluteFilePath()
               : QCoreApplication::applicationFilePath();
}

bool KestroveRuntime::stop(AppStartup& startup, LinkHandOverServer* links) {
    if (links) {
        links->close();
    }
    AppModel* model = startup.model();
    if (model) {
        model->abandonWork();
    }
    if (background::waitForDone(std::chrono::milliseconds(settleMilliseconds))) {
        return false;
    }
    // Reads and reports may be left unfinished; a write may not be left half done by a process that
    // lets go of the instance lock, since the next instance would write beside it.
    if (model && model->store().db) {
        holdArchiveWrites(model->store().db->handle());
    }
    return true;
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
