/*
 * Checks the path of a global hot key from its registration to its handler, first with a recording
 * system in place of the keyboard and then with real key presses on a virtual X server.
 * GlobalHotKey::State numbers the combinations and hands them to a HotKeySystem; a press comes
 * back as a reference, and its handler runs later on the main thread. The X11 tests type with
 * xdotool and wait for counters, since presses arrive through the event loop. They also cover lock
 * keys, a server that goes away and returns, and a combination that another client holds. The last
 * test plays a window manager to check the reports of newly active windows.
 */
#include "EventualExpectations.h"
#include "Kestrove/Desktop/FourCharCode.h"
#include "Kestrove/Desktop/GlobalHotKey.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/Wayland/WaylandDesktop.h"
#include "Kestrove/Desktop/X11/X11Desktop.h"
#include "Kestrove/Desktop/X11/X11HotKeySystem.h"
#include "Platform/Linux/WaylandSession.h"
#include "VirtualDisplay.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <xcb/xcb.h>

using namespace kestrove;
using kestrove::testing::runProgram;
using kestrove::testing::VirtualDisplay;

namespace {

constexpr uint32_t controlOption = HotKeyModifier::control | HotKeyModifier::option;

// Stands in for the platform: it keeps the dispatcher so that a test can call it as a key press
// would, and refuses one chosen key code.
class RecordingSystem : public HotKeySystem {
public:
    void installDispatcher(std::function<void(HotKeyRef)> dispatch) override {
        ++dispatchersInstalled;
        this->dispatch = std::move(dispatch);
    }
    bool registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyRef identity) override {
        // Recorded before the verdict, so that a refused combination can be inspected as well.
        registrations.push_back({keyCode, modifiers, identity});
        return keyCode != refusedKeyCode;
    }

    struct Registration {
        uint32_t keyCode, modifiers;
        HotKeyRef identity;
    };
    int dispatchersInstalled = 0;
    uint32_t refusedKeyCode = 999;
    std::function<void(HotKeyRef)> dispatch;
    std::vector<Registration> registrations;
};

// Counts a handler's runs and whether every run was on the main thread.
struct Presses {
    int count = 0;
    bool offMainThread = false;
    // The handler points back at this object, so a Presses must stay in place while a press can
    // still reach it.
    GlobalHotKey::Handler handler() {
        return [this] {
            ++count;
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offMainThread = true;
        };
    }
};

// Returns xdotool's exit status. 0 says that the keys were sent, not that anyone has received
// them, so callers wait for a count afterwards.
int press(const VirtualDisplay& display, const std::string& keys) {
    return runProgram({"xdotool", "key", "--clearmodifiers", keys}, {"DISPLAY=" + display.name()}).status;
}

} // namespace

TEST(GlobalHotKey, IdsCountFromOneUnderOneSignatureAndHandlersRunLaterOnTheMainThread) {
    auto system = std::make_shared<RecordingSystem>();
    system->refusedKeyCode = HotKeyCode::space;
    GlobalHotKey::State state(system);
    Presses o, space;

    auto first = state.install(HotKeyCode::o, controlOption, o.handler());
    auto second = state.install(HotKeyCode::space, controlOption, space.handler());

    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (HotKeyRef{fourCharCode("KVLK"), 1}));
    // The four characters are packed with the first in the highest byte: K is 4B, V is 56, L is 4C
    // and K is 4B again.
    EXPECT_EQ(fourCharCode("KVLK"), 0x4B564C4Bu);
    EXPECT_FALSE(second) << "a refused combination gives no reference";
    // Two installs share one dispatcher; the references tell their presses apart.
    EXPECT_EQ(system->dispatchersInstalled, 1);
    ASSERT_EQ(system->registrations.size(), 2u);
    // The refused combination has used up the id 2, so ids are not handed out again after a
    // refusal.
    EXPECT_EQ(system->registrations[1].identity.id, 2u);
    EXPECT_EQ(system->registrations[1].modifiers, 6144u);

    system->dispatch({fourCharCode("XXXX"), 1}); // the signature is not compared
    system->dispatch({fourCharCode("KVLK"), 7}); // no handler: swallowed
    EXPECT_EQ(o.count, 0) << "the handler runs after the dispatch has returned";
    QCoreApplication::processEvents();
    // One run for two dispatches: the id 1 found its handler in spite of the foreign signature,
    // and the id 7 found none.
    EXPECT_EQ(o.count, 1);
    EXPECT_FALSE(o.offMainThread);
}

