#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrove::platform {

// One running application. Browsers carry the bundle identifiers the program keys them by.
struct RunningApplication {
    int processIdentifier = 0;
    std::string bundleIdentifier;
    std::string name;
};

// The user's session: what runs, what is in front.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    virtual std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) = 0;
    // Hands a URL (web or settings) to the system; false when nothing took it.
    virtual bool openURL(const std::string& url) = 0;

    // The user's running application with that process id; none when it is not running (anymore).
    virtual std::optional<RunningApplication> runningApplication(int processIdentifier) {
        (void)processIdentifier;
        return std::nullopt;
    }
    // Asks for the application's window to come to the front; false when it has none to raise.
    virtual bool activate(int processIdentifier) {
        (void)processIdentifier;
        return false;
    }
};

} // namespace kestrove::platform
