#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kestrove::platform {

struct DirectoryEntry {
    std::filesystem::path path;
    bool isDirectory = false;
};

// The file operations the core needs. Failures of operations that change things throw
// std::system_error; the tests answer false.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual bool exists(const std::filesystem::path& path) const = 0;
    virtual bool isReadable(const std::filesystem::path& path) const = 0;
    virtual bool isDirectory(const std::filesystem::path& path) const = 0;
    // The folder's entries (links followed for the is-directory property), in no set order.
    virtual std::vector<DirectoryEntry> list(const std::filesystem::path& folder) const = 0;
    // Copies one file; fails when the destination exists.
    virtual void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) const = 0;
    // Creates the folder and missing parents; folders it creates get the given permissions.
    virtual void createDirectories(const std::filesystem::path& folder,
                                   std::filesystem::perms permissions) const = 0;
    // Removes a file or a whole folder; a missing path is not an error.
    virtual void remove(const std::filesystem::path& path) const = 0;
    // The path with every symbolic link resolved; the path itself when it cannot be resolved.
    virtual std::filesystem::path resolveSymlinks(const std::filesystem::path& path) const = 0;
};

} // namespace kestrove::platform
