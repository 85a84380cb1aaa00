#pragma once

#include "Model/DesktopText.h"

#include <QString>
#include <memory>
#include <optional>

namespace kestrove {

// The system's registration of this program as a login item.
class LoginItemService {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItemService() = default;
    virtual Status status() = 0;
    // Both throw std::runtime_error when the change cannot be made.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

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
