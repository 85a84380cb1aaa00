#pragma once

#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/LinkRouter.h"
#include "Platform/Services.h"
#include "Platform/Workspace.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove {

// Opens links in a chosen browser and profile through the open tool.
namespace BrowserOpener {

class Failure : public std::exception {
public:
    enum class Kind { notInstalled, openFailed };

    static Failure notInstalled(std::string browserName) {
        return Failure(Kind::notInstalled, std::move(browserName));
    }
    static Failure openFailed(std::string text) { return Failure(Kind::openFailed, std::move(text)); }

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    std::string errorDescription() const;
    // The open tool's text points at missing consent rather than a broken browser.
    bool isPermissionDenied() const;
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const Failure& other) const { return kind_ == other.kind_ && payload_ == other.payload_; }

private:
    Failure(Kind kind, std::string payload);
    Kind kind_;
    std::string payload_;
    std::string description_;
};

// The Chromium-family browsers but Arc accept a profile directory.
bool supportsProfiles(BrowserKind kind);
// Where the browser is installed; none when it is not.
std::optional<std::filesystem::path> appURL(const platform::Services& services, BrowserKind kind);
std::optional<std::filesystem::path> launchPath(const platform::Services& services, BrowserKind kind);
// The open tool's arguments: every value is one argument, nothing is quoted.
std::vector<std::string> commandLine(const platform::Services& services,
                                     std::string_view url,
                                     const LinkTarget& target,
                                     bool foreground);
// Throws Failure. A URL that a program could read as an option (beginning with "-") is refused.
void open(const platform::Services& services,
          std::string_view url,
          const LinkTarget& target,
          bool foreground);
// Brings the browser to the front when it is installed; does not wait.
void activate(const platform::Services& services, BrowserKind kind);

} // namespace BrowserOpener

// A Chromium profile found in a browser's "Local State".
struct ChromiumProfile {
    std::string directory;
    std::string name;

    bool operator==(const ChromiumProfile&) const = default;
};

namespace ProfileDiscovery {
// The profiles under "profile"/"info_cache", by directory in code-point order. Never fails: a missing,
// unreadable, oversized or malformed file gives an empty list. Entries whose key cannot be a profile
// directory are left out.
std::vector<ChromiumProfile> chromiumProfiles(const platform::FileSystem& fileSystem,
                                              const std::filesystem::path& userDataRoot);
// Whether the text can name a profile directory ("Default", "Profile 2"): one path component, neither
// "." nor "..", and not beginning with "-", since it reaches a browser's command line and file paths.
bool isProfileDirectory(std::string_view directory);
} // namespace ProfileDiscovery

namespace FrontmostTab {

struct Result {
    enum class Kind { notBrowser, needsConsent, unavailable, url };

    Kind kind = Kind::unavailable;
    std::string app;                           // notBrowser
    BrowserKind browser = BrowserKind::chrome; // needsConsent, unavailable, url
    std::string value;                         // url

    static Result notBrowser(std::string app) {
        return {Kind::notBrowser, std::move(app), BrowserKind::chrome, {}};
    }
    static Result needsConsent(BrowserKind browser) { return {Kind::needsConsent, {}, browser, {}}; }
    static Result unavailable(BrowserKind browser) { return {Kind::unavailable, {}, browser, {}}; }
    static Result url(BrowserKind browser, std::string value) {
        return {Kind::url, {}, browser, std::move(value)};
    }

    bool operator==(const Result&) const = default;
};

// Reads the active tab of the frontmost browser's front window. Never fails.
Result capture(const platform::Services& services,
               const std::optional<platform::RunningApplication>& frontmost);
// None for Safari and Firefox.
std::optional<std::string> tabScript(BrowserKind kind);

} // namespace FrontmostTab

} // namespace kestrove
