#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace kestrove::platform {

// One lasting connection to an X server, made on first use and made again once it has failed, so a
// restarted server is picked up. Not synchronised: its owner serialises the calls.
class X11Connection {
public:
    // An empty name is the display named by $DISPLAY.
    explicit X11Connection(std::string displayName) : displayName_(std::move(displayName)) {}
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The live connection, connecting first when there is none; null without a reachable server.
    xcb_connection_t* get();
    // True once the connection returned by get() has failed (the server went away).
    bool failed() const;
    // The root window of the display's screen; valid after get() returned a connection.
    std::uint32_t root() const { return root_; }
    // The atom of an existing name, remembered for the connection's life; none when the server has
    // no such atom yet.
    std::uint32_t atom(const std::string& name);
    // The property's bytes, when it exists with the given type (any type for XCB_ATOM_ANY) and
    // format; the window may have gone meanwhile, which reads as no property. Needs a connection.
    std::optional<std::string>
    property(std::uint32_t window, std::uint32_t property, std::uint32_t type, std::uint8_t format);
    // Asks the window manager (EWMH) to activate the window on the user's behalf, as a pager asks,
    // so focus rules let it through; returns once the server has the request. Needs a connection.
    bool requestActivation(std::uint32_t window);
    // Closes the connection now; the next get() connects again.
    void disconnect();

private:
    std::string displayName_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::map<std::string, std::uint32_t> atoms_;
};

} // namespace kestrove::platform
