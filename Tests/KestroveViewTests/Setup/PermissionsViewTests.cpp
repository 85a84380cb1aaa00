/*
 * Drives the permissions page band by band and compares its rows, buttons, notices and logs with
 * what the model and the fakes report. Tests replace services or settings before makeModel(),
 * build the view on the finished model, then click and look the widgets up again, since a model
 * change can alter or remove them. Syncs are followed with drain(), while tagging runs and hot key
 * notices are waited for with the EVENTUALLY macros. Two closing tests check the log tail and the
 * elided path label without a model.
 */
#include "EventualExpectations.h"
#include "FakeSafariExtensions.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Desktop/Wayland/WaylandDesktop.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Views/AlertSettingsView.h"
#include "Kestrove/Views/PermissionsRows.h"
#include "Kestrove/Views/Setup/PermissionsView.h"
#include "KestroveCore/ArchiveStore.h"
#include "Platform/Linux/FileUserDefaults.h"
#include "Platform/Linux/WaylandSession.h"
#include "Setup/SetupViewFixture.h"

#include <QProgressBar>
#include <fstream>

using namespace kestrove;
using namespace kestrove::testing;
using namespace kestrove::testing::setup;
namespace fs = std::filesystem;

namespace {

struct PermissionsViewTest : ::testing::Test, SetupViewFixture {
    // Set before any makeModel(), so the model starts past the first-run card. While that card is
    // due, a requested sync is ignored and the sync test could not run.
    PermissionsViewTest() { archive->metaSet("onboarded", "1"); }

    // Searches only inside the HISTORY band, so the count and the indexes used by the tests cover
    // browser folders alone.
    QList<QWidget*> rows(PermissionsView& view) {
        return view.band(QStringLiteral("HISTORY"))
            ->content()
            ->findChildren<QWidget*>(QStringLiteral("browserRow"));
    }
    // Keeps the order of the buttons, so a comparison with {"Change", "Disconnect"} also fixes
    // which comes first.
    QStringList rowButtons(QWidget* row) {
        QStringList titles;
        for (QPushButton* button : row->findChildren<QPushButton*>()) {
            titles << button->text();
        }
        return titles;
    }
    // Reads the label's whole text, so the checks on paths do not depend on how wide the row is;
    // the shortened form comes from shownText().
    QString detail(QWidget* row) {
        return row->findChild<MiddleElidedLabel*>(QStringLiteral("browserDetail"))->text();
    }
    QPushButton* named(QWidget& view, const char* name) {
        return view.findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

TEST_F(PermissionsViewTest, SaysWhenTheSettingsCouldNotBeReadAndWhereTheyWereKept) {
    const fs::path file = root / "defaults.json";
    // The JSON breaks off after the colon, so it cannot be parsed. The unnamed stream closes at
    // the end of the statement, which puts the text on disk before the settings are opened.
    std::ofstream(file) << R"({"grants":)";
    makeModel(std::make_shared<platform::FileUserDefaults>(file));
    {
        // The inner scope destroys the view before model.reset() below, as the view works on a
        // reference to the model.
        PermissionsView view(*model);
        const QStringList notices = labelTexts(&view, "settingsNotice");
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0], model->settingsNotice());
        // Only the start of the kept file's name is checked, here defaults.json.damaged-, which
        // leaves the ending free.
        EXPECT_TRUE(notices[0].contains(QString::fromStdString(file.string() + ".damaged-")))
            << notices[0].toStdString();
    }

