#pragma once

#include <QString>
#include <functional>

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

// The event loop has ended. From here on a later start waits for the instance lock; running work is
// told to stop at its next safe point. True when background work still runs: the archive's write
// lock is then held by a connection of this process's own, so no write is in progress or can begin,
// and the caller may release the instance lock and end the process without waiting for that work.
bool stop(AppStartup& startup, LinkHandOverServer* links);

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
