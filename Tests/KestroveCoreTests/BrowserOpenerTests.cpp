#include "FakeApplications.h"
#include "FakeScripting.h"
#include "KestroveCore/BrowserOpener.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace kestrove;
using kestrove::testing::FakeApplications;
using kestrove::testing::FakeScripting;
using kestrove::testing::TestPlatform;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

struct OpenerTest : ::testing::Test {
    TestPlatform platform;
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    std::shared_ptr<FakeScripting> scripting = std::make_shared<FakeScripting>();

    void SetUp() override {
        applications->installed["com.google.Chrome"] = "/usr/share/applications/google-chrome.desktop";
        applications->installed["com.apple.Safari"] = "/opt/Safari";
        platform.services.applications = applications;
        platform.services.scripting = scripting;
    }
};

const std::string chromeID = "com.google.Chrome";
const std::string url = "https://example.com/a?b=1&c=$(id)";

} // namespace

TEST(BrowserOpenerFailureTest, DescriptionsAndPermissionTest) {
    using BrowserOpener::Failure;
    EXPECT_EQ(Failure::notInstalled("Brave").errorDescription(), "Brave isn't installed.");
    EXPECT_FALSE(Failure::notInstalled("permission denied").isPermissionDenied());
    struct Case {
        const char* text;
        bool permission;
    } cases[] = {{"Error -1743", true},
                 {"NOT AUTHORIZED to send", true},
                 {"Permission", true},
                 {"access DENIED", true},
                 {"no such file", false},
                 {"-1744", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(Failure::openFailed(c.text).isPermissionDenied(), c.permission) << c.text;
        EXPECT_EQ(Failure::openFailed(c.text).errorDescription(), c.text);
    }
}

TEST(BrowserOpenerTest, ProfileSupport) {
    for (BrowserKind kind : browser_kind::allCases) {
        const bool expected =
            kind != BrowserKind::safari && kind != BrowserKind::firefox && kind != BrowserKind::arc;
        EXPECT_EQ(BrowserOpener::supportsProfiles(kind), expected) << browser_kind::rawValue(kind);
    }
}

TEST_F(OpenerTest, ArgumentLists) {
    applications->installed["com.brave.Browser"] = "/System/Cryptexes/App/Brave Browser.app";
    struct Case {
        const char* name;
        LinkTarget target;
        bool foreground;
        Args expected;
    } cases[] = {
        {"chrome profile, background",
         {BrowserKind::chrome, "Profile 1"},
         false,
         {"-g", "-n", "-b", chromeID, "--args", "--profile-directory=Profile 1", url}},
        {"chrome profile, foreground",
         {BrowserKind::chrome, "Profile 1"},
         true,
         {"-n", "-b", chromeID, "--args", "--profile-directory=Profile 1", url}},
        {"profile with shell text stays one argument",
         {BrowserKind::chrome, "a\" b; rm -rf ~"},
         true,
         {"-n", "-b", chromeID, "--args", "--profile-directory=a\" b; rm -rf ~", url}},
        {"chrome without profile",
         {BrowserKind::chrome, ""},
         false,
         {"-g", "-a", "/usr/share/applications/google-chrome.desktop", url}},
        {"a profile that is a path is left off",
         {BrowserKind::chrome, "../../x"},
         false,
         {"-g", "-a", "/usr/share/applications/google-chrome.desktop", url}},
        {"a profile that is a switch is left off",
         {BrowserKind::chrome, "--user-data-dir=/tmp/x"},
         false,
         {"-g", "-a", "/usr/share/applications/google-chrome.desktop", url}},
        {"safari ignores a profile", {BrowserKind::safari, "Work"}, true, {"-a", "/opt/Safari", url}},
        {"not installed", {BrowserKind::edge, ""}, false, {"-g", "-n", "-b", "com.microsoft.edgemac", url}},
        {"cryptex without a copy",
         {BrowserKind::brave, ""},
         false,
         {"-g", "-n", "-b", "com.brave.Browser", url}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserOpener::commandLine(platform.services, url, c.target, c.foreground), c.expected)
            << c.name;
    }
}

TEST_F(OpenerTest, LaunchPath) {
    EXPECT_EQ(BrowserOpener::launchPath(platform.services, BrowserKind::safari), fs::path("/opt/Safari"));
    EXPECT_EQ(BrowserOpener::launchPath(platform.services, BrowserKind::edge), std::nullopt);
    applications->installed["com.brave.Browser"] = "/System/Cryptexes/App/Applications-that-do-not-exist.app";
    EXPECT_EQ(BrowserOpener::launchPath(platform.services, BrowserKind::brave), std::nullopt);
    applications->installed["com.brave.Browser"] =
        "/System/Cryptexes/App/tmp"; // "/Applications/tmp" is absent
    EXPECT_EQ(BrowserOpener::launchPath(platform.services, BrowserKind::brave), std::nullopt);
}

TEST_F(OpenerTest, OpenRunsTheToolAndActivatesInTheForeground) {
    BrowserOpener::open(platform.services, url, {BrowserKind::chrome, "Default"}, false);
    ASSERT_EQ(applications->openToolRuns.size(), 1u);
    EXPECT_EQ(applications->openToolRuns[0].back(), url);
    EXPECT_TRUE(applications->activations.empty());

    BrowserOpener::open(platform.services, url, {BrowserKind::chrome, ""}, true);
    EXPECT_EQ(applications->activations, Args{chromeID});
}

TEST_F(OpenerTest, OpenFailures) {
    using BrowserOpener::Failure;
    struct Case {
        const char* name;
        std::string url;
        LinkTarget target;
        platform::OpenToolResult tool;
        Failure expected;
        bool runsTool;
    } cases[] = {
        {"not installed", url, {BrowserKind::edge, ""}, {}, Failure::notInstalled("Microsoft Edge"), false},
        {"silent failure",
         url,
         {BrowserKind::chrome, ""},
         {1, ""},
         Failure::openFailed("open exited 1"),
         true},
        {"message in blank lines",
         url,
         {BrowserKind::chrome, ""},
         {3, "\n\n  Unable to launch\n\n"},
         Failure::openFailed("Unable to launch"),
         true},
        {"message not UTF-8",
         url,
         {BrowserKind::chrome, ""},
         {2, "bad \xff"},
         Failure::openFailed("open exited 2"),
         true},
        {"option-like URL",
         "--renderer-cmd-prefix=/bin/evil",
         {BrowserKind::chrome, ""},
         {},
         Failure::openFailed("Refused to open a link that begins with \"-\" or is empty."),
         false},
        {"empty URL",
         "",
         {BrowserKind::chrome, ""},
         {},
         Failure::openFailed("Refused to open a link that begins with \"-\" or is empty."),
         false},
        {"option-like URL after blanks",
         " \t--renderer-cmd-prefix=/bin/evil",
         {BrowserKind::chrome, ""},
         {},
         Failure::openFailed("Refused to open a link that begins with \"-\" or is empty."),
         false},
        {"blank URL",
         "  ",
         {BrowserKind::chrome, ""},
         {},
         Failure::openFailed("Refused to open a link that begins with \"-\" or is empty."),
         false},
        {"profile that is a path",
         url,
         {BrowserKind::chrome, "../../x"},
         {},
         Failure::openFailed("Refused to open a link in \"../../x\": it is not a profile folder name."),
         false},
        {"profile that is a switch",
         url,
         {BrowserKind::brave, "--user-data-dir=/tmp/x"},
         {},
         Failure::openFailed(
             "Refused to open a link in \"--user-data-dir=/tmp/x\": it is not a profile folder name."),
         false},
    };
    for (const auto& c : cases) {
        applications->openToolRuns.clear();
        applications->nextResult = c.tool;
        try {
            BrowserOpener::open(platform.services, c.url, c.target, true);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, c.expected) << c.name << ": " << failure.what();
        }
        EXPECT_EQ(applications->openToolRuns.size(), c.runsTool ? 1u : 0u) << c.name;
        EXPECT_TRUE(applications->activations.empty()) << c.name;
    }
}

