#include "Shell/KestroveRuntime.h"

#include "Model/AppModel.h"
#include "Services/LinkRouterService.h"
#include "Shell/AppStartup.h"

namespace kestrove {

namespace {

std::function<void(AppModel&)>& updatesStarter() {
    static std::function<void(AppModel&)> starter;
    return starter;
}

} // namespace

void KestroveRuntime::setUpdatesStarter(std::function<void(AppModel& model)> starter) {
    updatesStarter() = std::move(starter);
}

void KestroveRuntime::start(AppStartup& startup, LinkHandOverServer* links) {
    if (AppModel* model = startup.model(); model && updatesStarter()) {
        updatesStarter()(*model);
    }
    LinkRouterService::shared().install(links);
}

WindowReopener& WindowReopener::shared() {
    static WindowReopener reopener;
    return reopener;
}

} // namespace kestrove
