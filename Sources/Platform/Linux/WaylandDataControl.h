#pragma once

#include "Platform/Clipboard.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;

namespace kestrove::platform {

// A seat's clipboard through the data-control protocol (ext-data-control-v1, else wlroots' own, which
// sway and KWin offer): the compositor tells such a client every selection whoever has the keyboard
// focus, and hands over its contents on request. Events arrive on the session's dispatch thread;
// reads may come from any thread.
class WaylandDataControl {
public:
    virtual ~WaylandDataControl() = default;

    // Whether the registry's global is a data-control manager; ext is preferred over wlroots'.
    static int preference(const char* interface);
    // Binds the manager global and asks for the seat's device.
    static std::unique_ptr<WaylandDataControl>
    bind(wl_registry* registry, uint32_t name, const char* interface, wl_seat* seat);

    // False once the compositor has ended the device.
    bool active() const;
    // The selection's text in its best text type: UTF-8 plain text first, then the other plain text
    // types, then any other text type. None when there is no selection, it offers no text, or its
    // owner has not written it all within the limit; none too for a text longer than
    // Clipboard::maximumText, read no further than that.
    std::optional<std::string> selectionText(wl_display* display, std::chrono::milliseconds limit);

    // The text type to ask for among those offered; empty when none is text.
    static std::string bestTextType(const std::vector<std::string>& types);

protected:
    // Offers are the protocol's offer proxies, kept untyped here.
    virtual void receive(void* offer, const char* type, int fd) = 0;
    virtual void destroyOffer(void* offer) = 0;

    // Called from the protocol's events, on the dispatch thread.
    void introduced(void* offer);
    void offersType(void* offer, const char* type);
    void selected(void* offer);
    void primarySelected(void* offer);
    void finished();
    // Destroys every offer still held; for the destructors of the protocols' devices.
    void dropOffers();

    mutable std::mutex mutex_;

private:
    void prune();

    std::map<void*, std::vector<std::string>> offers_;
    void* selection_ = nullptr;
    void* primary_ = nullptr;
    bool finished_ = false;
};

} // namespace kestrove::platform