TEST_F(OpenerTest, ActivateOnlyInstalledBrowsers) {
    BrowserOpener::activate(platform.services, BrowserKind::edge);
    EXPECT_TRUE(applications->activations.empty());
    BrowserOpener::activate(platform.services, BrowserKind::safari);
    EXPECT_EQ(applications->activations, Args{"com.apple.Safari"});
}

// MARK: profiles

namespace {
struct ProfilesTest : ::testing::Test {
    TestPlatform platform;
    fs::path folder = platform.root / "Chrome";
    void SetUp() override { fs::create_directories(folder); }
    void write(const std::string& text) { std::ofstream(folder / "Local State", std::ios::binary) << text; }
};
} // namespace

TEST_F(ProfilesTest, ProfilesInDirectoryOrder) {
    write(R"({"browser":{},"profile":{"info_cache":{
        "Profile 10":{"name":"Ten"},
        "Default":{"name":"Personal","extra":1},
        "Profile 2":{"avatar":"x"},
        "Profile 3":{"name":42}}}})");
    const std::vector<ChromiumProfile> expected = {{"Default", "Personal"},
                                                   {"Profile 10", "Ten"},
                                                   {"Profile 2", "Profile 2"},
                                                   {"Profile 3", "Profile 3"}};
    EXPECT_EQ(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder), expected);
}

