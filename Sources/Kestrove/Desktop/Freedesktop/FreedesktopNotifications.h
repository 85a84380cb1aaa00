#pragma once

#include "Kestrove/Desktop/Notifications.h"

#include <QDBusConnection>

namespace kestrove {

// Notifications through the session bus's org.freedesktop.Notifications server. Authorized means a
// server is present and answers GetCapabilities.
class FreedesktopNotifications : public Notifications {
public:
    explicit FreedesktopNotifications(QDBusConnection connection = QDBusConnection::sessionBus());

    void requestAuthorization(std::function<void(bool granted)> answer) override;
    void add(const Notification& notification) override;

    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";
    // The sound theme's name for an incoming message: the desktop's default notification sound.
    static constexpr const char* defaultSoundName = "message-new-instant";
    // Carries the notification's own identifier; the server's numeric ids are not ours to choose.
    static constexpr const char* identifierHint = "x-kestrove-identifier";

private:
    QDBusConnection connection_;
};

} // namespace kestrove
