#include "Platform/Linux/X11Connection.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace kestrove::platform {

X11Connection::~X11Connection() {
    disconnect();
}

void X11Connection::disconnect() {
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
    root_ = 0;
    atoms_.clear();
}

bool X11Connection::failed() const {
    return connection_ && xcb_connection_has_error(connection_);
}

xcb_connection_t* X11Connection::get() {
    if (failed())
        disconnect();
    if (connection_)
        return connection_;
    const char* name = displayName_.empty() ? nullptr : displayName_.c_str();
    if (!name) {
        const char* env = std::getenv("DISPLAY");
        if (!env || !*env)
            return nullptr;
    }
    int screenNumber = 0;
    connection_ = xcb_connect(name, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        disconnect();
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; screens.rem && i < screenNumber; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        disconnect();
        return nullptr;
    }
    root_ = screens.data->root;
    return connection_;
}

std::uint32_t X11Connection::atom(const std::string& name) {
    if (!connection_)
        return XCB_ATOM_NONE;
    if (auto it = atoms_.find(name); it != atoms_.end())
        return it->second;
    auto cookie = xcb_intern_atom(connection_, 1, static_cast<uint16_t>(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
    if (!reply || reply->atom == XCB_ATOM_NONE)
        return XCB_ATOM_NONE;
    // A name no client has used yet may be made later: only existing atoms are remembered.
    atoms_.emplace(name, reply->atom);
    return reply->atom;
}

} // namespace kestrove::platform