    // Sound settings say nothing.
    std::ofstream(file) << "{}";
    // The model on the damaged settings is let go before a new one opens the same file.
    model.reset();
    makeModel(std::make_shared<platform::FileUserDefaults>(file));
    PermissionsView sound(*model);
    EXPECT_TRUE(labelTexts(&sound, "settingsNotice").isEmpty());
}

TEST_F(PermissionsViewTest, SixBandsInOrderWithTheAlertSettingsInside) {
    makeModel();
    PermissionsView view(*model);
    QStringList labels, subtitles;
    for (BrowserBand* band : view.bands()) {
        labels << band->label();
        subtitles << band->subtitle();
    }
    // Fixes both the set of bands and their order, and the indexes 3 and 4 used on the subtitles
    // rely on it.
    EXPECT_EQ(labels, (QStringList{"HISTORY", "TABS", "COLLECTION", "ALERTS", "TAGGING", "DATA"}));
    EXPECT_EQ(subtitles[3],
              QStringLiteral("Local notifications on measured attention — nothing leaves this computer"));
    EXPECT_EQ(subtitles[4], QStringLiteral("Optional topic classification via ") + model->classifierHost());
    // qobject_cast gives null when the band holds another kind of widget, so the check below also
    // proves the type.
    auto* alerts = qobject_cast<AlertSettingsView*>(view.band(QStringLiteral("ALERTS"))->content());
    ASSERT_NE(alerts, nullptr);
    EXPECT_TRUE(alerts->capHost().isEmpty());
    EXPECT_EQ(alerts->capMinutes(), 30);
    // The expected path is worked out from the same platform objects, so the test holds wherever
    // the fixture puts its folders.
    EXPECT_EQ(labelTexts(&view, "archivePath"),
              QStringList{QString::fromStdString(
                  ArchiveStore::defaultURL(*platform.paths, *platform.fileSystem).string())});
}

TEST_F(PermissionsViewTest, FolderRowsShowEachStateAndDisconnectKeepsTheArchive) {
    install(BrowserKind::chrome);
    install(BrowserKind::safari);
    grants->save(BrowserKind::chrome, chromiumFolder("chrome"));
    const fs::path gone = chromiumFolder("brave");
    // A browser is listed when it is installed or has a grant. Chrome and Safari are installed,
    // Brave and Chromium have only grants, which makes four rows.
    grants->save(BrowserKind::brave, gone); // connected but not installed
    fs::remove_all(gone);
    const fs::path chromium = chromiumFolder("chromium");
    grants->save(BrowserKind::chromium, chromium); // connected, not installed
    archive->metaSet("marker", "kept");
    makeModel();
    // Brings the grant states up to date before the view is built, so that Brave's deleted folder
    // is already known to be gone.
    model->refreshBrowserAccess();
    PermissionsView view(*model);

    struct Row {
        QString detail;
        QStringList buttons;
        QColor dot;
    };
    // Unlike the first-run card, this page shows a browser that was never connected with a dim dot
    // and no closing full stop. Coral and "Reconnect" are kept for a grant that no longer works.
    const Row expected[] = {
        {QString::fromStdString((root / "chrome").string()),
         {"Change", "Disconnect"},
         BrowserTheme::mintInk()},
        {QStringLiteral("Not connected — pick ~/Library/Safari — it contains History.db"),
         {"Connect"},
         BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.5)},
        {QString::fromStdString(model->browserAccess()[2].state.message),
         {"Reconnect"},
         BrowserTheme::coral()},
        {QString::fromStdString(chromium.string()), {"Change", "Disconnect"}, BrowserTheme::mintInk()},
    };
    auto shown = rows(view);
    ASSERT_EQ(shown.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(detail(shown[i]), expected[i].detail);
        EXPECT_EQ(rowButtons(shown[i]), expected[i].buttons);
        EXPECT_EQ(shown[i]->findChild<StatusDot*>()->color(), expected[i].dot);
    }
    EXPECT_EQ(shown[0]->findChild<QLabel*>(QStringLiteral("browserName"))->text(),
              QStringLiteral("Google Chrome"));
    EXPECT_EQ(shown[1]->findChild<MiddleElidedLabel*>()->toolTip(), expected[1].detail);

    // "Reconnect" opens the chooser for that browser.
    buttonTitled(shown[2], QStringLiteral("Reconnect"))->click();
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_EQ(chooser->requests[0].title, QStringLiteral("Connect Brave"));
    // Cancelling leaves Brave's old grant in place; it is the one counted at the end of the test.
    chooser->answer(std::nullopt);

    // Disconnecting an installed browser leaves a "Connect" row; one that is not installed goes.
    buttonTitled(shown[0], QStringLiteral("Disconnect"))->click();
    // Fetched again because the list is laid out anew after a disconnect and the old row pointers
    // may be stale.
    shown = rows(view);
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(rowButtons(shown[0]), QStringList{"Connect"});
    buttonTitled(shown[3], QStringLiteral("Disconnect"))->click();
    EXPECT_EQ(rows(view).size(), 3);
    // Three grants were saved, and Chrome's and Chromium's were removed by the two clicks, which
    // leaves 3 - 2 = 1.
    EXPECT_EQ(grants->grants().size(), 1u); // only the moved folder's grant is left
    EXPECT_EQ(archive->metaGet("marker"), std::optional<std::string>("kept"));
}

