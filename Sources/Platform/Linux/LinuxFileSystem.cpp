/*
 * Carries out the program's file operations with std::filesystem and POSIX access. The yes-or-no
 * queries turn errors into false, while listing, copying, creating and removing throw
 * std::filesystem::filesystem_error when the system refuses.
 */
#include "Platform/Linux/LinuxFileSystem.h"

#include <unistd.h>

namespace kestrove::platform {

namespace fs = std::filesystem;

bool LinuxFileSystem::exists(const fs::path& path) const {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool LinuxFileSystem::isReadable(const fs::path& path) const {
    return access(path.c_str(), R_OK) == 0;
}

bool LinuxFileSystem::isDirectory(const fs::path& path) const {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::vector<DirectoryEntry> LinuxFileSystem::list(const fs::path& folder) const {
    std::vector<DirectoryEntry> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        entries.push_back({entry.path(), entry.is_directory(ec)});
    }
    return entries;
}

void LinuxFileSystem::copyFile(const fs::path& from, const fs::path& to) const {
    // Throws when the target already exists, so nothing is overwritten.
    fs::copy_file(from, to, fs::copy_options::none);
}

// Works from the top down by recursion: for /a/b/c with only /a present it makes b, then c, and
// sets the permissions on those two alone.
void LinuxFileSystem::createDirectories(const fs::path& folder, fs::perms permissions) const {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        return;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        createDirectories(folder.parent_path(), permissions);
    }
    if (!fs::create_directory(folder)) {
        return;
    }
    // Set separately because the umask limits the mode a new folder starts with.
    fs::permissions(folder, permissions, fs::perm_options::replace);
}

void LinuxFileSystem::remove(const fs::path& path) const {
    fs::remove_all(path);
}

fs::path LinuxFileSystem::resolveSymlinks(const fs::path& path) const {
    std::error_code ec;
    // canonical needs the path to exist; a missing one comes back unchanged.
    fs::path resolved = fs::canonical(path, ec);
    return ec ? path : resolved;
}

} // namespace kestrove::platform
