#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/Models.h"
#include "Platform/Linux/LinuxBrowsers.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove;
using kestrove::testing::TestPlatform;

TEST(BrowserKind, RawValuesAndOrder) {
    std::vector<std::string> raws;
    for (auto kind : browser_kind::allCases) {
        raws.push_back(browser_kind::rawValue(kind));
        EXPECT_EQ(browser_kind::fromRaw(raws.back()), kind);
    }
    EXPECT_EQ(raws,
              (std::vector<std::string>{
                  "chrome", "safari", "brave", "firefox", "edge", "arc", "vivaldi", "opera", "chromium"}));
    EXPECT_FALSE(browser_kind::fromRaw("Chrome").has_value());
    EXPECT_FALSE(browser_kind::fromRaw("").has_value());
    EXPECT_EQ(browser_kind::displayName(BrowserKind::edge), "Microsoft Edge");
    EXPECT_EQ(browser_kind::bundleIdentifier(BrowserKind::arc), "company.thebrowser.Browser");
}

// The kinds and the Linux table name the same browsers: a browser added to one and not the other
// would be listed but never found running, or found running and never listed.
TEST(BrowserKind, EveryKindButSafariHasItsLinuxRowAndEveryRowItsKind) {
    for (BrowserKind kind : browser_kind::allCases) {
        const auto raw = browser_kind::rawValue(kind);
        const auto* row = platform::linuxBrowser(browser_kind::bundleIdentifier(kind));
        if (kind == BrowserKind::safari) {
            // Safari has no Linux build; its tabs come through the Safari extension's channel.
            EXPECT_EQ(row, nullptr);
            EXPECT_EQ(platform::linuxBrowserOfKind(raw), nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr) << raw;
        EXPECT_EQ(row->kind, raw);
        EXPECT_EQ(platform::linuxBrowserOfKind(raw), row) << raw;
        // Scriptable where it takes scripts at all, through the bridge.
        EXPECT_EQ(row->bridged, browser_kind::applicationName(kind).has_value()) << raw;
    }
    for (const auto& row : platform::linuxBrowsers()) {
        const auto kind = browser_kind::fromBundleIdentifier(row.bundleIdentifier);
        ASSERT_TRUE(kind) << row.bundleIdentifier;
        EXPECT_EQ(browser_kind::rawValue(*kind), row.kind);
    }
}

TEST(BrowserKind, FoldersAndTexts) {
    TestPlatform platform;
    EXPECT_EQ(browser_kind::displayPath(BrowserKind::firefox, *platform.paths),
              "~/Library/Application Support/Firefox/Profiles");
    EXPECT_EQ(browser_kind::displayPath(BrowserKind::safari, *platform.paths), "~/Library/Safari");
    EXPECT_EQ(browser_kind::connectDirections(BrowserKind::chrome, *platform.paths),
              "pick ~/Library/Application Support/Google/Chrome — or a single profile folder inside it");
    EXPECT_EQ(browser_kind::connectDirections(BrowserKind::safari, *platform.paths),
              "pick ~/Library/Safari — it contains History.db");
    EXPECT_EQ(browser_kind::connectDirections(BrowserKind::firefox, *platform.paths),
              "pick ~/Library/Application Support/Firefox/Profiles, or one profile folder inside it");
    EXPECT_EQ(browser_kind::selectionHint(BrowserKind::opera),
              "This folder holds the browser profiles. Select it — or one profile folder inside it — then "
              "Connect.");
    // The platform's folder wins where this system has a build of the browser.
    platform.paths->browserFolders["chrome"] = platform.paths->home() / ".config/google-chrome";
    EXPECT_EQ(browser_kind::suggestedRoot(BrowserKind::chrome, *platform.paths),
              platform.paths->home() / ".config/google-chrome");
    EXPECT_EQ(browser_kind::displayPath(BrowserKind::chrome, *platform.paths), "~/.config/google-chrome");
}

TEST(HistoryRecords, EqualityAndEngines) {
    HistorySource a{"chrome", "Default", "/p/History", HistorySource::Engine::chromium};
    auto b = a;
    EXPECT_EQ(a, b);
    b.path = "/q/History";
    EXPECT_NE(a, b);
    EXPECT_EQ(HistorySource::engineFromRaw("safari"), HistorySource::Engine::safari);
    EXPECT_FALSE(HistorySource::engineFromRaw("Chromium").has_value());
    HistoryVisit v;
    EXPECT_FALSE(v.transition || v.duration || v.fromVisit);
}
