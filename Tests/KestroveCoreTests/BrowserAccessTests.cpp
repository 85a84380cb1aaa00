#include "FakeBookmarks.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Linux/FileUserDefaults.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestrove;
using kestrove::testing::FakeBookmarks;
using kestrove::testing::TestPlatform;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "db";
}

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The platform's set with these bookmarks, for a store made with it.
const platform::Services& withBookmarks(TestPlatform& platform,
                                        std::shared_ptr<platform::Bookmarks> bookmarks) {
    platform.services.bookmarks = std::move(bookmarks);
    return platform.services;
}

struct GrantTest : ::testing::Test {
    TestPlatform platform;
    std::shared_ptr<FakeBookmarks> bookmarks = std::make_shared<FakeBookmarks>();
    BrowserGrantStore store{withBookmarks(platform, bookmarks)};
    fs::path chrome = fs::canonical(platform.root.path()) / "chrome";
    fs::path safari = fs::canonical(platform.root.path()) / "Safari";
    fs::path firefox = fs::canonical(platform.root.path()) / "firefox";

    void SetUp() override {
        touch(chrome / "Default" / "History");
        touch(safari / "History.db");
        touch(firefox / "abc.default" / "places.sqlite");
    }

    std::vector<BrowserKind> kinds() {
        std::vector<BrowserKind> list;
        for (const auto& g : store.grants())
            list.push_back(g.kind);
        return list;
    }
    // Saving opens and closes accesses too; tests of later calls look at theirs only.
    void forgetCalls() {
        bookmarks->started.clear();
        bookmarks->stopped.clear();
        bookmarks->resolutions.clear();
    }
    std::optional<nlohmann::json> stored() {
        auto data = platform.userDefaults->data(store.key);
        if (!data)
            return std::nullopt;
        return nlohmann::json::parse(data->begin(), data->end());
    }
};

} // namespace

TEST(BrowserGrantJSON, UsesTheRawKindAndBase64Bookmark) {
    BrowserGrant grant{BrowserKind::edge, {0xfb, 0xff, 0x00, 'a'}};
    nlohmann::ordered_json json = grant;
    EXPECT_EQ(json.dump(), R"({"kind":"edge","bookmark":"+/8AYQ=="})");
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<BrowserGrant>(), grant);

    for (const char* bad : {R"({"kind":"Edge","bookmark":"AA=="})",
                            R"({"kind":"edge","bookmark":"A"})",
                            R"({"kind":"edge"})",
                            R"({"bookmark":"AA=="})",
                            R"(["edge","AA=="])"}) {
        EXPECT_ANY_THROW(nlohmann::json::parse(bad).get<BrowserGrant>()) << bad;
    }
}

TEST(BrowserGrantErrorTest, DescribesItself) {
    EXPECT_STREQ(
        BrowserGrantError::unsupportedFolder("Select the Safari folder containing History.db.").what(),
        "No supported history database was found. Select the Safari folder containing History.db.");
    EXPECT_EQ(BrowserGrantError::bookmarkFailed().description(),
              "The system could not preserve read-only access to this folder.");
    EXPECT_EQ(BrowserGrantError::bookmarkFailed(), BrowserGrantError::bookmarkFailed());
    EXPECT_FALSE(BrowserGrantError::unsupportedFolder("a") == BrowserGrantError::unsupportedFolder("b"));
}

TEST_F(GrantTest, SavingKeepsOneReadOnlyBookmarkPerKindAndMovesTheLatestLast) {
    store.save(BrowserKind::chrome, chrome);
    store.save(BrowserKind::safari, safari);
    store.save(BrowserKind::chrome, chrome / "Default");
    EXPECT_EQ(kinds(), (std::vector<BrowserKind>{BrowserKind::safari, BrowserKind::chrome}));
    EXPECT_EQ(store.grants().back().bookmark, FakeBookmarks::bookmarkFor(chrome / "Default"));
    EXPECT_EQ(bookmarks->creationOptions, (std::vector<unsigned>{6144, 6144, 6144}));
    EXPECT_EQ(bookmarks->openAccesses(), 0);

    // Stored as data: the UTF-8 bytes of a JSON array.
    auto json = stored();
    ASSERT_TRUE(json);
    ASSERT_TRUE(json->is_array());
    EXPECT_EQ((*json)[0]["kind"], "safari");
    EXPECT_EQ(platform.userDefaults->value(store.key)->begin().key(), "data");
}