TEST_F(ProfilesTest, OnlyKeysThatCanBeProfileDirectoriesAreListed) {
    write(R"({"profile":{"info_cache":{
        "Default":{"name":"Personal"}, "../../x":{"name":"Up"}, "-x":{}, "--user-data-dir=/tmp/y":{},
        "a/b":{}, ".":{}, "..":{}, "":{}, "Profile 1":{}}}})");
    const std::vector<ChromiumProfile> expected = {{"Default", "Personal"}, {"Profile 1", "Profile 1"}};
    EXPECT_EQ(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder), expected);
    EXPECT_TRUE(ProfileDiscovery::isProfileDirectory("Profile 10"));
    EXPECT_TRUE(ProfileDiscovery::isProfileDirectory("a-b"));
    EXPECT_FALSE(ProfileDiscovery::isProfileDirectory(std::string("a\0b", 3)));
}

TEST_F(ProfilesTest, NestingAndTheNumberOfProfilesAreCapped) {
    // Real files nest a dozen levels: far deeper is no "Local State", wherever the nesting is.
    write(R"({"browser":)" + std::string(150, '[') + std::string(150, ']') +
          R"(,"profile":{"info_cache":{"Default":{"name":"a"}}}})");
    EXPECT_TRUE(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder).empty());
    write(R"({"browser":)" + std::string(50, '[') + std::string(50, ']') +
          R"(,"profile":{"info_cache":{"Default":{"name":"a","deep":)" + std::string(40, '[') +
          std::string(40, ']') + "}}}}");
    EXPECT_EQ(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder),
              (std::vector<ChromiumProfile>{{"Default", "a"}}));

    std::string many = R"({"profile":{"info_cache":{)";
    for (int i = 0; i < 1500; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "Profile %04d", i);
        many += std::string(i ? "," : "") + "\"" + key + "\":{\"name\":\"n\"}";
    }
    write(many + "}}}");
    auto profiles = ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder);
    ASSERT_EQ(profiles.size(), 1000u);
    EXPECT_EQ(profiles.front().directory, "Profile 0000");
    EXPECT_EQ(profiles.back(), (ChromiumProfile{"Profile 0999", "n"}));
}

TEST_F(ProfilesTest, BadLocalStateGivesNoProfiles) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "{profile"},
        {"top level array", "[1]"},
        {"no profile", R"({"browser":{}})"},
        {"profile not object", R"({"profile":[]})"},
        {"no info_cache", R"({"profile":{}})"},
        {"info_cache array", R"({"profile":{"info_cache":[{"name":"x"}]}})"},
        {"info_cache of strings", R"({"profile":{"info_cache":{"Default":{"name":"a"},"Other":"b"}}})"},
        {"truncated", R"({"profile":{"info_cache":{"Default":{"name":"a"})"},
        {"deeply nested", std::string(100000, '[') + std::string(100000, ']')},
        {"invalid UTF-8", "{\"profile\":{\"info_cache\":{\"D\":{\"name\":\"\xff\"}}}}"},
    };
    for (const auto& c : cases) {
        write(c.text);
        EXPECT_TRUE(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder).empty()) << c.name;
    }
}

