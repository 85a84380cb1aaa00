#include "Model/AppModel.h"

namespace kestrove {

void AppModel::reloadAttention() {}

void AppModel::loadFocusDay() {}

void AppModel::runSiteCheck() {}

} // namespace kestrove
