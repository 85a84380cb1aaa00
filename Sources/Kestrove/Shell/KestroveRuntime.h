#pragma once

#include <functional>

namespace kestrove {

class AppModel;
class AppStartup;
class LinkHandOverServer;

// What the whole process shares once launched: the update coordinator is tied to the model and the
// link router is installed, also when no archive opened.
namespace KestroveRuntime {

// Where the update coordinator plugs in: called with the model once, when one exists.
void setUpdatesStarter(std::function<void(AppModel& model)> starter);

// Once per process, on the main thread, after the activation policy became accessory.
void start(AppStartup& startup, LinkHandOverServer* links);

} // namespace KestroveRuntime

// The way code outside the windows opens the main window; empty until the application has launched.
class WindowReopener {
public:
    static WindowReopener& shared();

    std::function<void()> openWindow;
};

} // namespace kestrove