TEST_F(GrantTest, RefusedFoldersStoreNothingAndCloseTheirAccess) {
    try {
        store.save(BrowserKind::safari, chrome);
        FAIL() << "saved a folder without History.db";
    } catch (const BrowserGrantError& error) {
        EXPECT_EQ(error,
                  BrowserGrantError::unsupportedFolder("Select the Safari folder containing History.db."));
    }
    bookmarks->failCreation = true;
    try {
        store.save(BrowserKind::chrome, chrome);
        FAIL() << "saved without a bookmark";
    } catch (const BrowserGrantError& error) {
        EXPECT_EQ(error.kind(), BrowserGrantError::Kind::bookmarkFailed);
    }
    EXPECT_TRUE(store.grants().empty());
    EXPECT_FALSE(platform.userDefaults->value(store.key));
    EXPECT_EQ(bookmarks->started.size(), 2u);
    EXPECT_EQ(bookmarks->openAccesses(), 0);
}

TEST_F(GrantTest, RemovingTheLastGrantRemovesTheEntry) {
    store.save(BrowserKind::chrome, chrome);
    store.save(BrowserKind::firefox, firefox);
    store.remove(BrowserKind::safari); // no grant: the list is written back unchanged
    EXPECT_EQ(kinds(), (std::vector<BrowserKind>{BrowserKind::chrome, BrowserKind::firefox}));
    store.remove(BrowserKind::chrome);
    EXPECT_EQ(kinds(), std::vector<BrowserKind>{BrowserKind::firefox});
    store.remove(BrowserKind::firefox);
    EXPECT_TRUE(store.grants().empty());
    EXPECT_FALSE(platform.userDefaults->value("kestrove.browser-folder-grants.v1"));
}

TEST_F(GrantTest, ASettingsFileThatCannotBeWrittenFailsSaveAndRemoveAndKeepsTheGrants) {
    auto file = platform.root / "config" / "settings.json";
    platform::Services onFileSet = platform.services;
    onFileSet.userDefaults = std::make_shared<platform::FileUserDefaults>(file);
    BrowserGrantStore onFile{onFileSet};
    onFile.save(BrowserKind::chrome, chrome);
    const auto before = onFile.grants();
    ASSERT_EQ(before.size(), 1u);

    // The file is replaced through a temporary beside it; a folder in its place makes every write fail.
    fs::create_directories(fs::path(file) += ".tmp");
    for (int step = 0; step < 2; ++step) {
        try {
            if (step == 0) {
                onFile.save(BrowserKind::safari, safari);
            } else {
                onFile.remove(BrowserKind::chrome); // the last grant: the entry would go
            }
            FAIL() << "a failed write reported success in step " << step;
        } catch (const BrowserGrantError& error) {
            EXPECT_EQ(error.kind(), BrowserGrantError::Kind::storeFailed);
            EXPECT_TRUE(std::string(error.what()).starts_with("Couldn’t save the browser folder settings. "));
        }
        EXPECT_EQ(onFile.grants(), before);
    }
    EXPECT_EQ(bookmarks->openAccesses(), 0);
}

TEST_F(GrantTest, AnEntryThatDoesNotDecodeReadsAsNoGrantsAndIsOverwritten) {
    const std::string key = "kestrove.browser-folder-grants.v1";
    auto good = FakeBookmarks::bookmarkFor(chrome);
    std::string goodText = R"({"kind":"chrome","bookmark":")" + platform::base64Encode(good) + R"("})";
    for (const std::string& text : {"[" + goodText + R"(,{"kind":"netscape","bookmark":"AA=="}])",
                                    std::string("not json"),
                                    goodText,
                                    std::string("[]x")}) {
        platform.userDefaults->setData(key, bytes(text));
        EXPECT_TRUE(store.grants().empty()) << text;
    }
    platform.userDefaults->setString(key, "[" + goodText + "]"); // a string, not data
    EXPECT_TRUE(store.grants().empty());

    platform.userDefaults->setData(key, bytes("[" + goodText + "]"));
    EXPECT_EQ(store.grants(), (std::vector<BrowserGrant>{{BrowserKind::chrome, good}}));

    platform.userDefaults->setData(key, bytes("garbage"));
    store.save(BrowserKind::safari, safari);
    EXPECT_EQ(kinds(), std::vector<BrowserKind>{BrowserKind::safari});
}

