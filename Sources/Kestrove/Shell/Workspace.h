#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace kestrove {

// One section of the main window.
enum class Workspace { attention, tabs, dashboard, history, router, permissions };

namespace Workspaces {
const QList<Workspace>& allCases();
QString rawValue(Workspace workspace);
// Exactly one of the six raw values, case-sensitively; anything else gives none.
std::optional<Workspace> fromRaw(const QString& raw);
QString heading(Workspace workspace);
QString symbol(Workspace workspace);
QString subtitle(Workspace workspace);
} // namespace Workspaces

} // namespace kestrove
