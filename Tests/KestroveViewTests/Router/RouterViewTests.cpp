/*
 * Operates the router settings view through its real widgets and checks that each edit reaches the
 * model, the archive and the screen alike. The fixture builds a fake set of installed browsers,
 * then an archive with a stored configuration, then the model, then the view, and takes them down
 * in reverse. Tests find widgets by object name, act on them, and compare the model's
 * configuration with a fresh read of the archive. Edits can replace rows, so pending deletions are
 * delivered after many of them and row pointers are fetched again instead of being kept.
 */
#include "FakeApplications.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Desktop/HotKeyBinding.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Views/Router/RouterMenuButton.h"
#include "Kestrove/Views/Router/RouterView.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/LinkRouter.h"
#include "ModelDoubles.h"
#include "Platform/Linux/MimeAppsHandlers.h"
#include "TestPlatform.h"
#include "ViewTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the global
// namespace beside QString; inside the anonymous namespace it would not be found, and failures
// would not print the text readably.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// A model over a fresh archive on a machine with Chrome, Safari, Brave and Firefox installed and a
// private registry of default applications.
class RouterViewTest : public ::testing::Test {
protected:
    // The order matters: the applications are in place before the environment takes the services,
    // and the configuration is saved before the model is built on the archive.
    RouterViewTest() {
        for (BrowserKind kind :
             {BrowserKind::chrome, BrowserKind::safari, BrowserKind::brave, BrowserKind::firefox}) {
            applications->installed[browser_kind::bundleIdentifier(kind)] =
                std::filesystem::path("/apps") / browser_kind::bundleIdentifier(kind);
        }
        platform.services.applications = applications;
        AppModelEnvironment environment;
        environment.services = platform.services;
        environment.loginItemService = std::make_shared<NoLoginItem>();
        // Both directories given lie under the test's own root, so making Kestrove the default
        // browser leaves the settings of the user who runs the tests alone.
        environment.urlHandlers = std::make_shared<platform::MimeAppsHandlers>(
            platform::MimeAppsHandlers::Directories{
                platform.root / "config", {}, platform.root / "data", {}, {}, {}},
            platform::MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
        archive = std::make_shared<ArchiveStore>(platform.root / "archive.sqlite");
        // A configuration saved before, with Safari as the fallback: the view shows what is stored.
        RouterStore(*archive).save(RouterConfig());
        model = std::make_unique<AppModel>(
            archive, [] {}, false, std::make_shared<BrowserGrantStore>(platform.services), environment);
        // The view is handed the address of hotKeys, so a later setBound or setSession on the
        // member shows in the view without building it again.
        view = std::make_unique<RouterView>(*model, DesktopStatus{&hotKeys});
        view->resize(900, 1000);
        view->show();
        QApplication::processEvents();
    }
    // The view goes first because it refers to the model. Background work is then waited for while
    // the archive and the platform still exist, since members are destroyed only after this body.
    ~RouterViewTest() override {
        view.reset();
        model.reset();
        background::waitForDone();
    }

    // What a restart would read.
    RouterConfig stored() { return RouterStore(*archive).config(); }

    // Finds a widget by name among those not hidden within the view, and gives null if there is
    // none, which tests use to prove absence. When several match, the last one found wins. Use
    // findChild directly for a widget that is expected to be hidden.
    template <typename T = QWidget> T* child(const QString& name) {
        T* found = nullptr;
        for (T* candidate : view->findChildren<T*>(name)) {
            if (candidate->isVisibleTo(view.get())) {
                found = candidate;
            }
        }
        return found;
    }

    // Triggers the menu item with exactly this title, and fails the test if the menu lacks it. It
    // must return void, as ASSERT and FAIL require.
    static void choose(RouterMenuButton* menu, const QString& title) {
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == title) {
                action->trigger();
                // Delivers pending deleteLater calls now, as no event loop runs between the steps
                // of a test. The return follows at once, so no action of a menu that may have been
                // replaced is touched again.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return;
            }
        }
        FAIL() << "no menu item " << title.toStdString();
    }

    static QStringList titles(RouterMenuButton* menu) {
        QStringList list;
        for (QAction* action : menu->menu()->actions()) {
            list << action->text();
        }
        return list;
    }

    // Types into the draft field with key events and presses the button. Text left from before is
    // selected first, so typing replaces it instead of adding to it.
    void addRule(const QString& typed) {
        QLineEdit* field = child<QLineEdit>(QStringLiteral("draftPattern"));
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::mouseClick(child<QPushButton>(QStringLiteral("addRuleButton")), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Reads the order from the model and not from the rows on screen, so a reorder that only moved
    // widgets would not pass.
    QStringList patterns() {
        QStringList list;
        for (const auto& rule : model->routerConfig().rules) {
            list << QString::fromStdString(rule.pattern);
        }
        return list;
    }

    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    TestPlatform platform;
    std::shared_ptr<ArchiveStore> archive;
    std::unique_ptr<AppModel> model;
    // Declared before the view, and therefore destroyed after it, because the view is given a
    // pointer to it.
    HotKeyBinding hotKeys;
    std::unique_ptr<RouterView> view;
};

TEST_F(RouterViewTest, FiveBandsInOrder) {
    QStringList labels;
    for (BrowserBand* band : view->bands()) {
        labels << band->label();
    }
    EXPECT_EQ(labels, (QStringList{"ROUTE", "RULES", "FALLBACK", "PROFILES", "ACTIONS"}));
    // Index 1 is the RULES band in the order checked above. Rule order decides the route, which is
    // why the steps further down test moving rows so closely.
    EXPECT_EQ(view->bands()[1]->subtitle(),
              QStringLiteral("First match wins — host name, * glob, or *path* patterns"));
}

// Where the desktop bound neither hot key, the ACTIONS band says how to bind the commands by hand,
// and stops saying it once they are bound.
TEST_F(RouterViewTest, UnboundHotKeysComeWithHowToBindTheCommands) {
    // Looked up with findChild because child() skips hidden widgets, and the notice starts hidden.
    auto* notice = view->findChild<QLabel*>(QStringLiteral("hotKeyNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isHidden());
    hotKeys.setBound(false);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_TRUE(notice->text().contains("kestrove --open-clipboard-link"));
    EXPECT_TRUE(notice->text().contains("kestrove --move-current-tab"));
    // The notice has to follow the state in both directions; a view that only ever showed it would
    // pass the checks above but not this one.
    hotKeys.setBound(true);
    EXPECT_TRUE(notice->isHidden());
}

// Each desktop is told how it binds keys: a desktop with keyboard settings there, weston and the
// compositors not known by name in the compositor's configuration where it has that, or else the
// ACTIONS buttons.
TEST_F(RouterViewTest, HowToBindTheCommandsIsWhatTheDesktopAllows) {
    using platform::DesktopSession;
    // The flag says whether the text should send the user to the desktop's keyboard settings;
    // where it is false, the text about compositors and the ACTIONS button is expected instead.
    struct Case {
        DesktopSession session;
        bool keyboardSettings;
    };
    for (const Case& each : {Case{DesktopSession::Gnome, true},
                             Case{DesktopSession::X11, true},
                             Case{DesktopSession::Wayland, false}}) {
        SCOPED_TRACE(platform::desktopSessionName(each.session));
        // The session is set while the keys still count as bound, and the text is read only after
        // they become unbound, so it has to match the session of this round.
        hotKeys.setSession(each.session);
        hotKeys.setBound(false);
        auto* notice = view->findChild<QLabel*>(QStringLiteral("hotKeyNotice"));
        ASSERT_TRUE(notice);
        const QString text = notice->text();
        EXPECT_EQ(text.contains("keyboard settings as custom shortcuts"), each.keyboardSettings)
            << text.toStdString();
        EXPECT_TRUE(text.contains("kestrove --open-clipboard-link") &&
                    text.contains("kestrove --move-current-tab"));
        if (!each.keyboardSettings) {
            EXPECT_TRUE(text.contains("weston's does not") && text.contains("“Open clipboard link”"))
                << text.toStdString();
        }
        // Back to bound, so that the next round again goes from bound to unbound.
        hotKeys.setBound(true);
    }
}

// Each control's edit, in sequence: the model holds the new configuration and the archive the same.
TEST_F(RouterViewTest, EveryEditIsPublishedAndStored) {
    // Watches the model and not the widgets: a step that must do nothing is recognised by the
    // absence of this signal.
    QSignalSpy changes(model.get(), &AppModel::routerConfigChanged);
    // One edit and its outcome. The steps run on one model and build on each other, so moving or
    // removing one changes what later ones start from.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<void(const RouterConfig&)> expect;
        // Whether the edit must announce a new configuration. Steps that leave it out expect a
        // change; the two moves past an end of the list pass false.
        bool changes = true;
    };
    const Step steps[] = {
        {"add a rule: trimmed, lower case, fallback target",
         [&] { addRule(QStringLiteral("  GitHub.COM \t")); },
         [&](const RouterConfig& c) {
             ASSERT_EQ(c.rules.size(), 1u);
             EXPECT_EQ(c.rules[0].pattern, "github.com");
             // The rule was given no target, so it takes the stored fallback, Safari without a
             // profile.
             EXPECT_EQ(c.rules[0].target, LinkTarget(BrowserKind::safari, ""));
             EXPECT_TRUE(child<QLineEdit>(QStringLiteral("draftPattern"))->text().isEmpty());
         }},
        {"add a manual profile by Return",
         [&] {
             // The second way to submit: Return in the field instead of the button. The blanks
             // around the name must be gone in the stored profile.
             auto* field = child<QLineEdit>(QStringLiteral("profileField-chrome"));
             QTest::keyClicks(field, QStringLiteral(" Profile 1 "));
             QTest::keyClick(field, Qt::Key_Return);
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         },
         [&](const RouterConfig& c) {
             EXPECT_EQ(c.profiles.at("chrome"), std::vector<std::string>{"Profile 1"});
             EXPECT_TRUE(child<QLineEdit>(QStringLiteral("profileField-chrome"))->text().isEmpty());
         }},
        {"fallback to Chrome",
         [&] {
             choose(child<RouterMenuButton>(QStringLiteral("fallbackBrowserMenu")),
                    QStringLiteral("Google Chrome"));
         },
         [&](const RouterConfig& c) { EXPECT_EQ(c.fallback, LinkTarget(BrowserKind::chrome, "")); }},
        {"fallback profile",
         [&] {
             // This menu can offer "Profile 1" because the earlier step added it for Chrome.
             choose(child<RouterMenuButton>(QStringLiteral("fallbackProfileMenu")),
                    QStringLiteral("Profile 1"));
         },
         [&](const RouterConfig& c) { EXPECT_EQ(c.fallback, LinkTarget(BrowserKind::chrome, "Profile 1")); }},
        {"a new rule takes the fallback of the moment",
         [&] { addRule(QStringLiteral("*.Example.com")); },
         [&](const RouterConfig& c) {
             ASSERT_EQ(c.rules.size(), 2u);
             // The fallback is now Chrome with "Profile 1", so this rule gets that, while the
             // first keeps the Safari it was created with.
             EXPECT_EQ(c.rules[1].target, LinkTarget(BrowserKind::chrome, "Profile 1"));
         }},
        {"Firefox as fallback clears its profile and leaves rules alone",
         [&] {
             choose(child<RouterMenuButton>(QStringLiteral("fallbackBrowserMenu")),
                    QStringLiteral("Firefox"));
         },
         [&](const RouterConfig& c) {
             EXPECT_EQ(c.fallback, LinkTarget(BrowserKind::firefox, ""));
             // Firefox has no profile targeting, so the menu must be gone from view and not merely
             // empty.
             EXPECT_EQ(child<RouterMenuButton>(QStringLiteral("fallbackProfileMenu")), nullptr);
             // The rule holds its own copy of the target it was created with; a later fallback
             // does not reach it.
             EXPECT_EQ(c.rules[1].target, LinkTarget(BrowserKind::chrome, "Profile 1"));
         }},
        {"up on the first rule does nothing",
         [&] { QTest::mouseClick(view->ruleRows()[0].up, Qt::LeftButton); },
         [&](const RouterConfig&) {
             EXPECT_EQ(patterns(), (QStringList{"github.com", "*.example.com"}));
         },
         false},
        {"down on the last rule does nothing",
         [&] { QTest::mouseClick(view->ruleRows()[1].down, Qt::LeftButton); },
         [&](const RouterConfig&) {
             EXPECT_EQ(patterns(), (QStringList{"github.com", "*.example.com"}));
         },
         false},
        {"up on the second rule makes it first",
         [&] {
             // Rows are fetched anew in every step, as the previous edit may have replaced them.
             QTest::mouseClick(view->ruleRows()[1].up, Qt::LeftButton);
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         },
         [&](const RouterConfig&) {
             EXPECT_EQ(patterns(), (QStringList{"*.example.com", "github.com"}));
         }},
        {"Brave for a Chrome rule keeps its profile directory",
         [&] { choose(view->ruleRows()[0].browser, QStringLiteral("Brave")); },
         [&](const RouterConfig& c) {
             // Row 0 is now "*.example.com", moved up a step earlier with Chrome and "Profile 1".
             // Going from Chrome to Brave changes the browser only.
             EXPECT_EQ(c.rules[0].target, LinkTarget(BrowserKind::brave, "Profile 1"));
             EXPECT_EQ(view->ruleRows()[0].profile->title(), QStringLiteral("Profile 1"));
         }},
        {"Safari for a rule clears the profile and hides its menu",
         [&] { choose(view->ruleRows()[0].browser, QStringLiteral("Safari")); },
         [&](const RouterConfig& c) {
             EXPECT_EQ(c.rules[0].target, LinkTarget(BrowserKind::safari, ""));
             // A row without profile targeting has a null profile pointer, so code that uses
             // ruleRows() has to check it first.
             EXPECT_EQ(view->ruleRows()[0].profile, nullptr);
         }},
        {"a rule's profile menu appears with a Chromium browser",
         [&] { choose(view->ruleRows()[1].browser, QStringLiteral("Google Chrome")); },
         [&](const RouterConfig& c) {
             // Row 1 is "github.com", which still had Safari and an empty profile; the empty
             // profile stays and is shown as "default profile".
             EXPECT_EQ(c.rules[1].target, LinkTarget(BrowserKind::chrome, ""));
             EXPECT_EQ(view->ruleRows()[1].profile->title(), QStringLiteral("default profile"));
         }},
        {"the rule's profile menu",
         [&] { choose(view->ruleRows()[1].profile, QStringLiteral("Profile 1")); },
         [&](const RouterConfig& c) {
             EXPECT_EQ(c.rules[1].target, LinkTarget(BrowserKind::chrome, "Profile 1"));
         }},
        {"remove stores the shorter list",
         [&] {
             // Removes "*.example.com", the first row, leaving "github.com" as the only rule for
             // the last step.
             QTest::mouseClick(view->ruleRows()[0].remove, Qt::LeftButton);
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         },
         [&](const RouterConfig&) { EXPECT_EQ(patterns(), QStringList{"github.com"}); }},
        {"routing off keeps the rules",
         [&] { child<QCheckBox>(QStringLiteral("routingSwitch"))->click(); },
         [&](const RouterConfig& c) {
             EXPECT_FALSE(c.enabled);
             EXPECT_EQ(c.rules.size(), 1u);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Taken anew for each step, so signals from earlier steps do not count.
        const auto before = changes.count();
        step.act();
        // Asks for at least one signal, not exactly one, so an edit may announce itself more than
        // once.
        EXPECT_EQ(changes.count() > before, step.changes);
        step.expect(model->routerConfig());
        // Compared after the steps without a change too, so the archive may not drift from the
        // model at any point.
        EXPECT_EQ(stored(), model->routerConfig());
    }
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("routingSwitch"))->isChecked());
}

TEST_F(RouterViewTest, ARowOfARemovedRuleWritesNothing) {
    addRule(QStringLiteral("github.com"));
    // A copy of the row's widget pointers, kept because the list itself changes once the rule is
    // removed.
    const RouterView::RuleRow stale = view->ruleRows()[0];
    RouterMenuButton* browser = stale.browser;
    // Pending deletions are deliberately not delivered after this click: the old menu is used
    // below and has to stay alive until the end of the test.
    QTest::mouseClick(stale.remove, Qt::LeftButton);
    // The old row is gone from the screen but its menu may still be open.
    for (QAction* action : browser->menu()->actions()) {
        if (action->text() == QStringLiteral("Brave")) {
            action->trigger();
        }
    }
    // The menu belonged to rule 0, which no longer exists. Choosing Brave there must neither write
    // to a missing index nor bring the rule back.
    EXPECT_TRUE(model->routerConfig().rules.empty());
    EXPECT_TRUE(stored().rules.empty());
    // Only now may the old row be destroyed, as nothing uses its pointers any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(RouterViewTest, PatternsAreStoredAsTypedWithoutJudgement) {
    // A refused pattern has no stored form, so its last field stays empty and is not compared.
    struct Case {
        const char* name;
        QString typed;
        bool accepted;
        std::string stored;
    };
    // 2500 times four characters plus eleven makes a pattern of 10011 characters, to show that
    // length is no ground for refusal or cutting.
    const QString huge = QStringLiteral("Sub.").repeated(2500) + QStringLiteral("example.com");
    const Case cases[] = {
        {"empty", QString(), false, {}},
        {"spaces and tabs only", QStringLiteral(" \t  "), false, {}},
        {"wildcards only", QStringLiteral("*?**?*"), true, "*?**?*"},
        {"glob with path", QStringLiteral("*Docs*/Path?/*"), true, "*docs*/path?/*"},
        {"huge", huge, true, huge.toLower().toStdString()},
        {"not latin", QStringLiteral("Bücher.DE"), true, "bücher.de"},
    };
    // Rules accepted so far. The six cases share one archive, so it ends at 4, and a refused case
    // must leave it as it was.
    std::size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit* field = child<QLineEdit>(QStringLiteral("draftPattern"));
        // Sets the whole text at once, which also covers the empty case, where typing would send
        // no key at all.
        field->setText(c.typed);
        auto* add = child<QPushButton>(QStringLiteral("addRuleButton"));
        EXPECT_EQ(add->isEnabled(), c.accepted);
        // Clicked even while disabled: a refused pattern must add no rule and must stay in the
        // field for the user to correct.
        QTest::mouseClick(add, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.accepted) {
            ++count;
            ASSERT_EQ(stored().rules.size(), count);
            // New rules go to the end, so the last one is the one just added. Case is folded
            // beyond ASCII as well: "Bücher.DE" is stored as "bücher.de".
            EXPECT_EQ(stored().rules.back().pattern, c.stored);
            // The row carries the full pattern, even the huge one, and not a shortened form.
            EXPECT_EQ(view->ruleRows().back().pattern->text().toStdString(), c.stored);
        } else {
            EXPECT_EQ(stored().rules.size(), count);
            EXPECT_EQ(field->text(), c.typed);
        }
    }
    EXPECT_FALSE(child<QLabel>(QStringLiteral("noRulesHint")));
}

TEST_F(RouterViewTest, NoRulesHintAndBrowserMenusOfferOnlyInstalledBrowsers) {
    EXPECT_NE(child<QLabel>(QStringLiteral("noRulesHint")), nullptr);
    // Exactly the four browsers the fixture installed; Opera, for one, is not offered.
    EXPECT_EQ(titles(child<RouterMenuButton>(QStringLiteral("fallbackBrowserMenu"))),
              (QStringList{"Google Chrome", "Safari", "Brave", "Firefox"}));
    EXPECT_EQ(child<RouterMenuButton>(QStringLiteral("fallbackBrowserMenu"))->title(),
              QStringLiteral("Safari"));

    // A stored target whose browser is gone keeps its name on the menu.
    RouterConfig config = model->routerConfig();
    // Opera is not among the installed browsers, so this target can only come from a configuration
    // and not from the menus.
    config.rules.emplace_back("example.com", LinkTarget(BrowserKind::opera, "Profile 2"));
    // Set from outside the view, which has to rebuild its rows by itself; the checks follow
    // without running the event loop.
    model->setRouterConfig(config);
    EXPECT_EQ(view->ruleRows()[0].browser->title(), QStringLiteral("Opera"));
    EXPECT_EQ(view->ruleRows()[0].profile->title(), QStringLiteral("Profile 2"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("noRulesHint")), nullptr);
}

TEST_F(RouterViewTest, ProfileRowsAndManualDirectories) {
    // The label's name ends in the browser's raw name, such as "profileList-chrome". A browser
    // without a visible row would give null here, so it is used only for installed ones.
    auto list = [&](const char* raw) { return child<QLabel>(QStringLiteral("profileList-") + raw)->text(); };
    EXPECT_EQ(list("chrome"), QStringLiteral("default profile only"));
    EXPECT_EQ(list("safari"), QStringLiteral("no profile targeting"));
    EXPECT_EQ(list("firefox"), QStringLiteral("no profile targeting"));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("profileField-firefox")), nullptr);
    // Without an installed Opera there is no row for it at all, unlike Firefox, which has a row
    // but no field.
    EXPECT_EQ(child<QWidget>(QStringLiteral("profileRow-opera")), nullptr);

    // Returns what the field holds afterwards: empty text means the entry was taken, unchanged
    // text means it was refused.
    auto add = [&](const QString& typed) {
        auto* field = child<QLineEdit>(QStringLiteral("profileField-brave"));
        field->setText(typed);
        child<QPushButton>(QStringLiteral("profileAdd-brave"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return child<QLineEdit>(QStringLiteral("profileField-brave"))->text();
    };
    EXPECT_EQ(add(QStringLiteral("   ")), QStringLiteral("   "));
    EXPECT_TRUE(stored().profiles.empty());
    EXPECT_EQ(add(QStringLiteral("Profile 2")), QString());
    EXPECT_EQ(add(QStringLiteral("Default")), QString());
    // Created after the first two additions, so it sees the repeated one alone. That one clears
    // the field like a success, but changes nothing and announces nothing.
    QSignalSpy changes(model.get(), &AppModel::routerConfigChanged);
    EXPECT_EQ(add(QStringLiteral("Profile 2")), QString());
    EXPECT_EQ(changes.count(), 0);
    // The order of entry is kept and "Profile 2" appears once, although it was added twice.
    EXPECT_EQ(stored().profiles.at("brave"), (std::vector<std::string>{"Profile 2", "Default"}));
    EXPECT_EQ(list("brave"), QStringLiteral("Profile 2 · Default"));
}

TEST_F(RouterViewTest, DefaultBrowserLineFollowsTheRegistry) {
    // No default is registered in the private directories yet, so the id is empty and the label
    // reads "unknown".
    EXPECT_EQ(view->defaultHandlerID(), QString());
    EXPECT_EQ(child<QLabel>(QStringLiteral("defaultHandlerLabel"))->text(), QStringLiteral("unknown"));
    EXPECT_TRUE(child<QLabel>(QStringLiteral("defaultExplanation"))
                    ->text()
                    .startsWith("Set Kestrove as the default"));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("makeDefaultButton")), Qt::LeftButton);
    // The id is the name of the desktop entry the fixture passed as the program's own, while the
    // label shows the application's name.
    EXPECT_EQ(view->defaultHandlerID(), QStringLiteral("kestrove.desktop"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("defaultHandlerLabel"))->text(), QStringLiteral("Kestrove"));
    // With nothing left to set, the button disappears; child() gives null for a hidden one too.
    EXPECT_EQ(child<QPushButton>(QStringLiteral("makeDefaultButton")), nullptr);
    EXPECT_EQ(
        child<QLabel>(QStringLiteral("defaultExplanation"))->text(),
        QStringLiteral("Clicked links arrive here silently — first rule match wins, everything else goes to "
                       "the fallback."));
}

