/*
 * Drives the first-run card through its widgets and checks what each click leaves in the model,
 * the archive's metadata, the saved folder grants and the chooser's requests. A view test sets up
 * the fixture's fakes first, then calls makeModel(), then builds the view on that model and looks
 * widgets up by object name. drain() stands between an action and the checks on its queued
 * effects; a check with no drain() before it expects the effect within the click itself. The last
 * test needs no window: it compares label texts built by static functions.
 */
#include "EventualExpectations.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Views/PermissionsRows.h"
#include "Kestrove/Views/Setup/OnboardingView.h"
#include "Setup/SetupViewFixture.h"

#include <QSignalSpy>

using namespace kestrove;
using namespace kestrove::testing;
using namespace kestrove::testing::setup;
namespace fs = std::filesystem;

namespace {

// Adds lookups by object name to the shared setup fixture. They search the widget tree on every
// call, so a test that calls them again after a click gets the current widgets, not ones the card
// may have replaced.
struct OnboardingViewTest : ::testing::Test, SetupViewFixture {
    QList<QWidget*> rows(QWidget& view) { return view.findChildren<QWidget*>(QStringLiteral("browserRow")); }
    // The row must hold a QLabel of this name, since the result of the search is used without a
    // null check.
    QString rowText(QWidget* row, const char* name) {
        return row->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // Gives null when no such button exists, which the tagging test uses to assert that a button
    // is absent.
    QPushButton* named(QWidget& view, const char* name) {
        return view.findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

// Covers three grant states in one card: Chrome has a folder that exists, Safari has no grant, and
// Edge has a grant whose folder is gone. The rows come in that order, so index 2 is Edge below.
TEST_F(OnboardingViewTest, BrowserRowsFollowTheirGrantStates) {
    install(BrowserKind::chrome);
    install(BrowserKind::safari);
    install(BrowserKind::edge);
    grants->save(BrowserKind::chrome, chromiumFolder("chrome"));
    const fs::path gone = chromiumFolder("edge-moved");
    grants->save(BrowserKind::edge, gone);
    // Deleted only after the grant is saved, so the grant is still on record but leads nowhere.
    // That gives Edge a message of its own instead of the "Not connected" text.
    fs::remove_all(gone);
    makeModel();
    OnboardingView view(*model);
    view.show(); // opening the card refreshes the grant states
    drain();

    struct Row {
        const char* title;
        QString body;
        const char* action;
        QColor dot;
    };
    // Filled in after drain(), because the Edge body is read from the refreshed model. The test
    // thus ties the row to the model's message without fixing its wording.
    const Row expected[] = {
        {"Google Chrome",
         QString::fromStdString((root / "chrome").string()),
         "Change",
         BrowserTheme::mintInk()},
        {"Safari",
         QStringLiteral("Not connected — pick ~/Library/Safari — it contains History.db."),
         "Connect",
         BrowserTheme::coral()},
        {"Microsoft Edge",
         QString::fromStdString(model->browserAccess()[2].state.message),
         "Connect",
         BrowserTheme::coral()},
    };
    const auto shown = rows(view);
    // Must stop the test on a mismatch, as the loop indexes shown[0] to shown[2].
    ASSERT_EQ(shown.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(rowText(shown[i], "rowTitle"), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(rowText(shown[i], "rowBody"), expected[i].body);
        EXPECT_EQ(shown[i]->findChild<QPushButton*>(QStringLiteral("rowAction"))->text(),
                  QString::fromUtf8(expected[i].action));
        EXPECT_EQ(shown[i]->findChild<StatusDot*>()->color(), expected[i].dot);
    }
    // An empty message would equal an empty row body and let the comparison above pass for
    // nothing.
    EXPECT_FALSE(model->browserAccess()[2].state.message.empty());
    // One connected browser out of three is enough for this title; with none it reads "Continue
    // without history".
    EXPECT_EQ(named(view, "finish")->text(), QStringLiteral("Start watching"));
    // Every connected browser or not, "Connect all" stays enabled.
    EXPECT_TRUE(named(view, "connectAll")->isEnabled());
    EXPECT_EQ(rowText(view.findChild<QWidget*>(QStringLiteral("automationNote")), "rowTitle"),
              QStringLiteral("Browser automation"));
}

TEST_F(OnboardingViewTest, BrowserAutomationShowsGrantedOnlyOnceABridgeAnswers) {
    auto scripting = std::make_shared<FakeScripting>();
    // The key 10 matches the first field of the running Chromium entry below, which ties this
    // answer to that browser. The test expects coral for -1743 and mint once the value is 0.
    scripting->permissions = {{10, -1743}};
    workspace->running = {{10, "org.chromium.Chromium", "Chromium"}};
    platform.services.scripting = scripting;
    makeModel();
    OnboardingView view(*model);
    view.show();
    drain();
    auto dot = [&] {
        return view.findChild<QWidget*>(QStringLiteral("automationNote"))->findChild<StatusDot*>()->color();
    };
    EXPECT_EQ(dot(), BrowserTheme::coral());

    {
        // The inner scope ends the lock before consentChanged() is called, so a handler that takes
        // the same mutex does not wait on this thread.
        std::lock_guard guard(scripting->mutex);
        scripting->permissions[10] = 0;
    }
    scripting->consentChanged();
    drain();
    EXPECT_EQ(dot(), BrowserTheme::mintInk());
}

TEST_F(OnboardingViewTest, ConnectingAFolderGoesThroughTheChooserAndReportsAWrongFolder) {
    install(BrowserKind::chrome);
    install(BrowserKind::vivaldi);
    makeModel();
    OnboardingView view(*model);
    view.show();
    drain();
    EXPECT_EQ(named(view, "finish")->text(), QStringLiteral("Continue without history"));

    // A folder that holds no browser history: the grant is refused with its reason, in coral.
    rows(view)[0]->findChild<QPushButton*>(QStringLiteral("rowAction"))->click();
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_EQ(chooser->requests[0].title, QStringLiteral("Connect Google Chrome"));
    // The folder exists but is empty, so the refusal comes from the missing history database and
    // not from a missing path.
    fs::create_directories(root / "Documents");
    chooser->answer(root / "Documents");
    drain();
    const QStringList errors = labelTexts(&view, "accessError");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0],
              QStringLiteral("No supported history database was found. ") +
                  QString::fromStdString(browser_kind::selectionHint(BrowserKind::chrome)));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("accessError"))->palette().color(QPalette::WindowText),
              BrowserTheme::coral());
    // A refused folder must leave no grant behind, or the row would later count as connected.
    EXPECT_TRUE(grants->grants().empty());

