#include "KestroveCore/BrowserOpener.h"

#include "KestroveCore/ScriptableBrowsers.h"

#include "Platform/Applications.h"
#include "Platform/FileSystem.h"
#include "Platform/JsonText.h"
#include "Platform/Scripting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kestrove {

namespace fs = std::filesystem;

namespace {

// Real "Local State" files are well under a megabyte, nest a dozen levels at most and list a handful
// of profiles; anything far beyond that is not one, and must not cost the memory its whole tree would.
constexpr std::uintmax_t kLocalStateLimit = 32u << 20;
constexpr std::size_t kLocalStateNesting = 100;
constexpr std::size_t kProfileLimit = 1000;

std::string lowercasedASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool isLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A browser reads an argument that begins with "-", after any blanks, as a switch of its own.
bool looksLikeSwitch(std::string_view url) {
    const std::size_t first = url.find_first_not_of(" \t\n\r\v\f");
    return first == std::string_view::npos || url[first] == '-';
}

bool usesProfile(const LinkTarget& target) {
    return BrowserOpener::supportsProfiles(target.browser) && !target.profile.empty();
}

std::string trimmedLines(const std::string& text) {
    std::size_t start = 0, end = text.size();
    while (start < end && isLineSpace(text[start]))
        ++start;
    while (end > start && isLineSpace(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

bool wellFormedUTF8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump(); // throws on ill-formed UTF-8
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace

namespace BrowserOpener {

Failure::Failure(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {
    description_ = errorDescription();
}

std::string Failure::errorDescription() const {
    return kind_ == Kind::notInstalled ? payload_ + " isn't installed." : payload_;
}

bool Failure::isPermissionDenied() const {
    if (kind_ != Kind::openFailed)
        return false;
    const std::string text = lowercasedASCII(payload_);
    for (const char* word : {"permission", "denied", "-1743", "not authorized"}) {
        if (text.find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool supportsProfiles(BrowserKind kind) {
    switch (kind) {
    case BrowserKind::chrome:
    case BrowserKind::brave:
    case BrowserKind::edge:
    case BrowserKind::vivaldi:
    case BrowserKind::opera:
    case BrowserKind::chromium:
        return true;
    case BrowserKind::safari:
    case BrowserKind::firefox:
    case BrowserKind::arc:
        return false;
    }
    return false;
}

std::optional<fs::path> appURL(const platform::Services& services, BrowserKind kind) {
    const auto& applications = services.applications;
    if (!applications)
        return std::nullopt;
    return applications->applicationURL(browser_kind::bundleIdentifier(kind));
}

std::optional<fs::path> launchPath(const platform::Services& services, BrowserKind kind) {
    auto url = appURL(services, kind);
    if (!url)
        return std::nullopt;
    if (url->string().find("/Cryptexes/") == std::string::npos)
        return url;
    fs::path copy = fs::path("/Applications") / url->filename();
    if (services.fileSystem && services.fileSystem->exists(copy))
        return copy;
    return std::nullopt;
}

std::vector<std::string> commandLine(const platform::Services& services,
                                     std::string_view url,
                                     const LinkTarget& target,
                                     bool foreground) {
    std::vector<std::string> arguments;
    if (!foreground)
        arguments.push_back("-g");
    const std::string bundleIdentifier = browser_kind::bundleIdentifier(target.browser);
    // A profile that is no directory name never reaches the command line; open() refuses it.
    if (usesProfile(target) && ProfileDiscovery::isProfileDirectory(target.profile)) {
        arguments.insert(arguments.end(),
                         {"-n", "-b", bundleIdentifier, "--args", "--profile-directory=" + target.profile});
    } else if (auto path = launchPath(services, target.browser)) {
        arguments.insert(arguments.end(), {"-a", path->string()});
    } else {
        arguments.insert(arguments.end(), {"-n", "-b", bundleIdentifier});
    }
    arguments.emplace_back(url);
    return arguments;
}

void open(const platform::Services& services,
          std::string_view url,
          const LinkTarget& target,
          bool foreground) {
    // The URL reaches the browser's own command line, where a leading "-" would make it a switch.
    if (looksLikeSwitch(url)) {
        throw Failure::openFailed("Refused to open a link that begins with \"-\" or is empty.");
    }
    if (usesProfile(target) && !ProfileDiscovery::isProfileDirectory(target.profile)) {
        throw Failure::openFailed("Refused to open a link in \"" + target.profile +
                                  "\": it is not a profile folder name.");
    }
    if (!appURL(services, target.browser)) {
        throw Failure::notInstalled(browser_kind::displayName(target.browser));
    }
    const platform::OpenToolResult result =
        services.applications->runOpenTool(commandLine(services, url, target, foreground));
    if (result.status == 0) {
        if (foreground)
            activate(services, target.browser);
        return;
    }
    const std::string text = trimmedLines(result.errorText);
    if (!text.empty() && wellFormedUTF8(text)) {
        throw Failure::openFailed(text);
    }
    throw Failure::openFailed("open exited " + std::to_string(result.status));
}

void activate(const platform::Services& services, BrowserKind kind) {
    if (!appURL(services, kind))
        return;
    services.applications->activate(browser_kind::bundleIdentifier(kind));
}

} // namespace BrowserOpener

namespace ProfileDiscovery {

std::vector<ChromiumProfile> chromiumProfiles(const platform::FileSystem& fileSystem,
                                              const fs::path& userDataRoot) {
    const fs::path file = userDataRoot / "Local State";
    if (!fileSystem.isReadable(file))
        return {};
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kLocalStateLimit)
        return {};
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return {};
    std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        return {};

    if (!platform::jsonTextNestingWithin(text, kLocalStateNesting))
        return {};

    // Only "profile"/"info_cache"/<directory>/"name" is kept of the tree; the rest is parsed and
    // dropped. The profiles beyond the limit are dropped too.
    using Json = nlohmann::json;
    std::vector<std::string> path; // the keys leading to the value being parsed
    std::size_t directories = 0;
    const auto inCache = [&] { return path.size() >= 2 && path[0] == "profile" && path[1] == "info_cache"; };
    const Json::parser_callback_t keep = [&](int depth, Json::parse_event_t event, Json& parsed) {
        const auto level = static_cast<std::size_t>(depth);
        switch (event) {
        case Json::parse_event_t::key:
            path.resize(level);
            path.back() = parsed.get<std::string>();
            if (level == 1)
                return path[0] == "profile";
            if (level == 2)
                return path[1] == "info_cache";
            if (level == 3)
                return inCache() && ++directories <= kProfileLimit;
            return level == 4 && path[3] == "name";
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            // A profile's own entry must stay to show it is not an object; below it nothing nests.
            return level <= 3;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            if (level == 2 && inCache())
                directories = 0; // a repeated "info_cache" replaces the first
            return true;
        case Json::parse_event_t::value:
            // Of a profile's entry only the name is kept; elements of anything else below are not.
            return level <= 3 || (level == 4 && path.size() == 4 && path[3] == "name");
        }
        return true;
    };
    Json root;
    try {
        root = Json::parse(text, keep);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    if (!root.is_object())
        return {};
    auto profile = root.find("profile");
    if (profile == root.end() || !profile->is_object())
        return {};
    auto cache = profile->find("info_cache");
    if (cache == profile->end() || !cache->is_object())
        return {};
    for (const auto& [directory, info] : cache->items()) {
        if (!info.is_object())
            return {};
    }

    std::vector<ChromiumProfile> profiles; // the object's keys come sorted by code point
    for (const auto& [directory, info] : cache->items()) {
        if (!isProfileDirectory(directory))
            continue;
        auto name = info.find("name");
        profiles.push_back(
            {directory, name != info.end() && name->is_string() ? name->get<std::string>() : directory});
    }
    std::stable_sort(
        profiles.begin(), profiles.end(), [](const ChromiumProfile& a, const ChromiumProfile& b) {
            return a.directory < b.directory;
        });
    return profiles;
}

bool isProfileDirectory(std::string_view directory) {
    return !directory.empty() && directory != "." && directory != ".." && directory.front() != '-' &&
           directory.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

} // namespace ProfileDiscovery

namespace FrontmostTab {

std::optional<std::string> tabScript(BrowserKind kind) {
    if (kind == BrowserKind::safari || kind == BrowserKind::firefox)
        return std::nullopt;
    return ScriptableBrowsers::tellApplication(browser_kind::bundleIdentifier(kind)) +
           "\n"
           "    if (count of windows) is 0 then return \"\"\n"
           "    if (mode of front window) is not \"normal\" then return \"\"\n"
           "    return URL of active tab of front window\n"
           "end tell";
}

Result capture(const platform::Services& services,
               const std::optional<platform::RunningApplication>& frontmost) {
    if (!frontmost)
        return Result::notBrowser("unknown");
    std::optional<BrowserKind> kind;
    for (BrowserKind candidate : browser_kind::allCases) {
        if (browser_kind::bundleIdentifier(candidate) == frontmost->bundleIdentifier) {
            kind = candidate;
            break;
        }
    }
    if (!kind)
        return Result::notBrowser(frontmost->name.empty() ? "unknown" : frontmost->name);
    auto script = tabScript(*kind);
    if (!script)
        return Result::unavailable(*kind);
    const auto& scripting = services.scripting;
    if (!scripting)
        return Result::unavailable(*kind);
    const platform::BrowserReply reply =
        scripting->ask(platform::BrowserRequest::frontURL(frontmost->bundleIdentifier, *script));
    if (!reply.ok) {
        return reply.errorNumber == ScriptableBrowsers::consentMissing ? Result::needsConsent(*kind)
                                                                       : Result::unavailable(*kind);
    }
    return reply.url.empty() ? Result::unavailable(*kind) : Result::url(*kind, reply.url);
}

} // namespace FrontmostTab

} // namespace kestrove
