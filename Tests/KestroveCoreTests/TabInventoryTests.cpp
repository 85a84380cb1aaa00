/*
 * Follows browser tabs from a script's reply to the state that is reported for a browser, with
 * fakes in place of the installed applications, running processes and scripting. Listing goes
 * through a fixed order: is the browser supported, is it running, may it be scripted, and then the
 * script and the parsing of its reply. The tests check that an early stop leaves the later steps
 * unasked by looking at what the scripting fake recorded. Closing and focusing are tested apart,
 * since they send a script straight away.
 */
#include "FakeApplications.h"
#include "FakeScripting.h"
#include "KestroveCore/TabInventory.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove;
using kestrove::testing::FakeApplications;
using kestrove::testing::FakeScripting;
using kestrove::testing::FakeWorkspace;
using kestrove::testing::TestPlatform;
using platform::ScriptOutcome;

namespace {

// The unit separator, code 31, which the list script puts between fields. It is unlikely in a
// title or URL, unlike a comma or tab.
const std::string US = "\x1F";

// A tab list script's reply as the inventory keeps it.
std::vector<BrowserTab> parse(std::string_view reply, BrowserKind browser) {
    // Two stages take part: readTabList splits the raw text into entries, and tabs turns them into
    // BrowserTab values of the given browser. A test through this helper covers both.
    return TabInventory::tabs(platform::readTabList(reply), browser);
}

struct InventoryTest : ::testing::Test {
    TestPlatform platform;
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    std::shared_ptr<FakeScripting> scripting = std::make_shared<FakeScripting>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();

    // The services receive the same shared objects that the fixture keeps, so a test can change a
    // fake's answers or read its records after the code under test has used it.
    void SetUp() override {
        platform.services.applications = applications;
        platform.services.scripting = scripting;
        platform.services.workspace = workspace;
    }
    // Installed and running are separate facts: this one decides whether inventory lists the
    // browser, while runChrome decides whether its state goes beyond notRunning.
    void installChrome() {
        applications->installed["com.google.Chrome"] = "/usr/share/applications/google-chrome.desktop";
    }
    void runChrome(int pid = 100) {
        workspace->running.push_back({pid, "com.google.Chrome", "Google Chrome"});
    }
    void reply(ScriptOutcome outcome) {
        // The outcome is captured by copy because the handler is called after this function has
        // returned. The script text is ignored, so whatever is sent gets this answer until the
        // next call to reply.
        scripting->handler = [outcome](const std::string&) { return outcome; };
    }
};

} // namespace

TEST(BrowserTabTest, IdentityHostAndJSON) {
    BrowserTab tab{BrowserKind::chrome, 1, 2, "https://user@Example.com:8080/x", "T"};
    // The identity is made of browser, window and index, without the URL; a tab that moves
    // therefore gets another id.
    EXPECT_EQ(tab.id(), "chrome|1|2");
    // User name and port are dropped but the case is kept. Where a URL has no host, the whole text
    // is returned, so there is still something to show.
    EXPECT_EQ(tab.host(), "Example.com");
    EXPECT_EQ((BrowserTab{BrowserKind::chrome, 1, 1, "not a url", ""}.host()), "not a url");
    EXPECT_EQ((BrowserTab{BrowserKind::chrome, 1, 1, "about:blank", ""}.host()), "about:blank");

    EXPECT_EQ(nlohmann::json::parse(nlohmann::json(tab).dump()).get<BrowserTab>(), tab);
    // Reading is strict: a missing title, a browser name in another case, a number given as text,
    // a fraction, a null and a non-object each throw a JSON exception.
    const char* invalid[] = {
        R"({"browser":"chrome","window":1,"index":2,"url":"u"})",
        R"({"browser":"Chrome","window":1,"index":2,"url":"u","title":""})",
        R"({"browser":"chrome","window":"1","index":2,"url":"u","title":""})",
        R"({"browser":"chrome","window":1,"index":2.5,"url":"u","title":""})",
        R"({"browser":"chrome","window":1,"index":2,"url":null,"title":""})",
        R"([1])",
    };
    for (const char* text : invalid) {
        EXPECT_THROW(nlohmann::json::parse(text).get<BrowserTab>(), nlohmann::json::exception) << text;
    }

    // Broken bytes in a browser's title or URL are repaired rather than failing the whole drag.
    BrowserTab broken{BrowserKind::chrome, 1, 1, "https://a.example/\xc3", "caf\xe9 \xff"};
    std::string dragged;
    // nlohmann::json throws on invalid UTF-8 when dumping, so the repair has to happen while the
    // tab is turned into JSON. The lone bytes c3, e9 and ff become one U+FFFD apiece.
    ASSERT_NO_THROW(dragged = nlohmann::json(broken).dump());
    auto back = nlohmann::json::parse(dragged).get<BrowserTab>();
    EXPECT_EQ(back.title, "caf\uFFFD \uFFFD");
    EXPECT_EQ(back.url, "https://a.example/\uFFFD");
    // The literal is split after the first separator because "\x1f2" would be read as one longer
    // hex escape. The title begins with fe, which cannot occur in UTF-8, so this checks repair on
    // the listing path as well.
    auto listed = parse("1\x1f"
                        "2\x1fhttps://b.example/\x1f\xfe title\n",
                        BrowserKind::chrome);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, "\uFFFD title");
}

