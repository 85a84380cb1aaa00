#include "Kestrove/Style/VeskResources.h"

#include <QFile>

#include <mutex>

// Resources in a static library are only linked in when something registers them by name.
static void registerKestroveResources() {
    Q_INIT_RESOURCE(Kestrove);
}

namespace kestrove::VeskResources {

void initialize() {
    static std::once_flag once;
    std::call_once(once, registerKestroveResources);
}

std::optional<QString> url(const QString& name) {
    initialize();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    const QString path = QStringLiteral(":/Kestrove/Artwork/%1.png").arg(name);
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    return path;
}

} // namespace kestrove::VeskResources
