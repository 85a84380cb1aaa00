#pragma once

#include "Platform/Workspace.h"

#include <QDBusConnection>
#include <optional>

namespace kestrove {

// The window in front under GNOME Shell, from our Shell extension (Extensions/GnomeFocus): it
// exports an object on the Shell's own bus connection whose `Focus` method answers the focused
// window's application id and process id, never its title. Asking the Shell's well-known name
// means only the Shell can answer.
class GnomeFocus {
public:
    static constexpr const char* service = "org.gnome.Shell";
    static constexpr const char* path = "/com/plumhallow/Kestrove/GnomeFocus";
    static constexpr const char* interfaceName = "com.plumhallow.Kestrove.GnomeFocus";

    explicit GnomeFocus(QDBusConnection connection) : connection_(std::move(connection)) {}

    // None while no window has focus, and when the extension does not answer. May be called from any
    // thread.
    std::optional<platform::RunningApplication> frontmost();
    // Whether the extension answers now.
    bool extensionAnswers();

private:
    std::optional<std::optional<platform::RunningApplication>> ask();

    QDBusConnection connection_;
};

} // namespace kestrove
