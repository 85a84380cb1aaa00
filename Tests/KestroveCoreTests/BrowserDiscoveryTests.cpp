#include "BrowserFixtures.h"
#include "KestroveCore/BrowserDiscovery.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace kestrove;
using kestrove::testing::TestPlatform;
using kestrove::testing::writeFile;
namespace fs = std::filesystem;
namespace fixtures = kestrove::testing::layout;

namespace {

struct DiscoveryTest : ::testing::Test {
    TestPlatform platform;
    fs::path data = fs::canonical(platform.root.path()) / "data";

    static std::vector<std::string> profiles(const std::vector<HistorySource>& sources) {
        std::vector<std::string> names;
        for (const auto& s : sources)
            names.push_back(s.profile);
        return names;
    }
};

} // namespace

TEST_F(DiscoveryTest, ChromiumFolderYieldsEachVisibleProfileInNameOrder) {
    fs::path chrome = data / "google-chrome";
    for (auto profile : {"Profile 2", "Default", "Profile 10", "Profile 1", "Guest Profile"}) {
        writeFile(chrome / profile / "History", "db");
    }
    fixtures::chromiumUserData(chrome, {"System Profile"}); // neighbours without history
    writeFile(chrome / ".hidden" / "History", "db");
    writeFile(chrome / "History Provider Cache", "file, not a folder");

    auto found = BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::chrome, chrome});
    EXPECT_EQ(profiles(found),
              (std::vector<std::string>{"Default", "Guest Profile", "Profile 1", "Profile 10", "Profile 2"}));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0],
              (HistorySource{
                  "chrome", "Default", chrome / "Default" / "History", HistorySource::Engine::chromium}));
    EXPECT_TRUE(BrowserDiscovery::isValid(*platform.fileSystem, BrowserRoot{BrowserKind::chrome, chrome}));
}

TEST_F(DiscoveryTest, FolderHoldingItsOwnDatabaseIsOneProfileAndSubfoldersAreNotSearched) {
    fs::path profile = data / "chromium" / "Profile 3";
    writeFile(profile / "History", "db");
    writeFile(profile / "Nested" / "History", "db");
    // A trailing separator and "." / ".." parts name the same folder.
    auto found = BrowserDiscovery::discover(
        *platform.fileSystem, BrowserRoot{BrowserKind::chromium, profile / ".." / "Profile 3" / "."});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0],
              (HistorySource{"chromium", "Profile 3", profile / "History", HistorySource::Engine::chromium}));
    found = BrowserDiscovery::discover(*platform.fileSystem,
                                       BrowserRoot{BrowserKind::chromium, profile.string() + "/"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].profile, "Profile 3");
}

TEST_F(DiscoveryTest, OperaIsSearchedOnlyInTheConnectedFolder) {
    fs::path opera = data / "opera";
    writeFile(opera / "Default" / "History", "db");
    EXPECT_TRUE(
        BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::opera, opera}).empty());
    writeFile(opera / "History", "db");
    auto found = BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::opera, opera});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0],
              (HistorySource{"opera", "opera", opera / "History", HistorySource::Engine::chromium}));
}

TEST_F(DiscoveryTest, FirefoxTriesEveryEntryIncludingHiddenOnesInNameOrder) {
    fs::path profilesFolder = data / "firefox";
    fixtures::firefoxProfiles(profilesFolder, {"x1y2z3.default-release", "a0b1c2.work", "empty.profile"});
    for (auto name : {"x1y2z3.default-release", "a0b1c2.work", ".hidden"}) {
        writeFile(profilesFolder / name / "places.sqlite", "db");
    }
    auto found =
        BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::firefox, profilesFolder});
    EXPECT_EQ(profiles(found),
              (std::vector<std::string>{".hidden", "a0b1c2.work", "x1y2z3.default-release"}));
    EXPECT_EQ(found.back(),
              (HistorySource{"firefox",
                             "x1y2z3.default-release",
                             profilesFolder / "x1y2z3.default-release" / "places.sqlite",
                             HistorySource::Engine::firefox}));

    // One profile folder connected directly.
    found = BrowserDiscovery::discover(*platform.fileSystem,
                                       BrowserRoot{BrowserKind::firefox, profilesFolder / "a0b1c2.work"});
    EXPECT_EQ(profiles(found), std::vector<std::string>{"a0b1c2.work"});
}

TEST_F(DiscoveryTest, SafariHasOneDatabaseInItsFolder) {
    fs::path safari = data / "Safari";
    writeFile(safari / "Sub" / "History.db", "db");
    EXPECT_TRUE(
        BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::safari, safari}).empty());
    writeFile(fixtures::safariFolder(safari), "db");
    auto found = BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::safari, safari});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0],
              (HistorySource{"safari", "default", safari / "History.db", HistorySource::Engine::safari}));
}

