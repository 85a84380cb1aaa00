#include "Desktop/GNOME/GnomeFocusWorkspace.h"

#include "Desktop/DesktopFocusWorkspace.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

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

std::optional<QString> GnomeFocus::clipboardText(int limitMs) {
    const QDBusMessage reply =
        connection_.call(QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                        QString::fromLatin1(path),
                                                        QString::fromLatin1(interfaceName),
                                                        QStringLiteral("ClipboardText")),
                         QDBus::Block,
                         limitMs);
    const QVariantList arguments = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || arguments.size() != 1 ||
        arguments[0].metaType() != QMetaType::fromType<QString>()) {
        return std::nullopt;
    }
    return arguments[0].toString();
}

std::optional<std::pair<QPoint, QRect>> GnomeFocus::pointer(int limitMs) {
    const QDBusMessage reply =
        connection_.call(QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                        QString::fromLatin1(path),
                                                        QString::fromLatin1(interfaceName),
                                                        QStringLiteral("Pointer")),
                         QDBus::Block,
                         limitMs);
    const QVariantList arguments = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || arguments.size() != 6) {
        return std::nullopt;
    }
    int values[6];
    for (int i = 0; i < 6; ++i) {
        if (arguments[i].metaType() != QMetaType::fromType<int>()) {
            return std::nullopt;
        }
        values[i] = arguments[i].toInt();
    }
    return std::pair{QPoint(values[0], values[1]), QRect(values[2], values[3], values[4], values[5])};
}

void GnomeFocus::moveWindow(const QString& title, QPoint to) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                       QString::fromLatin1(path),
                                                       QString::fromLatin1(interfaceName),
                                                       QStringLiteral("MoveWindow"));
    call << title << to.x() << to.y();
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
