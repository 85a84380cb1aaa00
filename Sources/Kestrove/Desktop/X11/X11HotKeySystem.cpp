/*
 * Grabs key combinations on the X root window and turns their presses into dispatcher calls.
 * registerHotKey finds the keycodes and grabs them; once a dispatcher is installed, a socket
 * notifier on the main thread drives readEvents, which looks each press up in grabs_. When the
 * connection fails, dropConnection clears the grabs and starts a timer, whose reconnect takes the
 * entries of registrations_ again. Registering threads and the main thread meet at mutex_, which
 * is held while grabs are made or cleared.
 */
#include "Kestrove/Desktop/X11/X11HotKeySystem.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <utility>
#include <xcb/xcb.h>

namespace kestrove {

namespace {

constexpr uint32_t numLockKeysym = 0xff7f;

// Replies, errors and events from xcb are allocated with malloc and belong to the caller, hence
// std::free. A null result is allowed and tests as false.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

} // namespace

// A key code missing from the table gives nullopt, and registerHotKey then returns false. Letters
// use the lower-case keysym even for combinations with shift, which travels in the modifier mask
// instead.
std::optional<uint32_t> X11HotKeySystem::keysymFor(uint32_t keyCode) {
    // Virtual key codes of the letter, digit and common keys; Latin-1 keysyms equal their character.
    static const std::map<uint32_t, uint32_t> keys{
        {0, 'a'},  {1, 's'},  {2, 'd'},  {3, 'f'},  {4, 'h'},  {5, 'g'},     {6, 'z'},  {7, 'x'},
        {8, 'c'},  {9, 'v'},  {11, 'b'}, {12, 'q'}, {13, 'w'}, {14, 'e'},    {15, 'r'}, {16, 'y'},
        {17, 't'}, {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {22, '6'},    {23, '5'}, {25, '9'},
        {26, '7'}, {28, '8'}, {29, '0'}, {31, 'o'}, {32, 'u'}, {34, 'i'},    {35, 'p'}, {36, 0xff0d},
        {37, 'l'}, {38, 'j'}, {40, 'k'}, {45, 'n'}, {46, 'm'}, {48, 0xff09}, {49, ' '}, {53, 0xff1b},
    };
    auto it = keys.find(keyCode);
    if (it == keys.end())
        return std::nullopt;
    return it->second;
}

std::optional<uint16_t> X11HotKeySystem::modifiersFor(uint32_t modifiers) {
    constexpr uint32_t known =
        HotKeyModifier::command | HotKeyModifier::shift | HotKeyModifier::option | HotKeyModifier::control;
    // An unknown bit rejects the whole combination; ignoring it would grab a different one from
    // what was asked.
    if (modifiers & ~known)
        return std::nullopt;
    uint16_t mask = 0;
    if (modifiers & HotKeyModifier::control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotKeyModifier::option)
        mask |= XCB_MOD_MASK_1; // Alt
    if (modifiers & HotKeyModifier::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotKeyModifier::command)
        mask |= XCB_MOD_MASK_4; // Super
    return mask;
}

X11HotKeySystem::X11HotKeySystem(std::string displayName, std::chrono::milliseconds reconnectInterval)
    : reconnectInterval_(reconnectInterval), display_(std::move(displayName)) {
    connection_ = display_.get();
    root_ = display_.root();
}

X11HotKeySystem::~X11HotKeySystem() {
    // The notifier and the timer are its children and go with it, as do the calls queued on it. It
    // is null if watching never began, and deleting null does nothing.
    delete watcher_;
}

void X11HotKeySystem::installDispatcher(std::function<void(HotKeyRef)> dispatch) {
    {
        std::lock_guard guard(mutex_);
        dispatch_ = std::move(dispatch);
        if (!connection_)
            return;
    }
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // A notifier and a timer work in the event loop of the thread they are created in, so their
    // creation is moved to the main thread.
    if (QThread::currentThread() == app->thread()) {
        watchOnMainThread();
    } else {
        QMetaObject::invokeMethod(
            app, [this] { watchOnMainThread(); }, Qt::QueuedConnection);
    }
}

bool X11HotKeySystem::watchingSocket() const {
    return notifier_ && notifier_->isEnabled();
}

void X11HotKeySystem::watchOnMainThread() {
    // Installing another dispatcher only replaces dispatch_; the watcher from the first time stays
    // in use.
    if (watcher_)
        return;
    watcher_ = new QObject;
    reconnectTimer_ = new QTimer(watcher_);
    reconnectTimer_->setInterval(reconnectInterval_);
    QObject::connect(reconnectTimer_, &QTimer::timeout, watcher_, [this] { reconnect(); });
    watchSocket();
}

void X11HotKeySystem::watchSocket() {
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, watcher_);
    QObject::connect(notifier_, &QSocketNotifier::activated, watcher_, [this] { readEvents(); });
    // Events a registration's round trip already took off the socket wait in xcb's queue.
    readEvents();
}

void X11HotKeySystem::readEvents() {
    ++eventReads_;
    if (!connection_)
        return;
    // Drained until empty, because the notifier announces data on the socket, not events that xcb
    // has already read into its queue.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        auto event = reply(raw);
        // The top bit marks an event sent by another client and is masked off to leave the plain
        // type.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            continue;
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event.get());
        // CapsLock and NumLock are cut away so that the press matches its one entry in grabs_:
        // Control pressed with NumLock on is looked up as Control alone.
        uint16_t modifiers =
            press->state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4);
        std::function<void(HotKeyRef)> dispatch;
        HotKeyRef identity;
        {
            std::lock_guard guard(mutex_);
            auto it = grabs_.find({press->detail, modifiers});
            if (it == grabs_.end())
                continue;
            identity = it->second;
            dispatch = dispatch_;
        }
        // Called without the lock, since registerHotKey takes mutex_ and a dispatcher may call it.
        if (dispatch)
            dispatch(identity);
    }
    // The poll returns null both for an empty queue and for a broken connection; this tells them
    // apart.
    if (xcb_connection_has_error(connection_))
        dropConnection();
}

