/*
 * Puts the host manifest into browser folders and finds the host executable and the extension
 * folder that belong to the running program. installForInstalledBrowsers goes through the folders
 * installedBrowserFolders finds on disk and hands each to installHostManifest, which takes its
 * text from hostManifest. The lookups start from /proc/self/exe, so they depend on where the
 * program lies and not on the working directory.
 */
#include "Platform/Linux/BrowserBridgeInstall.h"

#include "Platform/Linux/BrowserBridgeFraming.h"
#include "Platform/Linux/LinuxBrowsers.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <unistd.h>

namespace kestrove::platform::bridge {

namespace fs = std::filesystem;

namespace {

// A regular manifest.json is the mark of an extension; a folder that cannot be examined counts as
// having none.
bool holdsExtension(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / "manifest.json", error);
}

// Whether `path` lies inside `folder`, as the links of both resolve.
bool inside(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    const fs::path resolvedFolder = fs::weakly_canonical(folder, error);
    if (error || folder.empty())
        return false;
    // Compares whole path components: /b/build-old/app relative to /b/build is ../build-old/app
    // and so outside, though the strings share a prefix. The folder itself gives "." and counts as
    // inside.
    const fs::path relative = fs::weakly_canonical(path, error).lexically_relative(resolvedFolder);
    return !error && !relative.empty() && *relative.begin() != "..";
}

} // namespace

std::string hostManifest(const fs::path& host) {
    // The replace handler keeps dump from throwing on a host path whose bytes are not UTF-8.
    return nlohmann::json{{"name", hostName},
                          {"description", "Kestrove browser bridge"},
                          {"path", host.string()},
                          {"type", "stdio"},
                          {"allowed_origins", {extensionOrigin}}}
               .dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
}

bool installHostManifest(const fs::path& browserFolder, const fs::path& host) {
    // A relative host is refused before any folder is created.
    if (!host.is_absolute())
        return false;
    std::error_code error;
    const fs::path folder = browserFolder / "NativeMessagingHosts";
    fs::create_directories(folder, error);
    if (error)
        return false;
    const fs::path target = folder / (std::string(hostName) + ".json");
    // Written beside and renamed, so a browser starting the host never reads half a manifest.
    const fs::path partial = folder / ("." + std::string(hostName) + ".json." + std::to_string(::getpid()));
    {
        // The inner scope closes the file before the rename; the flush brings out write errors
        // that buffering would hide until then.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << hostManifest(host);
        if (!out.flush()) {
            fs::remove(partial, error);
            return false;
        }
    }
    fs::rename(partial, target, error);
    if (error)
        fs::remove(partial, error);
    return !error;
}

// A folder that exists under configHome is taken as the sign of a browser in use; one browser may
// contribute several.
std::vector<fs::path> installedBrowserFolders(const fs::path& configHome) {
    std::vector<fs::path> found;
    for (const LinuxBrowser& browser : linuxBrowsers()) {
        for (const char* folder : browser.manifestFolders) {
            std::error_code error;
            if (fs::is_directory(configHome / folder, error))
                found.push_back(configHome / folder);
        }
    }
    return found;
}

std::vector<fs::path> installForInstalledBrowsers(const fs::path& configHome, const fs::path& host) {
    std::vector<fs::path> written;
    for (const auto& folder : installedBrowserFolders(configHome)) {
        // A folder that is turned down is left out, and the loop goes on to the others.
        if (installHostManifest(folder, host))
            written.push_back(folder);
    }
    return written;
}

std::optional<fs::path> hostBesideProgram() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    const fs::path host = program.parent_path() / "kestrove-browser-host";
    // A file that exists but may not be executed by this user counts as missing.
    if (::access(host.c_str(), X_OK) != 0)
        return std::nullopt;
    return host;
}

std::optional<fs::path>
extensionFolderFor(const fs::path& program, const fs::path& buildFolder, const fs::path& sourceExtension) {
    // Two steps up from the program lead to the prefix: /usr/bin/app gives
    // /usr/share/kestrove/browser-bridge.
    const fs::path installed = (program.parent_path().parent_path() / installedExtension).lexically_normal();
    if (holdsExtension(installed))
        return installed;
    // Only a program inside the build folder may fall back on the sources, so an installed one
    // lacking its extension gets none.
    if (inside(program, buildFolder) && holdsExtension(sourceExtension))
        return sourceExtension.lexically_normal();
    return std::nullopt;
}

std::optional<fs::path> extensionOfProgram() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    // Both macros are fixed when the program is built.
    return extensionFolderFor(program, KESTROVE_BUILD_FOLDER, KESTROVE_SOURCE_EXTENSION);
}

} // namespace kestrove::platform::bridge
