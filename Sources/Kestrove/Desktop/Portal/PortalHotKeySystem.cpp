/*
 * Binds hot keys through the portal in steps that each wait for an answer: registerHotKey stores a
 * shortcut and queues update, which creates the session or, once there is one, binds into it.
 * sessionCreated goes on to bind, and shortcutsBound records what the portal granted. Each later
 * Activated signal is matched to its stored identity by shortcut id. Registrations may come from
 * another thread, so the shortcuts and the session are kept under mutex_, while the dispatcher is
 * called with the lock released.
 */
#include "Kestrove/Desktop/Portal/PortalHotKeySystem.h"

#include "Kestrove/Desktop/HotKeyBinding.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QMetaObject>

namespace {

// One entry of BindShortcuts' shortcut list, `(sa{sv})`.
struct PortalShortcut {
    QString id;
    QVariantMap options;
};

// The fields go out as one structure, id before options; operator>> has to read them in the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.options;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.options;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace kestrove {

namespace {

Q_LOGGING_CATEGORY(portalLog, "kestrove.hotkeys.portal")

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
constexpr int offeredTimeoutMs = 5000;

// Qt marshals a custom type only once it is registered with its D-Bus operators, and the list
// needs a registration of its own. The function-local static does both once per process, however
// many systems are constructed.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

QDBusMessage portalCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(PortalHotKeySystem::service),
                                                       QString::fromLatin1(PortalHotKeySystem::path),
                                                       QString::fromLatin1(PortalHotKeySystem::interfaceName),
                                                       method);
    call.setArguments(arguments);
    return call;
}

} // namespace

PortalHotKeySystem::PortalHotKeySystem(QDBusConnection connection, HotKeyBinding* binding, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), binding_(binding) {
    registerTypes();
    // Subscribed once for the object's lifetime and for any session; activated() drops the signals
    // that belong to another one.
    connection_.connect(QString::fromLatin1(service),
                        QString::fromLatin1(path),
                        QString::fromLatin1(interfaceName),
                        QStringLiteral("Activated"),
                        this,
                        SLOT(activated(QDBusMessage)));
}

// Reads the interface's version property. Any normal reply means the interface is there, whatever
// the number; an error, or silence for 5 seconds, counts as not offered. The caller is blocked
// meanwhile.
bool PortalHotKeySystem::offered(QDBusConnection connection) {
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                      QString::fromLatin1(path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({QString::fromLatin1(interfaceName), QStringLiteral("version")});
    return connection.call(get, QDBus::Block, offeredTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void PortalHotKeySystem::installDispatcher(std::function<void(HotKeyRef)> dispatch) {
    std::lock_guard guard(mutex_);
    dispatch_ = std::move(dispatch);
}

bool PortalHotKeySystem::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) {
    const auto shortcut = hotKeyShortcut(keyCode, modifiers);
    if (!shortcut) {
        return false;
    }
    std::lock_guard guard(mutex_);
    // A second registration with the same id replaces the first, identity included.
    shortcuts_[shortcut->id] = {*shortcut, identity};
    // Registrations made together bind together, in one request on the main thread.
    if (!updateQueued_) {
        // update() clears the flag as it starts, so a registration arriving after that queues
        // another run.
        updateQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
    }
    return true;
}

QStringList PortalHotKeySystem::boundShortcuts() const {
    std::lock_guard guard(mutex_);
    return bound_;
}

// Each request needs a token of its own, because its response path is built from it: the first is
// kestrove1, the next kestrove2.
QString PortalHotKeySystem::nextToken() {
    return QStringLiteral("kestrove%1").arg(++tokens_);
}

// Works out where the answer will appear before the request is sent. A unique name of :1.42 and
// the token kestrove1 give a path ending in /request/1_42/kestrove1.
QString PortalHotKeySystem::requestPath(const QString& token) const {
    // The portal's documented request path: the caller's unique name without ':' and with '.' as '_'.
    QString sender = connection_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalHotKeySystem::update() {
    bool haveSession = false;
    {
        std::lock_guard guard(mutex_);
        updateQueued_ = false;
        // Nothing is lost by leaving here: sessionCreated() calls bind(), which reads shortcuts_
        // afresh and so takes in whatever was added while the session was being made.
        if (creating_) {
            return; // binds once the session exists
        }
        haveSession = !session_.isEmpty();
    }
    if (haveSession) {
        bind();
    } else {
        createSession();
    }
}

void PortalHotKeySystem::createSession() {
    const QString token = nextToken();
    // Subscribed before asking, so that a quick answer is not missed.
    connection_.connect(QString::fromLatin1(service),
                        requestPath(token),
                        requestInterface,
                        QStringLiteral("Response"),
                        this,
                        SLOT(sessionCreated(uint, QVariantMap)));
    {
        std::lock_guard guard(mutex_);
        creating_ = true;
    }
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), QStringLiteral("kestrove")}};
    auto* watcher = new QDBusPendingCallWatcher(
        connection_.asyncCall(portalCall(QStringLiteral("CreateSession"), {options})), this);
    // The watcher learns only whether the call itself went through; the session comes later, in
    // the Response signal. After an error creating_ is cleared, or every later update() would
    // return early and wait for a session that never comes.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qCWarning(portalLog) << "the portal made no shortcut session:" << watcher->error().message();
            std::lock_guard guard(mutex_);
            creating_ = false;
        }
    });
}

