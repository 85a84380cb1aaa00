#pragma once

#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Platform/Linux/X11Connection.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QObject;
class QSocketNotifier;
class QTimer;
struct xcb_connection_t;

namespace kestrove {

// Global hot keys of an X session: passive key grabs on the root window over a connection of our
// own, so they work whatever the windowing plugin the application runs on. A combination is grabbed
// also with NumLock and CapsLock held, which X otherwise counts as different modifiers. Presses are
// read on the main thread as the connection's socket becomes readable.
//
// When the X server goes away (Xwayland restarting, a nested session closed) its socket stays
// readable forever: the connection is dropped, and made again every `reconnectInterval` until a
// display answers, which then gets the grabs of every registration made so far.
class X11HotKeySystem : public HotKeySystem {
public:
    // The display named by $DISPLAY when the name is empty. Without a display every registration
    // is refused.
    explicit X11HotKeySystem(std::string displayName = {},
                             std::chrono::milliseconds reconnectInterval = std::chrono::seconds(2));
    ~X11HotKeySystem() override;
    X11HotKeySystem(const X11HotKeySystem&) = delete;
    X11HotKeySystem& operator=(const X11HotKeySystem&) = delete;

    void installDispatcher(std::function<void(HotKeyRef)> dispatch) override;
    bool registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) override;

    // The X keysym of a virtual key code; none for a key this layer does not know.
    static std::optional<uint32_t> keysymFor(uint32_t keyCode);
    // The X modifier mask of a modifier mask; none when it holds bits no X modifier stands for.
    static std::optional<uint16_t> modifiersFor(uint32_t modifiers);

    // Main thread. Whether the connection's socket is being watched, and how often its events
    // were read: a lost display must leave both still.
    bool watchingSocket() const;
    int eventReads() const { return eventReads_; }

private:
    struct Registration {
        uint32_t keysym;
        uint16_t modifiers;
        HotKeyRef identity;
    };

    void watchOnMainThread();
    void watchSocket();
    void readEvents();
    void dropConnection();
    void reconnect();
    bool grabLocked(const Registration& registration);
    std::vector<uint8_t> keycodesFor(uint32_t keysym);
    uint16_t numLockMask();

    const std::chrono::milliseconds reconnectInterval_;
    platform::X11Connection display_;
    std::mutex mutex_;                       // guards the members below; xcb itself is thread-safe
    xcb_connection_t* connection_ = nullptr; // replaced only on the main thread
    uint32_t root_ = 0;
    std::function<void(HotKeyRef)> dispatch_;
    std::vector<Registration> registrations_; // the accepted ones, grabbed again on a new display
    std::map<std::pair<uint8_t, uint16_t>, HotKeyRef> grabs_; // (keycode, modifiers) → identity
    QObject* watcher_ = nullptr; // lives on the main thread, owns the notifier and the timer
    QSocketNotifier* notifier_ = nullptr;
    QTimer* reconnectTimer_ = nullptr;
    int eventReads_ = 0;
};

} // namespace kestrove
