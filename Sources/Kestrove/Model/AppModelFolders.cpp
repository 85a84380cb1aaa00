#include "Model/AppModel.h"
#include "Services/FolderChooser.h"

namespace kestrove {

QList<BrowserKind> AppModel::visibleBrowserKinds() const {
    return {};
}

bool AppModel::hasConnectedBrowser() const {
    return false;
}

void AppModel::refreshBrowserAccess() {}

void AppModel::refreshPermissions() {}

void AppModel::connectBrowser(BrowserKind) {}

void AppModel::connectAllBrowsers() {}

void AppModel::presentConnectPanel(BrowserKind, std::function<void()>) {}

std::function<void()> AppModel::connectNext(QList<BrowserKind>) {
    return {};
}

} // namespace kestrove