TEST_F(PermissionsViewTest, AWrongFolderShowsTheReasonUnderTheRows) {
    install(BrowserKind::chrome);
    makeModel();
    model->refreshBrowserAccess();
    PermissionsView view(*model);
    // Only Chrome is installed, so the round consists of a single chooser, answered below with an
    // empty folder.
    buttonTitled(&view, QStringLiteral("Connect all detected browsers"))->click();
    fs::create_directories(root / "Pictures");
    chooser->answer(root / "Pictures");
    drain();
    EXPECT_EQ(labelTexts(&view, "accessError"),
              QStringList{QStringLiteral("No supported history database was found. ") +
                          QString::fromStdString(browser_kind::selectionHint(BrowserKind::chrome))});
}

TEST_F(PermissionsViewTest, AutomationRowsReadUnknownUntilAProbeAnswers) {
    makeModel();
    PermissionsView view(*model);
    const QStringList names{
        "Arc", "Brave Browser", "Chromium", "Google Chrome", "Microsoft Edge", "Opera", "Vivaldi"};
    EXPECT_EQ(labelTexts(&view, "automationName"), names);
    // All seven names get a state at once: QStringList(7, text) is a list of seven equal entries.
    EXPECT_EQ(labelTexts(&view, "automationState"), QStringList(7, QStringLiteral("unknown")));

    buttonTitled(&view, QStringLiteral("Re-check"))->click();
    drain();
    // The fixture has no browser running, so a finished check reports that instead of "unknown".
    EXPECT_EQ(labelTexts(&view, "automationState"), QStringList(7, QStringLiteral("browser not running")));

    // Safari's settings have no counterpart here: the button opens nothing.
    buttonTitled(&view, QStringLiteral("Open Safari Extensions"))->click();
    EXPECT_TRUE(workspace->openedURLs.empty());

    struct State {
        Permissions::AutomationState state;
        const char* text;
        QColor dot;
    };
    // "Not running" and "unknown" share this dim colour, so only the text tells them apart.
    const QColor dim = BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.5);
    for (const State& s : {State{Permissions::AutomationState::granted, "granted", BrowserTheme::mintInk()},
                           State{Permissions::AutomationState::denied,
                                 "denied — load its Kestrove extension",
                                 BrowserTheme::coral()},
                           State{Permissions::AutomationState::notRunning, "browser not running", dim},
                           State{Permissions::AutomationState::unknown, "unknown", dim}}) {
        EXPECT_EQ(PermissionsRows::automationText(s.state), QString::fromUtf8(s.text));
        EXPECT_EQ(PermissionsRows::automationDot(s.state), s.dot);
    }
}

// No settings page opens for Automation here: its place tells how to load the extension, and from
// which folder.
TEST_F(PermissionsViewTest, TheWayToConsentIsLoadingTheExtensionFromItsFolder) {
    auto scripting = std::make_shared<FakeScripting>();
    // This path must appear word for word in the instruction, since the user has to select that
    // very folder.
    scripting->folder = "/opt/kestrove/share/kestrove/browser-bridge";
    platform.services.scripting = scripting;
    makeModel();
    PermissionsView view(*model);
    EXPECT_EQ(
        labelTexts(&view, "extensionSteps"),
        QStringList{QStringLiteral(
            "Load the Kestrove extension in each browser: at chrome://extensions turn on Developer mode, "
            "then choose “Load unpacked” and select /opt/kestrove/share/kestrove/browser-bridge.")});
    EXPECT_NE(buttonTitled(&view, QStringLiteral("Re-check")), nullptr);
}