TEST(TabInventoryScriptTest, ListScript) {
    // No list script exists for these two, which is what state reports as unsupported.
    EXPECT_FALSE(TabInventory::listScript(BrowserKind::safari));
    EXPECT_FALSE(TabInventory::listScript(BrowserKind::firefox));
    // Compared word for word, since the reply's layout depends on it: window, index, URL and title
    // joined by character 31, one tab per line. The try block skips a tab whose properties cannot
    // be read instead of losing the whole list. Windows in another mode than "normal" are passed
    // over but still counted, so w remains the browser's own window number, which close and focus
    // need.
    EXPECT_EQ(*TabInventory::listScript(BrowserKind::chrome),
              "tell application id \"com.google.Chrome\"\n"
              "    set s to (ASCII character 31)\n"
              "    set out to \"\"\n"
              "    repeat with w from 1 to (count of windows)\n"
              "        if (mode of window w) is \"normal\" then\n"
              "        repeat with t from 1 to (count of tabs of window w)\n"
              "            try\n"
              "                set out to out & w & s & t & s & (URL of tab t of window w) & s & (title of "
              "tab t of window w) & linefeed\n"
              "            end try\n"
              "        end repeat\n"
              "        end if\n"
              "    end repeat\n"
              "    return out\n"
              "end tell");
}

TEST(TabInventoryParseTest, LinesWithMissingOrExtraFields) {
    struct Case {
        const char* name;
        std::string line;
        // Empty means that the line is dropped without affecting its neighbours.
        std::optional<BrowserTab> tab;
    } cases[] = {
        {"full line",
         "1" + US + "2" + US + "https://a/" + US + "A",
         BrowserTab{BrowserKind::edge, 1, 2, "https://a/", "A"}},
        {"empty title",
         "1" + US + "1" + US + "https://a/" + US,
         BrowserTab{BrowserKind::edge, 1, 1, "https://a/", ""}},
        {"no title field",
         "3" + US + "4" + US + "https://a/",
         BrowserTab{BrowserKind::edge, 3, 4, "https://a/", ""}},
        {"five fields",
         "1" + US + "1" + US + "u" + US + "a" + US + "b",
         BrowserTab{BrowserKind::edge, 1, 1, "u", "a" + US + "b"}},
        {"signed numbers", "+1" + US + "-2" + US + "u", BrowserTab{BrowserKind::edge, 1, -2, "u", ""}},
        {"two fields", "1" + US + "2", std::nullopt},
        {"one field", "https://a/", std::nullopt},
        {"window not numeric", "w" + US + "1" + US + "u" + US + "t", std::nullopt},
        {"window empty", US + "1" + US + "u", std::nullopt},
        {"index with space", "1" + US + " 1" + US + "u", std::nullopt},
        {"index overflows", "1" + US + "99999999999999999999" + US + "u", std::nullopt},
        {"sign only", "-" + US + "1" + US + "u", std::nullopt},
        {"empty URL", "1" + US + "1" + US + US + "t", std::nullopt},
    };
    // At least three fields are needed, with whole numbers in the first two and a URL that is not
    // empty. The title takes the entire rest, so u, a, b yields the title "a", separator, "b".
    // Signs are accepted and the range is not checked, hence index -2; a space or an overflowing
    // number drops the line.
    for (const auto& c : cases) {
        auto tabs = parse(c.line + "\n", BrowserKind::edge);
        if (c.tab) {
            ASSERT_EQ(tabs.size(), 1u) << c.name;
            EXPECT_EQ(tabs[0], *c.tab) << c.name;
        } else {
            EXPECT_TRUE(tabs.empty()) << c.name;
        }
    }
}

