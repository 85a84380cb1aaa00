#pragma once

#include <QString>
#include <filesystem>

namespace kestrove {

namespace platform {
class Paths;
}

// The launcher and link handler that puts Kestrove into the desktop's menu and lets it be chosen as
// the web browser: "kestrove.desktop" and its icon in the user's data home. The user's choice of
// default browser is the desktop's business: installing the entry never changes which browser opens
// links.
namespace DesktopEntry {

enum class Outcome { installed, kept, failed };

// $XDG_DATA_HOME/applications/kestrove.desktop and the icon in the hicolor theme, by the paths' data
// home.
std::filesystem::path entryPath(const platform::Paths& paths);
std::filesystem::path iconPath(const platform::Paths& paths);

// The entry's text for the program at `program` (an absolute path).
QString text(const QString& program);
// The program an entry's Exec key starts, or empty when the entry has none.
QString programOf(const QString& entryText);

// Writes the entry and the icon when the entry is absent or starts a program that is no longer
// there; an entry starting another existing program is kept. A missing icon is always written.
// Before the entry is written, a default browser that only the desktop's lookup chose (no
// mimeapps.list names one) is written into the user's mimeapps.list, so the entry does not win it.
Outcome installIfNeeded(const QString& program, const platform::Paths& paths);

} // namespace DesktopEntry

} // namespace kestrove
