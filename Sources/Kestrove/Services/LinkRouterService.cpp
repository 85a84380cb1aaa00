#include "Services/LinkRouterService.h"

#include "Model/AppModel.h"

namespace kestrove {

LinkRouterService& LinkRouterService::shared() {
    static LinkRouterService service;
    return service;
}

void LinkRouterService::setModel(AppModel* model) {
    model_ = model;
}

void LinkRouterService::handleURL(const QUrl& url) {
    if (!model_) {
        pendingURL_ = url; // only the latest link waits for the model
        return;
    }
    if (model_->route(url)) {
        hideAfterRouting();
    }
}

void LinkRouterService::drainPending() {
    if (!pendingURL_ || !model_) {
        return;
    }
    const QUrl url = *pendingURL_;
    pendingURL_.reset();
    if (model_->route(url)) {
        hideAfterRouting();
    }
}

void LinkRouterService::hideAfterRouting() {
    lastURLEventAt_ = QDateTime::currentDateTimeUtc();
}

} // namespace kestrove
