#include "FakeScripting.h"
#include "KestroveCore/DesktopWording.h"
#include "MacWords.h"
#include "TestPlatform.h"

#include <gtest/gtest.h>

using namespace kestrove;

namespace {

// The program's texts that name the Mac, as a Linux desktop shows them: only the place, key or
// word changes.
TEST(DesktopWording, MacPlacesKeysAndWordsReadAsTheirLinuxCounterparts) {
    kestrove::testing::TestPlatform platform;
    struct Case {
        const char* mac;
        const char* here;
    } cases[] = {
        {"⌃⌥O — open the copied link in a browser you pick",
         "Ctrl+Alt+O — open the copied link in a browser you pick"},
        {"⌃⌥Space — take the frontmost browser's current tab elsewhere",
         "Ctrl+Alt+Space — take the frontmost browser's current tab elsewhere"},
        {"Intercept links clicked anywhere on this Mac", "Intercept links clicked anywhere on this computer"},
        {"Set Kestrove as the default browser to route clicked links. Or System Settings → Desktop & Dock → "
         "Default web browser.",
         "Set Kestrove as the default browser to route clicked links. Or your desktop's default-applications "
         "settings."},
        {"The archive stays in a SQLite file on this Mac.",
         "The archive stays in a SQLite file on this computer."},
        {"Local notifications on measured attention — nothing leaves the Mac",
         "Local notifications on measured attention — nothing leaves this computer"},
        // Automation consent is the browser bridge's extension, loaded in the browser.
        {"needs Automation consent — approve it in System Settings",
         "needs the Kestrove extension — load it at chrome://extensions"},
        {"approve Chromium in the Automation prompt…",
         "approve Chromium by loading the Kestrove extension in it…"},
        {"needs Automation permission — ", "needs the Kestrove extension loaded at chrome://extensions — "},
        {"denied — enable in Settings", "denied — load its Kestrove extension"},
        {"Automation couldn’t connect to this browser",
         "Kestrove’s browser bridge couldn’t connect to this browser"},
        // A normal window is one that is not private, popups included.
        {"The current-tab hotkey reads normal Chrome windows after Automation consent. Safari tabs are "
         "managed from Tabs after enabling its extension.",
         "The current-tab hotkey reads Chrome windows that are not private once the Kestrove extension is "
         "loaded. Safari tabs are managed from Tabs after enabling its extension."},
        {"Chrome tabs are read only from windows verified as normal. Safari tabs come from its",
         "Chrome tabs are read only from windows verified as not private. Safari tabs come from its"},
        {"Chromium-family tab capture verifies a normal window before reading URLs.",
         "Chromium-family tab capture verifies that a window is not private before reading URLs."},
        {"Records focused apps and verified normal Chrome tabs after you start.",
         "Records focused apps and verified non-private Chrome tabs after you start."},
        {"needs permission — check Privacy & Security in System Settings",
         "needs permission — check the browser program's file permissions"},
        {"Allow notifications in System Settings.",
         "Allow notifications in your desktop's notification settings."},
        {"Allow it in System Settings → General → Login Items.",
         "Allow it in your desktop's startup-applications settings."},
        {"Kestrove has not started collection. Check available disk space and access to your Application "
         "Support "
         "folder, then reopen the app.",
         "Kestrove has not started collection. Check available disk space and access to your "
         "~/.local/share/Kestrove folder, then reopen the app."},
        {"Your archive stays on this Mac. Optional topic tagging",
         "Your archive stays on this computer. Optional topic tagging"},
        {"macOS could not preserve read-only access to this folder.",
         "The system could not preserve read-only access to this folder."},
        // Nothing else changes: a word that merely starts like one, and texts without any.
        {"the Macintosh HD of this Machine", "the Macintosh HD of this Machine"},
        {"Open Chrome or Safari to see tabs.", "Open Chrome or Safari to see tabs."},
    };
    const desktop_wording::Places places = desktop_wording::places(platform.services);
    for (const Case& c : cases) {
        const std::string shown = desktop_wording::apply(c.mac, places);
        EXPECT_EQ(shown, c.here);
        EXPECT_EQ(kestrove::testing::macWords(shown), std::vector<std::string>{}) << shown;
    }
    // No counterpart brings a Mac word back, whether the places are known or not.
    for (const auto& known : {places, desktop_wording::Places{}}) {
        for (const auto& mapping : desktop_wording::counterparts(known)) {
            EXPECT_EQ(kestrove::testing::macWords(mapping.here), std::vector<std::string>{}) << mapping.here;
        }
    }
}

// Where the Mac opens its Automation settings, the steps to load the extension are told, with the
// folder the program finds it in.
TEST(DesktopWording, TheWayToConsentNamesTheStepsAndTheExtensionsFolder) {
    kestrove::testing::TestPlatform platform;
    const std::string steps =
        "Load the Kestrove extension in each browser: at chrome://extensions turn on Developer mode, then "
        "choose “Load unpacked” and select ";
    EXPECT_EQ(desktop_wording::apply("Open Automation Settings", desktop_wording::places(platform.services)),
              steps + "the Kestrove extension’s folder.");

    auto scripting = std::make_shared<kestrove::testing::FakeScripting>();
    scripting->folder = "/opt/kestrove/share/kestrove/browser-bridge";
    platform.services.scripting = scripting;
    EXPECT_EQ(desktop_wording::apply("Open Automation Settings", desktop_wording::places(platform.services)),
              steps + "/opt/kestrove/share/kestrove/browser-bridge.");
}

// A text given no places names them in general words.
TEST(DesktopWording, PlacesNotKnownAreNamedInGeneralWords) {
    EXPECT_EQ(desktop_wording::apply("Check access to your Application Support folder, then reopen the app."),
              "Check access to your Kestrove data folder, then reopen the app.");
    EXPECT_EQ(
        desktop_wording::apply("Open Automation Settings"),
        "Load the Kestrove extension in each browser: at chrome://extensions turn on Developer mode, then "
        "choose “Load unpacked” and select the Kestrove extension’s folder.");
}

} // namespace
