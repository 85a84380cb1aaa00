#include "Platform/Linux/X11Connection.h"

#include <cstdlib>
#include <cstring>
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

std::optional<std::string> X11Connection::property(std::uint32_t window,
                                                   std::uint32_t property,
                                                   std::uint32_t type,
                                                   std::uint8_t format) {
    if (!connection_ || property == XCB_ATOM_NONE)
        return std::nullopt;
    auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != format)
        return std::nullopt;
    if (type != XCB_ATOM_ANY && reply->type != type)
        return std::nullopt;
    auto length = xcb_get_property_value_length(reply.get());
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(length));
}

bool X11Connection::requestActivation(std::uint32_t window) {
    if (!connection_)
        return false;
    const char* request = "_NET_ACTIVE_WINDOW";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> type(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(request)), request),
            nullptr),
        &std::free);
    if (!type)
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type->atom;
    message.data.data32[0] = 2; // a request on the user's behalf
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_,
                   0,
                   root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return true;
}

} // namespace kestrove::platform
