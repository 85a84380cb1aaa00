#include "Platform/Linux/WaylandSession.h"

#include "Platform/Linux/WaylandDataControl.h"

#include "ext-idle-notify-v1-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kestrove::platform {

// The compositor's events, dispatched on the session's thread (and on the constructing thread during
// the first round trips, before that thread exists).
struct WaylandSession::Listeners {
    static void
    global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<WaylandSession*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
                   !self->toplevelManager_) {
            self->toplevelManager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
            zwlr_foreign_toplevel_manager_v1_add_listener(self->toplevelManager_, &manager, self);
            std::lock_guard lock(self->mutex_);
            self->listsToplevels_ = true;
        } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !self->idleNotifier_) {
            self->idleNotifier_ = static_cast<ext_idle_notifier_v1*>(
                wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
        } else if (WaylandDataControl::preference(interface) >
                   WaylandDataControl::preference(self->dataControlInterface_.c_str())) {
            self->dataControlName_ = name;
            self->dataControlInterface_ = interface;
        } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !self->kdeIdle_) {
            self->kdeIdle_ = static_cast<org_kde_kwin_idle*>(
                wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
        }
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener registry{global, globalRemove};

    static void
    toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<WaylandSession*>(data);
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, self);
        std::lock_guard lock(self->mutex_);
        self->toplevels_[handle];
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
        auto* self = static_cast<WaylandSession*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        self->toplevelManager_ = nullptr;
        std::lock_guard lock(self->mutex_);
        self->listsToplevels_ = false;
    }
    static constexpr zwlr_foreign_toplevel_manager_v1_listener manager{toplevel, finished};

    static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
        auto* self = static_cast<WaylandSession*>(data);
        std::lock_guard lock(self->mutex_);
        self->toplevels_[handle].pendingAppId = appId ? appId : "";
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
        auto* self = static_cast<WaylandSession*>(data);
        bool activated = false;
        const auto* values = static_cast<const uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            activated = activated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        }
        std::lock_guard lock(self->mutex_);
        self->toplevels_[handle].pendingActivated = activated;
    }
    // A window's app id and state change together only here.
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<WaylandSession*>(data);
        std::lock_guard lock(self->mutex_);
        Toplevel& window = self->toplevels_[handle];
        if (window.pendingActivated && !window.activated)
            window.activatedOrder = ++self->activations_;
        window.appId = window.pendingAppId;
        window.activated = window.pendingActivated;
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* self = static_cast<WaylandSession*>(data);
        {
            std::lock_guard lock(self->mutex_);
            self->toplevels_.erase(handle);
        }
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handleListener{
        title, appId, outputEnter, outputLeave, state, done, closed, parent};

    static void idled(WaylandSession* self) {
        std::lock_guard lock(self->mutex_);
        self->idleSince_ = std::chrono::steady_clock::now();
    }
    static void resumed(WaylandSession* self) {
        std::lock_guard lock(self->mutex_);
        self->idleSince_.reset();
    }
    static void notificationIdled(void* data, ext_idle_notification_v1*) {
        idled(static_cast<WaylandSession*>(data));
    }
    static void notificationResumed(void* data, ext_idle_notification_v1*) {
        resumed(static_cast<WaylandSession*>(data));
    }
    static constexpr ext_idle_notification_v1_listener notification{notificationIdled, notificationResumed};
    static void kdeIdled(void* data, org_kde_kwin_idle_timeout*) {
        idled(static_cast<WaylandSession*>(data));
    }
    static void kdeResumed(void* data, org_kde_kwin_idle_timeout*) {
        resumed(static_cast<WaylandSession*>(data));
    }
    static constexpr org_kde_kwin_idle_timeout_listener kdeTimeout{kdeIdled, kdeResumed};
};

WaylandSession::WaylandSession(const std::string& displayName) {
    display_ = wl_display_connect(displayName.empty() ? nullptr : displayName.c_str());
    if (!display_)
        return;
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &Listeners::registry, this);
    // The globals, then the windows the manager lists at once with their first state.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
        destroyObjects();
        return;
    }
    startIdleNotification();
    startDataControl();
    if (wl_display_roundtrip(display_) < 0) {
        destroyObjects();
        return;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        destroyObjects();
        return;
    }
    connected_ = true;
    thread_ = std::thread([this] { run(); });
}

WaylandSession::~WaylandSession() {
    stopDispatching();
    destroyObjects();
}

