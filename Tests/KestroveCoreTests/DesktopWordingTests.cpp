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
        {"needs Automation consent — approve it in System Settings",
         "needs Automation consent — load the Kestrove extension at chrome://extensions"},
        {"approve Chromium in the Automation prompt…",
         "approve Chromium by loading the Kestrove extension in it…"},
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
    for (const Case& c : cases) {
        const std::string shown = desktop_wording::apply(c.mac);
        EXPECT_EQ(shown, c.here);
        EXPECT_EQ(kestrove::testing::macWords(shown), std::vector<std::string>{}) << shown;
    }
    // No counterpart brings a Mac word back.
    for (const auto& mapping : desktop_wording::counterparts()) {
        EXPECT_EQ(kestrove::testing::macWords(mapping.here), std::vector<std::string>{}) << mapping.here;
    }
}

} // namespace