void PortalHotKeySystem::sessionCreated(uint response, const QVariantMap& results) {
    // The handle is taken as an object path or as a plain string. A missing one ends up as an
    // empty string and is treated as a refusal below, even with response 0.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    QString session = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                          ? handle.value<QDBusObjectPath>().path()
                          : handle.toString();
    {
        std::lock_guard guard(mutex_);
        creating_ = false;
        if (response != 0 || session.isEmpty()) {
            qCWarning(portalLog) << "the portal refused a shortcut session:" << response;
            if (binding_) {
                binding_->setBound(false);
            }
            return;
        }
        session_ = session;
    }
    bind();
}

// Sends the whole of shortcuts_ each time, not just the newest entries. The list is copied under
// the lock, so that the D-Bus call is made without holding it.
void PortalHotKeySystem::bind() {
    QList<PortalShortcut> list;
    QString session;
    {
        std::lock_guard guard(mutex_);
        session = session_;
        for (const auto& [id, entry] : shortcuts_) {
            list.append({id,
                         {{QStringLiteral("description"), entry.first.description},
                          {QStringLiteral("preferred_trigger"), entry.first.trigger}}});
        }
    }
    const QString token = nextToken();
    // As with the session, the subscription comes before the call, under a path made from this
    // request's own token.
    connection_.connect(QString::fromLatin1(service),
                        requestPath(token),
                        requestInterface,
                        QStringLiteral("Response"),
                        this,
                        SLOT(shortcutsBound(uint, QVariantMap)));
    const QVariantMap options{{QStringLiteral("handle_token"), token}};
    auto* watcher = new QDBusPendingCallWatcher(
        connection_.asyncCall(portalCall(
            QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(list), QString(), options})),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher] {
        watcher->deleteLater();
        if (watcher->isError()) {
            qCWarning(portalLog) << "the portal bound no shortcuts:" << watcher->error().message();
        }
    });
}

void PortalHotKeySystem::shortcutsBound(uint response, const QVariantMap& results) {
    if (response != 0) {
        qCWarning(portalLog) << "the shortcuts were not bound:" << response;
        if (binding_) {
            binding_->setBound(false);
        }
        return;
    }
    // Stays empty when the results hold no readable list, so registered shortcuts then count as
    // unbound.
    QStringList bound;
    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    if (shortcuts.canConvert<QDBusArgument>()) {
        QList<PortalShortcut> list;
        shortcuts.value<QDBusArgument>() >> list;
        for (const PortalShortcut& shortcut : list) {
            bound.append(shortcut.id);
        }
    }
    bool all = true;
    {
        std::lock_guard guard(mutex_);
        bound_ = bound;
        // One absent id is enough to report failure: with two shortcuts registered and one
        // returned, all becomes false. Only ids are compared, so a trigger the user changed still
        // counts as bound.
        for (const auto& [id, entry] : shortcuts_) {
            all = all && bound.contains(id);
        }
    }
    // A portal may answer success and bind nothing (Plasma 5's did).
    if (binding_) {
        binding_->setBound(all);
    }
}

void PortalHotKeySystem::activated(const QDBusMessage& signal) {
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = signal.arguments();
    if (arguments.size() < 2) {
        return;
    }
    const QString session = arguments[0].value<QDBusObjectPath>().path();
    const QString id = arguments[1].toString();
    std::function<void(HotKeyRef)> dispatch;
    HotKeyRef identity;
    {
        std::lock_guard guard(mutex_);
        auto it = shortcuts_.find(id);
        // A press is dropped when it comes before the session exists, from another session, for an
        // id that was not registered, or while no dispatcher is installed.
        if (session_.isEmpty() || session != session_ || it == shortcuts_.end() || !dispatch_) {
            return;
        }
        identity = it->second.second;
        dispatch = dispatch_;
    }
    // Runs on copies after the lock is released, so a dispatcher that registers a hot key does not
    // deadlock on mutex_.
    dispatch(identity);
}

} // namespace kestrove
