/*
 * Tests the choice of Linux folders and the basic file operations against real temporary folders.
 * The layout test points HOME and the XDG variables into such a folder through ScopedEnv, which
 * puts the old values back at the end of the scope. The file test then looks at the disk for
 * contents, permissions and links.
 */
#include "Platform/Linux/LinuxFileSystem.h"
#include "Platform/Linux/LinuxPaths.h"
#include "TestPlatform.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrove::platform;
using kestrove::testing::TempDir;
namespace fs = std::filesystem;

namespace {
unsigned modeOf(const fs::path& path) {
    // Zeroed first, so if stat fails the result is 0 and a comparison with 0700 fails as well.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The name is kept as a pointer and must outlive the object, as a literal does. The old value
    // is copied, since setenv may invalidate what getenv returned.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again, not left as an empty string.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};
} // namespace

TEST(LinuxPaths, PrivateTemporaryFoldersAreNewAndOwnerOnly) {
    LinuxPaths paths;
    auto a = paths.makePrivateTemporaryFolder("kestrove-t-");
    auto b = paths.makePrivateTemporaryFolder("kestrove-t-");
    EXPECT_NE(a, b);
    EXPECT_EQ(modeOf(a), 0700u);
    fs::remove_all(a);
    fs::remove_all(b);
}

TEST(LinuxPaths, FollowsXdgFoldersAndBrowserLayouts) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    // The XDG rules have relative paths ignored, so the configuration folder falls back to .config
    // under HOME.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    LinuxPaths paths;
    EXPECT_EQ(paths.applicationSupport(), dir / "data");
    EXPECT_EQ(paths.configHome(), dir / ".config");
    EXPECT_EQ(paths.browserDataFolder("chrome"), dir / ".config/google-chrome");
    EXPECT_EQ(paths.browserDataFolder("brave"), dir / ".config/BraveSoftware/Brave-Browser");
    EXPECT_FALSE(paths.browserDataFolder("safari").has_value());
    EXPECT_FALSE(paths.browserDataFolder("arc").has_value());
    // Firefox: the classic folder unless only the XDG one exists.
    EXPECT_EQ(paths.browserDataFolder("firefox"), dir / ".mozilla/firefox");
    // The order of creation matters: first neither folder exists, then only the XDG one, then
    // both, where the classic one wins again.
    fs::create_directories(dir / ".config/mozilla/firefox");
    EXPECT_EQ(paths.browserDataFolder("firefox"), dir / ".config/mozilla/firefox");
    fs::create_directories(dir / ".mozilla/firefox");
    EXPECT_EQ(paths.browserDataFolder("firefox"), dir / ".mozilla/firefox");
}

TEST(LinuxFileSystem, CopiesWithoutOverwritingAndCreatesPrivateFolders) {
    TempDir dir;
    LinuxFileSystem files;
    std::ofstream(dir / "a") << "one";
    std::ofstream(dir / "b") << "two";
    files.copyFile(dir / "a", dir / "c");
    EXPECT_THROW(files.copyFile(dir / "a", dir / "b"), fs::filesystem_error);
    std::ifstream b(dir / "b");
    std::string content;
    b >> content;
    EXPECT_EQ(content, "two");

    files.createDirectories(dir / "x/y/z", fs::perms::owner_all);
    // The mode applies to the parents made on the way too, not just to the last folder.
    EXPECT_EQ(modeOf(dir / "x"), 0700u);
    EXPECT_EQ(modeOf(dir / "x/y/z"), 0700u);

    fs::create_symlink(dir / "x/y", dir / "link");
    // The expected path is made canonical as well, because the temporary folder may itself lie
    // behind a link.
    EXPECT_EQ(files.resolveSymlinks(dir / "link/z"), fs::canonical(dir / "x/y/z"));
    EXPECT_EQ(files.resolveSymlinks(dir / "missing"), dir / "missing");

    auto entries = files.list(dir.path());
    // The five are a, b, c, x and link; what lies inside x is not listed.
    EXPECT_EQ(entries.size(), 5u);
    // The folder still has contents, so removal must be recursive; removing a path that does not
    // exist is no error.
    files.remove(dir / "x");
    files.remove(dir / "never-there");
    EXPECT_FALSE(files.exists(dir / "x"));
}
