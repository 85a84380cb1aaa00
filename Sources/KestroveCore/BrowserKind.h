#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

namespace platform {
class Paths;
}

// The browsers, in the order the program lists them and tries fallbacks. A new one is an enumerator
// here and in allCases, and a row of the table in BrowserKind.cpp (which fails to build without it).
enum class BrowserKind { chrome, safari, brave, firefox, edge, arc, vivaldi, opera, chromium };

namespace browser_kind {
inline constexpr auto allCases = std::to_array({BrowserKind::chrome,
                                                BrowserKind::safari,
                                                BrowserKind::brave,
                                                BrowserKind::firefox,
                                                BrowserKind::edge,
                                                BrowserKind::arc,
                                                BrowserKind::vivaldi,
                                                BrowserKind::opera,
                                                BrowserKind::chromium});

// The raw value: "chrome", "safari", … Also the kind's id.
std::string rawValue(BrowserKind kind);
// Exactly the raw values of allCases; anything else (including other capitalisation) gives none.
std::optional<BrowserKind> fromRaw(std::string_view raw);

std::string displayName(BrowserKind kind);
std::string bundleIdentifier(BrowserKind kind);
std::optional<BrowserKind> fromBundleIdentifier(std::string_view bundleIdentifier);
// The name its application goes by ("Brave Browser"); none for Firefox, which takes no scripts.
std::optional<std::string> applicationName(BrowserKind kind);
// The browser's default data folder on the system the paths describe.
std::filesystem::path suggestedRoot(BrowserKind kind, const platform::Paths& paths);
std::string selectionHint(BrowserKind kind);
// suggestedRoot with the home folder written as "~".
std::string displayPath(BrowserKind kind, const platform::Paths& paths);
std::string connectDirections(BrowserKind kind, const platform::Paths& paths);
} // namespace browser_kind

// A browser kind with the data folder the user connected for it.
struct BrowserRoot {
    BrowserKind kind;
    std::filesystem::path url;

    bool operator==(const BrowserRoot&) const = default;
};

} // namespace kestrove
