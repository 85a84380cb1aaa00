#include "Model/AppModel.h"

namespace kestrove {

bool AppModel::route(const QUrl&) {
    return false;
}

void AppModel::refreshRouterProfiles() {}

} // namespace kestrove
