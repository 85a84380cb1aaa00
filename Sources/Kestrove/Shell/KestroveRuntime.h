#pragma once

#include "KestroveCore/SQLiteStore.h"

#include <QString>
#include <functional>
#include <optional>

namespace kestrove {

class AppModel;
class AppStartup;
class LinkHandOverServer;
class LinkRouterService;

// What the whole process shares once launched: the update coordinator is tied to the model and the
// link router is installed, also when no archive opened.
namespace KestroveRuntime {

// Once per process, on the main thread, after the activation policy became accessory. The update
// coordinator plugs in through `startUpdates`: called with the model once, when one exists.
void start(AppStartup& startup,
           LinkRouterService& router,
           LinkHandOverServer* links,
           const std::function<void(AppModel& model)>& startUpdates = {});

// What stopping leaves: whether background work still runs, and then the archive's write lock,
// held on a connection of this process's own so that no write is in progress or can begin. The
// caller may then release the instance lock and end the process without waiting for that work,
// keeping this until the end.
struct Stopped {
    bool workRuns = false;
    std::optional<SQLiteStore::WriteHold> archiveWrites;
};

// The event loop has ended. From here on a later start waits for the instance lock; running work is
// told to stop at its next safe point.
Stopped stop(AppStartup& startup, LinkHandOverServer* links);

// The program desktop entries start: the small entry that hands requests to a running instance and
// starts this program otherwise, as it names itself in `launcherVariable` (`launcher`: that
// variable's value); else this program.
inline constexpr const char* launcherVariable = "KESTROVE_LAUNCHER";
QString programPath(const QByteArray& launcher);

// One of the hot keys' commands from the command line: the same action as the hot key; nothing
// without a model or for any other text.
void runCommand(LinkRouterService& router, const QString& command);

} // namespace KestroveRuntime

} // namespace kestrove
