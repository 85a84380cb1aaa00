/*
 * Answers Safari extension calls on a system without Safari: the state is unknown, messages come
 * back with an error text and showing preferences does nothing. Only containerURL does real work,
 * finding or making the group's shared folder under the paths given to the constructor.
 */
#include "Platform/Linux/LinuxSafariExtensions.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrove::platform {

namespace fs = std::filesystem;

LinuxSafariExtensions::LinuxSafariExtensions(std::shared_ptr<Paths> paths) : paths_(std::move(paths)) {}

std::optional<bool> LinuxSafariExtensions::extensionEnabled(const std::string&) {
    return std::nullopt;
}

std::optional<std::string>
LinuxSafariExtensions::dispatchMessage(const std::string&, const std::string&, const nlohmann::json&) {
    return "Safari is not available on this system";
}

void LinuxSafariExtensions::showPreferencesForExtension(const std::string&) {}

std::optional<fs::path> LinuxSafariExtensions::containerURL(std::string_view groupIdentifier) {
    // The identifier must stay a single path component, or the result could lie outside the shared
    // parent folder.
    if (!paths_ || groupIdentifier.empty() || groupIdentifier.find('/') != std::string_view::npos ||
        groupIdentifier == "." || groupIdentifier == "..") {
        return std::nullopt;
    }
    const fs::path container = paths_->sharedContainer(groupIdentifier);
    // Missing folders on the way are made private; existing ones are left as they are.
    std::vector<fs::path> missing;
    // Collects from the deepest folder upward until something exists, so the list is created in
    // reverse, parents first.
    for (fs::path p = container; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat info {};
        if (::lstat(p.c_str(), &info) == 0)
            break;
        if (errno != ENOENT)
            return std::nullopt;
        missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    struct stat info {};
    // lstat does not follow a link, so a symbolic link in the container's place is refused even
    // when it points to a folder.
    if (::lstat(container.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return std::nullopt;
    }
    return container;
}

} // namespace kestrove::platform
