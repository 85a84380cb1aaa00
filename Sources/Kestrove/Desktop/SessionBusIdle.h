#pragma once

#include "Platform/InputIdle.h"

#include <QDBusConnection>
#include <QString>
#include <memory>

namespace kestrove {

// Idle time that a desktop answers on the session bus in milliseconds: KDE's screen saver
// (`org.freedesktop.ScreenSaver.GetSessionIdleTime`) or GNOME's Mutter
// (`org.gnome.Mutter.IdleMonitor.GetIdletime`). Without an answer the fallback answers (KDE refuses
// the question on Wayland, where the compositor's idle protocol tells); without one, unknown.
class SessionBusIdle : public platform::InputIdle {
public:
    SessionBusIdle(
        QDBusConnection connection, QString service, QString path, QString interfaceName, QString method)
        : connection_(std::move(connection)), service_(std::move(service)), path_(std::move(path)),
          interface_(std::move(interfaceName)), method_(std::move(method)) {}

    static std::shared_ptr<SessionBusIdle> screenSaver(QDBusConnection connection);
    static std::shared_ptr<SessionBusIdle> mutter(QDBusConnection connection);

    void setFallback(std::shared_ptr<platform::InputIdle> fallback) { fallback_ = std::move(fallback); }

    // May be called from any thread.
    std::optional<double> secondsSinceLastInput() override;

private:
    QDBusConnection connection_;
    QString service_, path_, interface_, method_;
    std::shared_ptr<platform::InputIdle> fallback_;
};

} // namespace kestrove
