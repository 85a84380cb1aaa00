// The routing actions' list of targets, as far as the tab actions need it. The routing actions bring
// the full definition; this file goes when they land.
#include "KestroveCore/BrowserOpener.h"
#include "Model/AppModel.h"

namespace kestrove {

QList<LinkTarget> AppModel::routerTargets() const {
    QList<LinkTarget> targets;
    for (BrowserKind kind : browser_kind::allCases) {
        if (!BrowserOpener::appURL(kind))
            continue;
        QStringList directories;
        if (BrowserOpener::supportsProfiles(kind)) {
            for (const auto& profile : routerProfiles_.value(kind)) {
                directories.append(QString::fromStdString(profile.directory));
            }
            if (auto manual = routerConfig_.profiles.find(browser_kind::rawValue(kind));
                manual != routerConfig_.profiles.end()) {
                for (const auto& directory : manual->second)
                    directories.append(QString::fromStdString(directory));
            }
            directories.removeDuplicates();
        }
        if (directories.isEmpty()) {
            targets.append(LinkTarget(kind, ""));
            continue;
        }
        for (const auto& directory : directories)
            targets.append(LinkTarget(kind, directory.toStdString()));
    }
    return targets;
}

} // namespace kestrove