TEST_F(RouterViewTest, DefaultBrowserIsShownByItsApplicationName) {
    // Lies under the data directory that the fixture gave to the registry, so the entries written
    // here are found by it.
    const auto entries = platform.root / "data" / "applications";
    std::filesystem::create_directories(entries);
    // Chromium's entry as a distribution writes it; Chromium is installed through it.
    std::ofstream(entries / "chromium.desktop")
        << "[Desktop Entry]\nType=Application\nName=Chromium Web Browser\nExec=/bin/true %U\n"
           "MimeType=x-scheme-handler/https;\n";
    {
        // The fake's map is changed under its mutex. The block ends the lock before the view is
        // used again, since a lookup that takes the same mutex would otherwise wait forever.
        std::lock_guard lock(applications->mutex);
        applications->installed[browser_kind::bundleIdentifier(BrowserKind::chromium)] =
            entries / "chromium.desktop";
    }
    std::ofstream(entries / "other-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Other Browser\nName[de]=Anderer Browser\nExec=/bin/true "
           "%U\n"
           "MimeType=x-scheme-handler/https;\n";
    std::ofstream(entries / "nameless-browser.desktop")
        << "[Desktop Entry]\nType=Application\nExec=/bin/true %U\nMimeType=x-scheme-handler/https;\n";
    // A second registry over the same directories as the fixture's: what it writes is what the
    // view reads, as if another program had changed the default.
    platform::MimeAppsHandlers registry(platform::MimeAppsHandlers::Directories{
        platform.root / "config", {}, platform.root / "data", {}, {}, {}});
    struct Case {
        const char* entry;
        const char* shown;
    };
    // Three sources of a name: a browser known to the program goes by the program's own name and
    // not by the entry's "Chromium Web Browser"; another goes by its plain Name, not the German
    // one; without a Name the file name minus its suffix is shown.
    for (const Case& c : {Case{"chromium.desktop", "Chromium"},
                          Case{"other-browser.desktop", "Other Browser"},
                          Case{"nameless-browser.desktop", "nameless-browser"}}) {
        // Both schemes are set, so that the default is the same for http and https links.
        for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
            registry.setDefaultApplication(type, c.entry);
        }
        // Showing the view again makes it read the registry anew; the change was made behind its
        // back.
        view->hide();
        view->show();
        EXPECT_EQ(view->defaultHandlerID(), QString::fromLatin1(c.entry));
        EXPECT_EQ(child<QLabel>(QStringLiteral("defaultHandlerLabel"))->text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(RouterViewTest, ActionButtonsCallThePickerActions) {
    // No test here puts a link on the clipboard, so the action ends in a status message and opens
    // no picker.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("openClipboardLink")), Qt::LeftButton);
    EXPECT_EQ(model->routerStatus(), QStringLiteral("no link on the clipboard"));
    // Created after the first click, so the count of one belongs to the second button alone. Its
    // text is left unchecked; what matters is that the click reached the model.
    QSignalSpy status(model.get(), &AppModel::routerStatusChanged);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("moveCurrentTab")), Qt::LeftButton);
    EXPECT_EQ(status.count(), 1);
}

} // namespace