// weston binds no key for a program, nor has keyboard settings: the notice of unbound keys says what
// it allows, not what a desktop with keyboard settings would.
TEST(GlobalHotKey, AWestonSessionIsToldWhatItAllows) {
    // Neither the socket nor a session bus exists, so no other way of binding keys can turn up and
    // change the notice.
    WaylandDesktop weston(
        platform::DesktopSession::Wayland,
        CompositorParts::of(std::make_shared<platform::WaylandSession>("/nonexistent/wayland-9")),
        [] { return QDBusConnection(QStringLiteral("no session bus")); });
    HotKeyBinding binding;
    const auto system = weston.hotKeySystem(binding);
    system->installDispatcher([](HotKeyRef) {});
    ASSERT_EVENTUALLY(binding.bound() == false);
    EXPECT_FALSE(binding.notice().contains("keyboard settings as custom shortcuts"))
        << binding.notice().toStdString();
    EXPECT_TRUE(binding.notice().contains("weston's does not")) << binding.notice().toStdString();
}

TEST(X11HotKeySystem, MapsKeyCodesAndModifierMasks) {
    // Keysyms of Latin-1 characters equal their character codes, so the letter and the space can
    // be compared directly.
    EXPECT_EQ(X11HotKeySystem::keysymFor(HotKeyCode::o), uint32_t('o'));
    EXPECT_EQ(X11HotKeySystem::keysymFor(HotKeyCode::space), uint32_t(' '));
    EXPECT_FALSE(X11HotKeySystem::keysymFor(127));
    EXPECT_EQ(X11HotKeySystem::modifiersFor(controlOption), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    EXPECT_EQ(X11HotKeySystem::modifiersFor(HotKeyModifier::command | HotKeyModifier::shift),
              XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT);
    // One unknown bit voids the whole mask; ignoring it would grab a different combination from
    // the one asked for.
    EXPECT_FALSE(X11HotKeySystem::modifiersFor(1));
}

TEST(X11HotKeySystem, PressesFromAnyApplicationRunTheirHandlerOnceAlsoWithNumLockAndCapsLock) {
    VirtualDisplay display;
    if (!display.installed())
        GTEST_SKIP() << display.reason();
    ASSERT_TRUE(display.ok()) << display.reason();
    X11Desktop desktop(display.name());
    HotKeyBinding binding;
    GlobalHotKey::State state(desktop.hotKeySystem(binding));
    Presses o, space;
    ASSERT_TRUE(state.install(HotKeyCode::o, controlOption, o.handler()));
    ASSERT_TRUE(state.install(HotKeyCode::space, controlOption, space.handler()));

    ASSERT_EQ(press(display, "ctrl+alt+o"), 0);
    ASSERT_EVENTUALLY_EQ(o.count, 1);
    EXPECT_EQ(space.count, 0);

    ASSERT_EQ(press(display, "ctrl+alt+space"), 0);
    ASSERT_EVENTUALLY_EQ(space.count, 1);

    // The same combinations with the lock keys on.
    ASSERT_EQ(runProgram({"xdotool", "key", "Num_Lock"}, {"DISPLAY=" + display.name()}).status, 0);
    ASSERT_EQ(runProgram({"xdotool", "key", "Caps_Lock"}, {"DISPLAY=" + display.name()}).status, 0);
    // Sent without the helper's --clearmodifiers, so that the locks stay in the state the server
    // compares. X matches a grab's modifiers exactly, so a grab for control and alt alone would
    // miss this press.
    ASSERT_EQ(runProgram({"xdotool", "key", "ctrl+alt+o"}, {"DISPLAY=" + display.name()}).status, 0);
    ASSERT_EVENTUALLY_EQ(o.count, 2);

    // Other combinations of the same keys are not ours.
    ASSERT_EQ(press(display, "ctrl+o"), 0);
    ASSERT_EQ(press(display, "ctrl+alt+shift+o"), 0);
    ASSERT_EQ(press(display, "ctrl+alt+space"), 0); // a marker that the earlier presses were read
    ASSERT_EVENTUALLY_EQ(space.count, 2);
    EXPECT_EQ(o.count, 2);
    EXPECT_FALSE(o.offMainThread);
    EXPECT_FALSE(space.offMainThread);
}

TEST(X11HotKeySystem, ALostDisplayIsLetGoAndItsHotKeysWorkAgainOnTheNextServerOfTheSameNumber) {
    // Optional, so that the test can end the server and start another one in its place; the name
    // is fixed beforehand so that both get the same one.
    std::optional<VirtualDisplay> display(std::in_place, VirtualDisplay::nameForRestarts());
    if (!display->installed())
        GTEST_SKIP() << display->reason();
    ASSERT_TRUE(display->ok()) << display->reason();
    const std::string name = display->name();
    auto system = std::make_shared<X11HotKeySystem>(name, std::chrono::milliseconds(50));
    GlobalHotKey::State state(system);
    Presses o;
    ASSERT_TRUE(state.install(HotKeyCode::o, controlOption, o.handler()));
    ASSERT_EQ(press(*display, "ctrl+alt+o"), 0);
    ASSERT_EVENTUALLY_EQ(o.count, 1);

    display.reset(); // the X server goes away under the running hot keys
    ASSERT_EVENTUALLY(!system->watchingSocket());
    // A socket left watched after the hang-up would be announced on every turn of the loop.
    const int reads = system->eventReads();
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(system->eventReads(), reads);

    display.emplace(name);
    ASSERT_TRUE(display->ok()) << display->reason();
    // Waited for before typing, as a press sent before the hot keys are back would be lost.
    // Nothing is installed again here: the system itself has to restore the combination on the new
    // server.
    ASSERT_EVENTUALLY(system->watchingSocket());
    ASSERT_EQ(press(*display, "ctrl+alt+o"), 0);
    ASSERT_EVENTUALLY_EQ(o.count, 2);
    EXPECT_FALSE(o.offMainThread);
}

TEST(X11HotKeySystem, ACombinationAnotherProgramHoldsIsRefusedAndTheOtherStillWorks) {
    VirtualDisplay display;
    if (!display.installed())
        GTEST_SKIP() << display.reason();
    ASSERT_TRUE(display.ok()) << display.reason();

    // Another program grabs control-alt-O first.
    xcb_connection_t* other = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    bool grabbedByOther = false;
    {
        const xcb_setup_t* setup = xcb_get_setup(other);
        auto* mapping = xcb_get_keyboard_mapping_reply(
            other,
            xcb_get_keyboard_mapping(other, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
            nullptr);
        ASSERT_TRUE(mapping);
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int key = 0; key <= setup->max_keycode - setup->min_keycode; ++key) {
            // The table holds keysyms_per_keycode symbols for each key, the unshifted one first.
            // With 7 symbols per key and a lowest key code of 8, key 24 starts at index 168 and
            // stands for key code 32.
            if (symbols[key * mapping->keysyms_per_keycode] != 'o')
                continue;
            // The checked request waits for the server's verdict, a null error meaning success.
            // The grab is thus in place before the hot key system below tries the same
            // combination.
            auto error = xcb_request_check(other,
                                           xcb_grab_key_checked(other,
                                                                1,
                                                                root,
                                                                XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                                                setup->min_keycode + key,
                                                                XCB_GRAB_MODE_ASYNC,
                                                                XCB_GRAB_MODE_ASYNC));
            grabbedByOther = !error;
            free(error);
        }
        free(mapping);
    }
    ASSERT_TRUE(grabbedByOther);

    GlobalHotKey::State state(std::make_shared<X11HotKeySystem>(display.name()));
    Presses o, space;
    EXPECT_FALSE(state.install(HotKeyCode::o, controlOption, o.handler()));
    auto ref = state.install(HotKeyCode::space, controlOption, space.handler());
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->id, 2u);

    // This press goes to the other client. The space press after it is the marker: once it is
    // counted, a press of O that had reached us would be counted too.
    ASSERT_EQ(press(display, "ctrl+alt+o"), 0);
    ASSERT_EQ(press(display, "ctrl+alt+space"), 0);
    ASSERT_EVENTUALLY_EQ(space.count, 1);
    EXPECT_EQ(o.count, 0);
    xcb_disconnect(other);
}

