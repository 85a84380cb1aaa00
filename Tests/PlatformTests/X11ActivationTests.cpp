/*
 * Checks how X11Workspace asks for a process's window to be brought to the front, and how it
 * describes a process by its id. In the first test the test itself is the window manager of a
 * virtual display: it takes the redirect on the root window, publishes the stacking order, and
 * then reads the message that activate sends. Windows belong to a process just by the number in
 * _NET_WM_PID, so no process with those numbers has to exist.
 */
#include "Platform/Linux/X11Workspace.h"
#include "VirtualDisplay.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace kestrove::platform;
using kestrove::testing::VirtualDisplay;

namespace {

// The 0 lets the server create an atom it does not know yet. The reply is allocated by libxcb and
// freed here; on an error it is null, which gives 0, the value for no atom.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : 0;
    free(reply);
    return a;
}

// The window is never mapped. Its place in the published list and its pid are enough for the
// lookup.
xcb_window_t clientWindow(xcb_connection_t* c, xcb_window_t root, uint32_t pid) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c,
                      XCB_COPY_FROM_PARENT,
                      w,
                      root,
                      0,
                      0,
                      50,
                      50,
                      0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      0,
                      nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    return w;
}

} // namespace

TEST(X11Workspace, ActivatingAProcessAsksTheWindowManagerForItsTopMostWindow) {
    VirtualDisplay display;
    if (!display.installed())
        GTEST_SKIP() << display.reason();
    ASSERT_TRUE(display.ok()) << display.reason();
    // The test plays the window manager: it lists the clients and receives the requests.
    xcb_connection_t* wm = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(wm));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(wm)).data->root;
    // The server lets one client at a time hold this mask on the root window. The checked request
    // reports a refusal here, where otherwise the test would wait for messages that never come.
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    ASSERT_EQ(xcb_request_check(wm, xcb_change_window_attributes_checked(wm, root, XCB_CW_EVENT_MASK, &mask)),
              nullptr);
    // The list runs from bottom to top. Process 4242 owns the first and third window, so the third
    // is its topmost, and 5151 lies between them to catch a lookup that ignores the pid.
    xcb_window_t windows[] = {
        clientWindow(wm, root, 4242), clientWindow(wm, root, 5151), clientWindow(wm, root, 4242)};
    xcb_change_property(wm,
                        XCB_PROP_MODE_REPLACE,
                        root,
                        atom(wm, "_NET_CLIENT_LIST_STACKING"),
                        XCB_ATOM_WINDOW,
                        32,
                        3,
                        windows);
    // The reply comes after the server has handled the earlier requests, so the list is in place
    // when the workspace asks over its own connection.
    free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr));

    X11Workspace workspace(display.name());
    EXPECT_FALSE(workspace.activate(7777)) << "no window of that process";
    ASSERT_TRUE(workspace.activate(4242));

    xcb_generic_event_t* event = nullptr;
    pollfd p{xcb_get_file_descriptor(wm), POLLIN, 0};
    // At most 100 waits of 100 ms, ten seconds in all. The queue is asked before the wait because
    // libxcb may already have read the event, and the descriptor would then show nothing.
    for (int i = 0; i < 100 && !event; ++i) {
        event = xcb_poll_for_event(wm);
        if (!event)
            poll(&p, 1, 100);
    }
    ASSERT_TRUE(event);
    // The top bit marks an event sent by another client, as this one is, so it is masked off
    // before the comparison.
    ASSERT_EQ(event->response_type & 0x7f, XCB_CLIENT_MESSAGE);
    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
    EXPECT_EQ(message->type, atom(wm, "_NET_ACTIVE_WINDOW"));
    EXPECT_EQ(message->window, windows[2]);
    // In _NET_ACTIVE_WINDOW the first word names the source of the request, and 2 stands for
    // direct user action, as from a pager.
    EXPECT_EQ(message->data.data32[0], 2u);
    free(event);
    xcb_disconnect(wm);
}

TEST(X11Workspace, RunningApplicationByProcessId) {
    X11Workspace workspace("");
    auto self = workspace.runningApplication(getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->processIdentifier, getpid());
    EXPECT_FALSE(self->name.empty());
    EXPECT_FALSE(workspace.runningApplication(0));
    // 1 << 29 is 536870912, far above the 4194304 that Linux allows as its highest pid limit, so
    // no process can have it.
    EXPECT_FALSE(workspace.runningApplication(1 << 29));
}
