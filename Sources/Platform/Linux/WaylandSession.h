#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace kestrove::platform {

class WaylandDataControl;

// One client connection to the Wayland compositor, dispatched on a thread of its own, that follows
// what the compositor tells every client that asks: its windows with their app ids and which one is
// activated (wlroots' foreign-toplevel protocol), and whether the user has gone idle (ext-idle-notify,
// else the KDE idle protocol), and the clipboard (data-control). Readers take a snapshot under a lock and
// never touch the connection.
class WaylandSession {
public:
    // The display named by $WAYLAND_DISPLAY when the name is empty.
    explicit WaylandSession(const std::string& displayName = {});
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // False without a compositor, and once the compositor has gone.
    bool connected() const;
    // Whether the compositor lists its windows to clients.
    bool listsToplevels() const;
    // The app id of the window the compositor marks activated; none when no window is (focus on an
    // empty workspace, a panel, a lock screen) or the compositor does not list windows.
    std::optional<std::string> activatedAppId() const;
    // Seconds since the user's last input, to within the notification interval (input less than that
    // ago reads 0); none when the compositor offers no idle protocol.
    std::optional<double> secondsSinceLastInput() const;

    // Whether the compositor lets this client read the clipboard without the keyboard focus.
    bool readsClipboard() const;
    // The clipboard's text, as WaylandDataControl::selectionText; none without data-control.
    std::optional<std::string> clipboardText(std::chrono::milliseconds limit);

    // How long without input the compositor waits before telling the user idle.
    static constexpr std::chrono::milliseconds idleInterval{1000};

    struct Listeners;

private:
    struct Toplevel {
        std::string appId;
        bool activated = false;
        std::string pendingAppId;
        bool pendingActivated = false;
        std::uint64_t activatedOrder = 0; // when several claim activation, the latest wins
    };

    void run();
    void startIdleNotification();
    void startDataControl();
    void stopDispatching();
    void destroyObjects();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevelManager_ = nullptr;
    ext_idle_notifier_v1* idleNotifier_ = nullptr;
    ext_idle_notification_v1* idleNotification_ = nullptr;
    org_kde_kwin_idle* kdeIdle_ = nullptr;
    org_kde_kwin_idle_timeout* kdeIdleTimeout_ = nullptr;
    // The best data-control manager the compositor offers, bound once the seat is known.
    uint32_t dataControlName_ = 0;
    std::string dataControlInterface_;
    std::unique_ptr<WaylandDataControl> dataControl_;
    int wakeFd_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;
    bool connected_ = false;
    bool listsToplevels_ = false;
    bool tracksIdle_ = false;
    std::optional<std::chrono::steady_clock::time_point> idleSince_;
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels_;
    std::uint64_t activations_ = 0;
};

} // namespace kestrove::platform