void X11HotKeySystem::dropConnection() {
    // The notifier goes before its socket is closed, and with it the readable-forever socket.
    delete notifier_;
    notifier_ = nullptr;
    {
        std::lock_guard guard(mutex_);
        connection_ = nullptr;
        root_ = 0;
        // These grabs ended with the connection. registrations_ is left alone, as reconnect()
        // rebuilds the grabs from it.
        grabs_.clear();
    }
    display_.disconnect();
    reconnectTimer_->start();
}

void X11HotKeySystem::reconnect() {
    xcb_connection_t* connection = display_.get();
    // The timer is still running here, so the next interval tries again.
    if (!connection)
        return;
    reconnectTimer_->stop();
    {
        std::lock_guard guard(mutex_);
        connection_ = connection;
        root_ = display_.root();
        for (const Registration& registration : registrations_)
            grabLocked(registration); // a combination another program took meanwhile stays lost
    }
    watchSocket();
}

// Searches the whole keyboard mapping, a flat table with perKey symbols for each keycode. With
// min_keycode 8 and perKey 7, index 210 is key 30, column 0, so keycode 38. Several keycodes may
// carry the symbol; the break lists each of them once.
std::vector<uint8_t> X11HotKeySystem::keycodesFor(uint32_t keysym) {
    std::vector<uint8_t> keycodes;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    uint8_t first = setup->min_keycode;
    uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr));
    if (!mapping)
        return keycodes;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    int perKey = mapping->keysyms_per_keycode;
    for (int key = 0; key < count; ++key) {
        for (int column = 0; column < perKey; ++column) {
            if (symbols[key * perKey + column] == keysym) {
                keycodes.push_back(static_cast<uint8_t>(first + key));
                break;
            }
        }
    }
    return keycodes;
}

// NumLock has no fixed modifier bit, so this looks for its keycode in the eight rows of the
// modifier map. A match in row 4 gives 1 << 4 = 16, which is Mod2; 0 means that no modifier
// carries it.
uint16_t X11HotKeySystem::numLockMask() {
    auto numLock = keycodesFor(numLockKeysym);
    if (numLock.empty())
        return 0;
    auto mapping =
        reply(xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!mapping)
        return 0;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            for (uint8_t candidate : numLock) {
                // Unused slots of the map hold keycode 0.
                if (keycode && keycode == candidate)
                    return static_cast<uint16_t>(1u << modifier);
            }
        }
    }
    return 0;
}

bool X11HotKeySystem::registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) {
    auto keysym = keysymFor(keyCode);
    auto mask = modifiersFor(modifiers);
    if (!keysym || !mask)
        return false;
    std::lock_guard guard(mutex_);
    if (!connection_ || !root_)
        return false;
    const Registration registration{*keysym, *mask, identity};
    if (!grabLocked(registration))
        return false;
    // Recorded only after the grab succeeded, so reconnect() does not bring back a combination the
    // caller was told had failed.
    registrations_.push_back(registration);
    // The round trips may have queued events that the socket will not announce again.
    if (watcher_)
        QMetaObject::invokeMethod(
            watcher_, [this] { readEvents(); }, Qt::QueuedConnection);
    return true;
}

// The caller holds mutex_, as grabs_ changes here and the connection must stay the same across the
// round trips.
bool X11HotKeySystem::grabLocked(const Registration& registration) {
    auto keycodes = keycodesFor(registration.keysym);
    if (keycodes.empty())
        return false;
    uint16_t numLock = numLockMask();
    // X matches a grab's modifiers exactly, so a grab of Control alone would not fire with
    // CapsLock on. Each keycode is therefore grabbed plain, with CapsLock, with NumLock and with
    // both: two keycodes make eight grabs.
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock && numLock != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLock);
        variants.push_back(static_cast<uint16_t>(numLock | XCB_MOD_MASK_LOCK));
    }

    std::vector<std::pair<uint8_t, uint16_t>> grabbed;
    bool refused = false;
    for (uint8_t keycode : keycodes) {
        for (uint16_t variant : variants) {
            uint16_t held = static_cast<uint16_t>(registration.modifiers | variant);
            auto cookie = xcb_grab_key_checked(
                connection_, 1, root_, held, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // Another client holding the combination answers BadAccess.
            if (auto error = reply(xcb_request_check(connection_, cookie))) {
                refused = true;
                break;
            }
            grabbed.emplace_back(keycode, held);
        }
        if (refused)
            break;
    }
    // All or nothing: if the third grab is refused, the first two are given back, so that no
    // half-registered combination stays taken. The flush sends the releases, which xcb would
    // otherwise keep in its buffer.
    if (refused) {
        for (auto [keycode, held] : grabbed)
            xcb_ungrab_key(connection_, keycode, root_, held);
        xcb_flush(connection_);
        return false;
    }
    // Stored once per keycode without the lock variants, which readEvents() strips before its
    // lookup. The same combination registered again takes the newer identity.
    for (uint8_t keycode : keycodes)
        grabs_[{keycode, registration.modifiers}] = registration.identity;
    return true;
}

} // namespace kestrove
