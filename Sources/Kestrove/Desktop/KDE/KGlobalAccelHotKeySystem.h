#pragma once

#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyBinding.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <optional>

namespace kestrove {

// Global hot keys through KDE's global-shortcut service (kglobalaccel, inside KWin on Plasma's
// Wayland session), registered as KDE applications register theirs: each combination is an action of
// our component with its default key, which the user may change in the desktop's shortcut settings
// (the service then gives the changed key back). Registration is asynchronous; the service's answer
// says whether the key is ours, and each press arrives as the component's signal.
class KGlobalAccelHotKeySystem : public QObject, public HotKeySystem {
    Q_OBJECT

public:
    static constexpr const char* service = "org.kde.kglobalaccel";
    static constexpr const char* path = "/kglobalaccel";
    static constexpr const char* interfaceName = "org.kde.KGlobalAccel";
    static constexpr const char* componentInterface = "org.kde.kglobalaccel.Component";
    static constexpr const char* component = "kestrove";

    // Lives on the main thread, where the service's answers arrive.
    // `binding` hears whether the desktop bound the keys; none hears nothing.
    explicit KGlobalAccelHotKeySystem(QDBusConnection connection,
                                      HotKeyBinding* binding = nullptr,
                                      QObject* parent = nullptr);

    // Whether the service is on the bus (or can be started there).
    static bool offered(QDBusConnection connection);
    // The service's key code (Qt's key with its modifier bits) for a combination; none for a key or
    // modifier this layer does not know.
    static std::optional<int> keyFor(uint32_t keyCode, uint32_t modifiers);

    void installDispatcher(std::function<void(HotKeyRef)> dispatch) override;
    // May be called from any thread. False for a combination without a key.
    bool registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) override;

private slots:
    void pressed(const QString& componentUnique, const QString& actionUnique, qlonglong timestamp);

private:
    void registerAction(const QString& action, const QString& description, int key);
    void listen();
    void answered(const QString& action, bool bound);

    QDBusConnection connection_;
    QPointer<HotKeyBinding> binding_;
    mutable std::mutex mutex_; // guards the members below
    std::function<void(HotKeyRef)> dispatch_;
    std::map<QString, HotKeyRef> actions_;
    std::map<QString, bool> answers_; // by action: whether the service gave it a key
    bool listening_ = false;          // main thread only
};

} // namespace kestrove
