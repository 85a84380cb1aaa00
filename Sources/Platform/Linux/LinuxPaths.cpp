/*
 * Works out the current user's folders from the environment, with fixed places as a fallback. Data
 * and configuration folders build on home(), and the shared container and browser folders build on
 * those. Only makePrivateTemporaryFolder creates anything; the other paths may not exist yet.
 */
#include "Platform/Linux/LinuxPaths.h"

#include "Platform/Linux/LinuxBrowsers.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

namespace {
// An XDG variable counts only when it holds an absolute path.
std::optional<fs::path> xdgVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return fs::path(value);
}
} // namespace

// An empty HOME counts as unset; then the password database is asked, and / is the last resort.
fs::path LinuxPaths::home() const {
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] != '\0') {
        return value;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

fs::path LinuxPaths::applicationSupport() const {
    return xdgVariable("XDG_DATA_HOME").value_or(home() / ".local" / "share");
}

fs::path LinuxPaths::configHome() const {
    return xdgVariable("XDG_CONFIG_HOME").value_or(home() / ".config");
}

fs::path LinuxPaths::makePrivateTemporaryFolder(std::string_view prefix) const {
    std::error_code ignored;
    fs::path base = fs::temp_directory_path(ignored);
    if (ignored) {
        base = "/tmp";
    }
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes over the six X's in place and makes the folder with mode 0700, so pattern
    // then holds the finished path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    return pattern;
}

fs::path LinuxPaths::sharedContainer(std::string_view groupIdentifier) const {
    return applicationSupport() / "Group Containers" / std::string(groupIdentifier);
}

std::optional<fs::path> LinuxPaths::browserDataFolder(std::string_view kind) const {
    const fs::path config = configHome();
    if (kind == "firefox") {
        // Recent Firefox builds use the XDG folder on a fresh home; older homes keep ~/.mozilla.
        fs::path classic = home() / ".mozilla" / "firefox";
        fs::path xdg = config / "mozilla" / "firefox";
        std::error_code ec;
        // The XDG place is used only when it exists and the classic one does not; with both or
        // neither, the classic one is returned.
        if (!fs::exists(classic, ec) && fs::exists(xdg, ec)) {
            return xdg;
        }
        return classic;
    }
    const LinuxBrowser* browser = linuxBrowserOfKind(kind);
    if (!browser || !browser->dataFolder)
        return std::nullopt; // Safari and Arc have no build here.
    // "chrome" gives ~/.config/google-chrome when XDG_CONFIG_HOME is unset.
    return config / browser->dataFolder;
}

} // namespace kestrove::platform
