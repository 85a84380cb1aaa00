#include "Kestrove/Desktop/GlobalHotKey.h"

#include "Kestrove/Desktop/FourCharCode.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/Portal/PortalHotKeySystem.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace kestrove {

namespace {

// A Wayland session with no service that binds keys for a program: nothing is bound, and the user is
// told how to bind the commands by hand.
class UnboundHotKeySystem : public HotKeySystem {
public:
    explicit UnboundHotKeySystem(HotKeyBinding& binding) : binding_(&binding) {}

    void installDispatcher(std::function<void(HotKeyRef)>) override {
        if (binding_) {
            binding_->setBound(false);
        }
    }
    bool registerHotKey(uint32_t, uint32_t, HotKeyRef) override { return false; }

private:
    QPointer<HotKeyBinding> binding_;
};

} // namespace

std::shared_ptr<HotKeySystem> portalOrUnboundHotKeys(QDBusConnection bus, HotKeyBinding& binding) {
    if (QCoreApplication::instance() && PortalHotKeySystem::offered(bus)) {
        return keptForTheProcess(new PortalHotKeySystem(bus, &binding));
    }
    return std::make_shared<UnboundHotKeySystem>(binding);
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
