#include "Model/AppModel.h"

namespace kestrove {

bool AppModel::setHistoryTag(const HistoryRow&, HistoryTagScope, const QString&) {
    return false;
}

bool AppModel::clearHistoryTag(const HistoryRow&, HistoryTagScope) {
    return false;
}

void AppModel::overrideDomain(const QString&, const QString&) {}

void AppModel::overrideRollup(const QString&, const QString&) {}

} // namespace kestrove