TEST(TabInventoryParseTest, KeepsLineOrderAndSplitsTitlesAtLineFeeds) {
    // A line feed inside a title cannot be told from the end of a record. The title is cut to
    // "first part", and the remainder "second part" has too few fields and disappears, as does the
    // blank line. Window 2 stays ahead of window 1 because nothing is sorted.
    const std::string reply = "2" + US + "1" + US + "https://b/" + US + "first part\nsecond part\n\n" + "1" +
                              US + "1" + US + "https://a/" + US + "A\n";
    auto tabs = parse(reply, BrowserKind::chrome);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].title, "first part");
    EXPECT_EQ(tabs[0].window, 2);
    EXPECT_EQ(tabs[1].url, "https://a/");
    EXPECT_TRUE(parse("", BrowserKind::chrome).empty());
}

TEST_F(InventoryTest, InventoryListsChromeOnlyWhenInstalled) {
    EXPECT_TRUE(TabInventory::inventory(platform.services).empty());
    installChrome();
    // A browser that is installed but not running is still listed, so it can be shown with its
    // state.
    EXPECT_EQ(TabInventory::inventory(platform.services),
              (std::vector<TabInventory::Entry>{{BrowserKind::chrome, TabSourceState::notRunning()}}));

    runChrome();
    // Permission 0 is what lets the script run; the tab in the reply would not be reached
    // otherwise.
    scripting->permissions[100] = 0;
    reply(ScriptOutcome::success("1" + US + "1" + US + "https://a/" + US + "A\n"));
    auto entries = TabInventory::inventory(platform.services);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].state, TabSourceState::withTabs({{BrowserKind::chrome, 1, 1, "https://a/", "A"}}));
}

TEST_F(InventoryTest, StateOutcomes) {
    runChrome(100);
    runChrome(200); // only the first instance is asked
    struct Case {
        const char* name;
        // The permission answer is checked before scripting, so a value other than 0 ends the
        // query there and the case's outcome goes unused.
        int permission;
        ScriptOutcome outcome;
        TabSourceState expected;
        bool scripted;
    } cases[] = {
        {"never asked", -1744, {}, TabSourceState::needsConsent(), false},
        {"refused", -1743, {}, TabSourceState::needsConsent(), false},
        {"process gone",
         -600,
         {},
         TabSourceState::failed("Kestrove\u2019s browser bridge couldn\u2019t connect to this browser"),
         false},
        {"odd answer",
         12,
         {},
         TabSourceState::failed("Kestrove\u2019s browser bridge couldn\u2019t connect to this browser"),
         false},
        {"consent revoked meanwhile",
         0,
         ScriptOutcome::failure(-1743, "Not authorized"),
         TabSourceState::needsConsent(),
         true},
        {"error with message",
         0,
         ScriptOutcome::failure(-1728, "Can\u2019t get window 1."),
         TabSourceState::failed("Can\u2019t get window 1."),
         true},
        {"error without message",
         0,
         ScriptOutcome::failure(-2700, ""),
         TabSourceState::failed("script error -2700"),
         true},
        {"no normal window", 0, ScriptOutcome::success(""), TabSourceState::noWindows(), true},
        {"only malformed lines", 0, ScriptOutcome::success("garbage\n"), TabSourceState::noWindows(), true},
    };
    // Code -1743 means needsConsent from either source, the permission check or the script itself,
    // because consent can be withdrawn between the two. Other script errors show their message, or
    // "script error" and the code when the message is empty. A reply without a usable line counts
    // as noWindows, whether it was empty or malformed.
    for (const auto& c : cases) {
        // The fake adds to its records, so they are cleared per case; the counts below would
        // otherwise include earlier ones.
        scripting->scripts.clear();
        scripting->permissionQueries.clear();
        scripting->permissions[100] = c.permission;
        reply(c.outcome);
        EXPECT_EQ(TabInventory::state(platform.services, BrowserKind::chrome), c.expected) << c.name;
        EXPECT_EQ(scripting->scripts.size(), c.scripted ? 1u : 0u) << c.name;
        // One query, for the first process, with false as the prompt flag: reading a state must
        // not bring up a consent dialog.
        EXPECT_EQ(scripting->permissionQueries, (std::vector<std::pair<int, bool>>{{100, false}})) << c.name;
    }
}

