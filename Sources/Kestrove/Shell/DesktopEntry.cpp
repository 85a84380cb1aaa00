/*
 * Installs the launcher entry and its icon from templates built into the program's resources. An
 * existing entry is read back first, and the program on its Exec line decides whether it stays.
 * Otherwise the browser in use is recorded before the new entry is written, since the entry itself
 * would change the lookup. The icon is handled separately, and its failure shows only in the
 * outcome.
 */
#include "Kestrove/Shell/DesktopEntry.h"

#include "Kestrove/Desktop/Freedesktop/XdgAutostartLoginItem.h"
#include "Kestrove/Style/VeskResources.h"
#include "Platform/Linux/LinuxApplications.h"
#include "Platform/Linux/MimeAppsHandlers.h"
#include "Platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kestrove {

namespace {

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::optional<QByteArray> readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// QSaveFile writes to a temporary file and renames it on commit, so readers find the old contents
// or the new, never a part. A failed write makes commit return false, which is why the result of
// write is not checked.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(bytes);
    return file.commit();
}

// The Exec value with its string escapes undone, then its first word.
QString firstExecArgument(const QString& value) {
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash gives way to the character after it, so two become one; a lone one at the
        // end is kept.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            ++i;
        }
        unescaped += value[i];
    }
    const auto words = platform::LinuxApplications::execWords(unescaped.toStdString());
    return words ? QString::fromStdString(words->front()) : QString();
}

// The entry offers Kestrove for web links. Where no mimeapps.list names the browser, the desktop's
// lookup would pick the user's own entries first and so make Kestrove the browser merely by its
// being there: the browser in use until now is written down as the user's default first.
void keepDefaultBrowser(const QString& program, const platform::Paths& paths) {
    auto directories = platform::MimeAppsHandlers::environmentDirectories();
    directories.configHome = paths.configHome();
    directories.dataHome = paths.applicationSupport();
    platform::MimeAppsHandlers handlers(
        std::move(directories),
        platform::MimeAppsHandlers::OwnEntry{DesktopEntry::entryPath(paths).filename().string(),
                                             program.toStdString()});
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
        handlers.recordImplicitDefault(type);
    }
}

} // namespace

std::filesystem::path DesktopEntry::entryPath(const platform::Paths& paths) {
    return paths.applicationSupport() / "applications" / "kestrove.desktop";
}

std::filesystem::path DesktopEntry::iconPath(const platform::Paths& paths) {
    return paths.applicationSupport() / "icons" / "hicolor" / "512x512" / "apps" / "kestrove.png";
}

QString DesktopEntry::text(const QString& program) {
    VeskResources::initialize();
    const auto bytes = readAll(QStringLiteral(":/Kestrove/Desktop/kestrove.desktop.in"));
    // A template that cannot be read gives an empty text, which installIfNeeded reports as failed
    // before touching the entry.
    QString entry = bytes ? QString::fromUtf8(*bytes) : QString();
    return entry.replace(QStringLiteral("@EXEC@"), desktopExecArgument(program));
}

QString DesktopEntry::programOf(const QString& entryText) {
    bool inEntry = false;
    for (const QString& raw : entryText.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // Exec keys also occur in other groups, such as "[Desktop Action …]"; only those under
            // the main header count.
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Above zero rules out both a line without "=" (-1) and one with an empty key (0).
        if (inEntry && equals > 0 && line.left(equals).trimmed() == QStringLiteral("Exec")) {
            return firstExecArgument(line.mid(equals + 1).trimmed());
        }
    }
    return {};
}

DesktopEntry::Outcome DesktopEntry::installIfNeeded(const QString& program, const platform::Paths& paths) {
    // A line break in the path would end the Exec line early and turn the rest into a line of its
    // own.
    if (program.isEmpty() || !QFileInfo(program).isAbsolute() || program.contains(u'\n') ||
        program.contains(u'\r')) {
        return Outcome::failed;
    }
    const QString entry = pathText(entryPath(paths));
    const QString icon = pathText(iconPath(paths));
    bool iconWritten = true;
    if (!QFileInfo::exists(icon)) {
        VeskResources::initialize();
        const auto image = readAll(QStringLiteral(":/Kestrove/Artwork/KestroveIcon.png"));
        iconWritten = image && writeAtomically(icon, *image);
    }
    if (const auto existing = readAll(entry)) {
        // An entry without Exec gives an empty path, and a bare command name is not absolute: both
        // count as stale and are rewritten.
        const QFileInfo current(programOf(QString::fromUtf8(*existing)));
        if (current.isAbsolute() && current.isFile() && current.isExecutable()) {
            return iconWritten ? Outcome::kept : Outcome::failed;
        }
    }
    const QString wanted = text(program);
    if (wanted.isEmpty()) {
        return Outcome::failed;
    }
    keepDefaultBrowser(program, paths);
    if (!writeAtomically(entry, wanted.toUtf8())) {
        return Outcome::failed;
    }
    // Here failed means that the entry was written but the icon was not; the next call finds the
    // entry valid and tries the icon again.
    return iconWritten ? Outcome::installed : Outcome::failed;
}

} // namespace kestrove
