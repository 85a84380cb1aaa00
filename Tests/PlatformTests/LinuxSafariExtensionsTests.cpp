#include "Platform/Linux/LinuxSafariExtensions.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrove::platform {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    // Uses lstat so that a link would be judged by itself and not by its target.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(LinuxSafariExtensionsTest, NoSafariAnswersHere) {
    testing::TempDir root;
    LinuxSafariExtensions extensions(std::make_shared<testing::TestPaths>(root.path()));
    EXPECT_EQ(extensions.extensionEnabled("com.plumhallow.kestrove.safaritabs"), std::nullopt);
    EXPECT_TRUE(
        extensions.dispatchMessage("inventory", "com.plumhallow.kestrove.safaritabs", {{"requestID", "x"}}));
}

TEST(LinuxSafariExtensionsTest, TheSharedFolderIsPrivateAndReallyAFolder) {
    testing::TempDir root;
    auto paths = std::make_shared<testing::TestPaths>(root.path());
    LinuxSafariExtensions extensions(paths);
    const std::string group = "group.com.plumhallow.kestrove";

    auto folder = extensions.containerURL(group);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, paths->sharedContainer(group));
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(modeOf(*folder), 0700u);
    EXPECT_EQ(modeOf(folder->parent_path()), 0700u);
    // Asking again accepts the folder made by the first call and gives the same path.
    EXPECT_EQ(extensions.containerURL(group), folder);

    // A link put in the folder's place is not followed.
    fs::remove(*folder);
    fs::create_directory(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", *folder);
    EXPECT_EQ(extensions.containerURL(group), std::nullopt);

    // A group name that climbs out of its parent, or an empty one, gives no folder.
    EXPECT_EQ(extensions.containerURL("../escape"), std::nullopt);
    EXPECT_EQ(extensions.containerURL(""), std::nullopt);
}

} // namespace
} // namespace kestrove::platform