    // "Connect all" opens one chooser after the other; opening one clears the error.
    named(view, "connectAll")->click();
    // No drain() comes first: the old error has to be gone as soon as the click has opened the
    // next chooser.
    EXPECT_TRUE(labelTexts(&view, "accessError").isEmpty());
    chooser->answer(chromiumFolder("chrome"));
    drain();
    // Request 0 was the single row, request 1 is Chrome again from "Connect all", and Chrome's
    // answer brings request 2 for Vivaldi. The second chooser waits for the first answer.
    ASSERT_EQ(chooser->requests.size(), 3u);
    EXPECT_EQ(chooser->requests[2].title, QStringLiteral("Connect Vivaldi"));
    // Cancelling Vivaldi does not undo Chrome, whose row reads "Change" afterwards.
    chooser->answer(std::nullopt);
    drain();
    EXPECT_EQ(rows(view)[0]->findChild<QPushButton*>(QStringLiteral("rowAction"))->text(),
              QStringLiteral("Change"));
    EXPECT_EQ(named(view, "finish")->text(), QStringLiteral("Start watching"));
    // Nothing is read before the card is finished.
    EXPECT_FALSE(model->extracting());
    EXPECT_EQ(*archive->db->scalarInt("SELECT count(*) FROM visits"), 0);
}

// With nothing installed and no grant saved there is no row to connect, the one case here where
// "Connect all" is disabled.
TEST_F(OnboardingViewTest, NoBrowserListedDisablesConnectAll) {
    makeModel();
    OnboardingView view(*model);
    view.show();
    drain();
    EXPECT_TRUE(rows(view).isEmpty());
    EXPECT_FALSE(named(view, "connectAll")->isEnabled());
    EXPECT_EQ(named(view, "finish")->text(), QStringLiteral("Continue without history"));
}

TEST_F(OnboardingViewTest, FinishingTheFirstRunMarksOnboardedAndStartsCollection) {
    makeModel();
    ASSERT_TRUE(model->needsOnboarding());
    OnboardingView view(*model);
    // Attached before the click, so a sync started inside the click would be counted. The view
    // need not be shown, since click() works on a hidden button.
    QSignalSpy syncs(model.get(), &AppModel::extractingChanged);
    named(view, "finish")->click();
    EXPECT_EQ(archive->metaGet("onboarded"), std::optional<std::string>("1"));
    EXPECT_FALSE(model->needsOnboarding());
    EXPECT_EQ(collectionStarts, 1);
    EXPECT_TRUE(model->didStartCollection());
    EXPECT_EQ(syncs.count(), 0); // the collection start brings its own first sync
}

TEST_F(OnboardingViewTest, FinishingAReopenedCardSyncsAtOnce) {
    // Stored before makeModel() so that boot() finds the first run already done and starts the
    // collection, which brings the count to 1.
    archive->metaSet("onboarded", "1");
    makeModel();
    model->boot();
    ASSERT_EQ(collectionStarts, 1);
    model->setNeedsOnboarding(true); // "review the first-run setup"
    model->runExtract();
    EXPECT_FALSE(model->extracting()); // ignored while the card is shown

    OnboardingView view(*model);
    named(view, "finish")->click();
    EXPECT_FALSE(model->needsOnboarding());
    // Still 1: the collection already runs and is not started twice. No first sync comes from a
    // new start, so finishing has to begin one itself, as the next check shows.
    EXPECT_EQ(collectionStarts, 1);
    EXPECT_TRUE(model->extracting());
    // Lets the sync that was just started end before the view and the model are destroyed.
    drain();
}

TEST_F(OnboardingViewTest, TaggingControlsFollowTheStoredConsent) {
    makeModel();
    OnboardingView view(*model);
    auto* consent = view.findChild<QCheckBox*>(QStringLiteral("consent"));
    ASSERT_NE(consent, nullptr);
    EXPECT_EQ(consent->text(), QStringLiteral("Allow sending browsing text to ") + model->classifierHost());
    EXPECT_FALSE(consent->isChecked());
    EXPECT_EQ(named(view, "tagNow"), nullptr);

    consent->click();
    EXPECT_TRUE(model->classifyOptin());
    EXPECT_EQ(archive->metaGet("classify_optin"), std::optional<std::string>("1"));
    // Looked up again because the click may have rebuilt the controls and left the earlier pointer
    // stale.
    consent = view.findChild<QCheckBox*>(QStringLiteral("consent"));
    EXPECT_TRUE(consent->isChecked());
    QPushButton* tag = named(view, "tagNow");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->text(), QStringLiteral("Tag now"));
    EXPECT_TRUE(tag->isEnabled());

