#pragma once

#include "Kestrove/Desktop/LoginItemService.h"

#include <QString>
#include <filesystem>

namespace kestrove {

// One argument of a desktop entry's Exec key: quoted when it holds a reserved character, with the
// quoting escapes, field codes kept literal, then escaped as a string value.
QString desktopExecArgument(const QString& argument);

// The login item as an XDG autostart entry, "kestrove.desktop" in the autostart folder of the
// user's configuration home. Enabled means the entry exists and is not hidden; the desktop never
// asks for approval.
class XdgAutostartLoginItem : public LoginItemService {
public:
    // `program` is started at login (an empty one cannot be registered); `configHome` is the user's
    // configuration home ($XDG_CONFIG_HOME).
    XdgAutostartLoginItem(QString program, std::filesystem::path configHome);

    Status status() override;
    void registerItem() override;
    void unregisterItem() override;

    // <configHome>/autostart/kestrove.desktop.
    static std::filesystem::path entryPath(const std::filesystem::path& configHome);
    // The entry's text for the program.
    static QString entryText(const QString& program);

private:
    QString program_;
    std::filesystem::path entry_;
};

} // namespace kestrove
