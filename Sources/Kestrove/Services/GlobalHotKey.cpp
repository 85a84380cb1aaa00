#include "Services/GlobalHotKey.h"

#include "Platform/DesktopSession.h"
#include "Services/FourCharCode.h"
#include "Services/PortalHotKeySystem.h"
#include "Services/X11HotKeySystem.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kestrove {

std::optional<HotKeyRef> GlobalHotKey::install(uint32_t keyCode, uint32_t modifiers, Handler handler) {
    return state().install(keyCode, modifiers, std::move(handler));
}

namespace {

// No program may grab keys in a Wayland session: there the desktop portal binds them, where it can.
std::shared_ptr<HotKeySystem> sessionHotKeySystem() {
    using platform::DesktopSession;
    const DesktopSession session = platform::detectDesktopSession();
    const bool wayland = session != DesktopSession::X11 && session != DesktopSession::None;
    if (wayland && QCoreApplication::instance() && PortalHotKeySystem::offered(QDBusConnection::sessionBus())) {
        auto* portal = new PortalHotKeySystem(QDBusConnection::sessionBus());
        portal->moveToThread(QCoreApplication::instance()->thread());
        // Lives as long as the process, as the registrations do.
        return std::shared_ptr<HotKeySystem>(portal, [](HotKeySystem*) {});
    }
    return std::make_shared<X11HotKeySystem>();
}

} // namespace

GlobalHotKey::State& GlobalHotKey::state() {
    static State* shared = new State(sessionHotKeySystem());
    return *shared;
}

std::optional<HotKeyRef> GlobalHotKey::State::install(uint32_t keyCode, uint32_t modifiers, Handler handler) {
    HotKeyRef identity{fourCharCode("KVLK"), 0};
    {
        std::lock_guard guard(lock_);
        installDispatcherLocked();
        identity.id = nextID_++;
        handlers_[identity.id] = std::move(handler);
    }
    if (!system_ || !system_->registerHotKey(keyCode, modifiers, identity))
        return std::nullopt;
    return identity;
}

void GlobalHotKey::State::installDispatcherLocked() {
    if (dispatcherInstalled_)
        return;
    dispatcherInstalled_ = true;
    if (system_)
        system_->installDispatcher([this](HotKeyRef identity) { dispatch(identity); });
}

void GlobalHotKey::State::dispatch(HotKeyRef identity) {
    Handler handler;
    {
        std::lock_guard guard(lock_);
        auto it = handlers_.find(identity.id);
        if (it == handlers_.end())
            return;
        handler = it->second;
    }
    // Never inside the key event's own handling: the handler may open windows and grab input.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [handler = std::move(handler)] { handler(); }, Qt::QueuedConnection);
    }
}

} // namespace kestrove
