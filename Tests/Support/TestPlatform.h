#pragma once

#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Services.h"
#include "Platform/UserDefaults.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kestrove::testing {

// A private folder that is removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

// Paths inside a test folder: home, application data and temporary folders all live there.
// Browser data folders are the macOS layout under that home unless a test sets its own.
class TestPaths : public platform::Paths {
public:
    explicit TestPaths(std::filesystem::path root);

    std::filesystem::path applicationSupport() const override { return root_ / "home/.local/share"; }
    std::filesystem::path home() const override { return root_ / "home"; }
    std::filesystem::path configHome() const override { return root_ / "home/.config"; }
    std::filesystem::path makePrivateTemporaryFolder(std::string_view prefix) const override;
    std::filesystem::path sharedContainer(std::string_view group) const override;
    std::optional<std::filesystem::path> browserDataFolder(std::string_view kind) const override;

    std::map<std::string, std::filesystem::path, std::less<>> browserFolders;
    // Every temporary folder handed out, so tests can check that each was removed.
    mutable std::vector<std::filesystem::path> temporaryFolders;

private:
    std::filesystem::path root_;
};

// The real file system, with failures injected for chosen paths: root reads everything, so
// permission bits cannot make a folder unreadable in CI.
class FaultyFileSystem : public platform::FileSystem {
public:
    bool exists(const std::filesystem::path& path) const override;
    bool isReadable(const std::filesystem::path& path) const override;
    bool isDirectory(const std::filesystem::path& path) const override;
    std::vector<platform::DirectoryEntry> list(const std::filesystem::path& folder) const override;
    void copyFile(const std::filesystem::path& from, const std::filesystem::path& to) const override;
    void createDirectories(const std::filesystem::path& folder,
                           std::filesystem::perms permissions) const override;
    void remove(const std::filesystem::path& path) const override;
    std::filesystem::path resolveSymlinks(const std::filesystem::path& path) const override;

    // Paths (and everything under them) that read as unreadable and fail to list or copy.
    std::set<std::filesystem::path> unreadable;

private:
    bool blocked(const std::filesystem::path& path) const;
    std::unique_ptr<platform::FileSystem> real_;

public:
    FaultyFileSystem();
};

// A whole platform in a test folder. What a test builds is handed `services`, with any extra
// capabilities the test sets on it first.
class TestPlatform {
public:
    TestPlatform();

    TempDir root;
    std::shared_ptr<TestPaths> paths;
    std::shared_ptr<FaultyFileSystem> fileSystem;
    std::shared_ptr<platform::MemoryUserDefaults> userDefaults;
    platform::Services services;
};

} // namespace kestrove::testing
