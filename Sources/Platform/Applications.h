#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::platform {

// What the open tool reports: status 0 when the application was started, otherwise a non-zero
// status and, usually, a readable message.
struct OpenToolResult {
    int status = 0;
    std::string errorText;
};

// Installed applications, keyed by the bundle identifiers the program knows browsers by.
class Applications {
public:
    virtual ~Applications() = default;

    // Where the application registered under the bundle identifier lives; none when not installed.
    virtual std::optional<std::filesystem::path> applicationURL(const std::string& bundleIdentifier) = 0;

    // Runs the open tool with an argument list: "-g" (stay in the background), "-n" (new instance),
    // "-b" bundle identifier or "-a" application location, "--args" followed by the application's own
    // arguments, and the URLs to open. Returns once the application has been started; never waits for
    // it to exit.
    virtual OpenToolResult runOpenTool(const std::vector<std::string>& arguments) = 0;

    // Brings the running application to the front; returns at once. False when nothing was raised.
    virtual bool activate(const std::string& bundleIdentifier) = 0;
};

} // namespace kestrove::platform
