#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Registration of our native host with the Chromium-family browsers, so that the bridge extension may
// start it.
namespace kestrove::platform::bridge {

// The host manifest naming the host executable (an absolute path) and allowing only our extension.
std::string hostManifest(const std::filesystem::path& host);
// Writes the manifest into the browser's NativeMessagingHosts folder under its configuration folder
// (or a headless profile folder); false when it cannot be written.
bool installHostManifest(const std::filesystem::path& browserFolder, const std::filesystem::path& host);
// The configuration folders of the Chromium-family browsers this user has run, under configHome.
std::vector<std::filesystem::path> installedBrowserFolders(const std::filesystem::path& configHome);
// Installs the manifest for every such browser; returns the folders it was written to.
std::vector<std::filesystem::path> installForInstalledBrowsers(const std::filesystem::path& configHome,
                                                               const std::filesystem::path& host);
// kestrove-browser-host beside the running program; none when it is missing.
std::optional<std::filesystem::path> hostBesideProgram();

// Where the installation puts the extension, under the prefix the program's folder is bin/ of.
inline constexpr const char* installedExtension = "share/kestrove/browser-bridge";
// The extension's folder for the program at `program`: the installed copy beside it, else, for a
// program inside `buildFolder`, the sources' copy `sourceExtension`; none when that folder holds no
// extension.
std::optional<std::filesystem::path> extensionFolderFor(const std::filesystem::path& program,
                                                        const std::filesystem::path& buildFolder,
                                                        const std::filesystem::path& sourceExtension);
// The same for the running program, built in this build folder from these sources.
std::optional<std::filesystem::path> extensionOfProgram();

} // namespace kestrove::platform::bridge
