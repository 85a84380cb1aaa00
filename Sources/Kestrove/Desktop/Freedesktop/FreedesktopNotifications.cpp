#include "Kestrove/Desktop/Freedesktop/FreedesktopNotifications.h"

#include "Kestrove/Common/BackgroundTask.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kestrove {

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection connection)
    : connection_(std::move(connection)) {}

void FreedesktopNotifications::requestAuthorization(std::function<void(bool granted)> answer) {
    // The pending call's watcher lives on the main thread, whose event loop delivers the answer.
    background::onMain([connection = connection_, answer = std::move(answer)]() mutable {
        QDBusMessage message =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(connection).asyncCall(message));
        QObject::connect(watcher,
                         &QDBusPendingCallWatcher::finished,
                         watcher,
                         [answer = std::move(answer)](QDBusPendingCallWatcher* call) {
                             const QDBusPendingReply<QStringList> reply = *call;
                             if (answer) {
                                 answer(!reply.isError());
                             }
                             call->deleteLater();
                         });
    });
}

void FreedesktopNotifications::add(const Notification& notification) {
    QVariantMap hints;
    hints.insert(QString::fromLatin1(identifierHint), notification.identifier);
    if (notification.defaultSound) {
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(defaultSoundName));
    } else {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    message << QStringLiteral("Kestrove") // application name
            << 0u                         // replaces nothing
            << QString()                  // icon
            << notification.title << notification.body << QStringList() << hints
            << -1; // the server's own display time
    // Nothing waits for the answer: an absent or failing server drops the notification.
    connection_.send(message);
}

} // namespace kestrove