TEST_F(ProfilesTest, MissingUnreadableOrHugeFileGivesNoProfiles) {
    EXPECT_TRUE(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder).empty());
    EXPECT_TRUE(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, platform.root / "absent").empty());

    write(R"({"profile":{"info_cache":{"Default":{"name":"a"}}}})");
    platform.fileSystem->unreadable.insert(folder / "Local State");
    EXPECT_TRUE(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder).empty());
    platform.fileSystem->unreadable.clear();
    EXPECT_EQ(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder).size(), 1u);

    fs::resize_file(folder / "Local State", 64u << 20); // sparse: quick to make
    EXPECT_TRUE(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder).empty());

    fs::remove(folder / "Local State");
    fs::create_directory(folder / "Local State");
    EXPECT_TRUE(ProfileDiscovery::chromiumProfiles(*platform.fileSystem, folder).empty());
}

// MARK: frontmost tab

TEST(FrontmostTabScriptTest, ScriptText) {
    EXPECT_FALSE(FrontmostTab::tabScript(BrowserKind::safari));
    EXPECT_FALSE(FrontmostTab::tabScript(BrowserKind::firefox));
    EXPECT_EQ(*FrontmostTab::tabScript(BrowserKind::brave),
              "tell application id \"com.brave.Browser\"\n"
              "    if (count of windows) is 0 then return \"\"\n"
              "    if (mode of front window) is not \"normal\" then return \"\"\n"
              "    return URL of active tab of front window\n"
              "end tell");
}

TEST_F(OpenerTest, CaptureResults) {
    using FrontmostTab::Result;
    auto app = [](std::string bundle, std::string name) {
        return std::optional<platform::RunningApplication>(
            platform::RunningApplication{42, std::move(bundle), std::move(name)});
    };
    struct Case {
        const char* name;
        std::optional<platform::RunningApplication> frontmost;
        platform::ScriptOutcome outcome;
        Result expected;
        bool scripted;
    } cases[] = {
        {"nothing in front", std::nullopt, {}, Result::notBrowser("unknown"), false},
        {"terminal", app("org.gnome.Terminal", "Terminal"), {}, Result::notBrowser("Terminal"), false},
        {"nameless", app("x.y", ""), {}, Result::notBrowser("unknown"), false},
        {"case differs", app("com.google.chrome", "Chrome"), {}, Result::notBrowser("Chrome"), false},
        {"safari", app("com.apple.Safari", "Safari"), {}, Result::unavailable(BrowserKind::safari), false},
        {"firefox",
         app("org.mozilla.firefox", "Firefox"),
         {},
         Result::unavailable(BrowserKind::firefox),
         false},
        {"url",
         app(chromeID, "Chrome"),
         platform::ScriptOutcome::success(" https://a.test/ "),
         Result::url(BrowserKind::chrome, " https://a.test/ "),
         true},
        {"private window",
         app(chromeID, "Chrome"),
         platform::ScriptOutcome::success(""),
         Result::unavailable(BrowserKind::chrome),
         true},
        {"no consent",
         app("com.vivaldi.Vivaldi", "Vivaldi"),
         platform::ScriptOutcome::failure(-1743, "Not authorized"),
         Result::needsConsent(BrowserKind::vivaldi),
         true},
        {"other error",
         app(chromeID, "Chrome"),
         platform::ScriptOutcome::failure(-1728, "Can't get"),
         Result::unavailable(BrowserKind::chrome),
         true},
    };
    for (const auto& c : cases) {
        scripting->scripts.clear();
        scripting->handler = [&](const std::string&) { return c.outcome; };
        EXPECT_EQ(FrontmostTab::capture(platform.services, c.frontmost), c.expected) << c.name;
        EXPECT_EQ(scripting->scripts.size(), c.scripted ? 1u : 0u) << c.name;
    }
}