TEST_F(GrantTest, StatusesReportEachGivenKindInOrder) {
    store.save(BrowserKind::chrome, chrome);
    store.save(BrowserKind::safari, safari);
    store.save(BrowserKind::firefox, firefox);
    store.save(BrowserKind::brave, chrome);
    store.save(BrowserKind::edge, chrome / "Default");
    store.save(BrowserKind::vivaldi, chrome / "Default");
    bookmarks->unresolvable.insert(safari);
    bookmarks->accessDenied.insert(firefox);            // but still readable: usable
    bookmarks->accessDenied.insert(chrome / "Default"); // and unreadable: not usable
    platform.fileSystem->unreadable.insert(chrome / "Default");
    bookmarks->unresolvableInScope.insert(chrome); // resolves without the scope option

    auto rows = store.statuses({BrowserKind::opera,
                                BrowserKind::safari,
                                BrowserKind::chrome,
                                BrowserKind::firefox,
                                BrowserKind::brave,
                                BrowserKind::edge});
    std::vector<BrowserAccessStatus> expected{
        {BrowserKind::opera, BrowserAccessState::notConnected()},
        {BrowserKind::safari, BrowserAccessState::needsAccess("Reconnect this browser folder.")},
        {BrowserKind::chrome,
         BrowserAccessState::needsAccess("Folder moved, changed, or is no longer readable.")},
        {BrowserKind::firefox, BrowserAccessState::connected(firefox.string())},
        {BrowserKind::brave,
         BrowserAccessState::needsAccess("Folder moved, changed, or is no longer readable.")},
        {BrowserKind::edge, BrowserAccessState::needsAccess("Reconnect this browser folder.")},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(rows[1].id(), BrowserKind::safari);
    EXPECT_EQ(bookmarks->openAccesses(), 0);

    // With the unreadable mark lifted, the scoped resolution failing alone does not hurt.
    platform.fileSystem->unreadable.clear();
    rows = store.statuses({BrowserKind::chrome});
    EXPECT_EQ(rows[0].state, BrowserAccessState::connected(chrome.string()));
    auto attempts = std::count_if(bookmarks->resolutions.begin(),
                                  bookmarks->resolutions.end(),
                                  [&](const auto& r) { return r.first == chrome; });
    EXPECT_EQ(attempts, 6); // 1024 then 0: chrome and brave, then chrome again
    EXPECT_EQ(bookmarks->resolutions.back(), std::make_pair(chrome, 0u));
}

TEST_F(GrantTest, StaleBookmarksAreRenewedWhileTheFolderStillHoldsHistory) {
    store.save(BrowserKind::chrome, chrome);
    store.save(BrowserKind::safari, safari);
    bookmarks->stale.insert(chrome);
    bookmarks->movedTo[chrome] = chrome / "Default";
    auto rows = store.statuses({BrowserKind::chrome});
    EXPECT_EQ(rows[0].state, BrowserAccessState::connected((chrome / "Default").string()));
    EXPECT_EQ(kinds(), (std::vector<BrowserKind>{BrowserKind::safari, BrowserKind::chrome}));
    EXPECT_EQ(store.grants().back().bookmark, FakeBookmarks::bookmarkFor(chrome / "Default"));

    // A stale bookmark whose folder holds nothing is left as it is.
    bookmarks->stale.insert(safari);
    bookmarks->movedTo[safari] = chrome;
    std::size_t created = bookmarks->created.size();
    store.withAccessibleRoots([](const auto&, const auto&) {});
    EXPECT_EQ(bookmarks->created.size(), created);
    EXPECT_EQ(store.grants().front().bookmark, FakeBookmarks::bookmarkFor(safari));
}

TEST_F(GrantTest, AccessibleRootsAndFailuresComeInStoredOrder) {
    int calls = 0;
    store.withAccessibleRoots(
        [&](const std::vector<BrowserRoot>& roots, const std::vector<BrowserGrantFailure>& f) {
            ++calls;
            EXPECT_TRUE(roots.empty());
            EXPECT_TRUE(f.empty());
        });
    EXPECT_EQ(calls, 1);

    fs::path empty = platform.root / "empty";
    fs::create_directories(empty);
    store.save(BrowserKind::chrome, chrome);
    store.save(BrowserKind::safari, safari);
    store.save(BrowserKind::brave, chrome);
    store.save(BrowserKind::firefox, firefox);
    store.save(BrowserKind::edge, chrome / "Default");
    store.save(BrowserKind::vivaldi, chrome / "Default");
    platform.userDefaults->setData(store.key, bytes(stored()->dump())); // same list, unchanged
    bookmarks->unresolvable.insert(safari);
    bookmarks->movedTo[chrome] = empty; // the brave grant resolves to a folder without history
    bookmarks->accessDenied.insert(chrome / "Default");
    platform.fileSystem->unreadable.insert(chrome / "Default");
    bookmarks->accessDenied.insert(firefox); // readable: used without an access of its own
    forgetCalls();

    auto answer = store.withAccessibleRoots([&](const auto& roots, const auto& failures) {
        EXPECT_EQ(roots, (std::vector<BrowserRoot>{{BrowserKind::firefox, firefox}}));
        std::vector<BrowserGrantFailure> expected{
            {BrowserKind::chrome, "selected folder no longer contains supported history"},
            {BrowserKind::safari, "bookmark could not be resolved; reconnect it"},
            {BrowserKind::brave, "selected folder no longer contains supported history"},
            {BrowserKind::edge, "folder access was revoked; reconnect it"},
            {BrowserKind::vivaldi, "folder access was revoked; reconnect it"},
        };
        EXPECT_EQ(failures, expected);
        EXPECT_EQ(bookmarks->openAccesses(), 2); // the two empty folders' accesses stay noted
        return 42;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(bookmarks->openAccesses(), 0);
    EXPECT_EQ(bookmarks->stopped, (std::vector<fs::path>{empty, empty}));
}

TEST_F(GrantTest, ABodyThatThrowsLeavesNoAccessOpen) {
    store.save(BrowserKind::chrome, chrome);
    store.save(BrowserKind::safari, safari);
    forgetCalls();
    EXPECT_THROW(store.withAccessibleRoots([&](const auto& roots, const auto&) -> int {
        EXPECT_EQ(roots.size(), 2u);
        EXPECT_EQ(bookmarks->openAccesses(), 2);
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(bookmarks->openAccesses(), 0);
    EXPECT_EQ(bookmarks->stopped, (std::vector<fs::path>{chrome, safari}));
}

TEST_F(GrantTest, RealFolderBookmarksFollowTheFolder) {
    BrowserGrantStore real{
        withBookmarks(platform, std::make_shared<platform::LinuxBookmarks>(platform.fileSystem))};
    real.save(BrowserKind::chrome, chrome);
    EXPECT_EQ(real.statuses({BrowserKind::chrome})[0].state, BrowserAccessState::connected(chrome.string()));

    // Recreated in place: stale, renewed silently.
    auto before = real.grants();
    fs::rename(chrome, platform.root / "old-chrome");
    fs::create_directories(chrome);
    fs::copy(platform.root / "old-chrome", chrome, fs::copy_options::recursive);
    EXPECT_EQ(real.statuses({BrowserKind::chrome})[0].state, BrowserAccessState::connected(chrome.string()));
    EXPECT_NE(real.grants(), before);

    fs::rename(chrome, platform.root / "moved-chrome");
    EXPECT_EQ(real.statuses({BrowserKind::chrome})[0].state,
              BrowserAccessState::needsAccess("Reconnect this browser folder."));
}

TEST_F(GrantTest, OutOfDescriptorsAFolderWithHistoryIsNotSaidToHaveNone) {
    store.save(BrowserKind::chrome, chrome);
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> held;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    std::vector<BrowserGrantFailure> failures;
    store.withAccessibleRoots([&](const auto& roots, const auto& found) {
        EXPECT_TRUE(roots.empty());
        failures = found;
    });
    for (int fd : held)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &original);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message,
              "folder could not be read: Kestrove is out of file descriptors (EMFILE); it is read again at "
              "the next sync");

    // With descriptors back, the folder is read as ever.
    store.withAccessibleRoots([&](const auto& roots, const auto& found) {
        EXPECT_EQ(roots.size(), 1u);
        EXPECT_TRUE(found.empty());
    });
}
