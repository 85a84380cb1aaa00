#pragma once

#include <memory>

namespace kestrove::platform {

class Paths;
class FileSystem;
class UserDefaults;
class Bookmarks;
class Workspace;
class Scripting;
class InputIdle;
class Clock;
class TimerClock;
class Applications;
class HttpClient;
class SafariExtensions;

// The platform capabilities the process uses, built once by the program's root and handed to what
// needs them; tests hand in their own doubles the same way.
struct Services {
    std::shared_ptr<Paths> paths;
    std::shared_ptr<FileSystem> fileSystem;
    std::shared_ptr<UserDefaults> userDefaults;
    std::shared_ptr<Bookmarks> bookmarks;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Scripting> scripting;
    std::shared_ptr<InputIdle> inputIdle;
    std::shared_ptr<Clock> clock;
    // The time serial queues' timers keep; none means the steady clock.
    std::shared_ptr<TimerClock> timerClock;
    std::shared_ptr<Applications> applications;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<SafariExtensions> safariExtensions;
};

// The real capabilities of this machine; members for capabilities Linux lacks stay usable doubles. The
// window in front and idle time are the desktop's: the root puts its desktop family's in.
Services makeLinuxServices();

} // namespace kestrove::platform
