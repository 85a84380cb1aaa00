/*
 * Implements the FileSystem interface for Linux without any state of its own, so one instance can
 * be shared by several services. Each method is const and works on the path it is given, asking
 * the system afresh on each call.
 */
#pragma once

#include "Platform/FileSystem.h"

namespace kestrove::platform {

class LinuxFileSystem : public FileSystem {
public:
    bool exists(const std::filesystem::path& path) const override;
    bool isReadable(const std::filesystem::path& path) const override;
    bool isDirectory(const std::filesystem::path& path) const override;
    std::vector<DirectoryEntry> list(const std::filesystem::path& folder) const override;
    void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) const override;
    void createDirectories(const std::filesystem::path& folder,
                           std::filesystem::perms permissions) const override;
    void remove(const std::filesystem::path& path) const override;
    std::filesystem::path resolveSymlinks(const std::filesystem::path& path) const override;
};

} // namespace kestrove::platform