TEST(X11ActivationWatcher, ReportsTheProcessOfEachNewlyActiveWindow) {
    VirtualDisplay display;
    if (!display.installed())
        GTEST_SKIP() << display.reason();
    ASSERT_TRUE(display.ok()) << display.reason();
    X11Desktop desktop(display.name());
    std::vector<int> activated;
    desktop.observeActivations([&](int pid) { activated.push_back(pid); });

    // What a window manager does when the user brings a window to the front.
    xcb_connection_t* wm = xcb_connect(display.name().c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(wm)).data;
    // Looks an atom up by name and creates it if needed, which the 0 asks for. The reply belongs
    // to the caller and is freed once the atom is copied out.
    auto atom = [wm](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            wm, xcb_intern_atom(wm, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t a = reply->atom;
        free(reply);
        return a;
    };
    for (uint32_t pid : {4242u, 5151u}) {
        xcb_window_t w = xcb_generate_id(wm);
        xcb_create_window(wm,
                          XCB_COPY_FROM_PARENT,
                          w,
                          screen->root,
                          0,
                          0,
                          10,
                          10,
                          0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual,
                          0,
                          nullptr);
        // The process identifier is set before the window is announced as active, since the
        // watcher can look for it as soon as the announcement arrives.
        xcb_change_property(
            wm, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(
            wm, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
        // xcb buffers requests; without the flush the announcement could stay in this client while
        // the test waits for it.
        xcb_flush(wm);
        // Waiting within the loop keeps the second window from replacing the first in the property
        // before the first was reported.
        ASSERT_EVENTUALLY(!activated.empty() && activated.back() == int(pid));
    }
    EXPECT_EQ(activated, (std::vector<int>{4242, 5151}));
    xcb_disconnect(wm);
}
