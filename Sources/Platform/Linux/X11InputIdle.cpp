#include "Platform/Linux/X11InputIdle.h"

#include <cstdlib>
#include <memory>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace kestrove::platform {

std::optional<double> X11InputIdle::secondsSinceLastInput() {
    std::lock_guard lock(mutex_);
    // A server restarted since the last query fails the first request on the old connection: one
    // more try on a fresh connection answers at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        xcb_connection_t* c = connection_.get();
        if (!c)
            return std::nullopt;
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
        if (connection_.failed())
            continue;
        if (!extension || !extension->present)
            return std::nullopt;
        std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> info(
            xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, connection_.root()), nullptr),
            &std::free);
        if (info)
            return static_cast<double>(info->ms_since_user_input) / 1000.0;
        if (!connection_.failed())
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace kestrove::platform
