#pragma once

#include <QDateTime>
#include <optional>

namespace kestrove::WindowPolicy {

// A window that comes up this soon after a link event was brought up by the link, not the user.
inline constexpr qint64 linkQuietMilliseconds = 3000;
// When the first run opens the main window by itself; both attempts always run.
inline constexpr int firstRunAttemptsMilliseconds[] = {800, 2500};

// The user reopened the application while no window is visible: true when it is to be ignored.
bool ignoresReopen(const std::optional<QDateTime>& lastURLEventAt, const QDateTime& now);

// The main window's content came on screen: true when every window is to be hidden again.
bool hidesOnAppearance(const std::optional<QDateTime>& lastURLEventAt,
                       const std::optional<QDateTime>& uiOpenedByUserAt,
                       const QDateTime& now);

// One first-run attempt: opens only over a model still needing onboarding while nothing is shown.
bool firstRunOpens(bool hasModel, bool needsOnboarding, bool anyWindowVisible);

} // namespace kestrove::WindowPolicy
