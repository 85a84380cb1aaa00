#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace kestrove {

class HotKeyBinding;

// The values callers pass: virtual key codes and modifier masks of the desktop convention the
// routing actions were designed with. The system layer maps them to its own keys and modifiers.
namespace HotKeyModifier {
inline constexpr uint32_t command = 256;
inline constexpr uint32_t shift = 512;
inline constexpr uint32_t option = 2048;
inline constexpr uint32_t control = 4096;
} // namespace HotKeyModifier

namespace HotKeyCode {
inline constexpr uint32_t o = 31;
inline constexpr uint32_t space = 49;
} // namespace HotKeyCode

// What identifies one registered hot key: the application's signature and the registration's id.
struct HotKeyRef {
    uint32_t signature = 0;
    uint32_t id = 0;

    bool operator==(const HotKeyRef&) const = default;
};

// The system side of global hot keys: grabs key combinations for the whole session and reports each
// press by the identity it was registered with.
class HotKeySystem {
public:
    virtual ~HotKeySystem() = default;

    // Installed once, before the first registration. Presses are reported on the main thread.
    virtual void installDispatcher(std::function<void(HotKeyRef)> dispatch) = 0;
    // False when the system refuses the combination (another program holds it, or no key stands for
    // the key code); nothing of the combination stays grabbed then.
    virtual bool registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) = 0;
};

// System-wide key combinations whose handlers run on the main thread. Registrations last for the
// life of the process; there is no way to remove one.
class GlobalHotKey {
public:
    using Handler = std::function<void()>;

    // The registrations of one session; the program keeps one over the session it runs in.
    class State {
    public:
        explicit State(std::shared_ptr<HotKeySystem> system) : system_(std::move(system)) {}

        // May be called from any thread. None when the system refused the combination.
        std::optional<HotKeyRef> install(uint32_t keyCode, uint32_t modifiers, Handler handler);
        // Looks the press up by id (the signature is not compared) and queues its handler on the
        // main thread; a press without handler is swallowed.
        void dispatch(HotKeyRef identity);

    private:
        void installDispatcherLocked();

        std::mutex lock_;
        std::map<uint32_t, Handler> handlers_;
        bool dispatcherInstalled_ = false;
        uint32_t nextID_ = 1;
        std::shared_ptr<HotKeySystem> system_;
    };
};

// A hot-key system on the session bus, kept as long as the process, as its registrations are, and
// answering on the main thread.
template <typename System> std::shared_ptr<HotKeySystem> keptForTheProcess(System* system) {
    static_assert(std::is_base_of_v<QObject, System> && std::is_base_of_v<HotKeySystem, System>);
    system->moveToThread(QCoreApplication::instance()->thread());
    return std::shared_ptr<HotKeySystem>(system, [](HotKeySystem*) {});
}

// No program may grab keys in a Wayland session: there the desktop portal binds them where it can.
// Without it nothing is bound, and `binding` hears so once a key is asked for. Main thread.
std::shared_ptr<HotKeySystem> portalOrUnboundHotKeys(QDBusConnection bus, HotKeyBinding& binding);

} // namespace kestrove
