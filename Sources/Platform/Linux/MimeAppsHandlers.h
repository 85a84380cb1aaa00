#pragma once

#include "Platform/URLHandlers.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::platform {

// Default applications the freedesktop way: an application is a desktop entry, known by its file
// name ("kestrove.desktop"); defaults are read from the mimeapps.list files in the order of the
// XDG base directories (desktop-specific lists first), then the defaults.list and mimeinfo.cache
// caches, then the installed entry that declares the type with the highest preference, as the
// xdg-utils tools do. Defaults are written to the user's own mimeapps.list, keeping everything else
// in it; making this application the default keeps the one it replaces next in the list, as the
// application the user had chosen before.
class MimeAppsHandlers : public URLHandlers {
public:
    struct Directories {
        std::filesystem::path configHome;
        std::vector<std::filesystem::path> configDirs;
        std::filesystem::path dataHome;
        std::vector<std::filesystem::path> dataDirs;
        std::vector<std::string> currentDesktops; // lower-cased
        std::string menuPrefix;
    };
    // This application's own desktop entry, installed into the user's applications folder when the
    // application makes itself a default.
    struct OwnEntry {
        std::string identifier; // "kestrove.desktop"
        std::filesystem::path executable;
    };

    explicit MimeAppsHandlers(Directories directories, std::optional<OwnEntry> own = std::nullopt);
    // The directories of the environment ($XDG_CONFIG_HOME, $XDG_DATA_DIRS, $XDG_CURRENT_DESKTOP…).
    static Directories environmentDirectories();

    void setDefaultApplication(const std::string& contentType,
                               const std::string& applicationIdentifier) override;
    std::string applicationForURL(const std::string& url) override;
    std::string applicationForURL(const std::string& url, const std::string& excluded) override;
    // The Name of the application's desktop entry.
    std::string applicationName(const std::string& applicationIdentifier) override;

    // The default application of a content type, passing over `excluded`; "" when none.
    std::string defaultApplication(const std::string& contentType, const std::string& excluded = {}) const;
    // The text of this application's desktop entry, the launcher's: it opens http and https links.
    static std::string desktopEntry(const std::filesystem::path& executable);
    // Installs the own entry when it is missing or names another program; false when it could not.
    bool installOwnEntry() const;
    // Writes the type's current default, never this application, into the user's mimeapps.list when
    // no list names one. With
    // no list naming a default, the lookup prefers the user's own entries: an entry installed next
    // that declares the type would otherwise become the default merely by being there.
    void recordImplicitDefault(const std::string& contentType);

private:
    // The default a mimeapps.list names, and the one the caches and the installed entries give.
    std::string listedDefault(const std::string& contentType, const std::string& excluded = {}) const;
    std::string unlistedDefault(const std::string& contentType, const std::string& excluded = {}) const;
    std::optional<std::filesystem::path> findEntry(const std::string& identifier) const;
    bool installed(const std::string& identifier) const;

    Directories directories_;
    std::optional<OwnEntry> own_;
};

} // namespace kestrove::platform
