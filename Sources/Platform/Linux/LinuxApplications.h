#pragma once

#include "Platform/Applications.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrove::platform {

// Browsers found through desktop entries and known executables; started detached with posix_spawn
// from argument lists, never through a shell; raised through the window manager (EWMH).
class LinuxApplications : public Applications {
public:
    struct Folders {
        std::vector<std::filesystem::path> applications; // folders holding .desktop files, in priority order
        std::vector<std::filesystem::path> executables;  // the search path
    };

    // Folders from XDG_DATA_HOME, XDG_DATA_DIRS and PATH.
    LinuxApplications();
    explicit LinuxApplications(Folders folders);

    std::optional<std::filesystem::path> applicationURL(const std::string& bundleIdentifier) override;
    OpenToolResult runOpenTool(const std::vector<std::string>& arguments) override;
    bool activate(const std::string& bundleIdentifier) override;

    // The command a desktop entry's Exec line starts (field codes removed, program resolved), or none.
    std::optional<std::vector<std::string>> commandOfDesktopEntry(const std::filesystem::path& entry) const;
    // The words of an Exec value, unquoted, with field codes removed.
    static std::optional<std::vector<std::string>> execWords(const std::string& exec);

private:
    std::optional<std::filesystem::path> findExecutable(const std::string& name) const;
    std::optional<std::vector<std::string>> commandFor(const std::string& bundleIdentifier) const;
    std::optional<std::vector<std::string>> commandAt(const std::filesystem::path& location) const;

    Folders folders_;
};

} // namespace kestrove::platform
