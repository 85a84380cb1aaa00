/*
 * Queries xdg-mime against a private set of XDG folders, and sets variables in the test process
 * for a limited time. The entries from environment() suit both runProgram and ScopedEnvironment,
 * which take the same NAME=value form.
 */
#include "XdgSession.h"

#include "VirtualDisplay.h"

#include <cstdlib>
#include <fstream>

namespace kestrove::testing {

std::vector<std::string> XdgSession::environment() const {
    return {"XDG_CONFIG_HOME=" + configHome.string(),
            "XDG_CONFIG_DIRS=" + configDir.string(),
            "XDG_DATA_HOME=" + dataHome.string(),
            "XDG_DATA_DIRS=" + dataDir.string(),
            "HOME=" + home.string()};
}

std::string XdgSession::xdgDefault(const std::string& type) const {
    // By these variables xdg-mime recognises a desktop and defers to its tools; without them it
    // reads the folders itself. The exit status is not looked at, so a query that fails without
    // output also gives an empty string.
    auto result = runProgram({"xdg-mime", "query", "default", type},
                             environment(),
                             {"XDG_CURRENT_DESKTOP",
                              "KDE_FULL_SESSION",
                              "GNOME_DESKTOP_SESSION_ID",
                              "MATE_DESKTOP_SESSION_ID",
                              "DESKTOP_SESSION",
                              "DISPLAY",
                              "XDG_MENU_PREFIX",
                              "DBUS_SESSION_BUS_ADDRESS"});
    std::string output = result.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

void XdgSession::installBrowser(const std::string& identifier,
                                const std::string& mimeTypes,
                                const std::string& program) const {
    // identifier is used as the file name, such as other.desktop, and mimeTypes is written as
    // given, so a list needs the semicolons of the desktop entry format.
    const auto path = dataDir / "applications" / identifier;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=Other\nExec=" << program
                        << " %u\nMimeType=" << mimeTypes << "\n";
}

ScopedEnvironment::ScopedEnvironment(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
        const auto equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        const char* value = std::getenv(name.c_str());
        // Copied before setenv, which may invalidate the pointer from getenv; nullopt keeps an
        // unset variable apart from an empty one.
        earlier_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::setenv(name.c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Undone in reverse so that a repeated name ends at its first value: for A=1 then A=2 with A
    // unset, going backwards sets 1 and then unsets A.
    for (auto it = earlier_.rbegin(); it != earlier_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

} // namespace kestrove::testing
