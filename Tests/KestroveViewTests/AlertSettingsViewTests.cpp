/*
 * Works the alert settings view through its own widgets, found by object name, and checks what
 * reaches the model and the archive. A case that needs a starting configuration writes it to the
 * archive before makeModel(), then builds the view on that model. It clicks or types, calls
 * drain(), and compares the shown texts with the stored AlertConfig. The rules for texts, site
 * keys and steps are static functions and are tested first, without a view.
 */
#include "Kestrove/Views/AlertSettingsStepper.h"
#include "Kestrove/Views/AlertSettingsView.h"
#include "Setup/SetupViewFixture.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace kestrove;
using namespace kestrove::testing;
using namespace kestrove::testing::setup;

namespace {

struct AlertSettingsViewTest : ::testing::Test, SetupViewFixture {
    // Runs after the SetupViewFixture base is built, so `archive` exists, and before a test calls
    // makeModel(), so the model finds the mark in place.
    AlertSettingsViewTest() { archive->metaSet("onboarded", "1"); }

    // Reads through alerts() instead of alertConfig(), so that a test can compare the two.
    AlertConfig stored() { return model->alerts().config(); }

    QCheckBox* toggle(QWidget& view) { return view.findChild<QCheckBox*>(QStringLiteral("alertsEnabled")); }
    // Null while alerts are off, because the rows are then absent. capValue() and step() use the
    // result unchecked, so call them only with alerts on.
    QWidget* capRow(QWidget& view, const char* field) {
        return view.findChild<QWidget*>(QString::fromLatin1(field));
    }
    QString capValue(QWidget& view, const char* field) {
        return capRow(view, field)->findChild<QLabel*>(QStringLiteral("capValue"))->text();
    }
    // Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper; the
    // calling test goes on.
    void step(QWidget& view, const char* field, bool up) {
        auto* stepper = capRow(view, field)->findChild<AlertSettingsStepper*>();
        ASSERT_NE(stepper, nullptr);
        (up ? stepper->increment() : stepper->decrement())->click();
    }
    QLineEdit* hostField(QWidget& view) { return view.findChild<QLineEdit*>(QStringLiteral("capHostField")); }
    QPushButton* addButton(QWidget& view) { return view.findChild<QPushButton*>(QStringLiteral("addCap")); }
    // Sends key events as a user would. A line break cannot be entered this way, as it would count
    // as the Return key, so that case uses setText().
    void type(QWidget& view, const QString& text) {
        hostField(view)->clear();
        QTest::keyClicks(hostField(view), text);
    }
};

TEST(AlertSettingsViewRules, ThresholdTextsAndSiteKeys) {
    // Anything below 1 reads "off", and there is no upper limit: a stored value beyond the
    // stepper's range is still shown as it is.
    EXPECT_EQ(AlertSettingsView::thresholdText(0), QStringLiteral("off"));
    EXPECT_EQ(AlertSettingsView::thresholdText(45), QStringLiteral("45 min"));
    EXPECT_EQ(AlertSettingsView::thresholdText(-5),
              QStringLiteral("off")); // below a minute the engine never fires
    EXPECT_EQ(AlertSettingsView::thresholdText(100000), QStringLiteral("100000 min"));

    struct Key {
        const char* typed;
        std::optional<const char*> key;
    };
    const Key keys[] = {
        {"Docs.Example.COM/some/Path?q=1", "docs.example.com"},
        {"  news.example  ", "news.example"},
        {"http://Local.Example:8080/x", "local.example:8080"},
        {"https://plain.example/", "plain.example"},
        {"not a host", "not a host"},       // not a usable address: kept as typed, trimmed and lower-cased
        {"file:///tmp/x", "file:///tmp/x"}, // an address without a host
        {"https://a.example:99999", "https://a.example:99999"},
        {"   ", std::nullopt},
        {"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Key& c : keys) {
        const auto key = AlertSettingsView::capKey(QString::fromUtf8(c.typed));
        ASSERT_EQ(key.has_value(), c.key.has_value()) << c.typed;
        // An empty optional must not be dereferenced; for the blank rows the comparison above is
        // the whole check.
        if (key) {
            EXPECT_EQ(*key, QString::fromUtf8(*c.key)) << c.typed;
        }
    }

    // Only spaces and tabs disable "Add"; a line break leaves it enabled.
    EXPECT_FALSE(AlertSettingsView::canAdd(QStringLiteral(" \t ")));
    // canAdd() and capKey() differ on purpose here: the button stays enabled for a line break, and
    // capKey() then yields no key, so nothing is added.
    EXPECT_TRUE(AlertSettingsView::canAdd(QStringLiteral("\n")));
    EXPECT_TRUE(AlertSettingsView::canAdd(QStringLiteral(" a ")));

    // Steps stay within the range from wherever the value starts, without overflowing.
    using Stepper = AlertSettingsStepper;
    // The arguments are value, step, lowest and highest. 100000 − 5 = 99995 is brought down to
    // 480. At the two 64-bit limits the plain sum would overflow, which is undefined for signed
    // integers, so the bounds must be applied without forming it.
    EXPECT_EQ(Stepper::stepped(480, 5, 0, 480), 480);
    EXPECT_EQ(Stepper::stepped(0, -5, 0, 480), 0);
    EXPECT_EQ(Stepper::stepped(-5, 5, 0, 480), 0);
    EXPECT_EQ(Stepper::stepped(100000, -5, 0, 480), 480);
    EXPECT_EQ(Stepper::stepped(std::numeric_limits<std::int64_t>::max(), 5, 0, 480), 480);
    EXPECT_EQ(Stepper::stepped(std::numeric_limits<std::int64_t>::min(), -5, 5, 480), 5);
}

TEST_F(AlertSettingsViewTest, EveryControlSavesToTheArchiveAtOnce) {
    makeModel();
    AlertSettingsView view(*model);
    EXPECT_EQ(view.capMinutes(), 30);
    EXPECT_TRUE(view.capHost().isEmpty());
    EXPECT_EQ(capRow(view, "dailyMinutes"), nullptr); // off: thresholds hidden

    struct Step {
        const char* control;
        std::function<void()> act;
        std::function<bool(const AlertConfig&)> expect;
        int permissionRequests;
    };
    // The rows run in order on one view and build on each other: daily goes 5, 10, then back to 5.
    // permissionRequests is a running total, so it stays at 1 until alerts are switched on a
    // second time.
    const Step steps[] = {
        {"switch on", [&] { toggle(view)->click(); }, [](const AlertConfig& c) { return c.enabled; }, 1},
        {"daily +",
         [&] { step(view, "dailyMinutes", true); },
         [](const AlertConfig& c) { return c.dailyMinutes == 5; },
         1},
        {"daily + again",
         [&] { step(view, "dailyMinutes", true); },
         [](const AlertConfig& c) { return c.dailyMinutes == 10; },
         1},
        {"streak +",
         [&] { step(view, "streakMinutes", true); },
         [](const AlertConfig& c) { return c.streakMinutes == 5; },
         1},
        {"agent +",
         [&] { step(view, "agentMinutes", true); },
         [](const AlertConfig& c) { return c.agentMinutes == 5; },
         1},
        {"daily −",
         [&] { step(view, "dailyMinutes", false); },
         [](const AlertConfig& c) { return c.dailyMinutes == 5; },
         1},
        {"switch off keeps values",
         [&] { toggle(view)->click(); },
         [](const AlertConfig& c) { return !c.enabled && c.dailyMinutes == 5 && c.agentMinutes == 5; },
         1},
        {"switch on asks again",
         [&] { toggle(view)->click(); },
         [](const AlertConfig& c) { return c.enabled; },
         2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.control);
        s.act();
        drain();
        EXPECT_TRUE(s.expect(model->alertConfig()));
        EXPECT_EQ(stored(), model->alertConfig()); // stored in the same action
        EXPECT_EQ(notifications->authorizationRequests, s.permissionRequests);
    }
    EXPECT_EQ(capValue(view, "dailyMinutes"), QStringLiteral("5 min"));
    EXPECT_EQ(capValue(view, "streakMinutes"), QStringLiteral("5 min"));
    EXPECT_EQ(capValue(view, "agentMinutes"), QStringLiteral("5 min"));

    // The stepper stops at 0: "−" is disabled there.
    step(view, "streakMinutes", false);
    drain();
    EXPECT_EQ(capValue(view, "streakMinutes"), QStringLiteral("off"));
    EXPECT_FALSE(capRow(view, "streakMinutes")->findChild<AlertSettingsStepper*>()->decrement()->isEnabled());
}

TEST_F(AlertSettingsViewTest, StoredValuesOutOfRangeAreShownAndSteppedBackIntoIt) {
    AlertConfig odd;
    odd.enabled = true;
    // Both values lie outside the 0 to 480 range and are shown unchanged. One step corrects them:
    // 100000 − 5 is cut to 480, and −15 + 5 = −10 is raised to 0.
    odd.dailyMinutes = 100000;
    odd.streakMinutes = -15;
    archive->metaSet("alerts.config", odd.toJSON());
    makeModel();
    AlertSettingsView view(*model);
    EXPECT_EQ(capValue(view, "dailyMinutes"), QStringLiteral("100000 min"));
    EXPECT_EQ(capValue(view, "streakMinutes"), QStringLiteral("off"));

    step(view, "dailyMinutes", false);
    step(view, "streakMinutes", true);
    drain();
    EXPECT_EQ(stored().dailyMinutes, 480);
    EXPECT_EQ(stored().streakMinutes, 0);
    EXPECT_EQ(notifications->authorizationRequests, 0); // thresholds never ask
}

TEST_F(AlertSettingsViewTest, UnreadableStoredConfigurationShowsTheDefaults) {
    // One field of the wrong type is enough to discard the whole text: "enabled" is true here, yet
    // the switch shows off.
    archive->metaSet(
        "alerts.config",
        R"({"enabled":true,"dailyMinutes":"ninety","streakMinutes":0,"agentMinutes":0,"siteCaps":{}})");
    makeModel();
    AlertSettingsView view(*model);
    EXPECT_FALSE(toggle(view)->isChecked());
    EXPECT_EQ(capRow(view, "dailyMinutes"), nullptr);
}

TEST_F(AlertSettingsViewTest, SiteCapsAreAddedReplacedListedInOrderAndRemoved) {
    AlertConfig on;
    on.enabled = true;
    archive->metaSet("alerts.config", on.toJSON());
    makeModel();
    AlertSettingsView view(*model);

    type(view, QStringLiteral(" \t "));
    EXPECT_FALSE(addButton(view)->isEnabled());

    type(view, QStringLiteral("  Video.Example/watch?v=1 "));
    ASSERT_TRUE(addButton(view)->isEnabled());
    QTest::keyClick(hostField(view), Qt::Key_Return); // Return adds nothing
    EXPECT_TRUE(model->alertConfig().siteCaps.empty());
    addButton(view)->click();
    drain();
    // The key is the bare lower-case host, and 30 is the minutes value a new view starts with.
    EXPECT_EQ(stored().siteCaps, (std::map<std::string, std::int64_t>{{"video.example", 30}}));
    EXPECT_TRUE(view.capHost().isEmpty());
    EXPECT_TRUE(hostField(view)->text().isEmpty());

    // The new-cap stepper: 30 → 35, and it stops at 5.
    auto* minutes = view.findChild<AlertSettingsStepper*>(QStringLiteral("capMinutesStepper"));
    minutes->increment()->click();
    // Holds without drain(): the minutes for a new cap live in the view and are stored only when
    // "Add" is clicked.
    EXPECT_EQ(view.capMinutes(), 35);
    EXPECT_EQ(labelTexts(&view, "capMinutesLabel"), QStringList{"35 min"});
    type(view, QStringLiteral("https://Alpha.example:8443/"));
    addButton(view)->click();
    drain();
    type(view, QStringLiteral("video.example"));
    addButton(view)->click(); // replaces the earlier cap
    drain();
    EXPECT_EQ(view.capMinutes(), 35); // kept between adds
    EXPECT_EQ(stored().siteCaps,
              (std::map<std::string, std::int64_t>{{"alpha.example:8443", 35}, {"video.example", 35}}));
    // The list follows the map's key order, so alpha comes first although video was added before
    // it.
    EXPECT_EQ(labelTexts(&view, "capHost"), (QStringList{"alpha.example:8443", "video.example"}));
    EXPECT_EQ(labelTexts(&view, "capMinutes"), (QStringList{"35 min", "35 min"}));

    // A field holding only a line break keeps "Add" enabled and adds nothing.
    hostField(view)->setText(QStringLiteral("\n"));
    // Either state of the button is accepted; the count of two below must hold both ways.
    if (addButton(view)->isEnabled()) {
        addButton(view)->click();
    }
    drain();
    EXPECT_EQ(stored().siteCaps.size(), 2u);

    auto removes = view.findChildren<QPushButton*>(QStringLiteral("removeCap"));
    ASSERT_EQ(removes.size(), 2);
    // The first button belongs to alpha.example:8443, as the remaining entry shows. The list is
    // not used again after the click, since the rows change.
    removes[0]->click();
    drain();
    EXPECT_EQ(stored().siteCaps, (std::map<std::string, std::int64_t>{{"video.example", 35}}));
    EXPECT_EQ(labelTexts(&view, "capHost"), QStringList{"video.example"});

    // From 35, six clicks of 5 reach the lower limit of 5; the other four must change nothing.
    for (int i = 0; i < 10; ++i) {
        view.findChild<AlertSettingsStepper*>(QStringLiteral("capMinutesStepper"))->decrement()->click();
    }
    EXPECT_EQ(view.capMinutes(), 5);
}

TEST_F(AlertSettingsViewTest, AChangeMadeElsewhereIsShown) {
    makeModel();
    AlertSettingsView first(*model);
    // Two views share one model and do not know each other, so the second can learn of the click
    // only through the model. Its threshold rows must appear as well as its switch change.
    AlertSettingsView second(*model);
    toggle(first)->click();
    drain();
    EXPECT_TRUE(toggle(second)->isChecked());
    ASSERT_NE(capRow(second, "dailyMinutes"), nullptr);
}

} // namespace
