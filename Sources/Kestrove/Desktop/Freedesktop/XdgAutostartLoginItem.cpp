#include "Kestrove/Desktop/Freedesktop/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <stdexcept>

namespace kestrove {

namespace {

QString pathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

QString desktopExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    bool needsQuotes = false;
    for (QChar c : argument) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    if (needsQuotes) {
        QString escaped;
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                escaped += u'\\';
            }
            escaped += c;
        }
        quoted = u'"' + escaped + u'"';
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

XdgAutostartLoginItem::XdgAutostartLoginItem(QString program, std::filesystem::path configHome)
    : program_(std::move(program)), entry_(entryPath(configHome)) {}

std::filesystem::path XdgAutostartLoginItem::entryPath(const std::filesystem::path& configHome) {
    return configHome / "autostart" / "kestrove.desktop";
}

QString XdgAutostartLoginItem::entryText(const QString& program) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kestrove\n"
                          "Exec=") +
           desktopExecArgument(program) +
           QStringLiteral("\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

LoginItemService::Status XdgAutostartLoginItem::status() {
    QFile file(pathText(entry_));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return Status::notRegistered;
    }
    // Hidden=true in the entry's main group means the user deleted it; X-GNOME-Autostart-enabled=false
    // that the desktop's startup settings switched it off, which every desktop honours.
    QTextStream stream(&file);
    bool inEntry = false;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry) {
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Hidden") &&
            (value == QStringLiteral("true") || value == QStringLiteral("1"))) {
            return Status::notRegistered;
        }
        if (key == QStringLiteral("X-GNOME-Autostart-enabled") &&
            (value == QStringLiteral("false") || value == QStringLiteral("0"))) {
            return Status::notRegistered;
        }
    }
    return Status::enabled;
}

void XdgAutostartLoginItem::registerItem() {
    if (program_.isEmpty() || program_.contains(u'\n') || program_.contains(u'\r')) {
        throw std::runtime_error("the program's path cannot be written into an autostart entry");
    }
    if (!QDir().mkpath(pathText(entry_.parent_path()))) {
        throw std::runtime_error("the autostart folder cannot be created");
    }
    QSaveFile file(pathText(entry_));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        throw std::runtime_error("the autostart entry cannot be written");
    }
    file.write(entryText(program_).toUtf8());
    if (!file.commit()) {
        throw std::runtime_error("the autostart entry cannot be written");
    }
}

void XdgAutostartLoginItem::unregisterItem() {
    const QString entry = pathText(entry_);
    if (QFile::exists(entry) && !QFile::remove(entry)) {
        throw std::runtime_error("the autostart entry cannot be removed");
    }
}

} // namespace kestrove
