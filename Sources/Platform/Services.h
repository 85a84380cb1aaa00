#pragma once

#include <memory>
#include <optional>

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

// The one set of platform capabilities the process uses. Core code reaches the platform only through
// this; tests install their own set for the scope of a test.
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

// A copy of the installed set. The copy shares the capabilities, so work that holds it keeps them
// while another set is installed. Reading it before any set was installed aborts the process: the
// program installs the Linux set at start, tests and tools their own.
Services services();

// Replaces the installed set. Meant for start-up and tests; work already holding a copy goes on
// with the set it holds.
void installServices(Services replacement);

// Installs a set for the lifetime of the object and puts the previous one (or none) back afterwards.
class ScopedServices {
public:
    explicit ScopedServices(Services replacement);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    std::optional<Services> previous_;
};

// The real capabilities of this machine; members for capabilities Linux lacks stay usable doubles. The
// window in front and idle time are the desktop's: the root puts its desktop family's in.
Services makeLinuxServices();

} // namespace kestrove::platform
