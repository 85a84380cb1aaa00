/*
 * Asks a session-bus service for the idle time with a blocking call and turns its milliseconds
 * into seconds. The two factories differ only in the address and method they hand to the same
 * class.
 */
#include "Kestrove/Desktop/SessionBusIdle.h"

#include <QDBusMessage>

namespace kestrove {

namespace {
constexpr int callTimeoutMs = 2000;
}

std::shared_ptr<SessionBusIdle> SessionBusIdle::screenSaver(QDBusConnection connection) {
    // KDE answers milliseconds, whatever older screen savers did.
    return std::make_shared<SessionBusIdle>(std::move(connection),
                                            QStringLiteral("org.freedesktop.ScreenSaver"),
                                            QStringLiteral("/org/freedesktop/ScreenSaver"),
                                            QStringLiteral("org.freedesktop.ScreenSaver"),
                                            QStringLiteral("GetSessionIdleTime"));
}

std::shared_ptr<SessionBusIdle> SessionBusIdle::mutter(QDBusConnection connection) {
    return std::make_shared<SessionBusIdle>(std::move(connection),
                                            QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                            QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                            QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                            QStringLiteral("GetIdletime"));
}

// Can hold the calling thread for up to 2 seconds when the service is silent, before the fallback
// is even asked.
std::optional<double> SessionBusIdle::secondsSinceLastInput() {
    const QDBusMessage reply = connection_.call(
        QDBusMessage::createMethodCall(service_, path_, interface_, method_), QDBus::Block, callTimeoutMs);
    // value(0) gives an invalid QVariant for an empty list, so it can be read ahead of the size
    // check.
    const QVariant value = reply.arguments().value(0);
    // Just one unsigned integer, of 32 or 64 bits, counts as an answer; an error, a timeout or
    // another type goes to the fallback.
    const bool answered = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1 &&
                          (value.metaType() == QMetaType::fromType<uint>() ||
                           value.metaType() == QMetaType::fromType<qulonglong>());
    if (!answered) {
        return fallback_ ? fallback_->secondsSinceLastInput() : std::nullopt;
    }
    // Covers both widths: 1500 becomes 1.5.
    return double(value.toULongLong()) / 1000.0;
}

} // namespace kestrove
