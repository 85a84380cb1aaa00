#pragma once

#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/HotKeyShortcut.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <map>
#include <mutex>
#include <optional>

namespace kestrove {

// Global hot keys through the desktop portal's GlobalShortcuts interface (Wayland sessions, where
// no program may grab keys): one portal session whose shortcuts carry our combinations as their
// preferred triggers; the desktop asks the user to confirm or change them, and reports each press.
// Registration is asynchronous: a combination is accepted when it has a trigger, and binds once the
// portal has answered; the portal's Activated signal dispatches it.
class PortalHotKeySystem : public QObject, public HotKeySystem {
    Q_OBJECT

public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interfaceName = "org.freedesktop.portal.GlobalShortcuts";

    // Lives on the main thread, where the portal's answers arrive.
    // `binding` hears whether the desktop bound the keys; none hears nothing.
    explicit PortalHotKeySystem(QDBusConnection connection,
                                HotKeyBinding* binding = nullptr,
                                QObject* parent = nullptr);

    // Whether a portal on the bus offers global shortcuts.
    static bool offered(QDBusConnection connection);

    void installDispatcher(std::function<void(HotKeyRef)> dispatch) override;
    // May be called from any thread. False for a combination without a portal trigger.
    bool registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) override;

    // The ids the portal last confirmed as bound.
    QStringList boundShortcuts() const;

private slots:
    void sessionCreated(uint response, const QVariantMap& results);
    void shortcutsBound(uint response, const QVariantMap& results);
    void activated(const QDBusMessage& signal);

private:
    void update();
    void createSession();
    void bind();
    QString requestPath(const QString& token) const;
    QString nextToken();

    QDBusConnection connection_;
    QPointer<HotKeyBinding> binding_;
    mutable std::mutex mutex_; // guards the members below
    std::function<void(HotKeyRef)> dispatch_;
    std::map<QString, std::pair<HotKeyShortcut, HotKeyRef>> shortcuts_; // by id
    bool updateQueued_ = false;
    bool creating_ = false;
    QString session_;
    QStringList bound_;
    int tokens_ = 0;
};

} // namespace kestrove
