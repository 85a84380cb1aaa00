/*
 * Builds a throwaway platform for tests: a temporary root folder, paths rooted in it, the real
 * Linux file system with chosen folders refused, and user defaults in memory. makeServices puts
 * the same shared objects into the services that TestPlatform also exposes, so a test that adds to
 * fileSystem->unreadable or paths->browserFolders changes what the code under test sees.
 */
#include "TestPlatform.h"

#include "Platform/Linux/LinuxFileSystem.h"
#include "Platform/Linux/LinuxPaths.h"

#include <cstdlib>
#include <stdexcept>

namespace kestrove::testing {

namespace fs = std::filesystem;

TempDir::TempDir() : path_(platform::LinuxPaths().makePrivateTemporaryFolder("kestrove-test-")) {}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test run.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

TestPaths::TestPaths(fs::path root) : root_(std::move(root)) {
    fs::create_directories(home());
}

fs::path TestPaths::makePrivateTemporaryFolder(std::string_view prefix) const {
    fs::path base = root_ / "tmp";
    fs::create_directories(base);
    // mkdtemp replaces the six X characters in place, so pattern must be writable and holds the
    // real folder name afterwards.
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    temporaryFolders.push_back(pattern);
    return pattern;
}

fs::path TestPaths::sharedContainer(std::string_view group) const {
    return root_ / "containers" / std::string(group);
}

std::optional<fs::path> TestPaths::browserDataFolder(std::string_view kind) const {
    if (auto it = browserFolders.find(kind); it != browserFolders.end()) {
        return it->second;
    }
    return std::nullopt;
}

FaultyFileSystem::FaultyFileSystem() : real_(std::make_unique<platform::LinuxFileSystem>()) {}

// Compares whole path components after normalising both sides: with /a/b in unreadable, /a/b/c is
// blocked and /a/bc is not. The test is textual and follows no symlinks.
bool FaultyFileSystem::blocked(const fs::path& path) const {
    fs::path normal = path.lexically_normal();
    for (const auto& root : unreadable) {
        auto r = root.lexically_normal();
        auto mismatch = std::mismatch(r.begin(), r.end(), normal.begin(), normal.end());
        if (mismatch.first == r.end()) {
            return true;
        }
    }
    return false;
}

// Not filtered by blocked(): a refused folder still exists and is still a directory, as one
// without read permission would be.
bool FaultyFileSystem::exists(const fs::path& path) const {
    return real_->exists(path);
}
bool FaultyFileSystem::isReadable(const fs::path& path) const {
    return !blocked(path) && real_->isReadable(path);
}
bool FaultyFileSystem::isDirectory(const fs::path& path) const {
    return real_->isDirectory(path);
}

std::vector<platform::DirectoryEntry> FaultyFileSystem::list(const fs::path& folder) const {
    if (blocked(folder)) {
        throw fs::filesystem_error("list", folder, std::make_error_code(std::errc::permission_denied));
    }
    return real_->list(folder);
}

void FaultyFileSystem::copyFile(const fs::path& from, const fs::path& to) const {
    if (blocked(from)) {
        throw fs::filesystem_error("copy", from, std::make_error_code(std::errc::permission_denied));
    }
    real_->copyFile(from, to);
}

void FaultyFileSystem::createDirectories(const fs::path& folder, fs::perms permissions) const {
    real_->createDirectories(folder, permissions);
}

void FaultyFileSystem::remove(const fs::path& path) const {
    real_->remove(path);
}
fs::path FaultyFileSystem::resolveSymlinks(const fs::path& path) const {
    return real_->resolveSymlinks(path);
}

namespace {
platform::Services makeServices(const std::shared_ptr<TestPaths>& paths,
                                const std::shared_ptr<FaultyFileSystem>& files,
                                const std::shared_ptr<platform::MemoryUserDefaults>& defaults) {
    platform::Services s;
    s.paths = paths;
    s.fileSystem = files;
    s.userDefaults = defaults;
    return s;
}
} // namespace

// Members are built in the order the header declares them, so root has its path before TestPaths
// takes it, and the folder goes only after the later members are destroyed.
TestPlatform::TestPlatform()
    : paths(std::make_shared<TestPaths>(root.path())), fileSystem(std::make_shared<FaultyFileSystem>()),
      userDefaults(std::make_shared<platform::MemoryUserDefaults>()),
      services(makeServices(paths, fileSystem, userDefaults)) {}

} // namespace kestrove::testing