void WaylandSession::startIdleNotification() {
    if (!seat_)
        return;
    const auto interval = static_cast<uint32_t>(idleInterval.count());
    if (idleNotifier_) {
        idleNotification_ = ext_idle_notifier_v1_get_idle_notification(idleNotifier_, interval, seat_);
        ext_idle_notification_v1_add_listener(idleNotification_, &Listeners::notification, this);
    } else if (kdeIdle_) {
        kdeIdleTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat_, interval);
        org_kde_kwin_idle_timeout_add_listener(kdeIdleTimeout_, &Listeners::kdeTimeout, this);
    } else {
        return;
    }
    std::lock_guard lock(mutex_);
    tracksIdle_ = true;
}

void WaylandSession::startDataControl() {
    if (!seat_ || dataControlInterface_.empty())
        return;
    dataControl_ =
        WaylandDataControl::bind(registry_, dataControlName_, dataControlInterface_.c_str(), seat_);
}

void WaylandSession::run() {
    // The compositor has gone: nothing it said holds any more.
    auto lose = [this] {
        std::lock_guard lock(mutex_);
        connected_ = false;
    };
    for (;;) {
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0)
                return lose();
        }
        // A full socket lets this wait for room; a failed flush shows as an error on reading.
        while (wl_display_flush(display_) < 0 && errno == EAGAIN) {
            pollfd out[2] = {{wl_display_get_fd(display_), POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
            if (::poll(out, 2, -1) > 0 && out[1].revents) {
                wl_display_cancel_read(display_);
                return; // asked to stop
            }
        }
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            wl_display_cancel_read(display_);
            continue;
        }
        if (ready < 0 || fds[1].revents) {
            wl_display_cancel_read(display_);
            return; // asked to stop
        }
        bool lost = false;
        if (fds[0].revents & POLLIN) {
            lost = wl_display_read_events(display_) < 0;
        } else {
            wl_display_cancel_read(display_);
            lost = (fds[0].revents & (POLLERR | POLLHUP)) != 0;
        }
        if (lost || wl_display_dispatch_pending(display_) < 0)
            return lose();
    }
}

void WaylandSession::stopDispatching() {
    if (!thread_.joinable())
        return;
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
}

void WaylandSession::destroyObjects() {
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    wakeFd_ = -1;
    // Disconnecting frees the client side of every object with the connection; the proxies are
    // destroyed first only so that no listener can be reached through them.
    for (auto& [handle, window] : toplevels_)
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
    toplevels_.clear();
    dataControl_.reset();
    if (idleNotification_)
        ext_idle_notification_v1_destroy(idleNotification_);
    if (kdeIdleTimeout_)
        org_kde_kwin_idle_timeout_release(kdeIdleTimeout_);
    if (idleNotifier_)
        ext_idle_notifier_v1_destroy(idleNotifier_);
    if (kdeIdle_)
        org_kde_kwin_idle_destroy(kdeIdle_);
    if (toplevelManager_)
        zwlr_foreign_toplevel_manager_v1_destroy(toplevelManager_);
    if (seat_)
        wl_seat_destroy(seat_);
    if (registry_)
        wl_registry_destroy(registry_);
    idleNotification_ = nullptr;
    kdeIdleTimeout_ = nullptr;
    idleNotifier_ = nullptr;
    kdeIdle_ = nullptr;
    toplevelManager_ = nullptr;
    seat_ = nullptr;
    registry_ = nullptr;
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
    display_ = nullptr;
    std::lock_guard lock(mutex_);
    connected_ = false;
    listsToplevels_ = false;
    tracksIdle_ = false;
}

bool WaylandSession::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool WaylandSession::listsToplevels() const {
    std::lock_guard lock(mutex_);
    return connected_ && listsToplevels_;
}

std::optional<std::string> WaylandSession::activatedAppId() const {
    std::lock_guard lock(mutex_);
    if (!connected_)
        return std::nullopt;
    const Toplevel* front = nullptr;
    for (const auto& [handle, window] : toplevels_) {
        if (window.activated && (!front || window.activatedOrder > front->activatedOrder))
            front = &window;
    }
    if (!front)
        return std::nullopt;
    return front->appId;
}

bool WaylandSession::readsClipboard() const {
    // Set before the dispatch thread starts and kept until the session ends.
    return connected() && dataControl_ && dataControl_->active();
}

std::optional<std::string> WaylandSession::clipboardText(std::chrono::milliseconds limit) {
    if (!readsClipboard())
        return std::nullopt;
    return dataControl_->selectionText(display_, limit);
}

std::optional<double> WaylandSession::secondsSinceLastInput() const {
    std::lock_guard lock(mutex_);
    if (!connected_ || !tracksIdle_)
        return std::nullopt;
    if (!idleSince_)
        return 0.0;
    const auto idle = idleInterval + (std::chrono::steady_clock::now() - *idleSince_);
    return std::chrono::duration<double>(idle).count();
}

} // namespace kestrove::platform