TEST_F(PermissionsViewTest, CollectionControlsDriveTheModel) {
    makeModel();
    PermissionsView view(*model);
    auto* login = view.findChild<QCheckBox*>(QStringLiteral("launchAtLogin"));
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_EQ(loginItem->current, LoginItemService::Status::enabled);
    EXPECT_TRUE(view.findChild<QCheckBox*>(QStringLiteral("launchAtLogin"))->isChecked());

    // A refused change shows the state the model reports, not the click.
    loginItem->refuses = true;
    // The click alone would uncheck the box. As the change is refused, the model stays enabled and
    // the view has to set the box back.
    view.findChild<QCheckBox*>(QStringLiteral("launchAtLogin"))->click();
    EXPECT_TRUE(model->launchAtLogin());
    EXPECT_TRUE(view.findChild<QCheckBox*>(QStringLiteral("launchAtLogin"))->isChecked());

    QPushButton* sync = named(view, "syncNow");
    EXPECT_EQ(sync->text(), QStringLiteral("Sync history now"));
    // The divider belongs to the log lines, so it is absent as long as nothing has been logged.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("extractLogDivider")), nullptr);
    sync->click();
    ASSERT_TRUE(model->extracting());
    // The button is looked up again, as its text and enabled state change when the sync starts.
    // All of this is checked before drain(), which lets the sync end.
    sync = named(view, "syncNow");
    EXPECT_EQ(sync->text(), QStringLiteral("Syncing…"));
    EXPECT_FALSE(sync->isEnabled());
    EXPECT_NE(view.findChild<QProgressBar*>(QStringLiteral("syncProgress")), nullptr);
    drain();
    EXPECT_FALSE(model->extracting());
    EXPECT_EQ(named(view, "syncNow")->text(), QStringLiteral("Sync history now"));
    EXPECT_EQ(view.findChild<QProgressBar*>(QStringLiteral("syncProgress")), nullptr);
    EXPECT_EQ(labelTexts(&view, "extractLogLine"), model->extractLog());
    // A sync may log nothing, so the divider is required only when there are lines to set apart.
    if (!model->extractLog().isEmpty()) {
        EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("extractLogDivider")), nullptr);
    }
}

TEST_F(PermissionsViewTest, TaggingConsentEnablesTheTagButton) {
    makeModel();
    PermissionsView view(*model);
    QPushButton* tag = named(view, "tagNow");
    EXPECT_EQ(tag->text(), QStringLiteral("Tag new domains + pages"));
    // Here the button stays visible but disabled without consent, whereas the first-run card
    // leaves it out.
    EXPECT_FALSE(tag->isEnabled()); // no consent

    view.findChild<QCheckBox*>(QStringLiteral("consent"))->click();
    EXPECT_TRUE(model->classifyOptin());
    EXPECT_EQ(archive->metaGet("classify_consent_version"), std::optional<std::string>("2"));
    EXPECT_TRUE(named(view, "tagNow")->isEnabled());
    EXPECT_TRUE(view.findChild<QCheckBox*>(QStringLiteral("consent"))->isChecked());

    named(view, "tagNow")->click();
    ASSERT_TRUE(model->classifying());
    EXPECT_EQ(named(view, "tagNow")->text(), QStringLiteral("Tagging…"));
    EXPECT_FALSE(named(view, "tagNow")->isEnabled());
    EXPECT_NE(view.findChild<QProgressBar*>(QStringLiteral("classifyProgress")), nullptr);
    // The run ends after the report it asks for, which is built off the background pool.
    ASSERT_EVENTUALLY(!model->classifying());
    drain();
    EXPECT_TRUE(named(view, "tagNow")->isEnabled());
    EXPECT_EQ(view.findChild<QProgressBar*>(QStringLiteral("classifyProgress")), nullptr);
    // Up to six lines, each in its own label; the first-run card joins its last four into one.
    EXPECT_EQ(labelTexts(&view, "classifyLogLine"), PermissionsRows::lastLines(model->classifyLog(), 6));

    view.findChild<QCheckBox*>(QStringLiteral("consent"))->click();
    EXPECT_FALSE(named(view, "tagNow")->isEnabled());
    // Withdrawing consent puts this notice in place of the run's summary, and the page keeps
    // showing it while tagging is off.
    EXPECT_EQ(labelTexts(&view, "classifySummary"),
              QStringList{"Classification disabled. Previously sent data cannot be recalled."});
}