    // While a classification runs the button says so and cannot start another.
    tag->click();
    ASSERT_TRUE(model->classifying());
    EXPECT_EQ(named(view, "tagNow")->text(), QStringLiteral("Tagging…"));
    EXPECT_FALSE(named(view, "tagNow")->isEnabled());
    // The run ends after the report it asks for, which is built off the background pool.
    ASSERT_EVENTUALLY(!model->classifying());
    drain();
    EXPECT_TRUE(named(view, "tagNow")->isEnabled());
    const QStringList tail = labelTexts(&view, "classifyLog");
    // The log may be empty, and then there must be no label at all rather than a blank one.
    // Otherwise one label holds up to four lines: a log of 1 to 6 reads 3, 4, 5, 6, joined by
    // newlines.
    if (model->classifyLog().isEmpty()) {
        EXPECT_TRUE(tail.isEmpty());
    } else {
        EXPECT_EQ(tail,
                  QStringList{PermissionsRows::lastLines(model->classifyLog(), 4).join(QLatin1Char('\n'))});
    }
    EXPECT_EQ(labelTexts(&view, "classifySummary"),
              model->classifySummary().isEmpty() ? QStringList{} : QStringList{model->classifySummary()});

    consent = view.findChild<QCheckBox*>(QStringLiteral("consent"));
    consent->click();
    EXPECT_FALSE(model->classifyOptin());
    EXPECT_EQ(archive->metaGet("classify_optin"), std::optional<std::string>("0"));
    // Off hides the button and the summary, whatever they hold.
    EXPECT_EQ(named(view, "tagNow"), nullptr);
    // Shows that the model still holds a summary, so the empty result below means hidden and not
    // merely nothing to show.
    EXPECT_FALSE(model->classifySummary().isEmpty());
    EXPECT_TRUE(labelTexts(&view, "classifySummary").isEmpty());
}

TEST(OnboardingViewRules, AccessLabelsEndWithAFullStopOnlyWhenNotConnected) {
    TestPlatform platform;
    const BrowserAccessStatus connected{BrowserKind::chrome, BrowserAccessState::connected("/data/chrome")};
    const BrowserAccessStatus needs{BrowserKind::edge,
                                    BrowserAccessState::needsAccess("Reconnect this browser folder.")};
    const BrowserAccessStatus none{BrowserKind::firefox, BrowserAccessState::notConnected()};
    EXPECT_EQ(OnboardingView::accessLabel(connected, *platform.paths), QStringLiteral("/data/chrome"));
    EXPECT_EQ(OnboardingView::accessLabel(needs, *platform.paths),
              QStringLiteral("Reconnect this browser folder."));
    // Only this state gets the stop added. The connected label is a bare path, and the reconnect
    // message already ends with its own stop, so both pass through unchanged. accessDetail() below
    // gives the same text without the stop.
    EXPECT_EQ(
        OnboardingView::accessLabel(none, *platform.paths),
        QStringLiteral("Not connected — ") +
            QString::fromStdString(browser_kind::connectDirections(BrowserKind::firefox, *platform.paths)) +
            QStringLiteral("."));
    EXPECT_EQ(PermissionsRows::accessDetail(none, *platform.paths),
              QStringLiteral("Not connected — ") + QString::fromStdString(browser_kind::connectDirections(
                                                       BrowserKind::firefox, *platform.paths)));
}

} // namespace
