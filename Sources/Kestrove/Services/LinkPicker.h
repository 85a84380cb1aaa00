#pragma once

#include "KestroveCore/LinkRouter.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace kestrove {

// The floating panel that offers one link for a browser and profile of the user's choice. The
// model asks for it; the shell installs the windowed one on the link-router service.
class LinkPicker {
public:
    virtual ~LinkPicker() = default;

    // With no targets nothing is shown (an open picker stays open). `onPick` runs with the chosen
    // target after the picker has closed.
    virtual void show(const QUrl& url,
                      const QList<LinkTarget>& targets,
                      const QMap<QString, QString>& profileNames,
                      const std::optional<LinkTarget>& preselect,
                      const std::optional<RouteRule>& matchedRule,
                      std::function<void(const LinkTarget&)> onPick) = 0;
};

} // namespace kestrove
