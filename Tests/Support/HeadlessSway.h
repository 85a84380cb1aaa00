#pragma once

#include "VirtualDisplay.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace kestrove::testing {

// Asks again every 50 ms until the answer is yes or the time is up; the last answer.
template <typename Predicate> bool waitFor(Predicate done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// A sway compositor on its headless backend (no GPU, no input devices), with a runtime folder of its
// own directly under /tmp. sway refuses to run as root, so under root it and every program started
// through it run as an unprivileged user; the test process itself may still connect as a client.
// Everything started through it is stopped, and the folder removed, with the object.
class HeadlessSway {
public:
    // With `xwayland`, X clients can join the session too (DISPLAY in environment()).
    explicit HeadlessSway(bool xwayland = false);
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    bool ok() const { return reason_.empty(); }
    // False only when a tool it needs is missing: the one reason a test may skip instead of failing.
    bool installed() const { return installed_; }
    // Why the compositor is not there, for the test's skip message.
    const std::string& reason() const { return reason_; }
    // The runtime folder (also a fine place for the session user's home and files).
    const std::filesystem::path& folder() const { return folder_; }
    // The compositor's socket as an absolute path, usable as WAYLAND_DISPLAY by any client.
    std::string display() const { return (folder_ / socket_).string(); }
    // The session's environment: runtime folder, display, IPC socket, session type, a UTF-8 locale.
    std::vector<std::string> environment() const;

    // Starts a program as the session's user, in the session's environment plus `extra`
    // ("NAME=value"), its output appended to `log` when given; 0 when it could not start.
    pid_t start(const std::vector<std::string>& arguments,
                const std::vector<std::string>& extra = {},
                const std::filesystem::path& log = {});
    // Runs a program as the session's user and waits for it.
    ProgramResult run(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {});
    // Gives the path and everything under it to the session's user.
    void giveToUser(const std::filesystem::path& path) const;

    // Runs `swaymsg` with the arguments; true when it succeeded.
    bool message(const std::vector<std::string>& arguments);
    // Windows are named by their app id, or by their X11 class when they come through Xwayland.
    // Whether the window has the keyboard focus; none while there is no such window.
    std::optional<bool> focused(const std::string& name);
    // Gives the window the keyboard focus; false when there is no such window.
    bool focus(const std::string& name);

    // Every window of the session with its title and place on the output.
    struct Window {
        std::string appId;
        std::string title;
        int x = 0, y = 0, width = 0, height = 0;
        bool focused = false;
        bool floating = false;
    };
    std::vector<Window> windows();
    // The output's size.
    std::optional<std::pair<int, int>> outputSize();

private:
    std::optional<std::string> findWindow(const std::string& appId, const char* field);

    std::filesystem::path folder_;
    std::string socket_;
    std::string ipcSocket_;
    std::string xDisplay_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t sway_ = 0;
    std::vector<pid_t> started_;
    std::string reason_;
    bool installed_ = true;
};

} // namespace kestrove::testing
