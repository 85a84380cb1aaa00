#include "Kestrove/Services/LaunchAtLogin.h"

#include <exception>

namespace kestrove {

VeskLaunchAtLogin::VeskLaunchAtLogin(std::shared_ptr<LoginItemService> service)
    : service(std::move(service)) {
    const auto status = this->service->status();
    isEnabled = status == LoginItemService::Status::enabled;
    if (status == LoginItemService::Status::requiresApproval) {
        message = approvalText;
    }
}

void VeskLaunchAtLogin::set(bool enabled) {
    try {
        if (enabled) {
            service->registerItem();
        } else {
            service->unregisterItem();
        }
        message.reset();
    } catch (const std::exception&) {
        message = failureText;
    }
    const auto status = service->status();
    isEnabled = status == LoginItemService::Status::enabled;
    if (status == LoginItemService::Status::requiresApproval) {
        message = approvalText;
    }
}

} // namespace kestrove
