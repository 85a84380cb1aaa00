/*
 * Checks how a browser's automation consent is reported, with a fake workspace and a scripted
 * browser simulator in place of the system services. The workspace's running list decides which
 * process, if any, gets the consent query; the simulator answers it and records it. Both are
 * shared by pointer, so a test can change them after SetUp. Simulator changes reach the workspace
 * only through publishRunning, and the order of the two sets up the cases where the list is stale.
 */
#include "FakeScripting.h"
#include "KestroveCore/FocusWatcher.h"
#include "KestroveCore/Permissions.h"
#include "Platform/Linux/LinuxScripting.h"
#include "ScriptedBrowserSimulator.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;
using Permissions::AutomationState;

namespace {
struct PermissionsTest : ::testing::Test {
    TestPlatform platform;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<ScriptedBrowserSimulator> browsers = std::make_shared<ScriptedBrowserSimulator>();

    void SetUp() override {
        platform.services.workspace = workspace;
        platform.services.scripting = browsers;
    }
    // Copies the simulator's current applications into the workspace under its mutex. The copy is
    // a snapshot: a browser changed afterwards stays in the list as it was.
    void publishRunning() {
        std::lock_guard guard(workspace->mutex);
        workspace->running = browsers->runningApplications();
    }
};
} // namespace

TEST_F(PermissionsTest, ConsentAnswersMapToStatesWithoutEverAskingTheUser) {
    struct Case {
        int answer;
        AutomationState state;
    };
    // Only 0 gives granted and only -1743 gives denied. The other answers, including the arbitrary
    // 42, must fall back to unknown rather than count as a refusal.
    for (const Case& c : {Case{0, AutomationState::granted},
                          Case{-1743, AutomationState::denied},
                          Case{-1744, AutomationState::unknown},
                          Case{42, AutomationState::unknown},
                          Case{-1750, AutomationState::unknown}}) {
        browsers->add("com.google.Chrome", "Google Chrome", 300).consent = c.answer;
        publishRunning();
        EXPECT_EQ(Permissions::automationState(platform.services, "com.google.Chrome", "Google Chrome"),
                  c.state)
            << c.answer;
    }
    // Each recorded query pairs the process id with the flag for prompting the user, which has to
    // be false for a mere status check.
    for (const auto& [pid, ask] : browsers->permissionQueries) {
        EXPECT_EQ(pid, 300);
        EXPECT_FALSE(ask);
    }
    EXPECT_EQ(browsers->promptsShown, 0);
}

TEST_F(PermissionsTest, ABrowserThatIsNotRunningIsNotAsked) {
    EXPECT_EQ(Permissions::automationState(platform.services, "com.brave.Browser", "Brave Browser"),
              AutomationState::notRunning);
    // The empty running list settles the answer, so scripting is never consulted.
    EXPECT_TRUE(browsers->permissionQueries.empty());
}

TEST_F(PermissionsTest, AProcessGoneBeforeItAnswersIsNotRunning) {
    browsers->add("com.vivaldi.Vivaldi", "Vivaldi", 77);
    publishRunning();
    // This has to follow publishRunning: the list still offers pid 77, the query goes out, and the
    // simulator finds the process gone. The single recorded query below proves that path was
    // taken.
    browsers->browser("com.vivaldi.Vivaldi").running = false; // quits between listing and asking
    EXPECT_EQ(Permissions::automationState(platform.services, "com.vivaldi.Vivaldi", "Vivaldi"),
              AutomationState::notRunning);
    EXPECT_EQ(browsers->permissionQueries.size(), 1u);
}

TEST_F(PermissionsTest, OnlyTheFirstInstanceIsAsked) {
    // The list is written directly because it needs two processes with one bundle identifier. The
    // simulator is given pid 11 alone, the first in the list.
    workspace->running = {{11, "com.google.Chrome", "Google Chrome"},
                          {12, "com.google.Chrome", "Google Chrome"}};
    browsers->add("com.google.Chrome", "Google Chrome", 11).consent = -1743;
    EXPECT_EQ(Permissions::automationState(platform.services, "com.google.Chrome", "Google Chrome"),
              AutomationState::denied);
    ASSERT_EQ(browsers->permissionQueries.size(), 1u);
    EXPECT_EQ(browsers->permissionQueries[0].first, 11);
}

TEST_F(PermissionsTest, EveryTabCapableBrowserIsProbedIndependently) {
    int pid = 100;
    for (const auto& [bundle, name] : FocusWatcher::tabCapableBrowsers())
        browsers->add(bundle, name, ++pid);
    // Changed before publishing, so list and simulator agree here. Google Chrome keeps the
    // simulator's default consent, which must come out as granted.
    browsers->browser("com.brave.Browser").consent = -1743;
    browsers->browser("com.microsoft.edgemac").consent = -1744;
    browsers->browser("org.chromium.Chromium").running = false;
    publishRunning();
    std::map<std::string, AutomationState> states;
    for (const auto& [bundle, name] : FocusWatcher::tabCapableBrowsers()) {
        states[name] = Permissions::automationState(platform.services, bundle, name);
    }
    // The map is keyed by display name, so two browsers sharing a name would collapse into one
    // entry and miss the count.
    EXPECT_EQ(states.size(), 7u);
    EXPECT_EQ(states["Google Chrome"], AutomationState::granted);
    EXPECT_EQ(states["Brave Browser"], AutomationState::denied);
    EXPECT_EQ(states["Microsoft Edge"], AutomationState::unknown);
    EXPECT_EQ(states["Chromium"], AutomationState::notRunning);
    EXPECT_EQ(browsers->promptsShown, 0);
}

TEST_F(PermissionsTest, OnLinuxConsentIsUnknown) {
    platform.services.scripting = std::make_shared<platform::LinuxScripting>();
    // The browser must be listed as running, otherwise the result would be notRunning whatever the
    // Linux scripting says.
    workspace->running = {{5, "com.google.Chrome", "Google Chrome"}};
    EXPECT_EQ(Permissions::automationState(platform.services, "com.google.Chrome", "Google Chrome"),
              AutomationState::unknown);
    auto outcome = platform::LinuxScripting().ask(platform::BrowserRequest::frontTab(
        "com.google.Chrome", *FocusWatcher::tabScript("com.google.Chrome")));
    EXPECT_FALSE(outcome.ok);
    // -1743 is the answer that maps to denied, so a platform without scripting must fail with some
    // other number.
    EXPECT_NE(outcome.errorNumber, -1743);
    EXPECT_NE(outcome.errorMessage.find("not available"), std::string::npos);
}

TEST_F(PermissionsTest, OpenAutomationSettingsOpensThePrivacyPaneAndIgnoresFailure) {
    workspace->openSucceeds = false;
    Permissions::openAutomationSettings(platform.services);
    // Comparing the whole vector also shows that a failed open is neither retried nor replaced by
    // another address.
    EXPECT_EQ(workspace->openedURLs,
              std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"});
}
