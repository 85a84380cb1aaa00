#include "Model/AppModel.h"

namespace kestrove {

void AppModel::appendClassifyLog(const QString&) {}

void AppModel::runClassification() {}

void AppModel::setClassifyOptin(bool) {}

} // namespace kestrove
