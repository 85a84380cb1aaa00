#include "KestroveCore/BrowserKind.h"

#include "Platform/Paths.h"

#include <iterator>

namespace kestrove::browser_kind {

namespace {
struct KindInfo {
    BrowserKind kind;
    const char* raw;
    const char* displayName;
    const char* bundleIdentifier;
    const char* applicationName;             // nullptr: not scriptable
    const char* rootUnderApplicationSupport; // nullptr: Safari, directly under the home folder
    const char* directionsEnding;
};

constexpr const char* profilesEnding = " — or a single profile folder inside it";

// One row per kind, in the order of allCases.
constexpr KindInfo table[] = {
    {BrowserKind::chrome,
     "chrome",
     "Google Chrome",
     "com.google.Chrome",
     "Google Chrome",
     "Google/Chrome",
     profilesEnding},
    {BrowserKind::safari,
     "safari",
     "Safari",
     "com.apple.Safari",
     "Safari",
     nullptr,
     " — it contains History.db"},
    {BrowserKind::brave,
     "brave",
     "Brave",
     "com.brave.Browser",
     "Brave Browser",
     "BraveSoftware/Brave-Browser",
     profilesEnding},
    {BrowserKind::firefox,
     "firefox",
     "Firefox",
     "org.mozilla.firefox",
     nullptr,
     "Firefox/Profiles",
     ", or one profile folder inside it"},
    {BrowserKind::edge,
     "edge",
     "Microsoft Edge",
     "com.microsoft.edgemac",
     "Microsoft Edge",
     "Microsoft Edge",
     profilesEnding},
    {BrowserKind::arc, "arc", "Arc", "company.thebrowser.Browser", "Arc", "Arc/User Data", profilesEnding},
    {BrowserKind::vivaldi, "vivaldi", "Vivaldi", "com.vivaldi.Vivaldi", "Vivaldi", "Vivaldi", profilesEnding},
    {BrowserKind::opera,
     "opera",
     "Opera",
     "com.operasoftware.Opera",
     "Opera",
     "com.operasoftware.Opera",
     profilesEnding},
    {BrowserKind::chromium,
     "chromium",
     "Chromium",
     "org.chromium.Chromium",
     "Chromium",
     "Chromium",
     profilesEnding},
};

constexpr bool rowPerKindInOrder() {
    if (std::size(table) != allCases.size())
        return false;
    for (std::size_t i = 0; i < allCases.size(); ++i) {
        if (table[i].kind != allCases[i] || static_cast<std::size_t>(allCases[i]) != i)
            return false;
    }
    return true;
}
static_assert(rowPerKindInOrder(),
              "every browser kind has its row, in the order of allCases and of the enum");

const KindInfo& info(BrowserKind kind) {
    return table[static_cast<std::size_t>(kind)];
}
} // namespace

std::string rawValue(BrowserKind kind) {
    return info(kind).raw;
}

std::optional<BrowserKind> fromRaw(std::string_view raw) {
    for (BrowserKind kind : allCases) {
        if (raw == info(kind).raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::string displayName(BrowserKind kind) {
    return info(kind).displayName;
}

std::string bundleIdentifier(BrowserKind kind) {
    return info(kind).bundleIdentifier;
}

std::optional<BrowserKind> fromBundleIdentifier(std::string_view bundleIdentifier) {
    for (BrowserKind kind : allCases) {
        if (bundleIdentifier == info(kind).bundleIdentifier)
            return kind;
    }
    return std::nullopt;
}

std::optional<std::string> applicationName(BrowserKind kind) {
    if (const char* name = info(kind).applicationName)
        return name;
    return std::nullopt;
}

std::filesystem::path suggestedRoot(BrowserKind kind, const platform::Paths& paths) {
    if (auto native = paths.browserDataFolder(info(kind).raw)) {
        return *native;
    }
    const std::filesystem::path home = paths.home();
    if (kind == BrowserKind::safari) {
        return home / "Library" / "Safari";
    }
    return home / "Library" / "Application Support" / info(kind).rootUnderApplicationSupport;
}

std::string selectionHint(BrowserKind kind) {
    switch (kind) {
    case BrowserKind::safari:
        return "Select the Safari folder containing History.db.";
    case BrowserKind::firefox:
        return "Select the Profiles folder — or one profile folder inside it.";
    default:
        return "This folder holds the browser profiles. Select it — or one profile folder inside it — then "
               "Connect.";
    }
}

std::string displayPath(BrowserKind kind, const platform::Paths& paths) {
    std::string path = suggestedRoot(kind, paths).string();
    const std::string home = paths.home().string();
    if (home.empty()) {
        return path;
    }
    std::string out;
    for (std::size_t at = 0; at < path.size();) {
        if (path.compare(at, home.size(), home) == 0) {
            out += '~';
            at += home.size();
        } else {
            out += path[at++];
        }
    }
    return out;
}

std::string connectDirections(BrowserKind kind, const platform::Paths& paths) {
    return "pick " + displayPath(kind, paths) + info(kind).directionsEnding;
}

} // namespace kestrove::browser_kind
