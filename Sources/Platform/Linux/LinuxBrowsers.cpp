/*
 * Holds one table of the browsers the program knows and finds a row in it by bundle identifier, by
 * short kind, by process or window name, or by Wayland app id. Each lookup walks the table from
 * the top and returns the first match as a pointer into it, or null. The app id lookup tries the
 * Flatpak ids first and then falls back to the name lookup, which lowercases its input and handles
 * executables called plain "chrome".
 */
#include "Platform/Linux/LinuxBrowsers.h"

#include "Platform/AsciiText.h"
#include <algorithm>
#include <cctype>

namespace kestrove::platform {

namespace {

// Compares the text, not the pointers, and with case, so callers lowercase the name first and the
// rows must hold lower-case entries.
bool among(const std::vector<const char*>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const char* each) { return name == each; });
}

} // namespace

// The table is built at the first call and never changed, so the pointers the lookups hand out
// stay good while the program runs. Rows are filled by position: a field added or moved in
// LinuxBrowser must be added or moved in each row too.
const std::vector<LinuxBrowser>& linuxBrowsers() {
    static const std::vector<LinuxBrowser> table = {
        {"com.google.Chrome",
         "chrome",
         "Google Chrome",
         true,
         {"google-chrome.desktop", "com.google.Chrome.desktop"},
         {"google-chrome-stable", "google-chrome"},
         {"google-chrome"},
         {"google-chrome", "google-chrome-stable", "google-chrome-beta", "google-chrome-unstable"},
         {"com.google.chrome"},
         "google-chrome",
         {"google-chrome", "google-chrome-beta", "google-chrome-unstable"}},
        {"org.chromium.Chromium",
         "chromium",
         "Chromium",
         true,
         {"chromium.desktop", "chromium-browser.desktop", "org.chromium.Chromium.desktop"},
         {"chromium", "chromium-browser"},
         {"chromium", "chromium-browser"},
         {"chromium", "chromium-browser"},
         {"org.chromium.chromium"},
         "chromium",
         {"chromium"}},
        {"com.brave.Browser",
         "brave",
         "Brave Browser",
         true,
         {"brave-browser.desktop", "com.brave.Browser.desktop"},
         {"brave-browser", "brave-browser-stable", "brave"},
         {"brave-browser"},
         {"brave-browser", "brave-browser-stable", "brave-browser-beta", "brave-browser-nightly", "brave"},
         {"com.brave.browser"},
         "BraveSoftware/Brave-Browser",
         {"BraveSoftware/Brave-Browser",
          "BraveSoftware/Brave-Browser-Beta",
          "BraveSoftware/Brave-Browser-Nightly"}},
        {"org.mozilla.firefox",
         "firefox",
         "Firefox",
         false,
         {"firefox.desktop", "firefox-esr.desktop", "org.mozilla.firefox.desktop"},
         {"firefox", "firefox-esr"},
         {"firefox", "firefox-esr"},
         {"firefox", "firefox-esr", "firefox-bin"},
         {"org.mozilla.firefox"},
         nullptr,
         {}},
        {"com.microsoft.edgemac",
         "edge",
         "Microsoft Edge",
         true,
         {"microsoft-edge.desktop", "com.microsoft.Edge.desktop"},
         {"microsoft-edge-stable", "microsoft-edge"},
         {"microsoft-edge"},
         {"microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta", "microsoft-edge-dev", "msedge"},
         {"com.microsoft.edge"},
         "microsoft-edge",
         {"microsoft-edge", "microsoft-edge-beta", "microsoft-edge-dev"}},
        {"com.vivaldi.Vivaldi",
         "vivaldi",
         "Vivaldi",
         true,
         {"vivaldi-stable.desktop", "com.vivaldi.Vivaldi.desktop"},
         {"vivaldi-stable", "vivaldi"},
         {"vivaldi-stable", "vivaldi"},
         {"vivaldi", "vivaldi-stable", "vivaldi-snapshot", "vivaldi-bin"},
         {"com.vivaldi.vivaldi"},
         "vivaldi",
         {"vivaldi", "vivaldi-snapshot"}},
        {"com.operasoftware.Opera",
         "opera",
         "Opera",
         true,
         {"opera.desktop", "com.opera.Opera.desktop"},
         {"opera"},
         {"opera"},
         {"opera", "opera-beta", "opera-developer"},
         {"com.opera.opera"},
         "opera",
         {"opera"}},
        // No Linux build: requests for it find no bridge.
        {"company.thebrowser.Browser", "arc", "", true, {}, {}, {}, {}, {}, nullptr, {}},
    };
    return table;
}

// Matches with case. A found row does not mean a Linux build: "company.thebrowser.Browser" returns
// a row with an empty name and no data folder, so callers check those fields too.
const LinuxBrowser* linuxBrowser(std::string_view bundleIdentifier) {
    for (const auto& browser : linuxBrowsers()) {
        if (bundleIdentifier == browser.bundleIdentifier)
            return &browser;
    }
    return nullptr;
}

const LinuxBrowser* linuxBrowserOfKind(std::string_view kind) {
    for (const auto& browser : linuxBrowsers()) {
        if (kind == browser.kind)
            return &browser;
    }
    return nullptr;
}

const LinuxBrowser* linuxBrowserNamed(const std::string& candidate, const std::filesystem::path& executable) {
    std::string key = asciiLowercase(candidate);
    // Chrome started with its own data folder names its windows "google-chrome (/that/folder)".
    if (auto space = key.find(" ("); space != std::string::npos)
        key.erase(space);
    for (const auto& browser : linuxBrowsers()) {
        if (among(browser.names, key))
            return &browser;
    }
    // Chrome's and some Chromium builds' executable is plainly "chrome"; the folder tells them apart.
    if (key == "chrome") {
        // For /usr/lib/chromium/chrome the parent folder contains "chromium", so the Chromium row
        // is chosen; /opt/google/chrome/chrome gives Google Chrome, and so does an empty path.
        const bool chromium =
            asciiLowercase(executable.parent_path().string()).find("chromium") != std::string::npos;
        // Both names passed on are in the table, so the second call ends in the loop above and
        // does not come back here. If either were dropped from its row's names, that case of plain
        // "chrome" would find nothing.
        return linuxBrowserNamed(chromium ? "chromium" : "google-chrome");
    }
    return nullptr;
}

const LinuxBrowser* linuxBrowserOfAppId(const std::string& appId) {
    std::string key = asciiLowercase(appId);
    // "org.mozilla.firefox.desktop" becomes "org.mozilla.firefox", which is a Flatpak id of the
    // Firefox row. The length must exceed 8, so a bare ".desktop" is kept and does not turn into
    // an empty key.
    if (key.size() > 8 && key.compare(key.size() - 8, 8, ".desktop") == 0)
        key.erase(key.size() - 8);
    for (const auto& browser : linuxBrowsers()) {
        if (among(browser.flatpakIDs, key))
            return &browser;
    }
    return linuxBrowserNamed(key);
}

} // namespace kestrove::platform