TEST_F(PermissionsViewTest, RevealOpensTheArchiveFolder) {
    makeModel();
    PermissionsView view(*model);
    buttonTitled(&view, QStringLiteral("Reveal"))->click();
    ASSERT_EQ(workspace->openedURLs.size(), 1u);
    // The folder is opened, not the archive file inside it.
    EXPECT_EQ(workspace->openedURLs[0], "file://" + (root / "archive").string());
}

TEST_F(PermissionsViewTest, OpenSafariExtensionsShowsTheExtensionsSettings) {
    auto extensions = std::make_shared<FakeSafariExtensions>();
    platform.services.safariExtensions = extensions;
    makeModel();
    PermissionsView view(*model);
    named(view, "openSafariExtensions")->click();
    // Comparing the whole list proves that the settings were asked for exactly once and with this
    // identifier.
    EXPECT_EQ(extensions->preferencesShown, std::vector<std::string>{"com.plumhallow.kestrove.safaritabs"});
}

// A desktop that tells neither the window in front nor idle time (weston) is said so; keys the
// desktop bound for no one come with how to bind the commands by hand, for as long as that holds.
TEST_F(PermissionsViewTest, ASilentDesktopAndUnboundHotKeysAreSaid) {
    // No socket exists at this path, so no compositor can offer window focus or idle time. The
    // desktop and the hot keys are declared before the view, which receives their addresses, so
    // they are destroyed after it.
    WaylandDesktop weston(
        platform::DesktopSession::Wayland,
        CompositorParts::of(std::make_shared<platform::WaylandSession>("/nonexistent/wayland-9")));
    makeModel();
    HotKeyBinding hotKeys;
    PermissionsView view(*model, DesktopStatus{&hotKeys, &weston});
    EXPECT_EQ(
        labelTexts(&view, "desktopFocusNotice"),
        QStringList{"This desktop does not tell other programs which window is in front, nor when you are "
                    "idle: Kestrove syncs history but records no focus time here."});

    // A new binding counts as bound, so the notice appears only after setBound(false).
    EXPECT_TRUE(labelTexts(&view, "hotKeyNotice").isEmpty());
    hotKeys.setBound(false);
    // Waits because the change may reach the view later, and stops the test on failure because the
    // next lines read element 0.
    ASSERT_EVENTUALLY(labelTexts(&view, "hotKeyNotice").size() == 1);
    EXPECT_TRUE(labelTexts(&view, "hotKeyNotice")[0].contains("kestrove --open-clipboard-link"));
    EXPECT_TRUE(labelTexts(&view, "hotKeyNotice")[0].contains("kestrove --move-current-tab"));
    hotKeys.setBound(true);
    EXPECT_EVENTUALLY(labelTexts(&view, "hotKeyNotice").isEmpty());
}

TEST(PermissionsRowsRules, LogTailsKeepTheLastLinesInOrder) {
    const QStringList ten{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    EXPECT_EQ(PermissionsRows::lastLines(ten, 6), (QStringList{"5", "6", "7", "8", "9", "10"}));
    // mid(0, 6) gives 1 to 6, and the last four of those are 3 to 6. A list shorter than the limit
    // comes back whole, as the next check shows.
    EXPECT_EQ(PermissionsRows::lastLines(ten.mid(0, 6), 4), (QStringList{"3", "4", "5", "6"}));
    EXPECT_EQ(PermissionsRows::lastLines(QStringList{"only"}, 4), QStringList{"only"});
    EXPECT_TRUE(PermissionsRows::lastLines({}, 6).isEmpty());
}

TEST(PermissionsRowsRules, LongPathsAreElidedInTheMiddleWithTheWholePathAsTooltip) {
    const QString path = QStringLiteral("/home/someone/.config/") + QString(200, QLatin1Char('x')) +
                         QStringLiteral("/google-chrome");
    MiddleElidedLabel label(path, QFont(), Qt::white);
    // The path has 22 + 200 + 14 = 236 characters, far more than fit in 200 pixels, so the label
    // has to shorten it.
    label.resize(200, 20);
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("google-chrome"))) << shown.toStdString();
    // 0x2026 is the single ellipsis character, which stands where the middle was cut; three
    // separate dots would not match.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(label.toolTip(), path);
}

} // namespace
