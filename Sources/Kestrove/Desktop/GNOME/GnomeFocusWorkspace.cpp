#include "Kestrove/Desktop/GNOME/GnomeFocusWorkspace.h"

#include "Kestrove/Desktop/DesktopFocusWorkspace.h"
#include "Platform/Clipboard.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <algorithm>

namespace kestrove {

namespace {
constexpr int callTimeoutMs = 2000;
}

std::optional<platform::RunningApplication> GnomeFocus::frontmost() {
    return ask().value_or(std::nullopt);
}

bool GnomeFocus::extensionAnswers() {
    return ask().has_value();
}

void GnomeFocus::clipboardText(int limitMs, std::function<void(ClipboardAnswer)> done) {
    // The Shell's answer has to travel back within the limit: the owner is given what it leaves.
    constexpr int answerMs = 1000;
    const QVariantList arguments{uint(platform::Clipboard::maximumText),
                                 uint(std::max(limitMs - answerMs, 0))};
    askLater(
        QStringLiteral("ClipboardText"),
        limitMs,
        [done = std::move(done)](const QDBusMessage& reply) {
            using Outcome = ClipboardAnswer::Outcome;
            const QVariantList arguments = reply.arguments();
            if (reply.type() == QDBusMessage::ReplyMessage) {
                if (arguments.size() != 1 || arguments[0].metaType() != QMetaType::fromType<QString>()) {
                    return done({Outcome::outdated, {}});
                }
                return done({Outcome::text, arguments[0].toString()});
            }
            const QString error = reply.errorName();
            if (error == QLatin1String(ownerSilentError)) {
                return done({Outcome::ownerSilent, {}});
            }
            if (error == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) {
                return done({Outcome::refused, {}});
            }
            if (error == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs")) {
                return done({Outcome::outdated, {}});
            }
            if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
                error == QLatin1String("org.freedesktop.DBus.Error.TimedOut")) {
                return done({Outcome::late, {}});
            }
            done({Outcome::absent, {}});
        },
        arguments);
}

// The Shell answers when its own main loop gets to it, which a loaded machine delays for a second
// or more: the reply, or the error at the limit, comes to this thread's event loop.
void GnomeFocus::askLater(const QString& member,
                          int limitMs,
                          std::function<void(const QDBusMessage&)> done,
                          const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interfaceName), member);
    message.setArguments(arguments);
    const QDBusPendingCall call = connection_.asyncCall(message, limitMs);
    auto* watcher = new QDBusPendingCallWatcher(call);
    QObject::connect(watcher,
                     &QDBusPendingCallWatcher::finished,
                     watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         done(finished->reply());
                     });
}

void GnomeFocus::placeWindow(const QString& titleStart, QPoint offset) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                       QString::fromLatin1(path),
                                                       QString::fromLatin1(interfaceName),
                                                       QStringLiteral("PlaceWindow"));
    call << titleStart << offset.x() << offset.y();
    connection_.asyncCall(call);
}

std::optional<bool> GnomeFocus::answeredLast() const {
    const int answered = answered_.load();
    if (answered < 0) {
        return std::nullopt;
    }
    return answered == 1;
}

// None when the extension did not answer; else its answer.
std::optional<std::optional<platform::RunningApplication>> GnomeFocus::ask() {
    const QDBusMessage reply =
        connection_.call(QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                        QString::fromLatin1(path),
                                                        QString::fromLatin1(interfaceName),
                                                        QStringLiteral("Focus")),
                         QDBus::Block,
                         callTimeoutMs);
    const QVariantList arguments = reply.arguments();
    const bool answered = reply.type() == QDBusMessage::ReplyMessage && arguments.size() == 2 &&
                          arguments[0].metaType() == QMetaType::fromType<QString>() &&
                          arguments[1].metaType() == QMetaType::fromType<uint>();
    if (answered_.exchange(answered ? 1 : 0) != (answered ? 1 : 0) && onChange_) {
        onChange_();
    }
    if (!answered) {
        return std::nullopt;
    }
    const uint pid = arguments[1].toUInt();
    return std::optional<std::optional<platform::RunningApplication>>(
        std::in_place,
        DesktopFocusWorkspace::application(
            arguments[0].toString().toStdString(), {}, pid <= uint(1) << 30 ? int(pid) : 0));
}

} // namespace kestrove
