/*
 * Tests folder bookmarks on Linux, byte records that lead back to a folder and tell whether it is
 * still the same one. Records are made by create and read by resolve, while encode and decode
 * expose the layout in between. A folder that is gone or a record that is damaged gives an empty
 * result. The fixture works in the test platform's own root and through its file system.
 */
#include "Platform/Bookmarks.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "Platform/Services.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove::platform;
using kestrove::testing::TestPlatform;
namespace fs = std::filesystem;

namespace {
constexpr unsigned readOnlyScope =
    bookmark_options::creationWithSecurityScope | bookmark_options::creationSecurityScopeAllowOnlyReadAccess;

struct LinuxBookmarksTest : ::testing::Test {
    // Must come before the bookmarks, which take the file system from it when they are
    // initialised.
    TestPlatform platform;
    LinuxBookmarks bookmarks{platform.fileSystem};
    fs::path folder = platform.root / "Browser Data";

    void SetUp() override { fs::create_directories(folder); }
};
} // namespace

TEST_F(LinuxBookmarksTest, ResolvesToTheSameFolderUntilAnotherTakesItsPlace) {
    auto bookmark = bookmarks.create(folder, readOnlyScope);
    ASSERT_TRUE(bookmark);
    auto record = LinuxBookmarks::decode(*bookmark);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, folder);
    EXPECT_TRUE(record->isDirectory);
    EXPECT_EQ(record->options, readOnlyScope);

    // A bookmark made with security scope resolves alike whether or not the scope is asked for.
    for (unsigned options : {bookmark_options::resolutionWithSecurityScope, 0u}) {
        auto resolved = bookmarks.resolve(*bookmark, options);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->url, folder);
        EXPECT_FALSE(resolved->isStale);
    }

    // Another folder at the same path (the old one kept, so its inode cannot come back): found
    // there, but stale.
    fs::rename(folder, platform.root / "Old Browser Data");
    fs::create_directories(folder);
    auto resolved = bookmarks.resolve(*bookmark, bookmark_options::resolutionWithSecurityScope);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, folder);
    EXPECT_TRUE(resolved->isStale);

    // Moved away: nothing is left to lead to.
    fs::rename(folder, platform.root / "Moved");
    EXPECT_FALSE(bookmarks.resolve(*bookmark, bookmark_options::resolutionWithSecurityScope));
}

TEST_F(LinuxBookmarksTest, KeepsAnyFileNameAndRefusesDamagedRecords) {
    // The bytes e9 and ff are not valid UTF-8 here. Linux file names are plain bytes, so a record
    // that passed the path through a text conversion could not give the same name back.
    fs::path odd = platform.root / std::string("caf\xe9 \xff");
    fs::create_directories(odd);
    auto bookmark = bookmarks.create(odd, readOnlyScope);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmarks.resolve(*bookmark, 0)->url, odd);

    EXPECT_FALSE(bookmarks.create(platform.root / "missing", readOnlyScope));
    // One missing byte at the end is enough for the record to be refused.
    std::vector<std::uint8_t> truncated(bookmark->begin(), bookmark->end() - 1);
    EXPECT_FALSE(bookmarks.resolve(truncated, 0));
    EXPECT_FALSE(bookmarks.resolve({}, 0));
    std::string text = "not a bookmark at all, just some text";
    EXPECT_FALSE(bookmarks.resolve({text.begin(), text.end()}, 0));
    // Properly encoded, so only the relative path can make decode refuse it; such a path would
    // lead elsewhere with each working directory.
    LinuxBookmarks::Record relative{"relative/path", 1, 2, 0, true};
    EXPECT_FALSE(LinuxBookmarks::decode(LinuxBookmarks::encode(relative)));
}

TEST_F(LinuxBookmarksTest, AccessOpensForReadableFoldersOnly) {
    EXPECT_TRUE(bookmarks.startAccessing(folder));
    bookmarks.stopAccessing(folder);
    EXPECT_FALSE(bookmarks.startAccessing(platform.root / "missing"));
    // The folder still exists on disk; the test file system only reports it as unreadable, which
    // works for root too, whom permission bits would not stop.
    platform.fileSystem->unreadable.insert(folder);
    EXPECT_FALSE(bookmarks.startAccessing(folder));
}

TEST(LinuxServicesTest, ProvideFolderBookmarks) {
    EXPECT_NE(makeLinuxServices().bookmarks, nullptr);
}