TEST_F(DiscoveryTest, DatabasesReachedThroughLinksCountOnlyInsideTheFolderAndWhenReadable) {
    fs::path chrome = data / "Chrome";
    writeFile(data / "elsewhere" / "History", "db");
    writeFile(data / "Chrome2" / "Default" / "History", "db"); // shares the folder's name as a prefix
    writeFile(chrome / "Shared" / "History", "db");
    writeFile(chrome / "Locked" / "History", "db");
    fs::create_directories(chrome / "Outside");
    fs::create_symlink(data / "elsewhere" / "History", chrome / "Outside" / "History");
    fs::create_directories(chrome / "Sibling");
    fs::create_symlink("../../Chrome2/Default/History", chrome / "Sibling" / "History");
    fs::create_directories(chrome / "Inside");
    fs::create_symlink("../Shared/History", chrome / "Inside" / "History");
    fs::create_symlink(data / "elsewhere", chrome / "LinkedFolder"); // a profile folder leading out
    platform.fileSystem->unreadable.insert(chrome / "Locked" / "History");

    // Inside's database is Shared's own: it counts once, under the profile that holds it.
    EXPECT_EQ(
        profiles(BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::chrome, chrome})),
        (std::vector<std::string>{"Shared"}));

    // The connected folder itself may be reached through a link: paths are built from its target.
    fs::create_symlink(chrome, data / "chrome-link");
    auto found = BrowserDiscovery::discover(*platform.fileSystem,
                                            BrowserRoot{BrowserKind::chrome, data / "chrome-link"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, chrome / "Shared" / "History");

    EXPECT_TRUE(
        BrowserDiscovery::isReadableDescendant(*platform.fileSystem, chrome / "Shared" / "History", chrome));
    EXPECT_FALSE(
        BrowserDiscovery::isReadableDescendant(*platform.fileSystem, chrome / "Sibling" / "History", chrome));
    EXPECT_FALSE(
        BrowserDiscovery::isReadableDescendant(*platform.fileSystem, chrome / "Missing" / "History", chrome));
}

TEST_F(DiscoveryTest, AProfileFolderLinkedToAnotherProfileOfTheFolderIsNotASecondSource) {
    fs::path chrome = data / "Chrome";
    writeFile(chrome / "Default" / "History", "db");
    writeFile(chrome / "Profile 1" / "History", "db");
    fs::create_symlink("Default", chrome / "Alias");         // sorts before its target
    fs::create_symlink(chrome / "Default", chrome / "Zeta"); // and after it
    fs::create_symlink("Alias", chrome / "Chain");           // a link to the link
    EXPECT_EQ(
        profiles(BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::chrome, chrome})),
        (std::vector<std::string>{"Default", "Profile 1"}));

    fs::path firefox = data / "firefox";
    writeFile(firefox / "real.default" / "places.sqlite", "db");
    writeFile(firefox / "store" / "kept" / "places.sqlite", "db");
    fs::create_symlink("real.default", firefox / "a-link");
    fs::create_symlink("real.default", firefox / "z-link");
    // Two links to one folder that is no entry of its own: the first in name order stands for it.
    fs::create_symlink("store/kept", firefox / "b-link");
    fs::create_symlink("store/kept", firefox / "c-link");
    EXPECT_EQ(profiles(BrowserDiscovery::discover(*platform.fileSystem,
                                                  BrowserRoot{BrowserKind::firefox, firefox})),
              (std::vector<std::string>{"b-link", "real.default"}));
}

TEST_F(DiscoveryTest, UnlistableOrMissingFoldersGiveNothing) {
    fs::path chrome = data / "chrome";
    writeFile(chrome / "Default" / "History", "db");
    platform.fileSystem->unreadable.insert(chrome);
    EXPECT_TRUE(
        BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::chrome, chrome}).empty());
    EXPECT_TRUE(
        BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::firefox, chrome}).empty());
    EXPECT_TRUE(
        BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::edge, data / "missing"})
            .empty());
    EXPECT_TRUE(BrowserDiscovery::discover(*platform.fileSystem,
                                           BrowserRoot{BrowserKind::edge, chrome / "Default" / "History"})
                    .empty());
}

TEST_F(DiscoveryTest, ManyRootsKeepTheirOrder) {
    writeFile(data / "b" / "Default" / "History", "db");
    writeFile(data / "a" / "places.sqlite", "db");
    auto found = BrowserDiscovery::discover(
        *platform.fileSystem,
        std::vector<BrowserRoot>{{BrowserKind::brave, data / "b"}, {BrowserKind::firefox, data / "a"}});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].browser, "brave");
    EXPECT_EQ(found[1].browser, "firefox");
}

TEST_F(DiscoveryTest, SnapshotCopiesTheDatabaseWithTheCompanionsThatExist) {
    fs::path profile = data / "chrome" / "Profile 1";
    writeFile(profile / "History", "main");
    writeFile(profile / "History-wal", "log");
    HistorySource source{"chrome", "Profile 1", profile / "History", HistorySource::Engine::chromium};
    fs::path work = platform.paths->makePrivateTemporaryFolder("snap-");

    fs::path copy = BrowserDiscovery::snapshot(*platform.fileSystem, source, work);
    EXPECT_EQ(copy, work / "chrome_Profile_1.db");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chrome_Profile_1.db", "chrome_Profile_1.db-wal"}));
    std::ifstream in(work / "chrome_Profile_1.db-wal");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "log");

    source.path = profile / "Missing";
    EXPECT_THROW(BrowserDiscovery::snapshot(*platform.fileSystem, source, work), std::exception);
}

TEST_F(DiscoveryTest, ProfilesWhoseCopyNamesCoincideGetDistinctCopies) {
    writeFile(data / "chrome" / "X Y" / "History", "spaces");
    writeFile(data / "chrome" / "X_Y" / "History", "underscores");
    writeFile(data / "chrome" / "X_Y" / "History-shm", "index");
    fs::path work = platform.paths->makePrivateTemporaryFolder("snap-");
    auto sources =
        BrowserDiscovery::discover(*platform.fileSystem, BrowserRoot{BrowserKind::chrome, data / "chrome"});
    ASSERT_EQ(profiles(sources), (std::vector<std::string>{"X Y", "X_Y"}));

    fs::path first = BrowserDiscovery::snapshot(*platform.fileSystem, sources[0], work);
    fs::path second = BrowserDiscovery::snapshot(*platform.fileSystem, sources[1], work);
    EXPECT_EQ(first.filename(), "chrome_X_Y.db");
    EXPECT_NE(first, second);
    auto read = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(first), "spaces");
    EXPECT_EQ(read(second), "underscores");
    EXPECT_EQ(read(second.string() + "-shm"), "index");
}
