#include "Kestrove/Shell/WindowPolicy.h"

namespace kestrove {

namespace {

bool within(const std::optional<QDateTime>& at, const QDateTime& now) {
    return at && at->msecsTo(now) < WindowPolicy::linkQuietMilliseconds;
}

} // namespace

bool WindowPolicy::ignoresReopen(const std::optional<QDateTime>& lastURLEventAt, const QDateTime& now) {
    return within(lastURLEventAt, now);
}

bool WindowPolicy::hidesOnAppearance(const std::optional<QDateTime>& lastURLEventAt,
                                     const std::optional<QDateTime>& uiOpenedByUserAt,
                                     const QDateTime& now) {
    return within(lastURLEventAt, now) && !within(uiOpenedByUserAt, now);
}

bool WindowPolicy::firstRunOpens(bool hasModel, bool needsOnboarding, bool anyWindowVisible) {
    return hasModel && needsOnboarding && !anyWindowVisible;
}

} // namespace kestrove