TEST_F(InventoryTest, UnsupportedAndNotRunningAskNothing) {
    // Safari is running here and still reported as unsupported, which shows that support is
    // decided first. Brave is supported and fails at the next step instead.
    workspace->running.push_back({300, "com.apple.Safari", "Safari"});
    EXPECT_EQ(TabInventory::state(platform.services, BrowserKind::safari), TabSourceState::unsupported());
    EXPECT_EQ(TabInventory::state(platform.services, BrowserKind::firefox), TabSourceState::unsupported());
    EXPECT_EQ(TabInventory::state(platform.services, BrowserKind::brave), TabSourceState::notRunning());
    EXPECT_TRUE(scripting->permissionQueries.empty());
    EXPECT_TRUE(scripting->scripts.empty());
}

TEST_F(InventoryTest, RequestConsentMayPrompt) {
    // With no process there is nobody to ask. The final check lists two queries, both from after
    // runChrome, so this call made none.
    EXPECT_FALSE(TabInventory::requestConsent(platform.services, BrowserKind::chrome));
    runChrome(100);
    scripting->permissions[100] = -1744;
    EXPECT_FALSE(TabInventory::requestConsent(platform.services, BrowserKind::chrome));
    scripting->permissions[100] = 0;
    EXPECT_TRUE(TabInventory::requestConsent(platform.services, BrowserKind::chrome));
    // The flag is true here, in contrast to state: this is the call that may put the question to
    // the user.
    EXPECT_EQ(scripting->permissionQueries, (std::vector<std::pair<int, bool>>{{100, true}, {100, true}}));
}

TEST_F(InventoryTest, CloseAndFocusScriptsAndOutcomes) {
    // No process or permission is set up in this test, yet the scripts are sent: close and focus
    // do not depend on the running list.
    reply(ScriptOutcome::success(""));
    // Success is expressed as withTabs with an empty list. It says that the action worked, not
    // that the browser has no tabs, so a caller has to list again to see the result.
    EXPECT_EQ(TabInventory::close(platform.services, {BrowserKind::chrome, 2, 5, "u", ""}),
              TabSourceState::withTabs({}));
    EXPECT_EQ(TabInventory::focus(platform.services, {BrowserKind::brave, 2, 5, "u", ""}),
              TabSourceState::withTabs({}));
    // Focusing works for Safari although listing it is unsupported; its tabs have to come from
    // somewhere other than a list script.
    EXPECT_EQ(TabInventory::focus(platform.services, {BrowserKind::safari, 3, 1, "u", ""}),
              TabSourceState::withTabs({}));
    ASSERT_EQ(scripting->scripts.size(), 3u);
    EXPECT_EQ(scripting->scripts[0],
              "tell application id \"com.google.Chrome\"\n    close tab 5 of window 2\nend tell");
    EXPECT_EQ(scripting->scripts[1],
              "tell application id \"com.brave.Browser\"\n"
              "    activate\n"
              "    try\n"
              "        set index of window 2 to 1\n"
              "    end try\n"
              "    set active tab index of window 2\n"
              "        to 5\n"
              "end tell");
    // The dialects differ in the last step: Safari's current tab is set to a tab object, while the
    // Chromium browsers take a number as active tab index.
    EXPECT_EQ(scripting->scripts[2],
              "tell application id \"com.apple.Safari\"\n"
              "    activate\n"
              "    try\n"
              "        set index of window 3 to 1\n"
              "    end try\n"
              "    set current tab of window 3\n"
              "        to tab 1 of window 3\n"
              "end tell");

    // Failures are translated as in state: message first, then needsConsent for -1743, then the
    // bare code.
    reply(ScriptOutcome::failure(-1719, "Invalid index."));
    EXPECT_EQ(TabInventory::close(platform.services, {BrowserKind::chrome, 9, 9, "u", ""}),
              TabSourceState::failed("Invalid index."));
    reply(ScriptOutcome::failure(-1743, "Not authorized"));
    EXPECT_EQ(TabInventory::focus(platform.services, {BrowserKind::chrome, 1, 1, "u", ""}),
              TabSourceState::needsConsent());
    // A failure with code 0 remains a failure, so the code alone must not be used to recognise
    // success.
    reply(ScriptOutcome::failure(0, ""));
    EXPECT_EQ(TabInventory::close(platform.services, {BrowserKind::chrome, 1, 1, "u", ""}),
              TabSourceState::failed("script error 0"));
}
