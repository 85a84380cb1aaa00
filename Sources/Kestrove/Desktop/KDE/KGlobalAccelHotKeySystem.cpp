#include "Kestrove/Desktop/KDE/KGlobalAccelHotKeySystem.h"

#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/HotKeyShortcut.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QMetaObject>

namespace kestrove {

namespace {

Q_LOGGING_CATEGORY(kglobalaccelLog, "kestrove.hotkeys.kglobalaccel")

// The service's flags for setShortcut.
constexpr uint setPresent = 2;
constexpr uint isDefault = 8;

QDBusMessage serviceCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(KGlobalAccelHotKeySystem::service),
                                       QString::fromLatin1(KGlobalAccelHotKeySystem::path),
                                       QString::fromLatin1(KGlobalAccelHotKeySystem::interfaceName),
                                       method);
    call.setArguments(arguments);
    return call;
}

// Component, action, and their names as the desktop's settings show them.
QStringList actionId(const QString& action, const QString& description) {
    return {QString::fromLatin1(KGlobalAccelHotKeySystem::component),
            action,
            QStringLiteral("Kestrove"),
            description};
}

} // namespace

KGlobalAccelHotKeySystem::KGlobalAccelHotKeySystem(QDBusConnection connection,
                                                   HotKeyBinding* binding,
                                                   QObject* parent)
    : QObject(parent), connection_(std::move(connection)), binding_(binding) {
    qDBusRegisterMetaType<QList<int>>();
}

bool KGlobalAccelHotKeySystem::offered(QDBusConnection connection) {
    auto* bus = connection.interface();
    if (!bus) {
        return false;
    }
    const QString name = QString::fromLatin1(service);
    const auto registered = bus->isServiceRegistered(name);
    if (registered.isValid() && registered.value()) {
        return true;
    }
    const auto activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

std::optional<int> KGlobalAccelHotKeySystem::keyFor(uint32_t keyCode, uint32_t modifiers) {
    int key = 0;
    switch (keyCode) {
    case HotKeyCode::o:
        key = Qt::Key_O;
        break;
    case HotKeyCode::space:
        key = Qt::Key_Space;
        break;
    default:
        return std::nullopt;
    }
    static const std::pair<uint32_t, int> names[] = {
        {HotKeyModifier::control, Qt::ControlModifier},
        {HotKeyModifier::option, Qt::AltModifier},
        {HotKeyModifier::shift, Qt::ShiftModifier},
        {HotKeyModifier::command, Qt::MetaModifier},
    };
    uint32_t known = 0;
    for (const auto& [mask, modifier] : names) {
        known |= mask;
        if (modifiers & mask) {
            key |= modifier;
        }
    }
    if (modifiers & ~known) {
        return std::nullopt;
    }
    return key;
}

void KGlobalAccelHotKeySystem::installDispatcher(std::function<void(HotKeyRef)> dispatch) {
    std::lock_guard guard(mutex_);
    dispatch_ = std::move(dispatch);
}

bool KGlobalAccelHotKeySystem::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) {
    const auto key = keyFor(keyCode, modifiers);
    const auto shortcut = hotKeyShortcut(keyCode, modifiers);
    if (!key || !shortcut) {
        return false;
    }
    {
        std::lock_guard guard(mutex_);
        actions_[shortcut->id] = identity;
    }
    QMetaObject::invokeMethod(
        this,
        [this, action = shortcut->id, description = shortcut->description, key = *key] {
            registerAction(action, description, key);
        },
        Qt::QueuedConnection);
    return true;
}

void KGlobalAccelHotKeySystem::registerAction(const QString& action, const QString& description, int key) {
    const QStringList id = actionId(action, description);
    // Calls on one connection arrive in order: registered, then the key, then the default.
    connection_.asyncCall(serviceCall(QStringLiteral("doRegister"), {id}));
    const QList<int> keys{key};
    auto* watcher = new QDBusPendingCallWatcher(
        connection_.asyncCall(
            serviceCall(QStringLiteral("setShortcut"), {id, QVariant::fromValue(keys), setPresent})),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, action] {
        watcher->deleteLater();
        QDBusPendingReply<QList<int>> reply = *watcher;
        if (reply.isError()) {
            qCWarning(kglobalaccelLog)
                << "the shortcut service took no key for" << action << reply.error().message();
        }
        // An empty answer: another action holds the key.
        answered(action, !reply.isError() && !reply.value().isEmpty() && reply.value().constFirst() != 0);
        listen();
    });
    connection_.asyncCall(
        serviceCall(QStringLiteral("setShortcut"), {id, QVariant::fromValue(keys), isDefault}));
}

// The component exists once one of its actions is registered.
void KGlobalAccelHotKeySystem::listen() {
    if (listening_) {
        return;
    }
    listening_ = true;
    auto* watcher = new QDBusPendingCallWatcher(
        connection_.asyncCall(serviceCall(QStringLiteral("getComponent"), {QString::fromLatin1(component)})),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            qCWarning(kglobalaccelLog)
                << "the shortcut service has no component for us:" << reply.error().message();
            listening_ = false;
            return;
        }
        connection_.connect(QString::fromLatin1(service),
                            reply.value().path(),
                            QString::fromLatin1(componentInterface),
                            QStringLiteral("globalShortcutPressed"),
                            this,
                            SLOT(pressed(QString, QString, qlonglong)));
    });
}

void KGlobalAccelHotKeySystem::answered(const QString& action, bool bound) {
    bool all = true;
    {
        std::lock_guard guard(mutex_);
        answers_[action] = bound;
        if (answers_.size() < actions_.size()) {
            return; // the others are still being asked
        }
        for (const auto& [name, ok] : answers_) {
            all = all && ok;
        }
    }
    if (binding_) {
        binding_->setBound(all);
    }
}

void KGlobalAccelHotKeySystem::pressed(const QString& componentUnique,
                                       const QString& actionUnique,
                                       qlonglong) {
    if (componentUnique != QString::fromLatin1(component)) {
        return;
    }
    std::function<void(HotKeyRef)> dispatch;
    HotKeyRef identity;
    {
        std::lock_guard guard(mutex_);
        const auto it = actions_.find(actionUnique);
        if (it == actions_.end() || !dispatch_) {
            return;
        }
        identity = it->second;
        dispatch = dispatch_;
    }
    dispatch(identity);
}

} // namespace kestrove
