#pragma once

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Desktop/LoginItemService.h"

#include <QString>
#include <memory>
#include <optional>

namespace kestrove {

// Starting the program at login: the switch's state as the system reports it, and advice when the
// user must act.
class VeskLaunchAtLogin {
public:
    explicit VeskLaunchAtLogin(std::shared_ptr<LoginItemService> service);

    static inline const QString approvalText =
        desktopText(QStringLiteral("Allow it in System Settings → General → Login Items."));
    static inline const QString failureText = desktopText(
        QStringLiteral("Couldn’t change the login setting. Check System Settings → General → Login Items."));

    void set(bool enabled);

    bool isEnabled = false;
    std::optional<QString> message;
    std::shared_ptr<LoginItemService> service;
};

} // namespace kestrove
