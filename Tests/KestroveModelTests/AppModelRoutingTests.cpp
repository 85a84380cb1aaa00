/*
 * Checks how AppModel chooses a browser for a link, opens it and words the outcome in
 * routerStatus. Each test sets up a RoutingFixture whose launcher, pasteboard, picker, workspace
 * and scripting are set or read directly, then makes the model and calls one of its entry points.
 * Links reach a browser by two ways: route picks the target from the rules and launches it at
 * once, while the clipboard and the current tab go through the picker, whose onPick callback does
 * the launch. The last tests cover the desktop's default browser and the fallback derived from it.
 */
#include "Platform/Clipboard.h"
#include "RoutingFixture.h"

#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;

namespace {

// The launcher's records and the application in front are identified by these ids, while the
// status texts use display names such as "Google Chrome".
const std::string chrome = "com.google.Chrome", safari = "com.apple.Safari", firefox = "org.mozilla.firefox",
                  brave = "com.brave.Browser";

RouteRule rule(const std::string& pattern, LinkTarget target) {
    return RouteRule(pattern, std::move(target));
}

// One routing situation and its outcome. The order of installed is the order of installation,
// which does not decide the order in which browsers are tried.
struct RouteCase {
    const char* name;
    std::vector<BrowserKind> installed;
    std::vector<std::pair<BrowserKind, std::pair<std::string, int>>> failures; // error text, status
    bool enabled;
    std::vector<RouteRule> rules;
    std::string url;
    bool opened;
    // Browsers launched, in order, including those whose launch failed; a target that isn't
    // installed does not appear.
    std::vector<std::string> browsersRun;
    std::string status;
};

} // namespace

// The chosen target is tried first, then the other installed browsers in the model's own order
// until one opens. With Firefox and Chrome installed in that order and Brave as the target, Chrome
// is the substitute. If Chrome and then Safari fail, Firefox opens and the status still gives
// Chrome's reason, "boom", trimmed of its spaces and line break. An empty error text is replaced
// by the exit status, as in "open exited 3".
TEST(AppModelRouting, RouteOutcomesTheSubstituteWalkAndTheirStatusTexts) {
    const LinkTarget work(BrowserKind::chrome, "Profile 1");
    // The cases without a matching rule leave the configuration's fallback at its default, which
    // comes out as Safari. The pattern github.com also matches docs.github.com, and the status
    // then names browser, profile and pattern. With routing off, the same kind of rule is passed
    // over and no pattern is shown.
    const std::vector<RouteCase> cases{
        {"routing off: the fallback, no pattern",
         {BrowserKind::safari, BrowserKind::chrome},
         {},
         false,
         {rule("github.com", work)},
         "https://github.com/x",
         true,
         {safari},
         "→ Safari"},
        {"no rule matches: the fallback",
         {BrowserKind::safari, BrowserKind::chrome},
         {},
         true,
         {rule("gitlab.com", work)},
         "https://github.com/x",
         true,
         {safari},
         "→ Safari"},
        {"a rule with a profile",
         {BrowserKind::safari, BrowserKind::chrome},
         {},
         true,
         {rule("example.org", LinkTarget(BrowserKind::safari, "")), rule("github.com", work)},
         "https://docs.github.com/a",
         true,
         {chrome},
         "→ Google Chrome · Profile 1 · github.com"},
        {"target not installed: the first installed other browser",
         {BrowserKind::firefox, BrowserKind::chrome},
         {},
         true,
         {rule("github.com", LinkTarget(BrowserKind::brave, "Default"))},
         "https://github.com/",
         true,
         {chrome},
         "→ Google Chrome (Brave · Default failed: Brave isn't installed.)"},
        {"permission refused: the permission reason",
         {BrowserKind::chrome, BrowserKind::safari},
         {{BrowserKind::chrome, {"Not authorized to send Apple events", 1}}},
         true,
         {rule("github.com", work)},
         "https://github.com/",
         true,
         {chrome, safari},
         "→ Safari (Google Chrome · Profile 1 failed: needs permission — check the browser program's file "
         "permissions)"},
        {"a failing substitute is passed over; the reason stays the target's",
         {BrowserKind::chrome, BrowserKind::safari, BrowserKind::firefox},
         {{BrowserKind::chrome, {"  boom\n", 1}}, {BrowserKind::safari, {"worse", 1}}},
         true,
         {rule("github.com", work)},
         "https://github.com/",
         true,
         {chrome, safari, firefox},
         "→ Firefox (Google Chrome · Profile 1 failed: boom)"},
        {"a silent failure names the status",
         {BrowserKind::safari, BrowserKind::firefox},
         {{BrowserKind::safari, {"", 3}}},
         true,
         {},
         "https://a.example/",
         true,
         {safari, firefox},
         "→ Firefox (Safari failed: open exited 3)"},
        {"every browser fails",
         {BrowserKind::safari, BrowserKind::chrome},
         {{BrowserKind::safari, {"x", 1}}, {BrowserKind::chrome, {"y", 1}}},
         true,
         {},
         "https://a.example/",
         false,
         {safari, chrome},
         "✗ couldn't open link — no browser found"},
        {"nothing installed",
         {},
         {},
         true,
         {},
         "https://a.example/",
         false,
         {},
         "✗ couldn't open link — no browser found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so installed browsers, failures and recorded runs don't add
        // up over the table.
        RoutingFixture fixture;
        for (BrowserKind kind : c.installed)
            fixture.install({kind});
        for (const auto& [kind, failure] : c.failures)
            fixture.fail(kind, failure.first, failure.second);
        AppModel& model = fixture.makeModel();
        RouterConfig config;
        config.enabled = c.enabled;
        config.rules = c.rules;
        model.setRouterConfig(config);

        // False is expected only where no launch succeeded, whether every browser failed or none
        // was installed; both give the same status text.
        EXPECT_EQ(model.route(QUrl(QString::fromStdString(c.url))), c.opened);
        EXPECT_EQ(fixture.launcher->browsersRun(), c.browsersRun);
        EXPECT_EQ(model.routerStatus().toStdString(), c.status);
        // Failed attempts are recorded too, so a substitute must get the same background flag and
        // the unchanged address as the target did.
        for (const auto& run : fixture.launcher->runs) {
            EXPECT_EQ(run.arguments.front(), "-g") << "routed links open in the background";
            EXPECT_EQ(run.arguments.back(), c.url);
        }
    }
}

TEST(AppModelRouting, TargetsProfilesAndInstalledBrowsers) {
    RoutingFixture fixture;
    // Installed in a mixed order on purpose: the list below comes back as Chrome, Safari, Firefox,
    // Opera, which shows that the model orders browsers itself.
    fixture.install({BrowserKind::opera, BrowserKind::chrome, BrowserKind::safari, BrowserKind::firefox});
    AppModel& model = fixture.makeModel();
    RouterConfig config;
    // The repeated "Profile 2" is kept once, at its first place. The Firefox entry has no effect
    // on the targets: Firefox is still offered with an empty profile.
    config.profiles = {{"chrome", {"Profile 2", "Default", "Profile 2"}}, {"firefox", {"ignored"}}};
    model.setRouterConfig(config);

    EXPECT_EQ(model.installedBrowsers(),
              (QList<BrowserKind>{
                  BrowserKind::chrome, BrowserKind::safari, BrowserKind::firefox, BrowserKind::opera}));
    EXPECT_EQ(model.profilesFor(BrowserKind::chrome), (QStringList{"Profile 2", "Default"}));
    // A browser with listed profiles gives one target for each and none without a profile; the
    // others give a single target with an empty one. Two for Chrome and one each for the other
    // three make five.
    EXPECT_EQ(model.routerTargets(),
              (QList<LinkTarget>{{BrowserKind::chrome, "Profile 2"},
                                 {BrowserKind::chrome, "Default"},
                                 {BrowserKind::safari, ""},
                                 {BrowserKind::firefox, ""},
                                 {BrowserKind::opera, ""}}));
    EXPECT_TRUE(model.routerProfileNames().isEmpty()) << "profiles added by hand have no names";
}

// A clipboard the desktop does not let the program read is said in its own words, not as an empty
// one; once it can be read again, an empty one is said as before.
TEST(AppModelRouting, AClipboardThatCannotBeReadIsSaidSo) {
    RoutingFixture fixture;
    fixture.install({BrowserKind::chrome});
    AppModel& model = fixture.makeModel();
    fixture.pasteboard->unreadable =
        "this desktop doesn't let Kestrove read the clipboard while another program is in front";
    model.openClipboardLink();
    EXPECT_TRUE(fixture.picker->shown.empty());
    EXPECT_EQ(model.routerStatus(), fixture.pasteboard->unreadable);
    // This test puts no text on the pasteboard, so with the reason gone the second call finds
    // nothing to read, and the new status must replace the old one.
    fixture.pasteboard->unreadable.clear();
    model.openClipboardLink();
    EXPECT_EQ(model.routerStatus(), "no link on the clipboard");
}

TEST(AppModelRouting, TheClipboardLinkGoesToThePickerWithTheRulePreselected) {
    // What was copied and the address the picker should offer. An empty text and no text at all
    // are separate inputs with the same outcome.
    struct Case {
        std::optional<QString> copied;
        std::optional<QString> offered; // none: "no link on the clipboard"
    };
    // Outer white space is removed, and scheme and host become lower case, before the link is
    // offered. Other schemes are refused, and a bare host such as example.org is not completed to
    // a web address. The last text begins as a valid link, but its 18 leading characters come on
    // top of maximumText, so it is over the limit.
    const std::vector<Case> cases{
        {"  https://github.com/a/b \n", "https://github.com/a/b"},
        {"HTTPS://EXAMPLE.ORG/", "https://example.org/"},
        {"mailto:someone@example.org", std::nullopt},
        {"ftp://files.example.org/", std::nullopt},
        {"example.org", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {QString("https://a.example/") + QChar(0) + "x", "https://a.example/%00x"}, // kept, percent-encoded
        // Longer than any clipboard reader takes: not parsed, however it begins.
        {QString("https://a.example/") + QString(qsizetype(platform::Clipboard::maximumText), u'a'),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters so that the oversized text doesn't flood a failure message.
        SCOPED_TRACE(c.copied.value_or("<none>").left(80).toStdString());
        RoutingFixture fixture;
        fixture.install({BrowserKind::chrome, BrowserKind::safari});
        AppModel& model = fixture.makeModel();
        RouterConfig config;
        config.rules = {rule("github.com", LinkTarget(BrowserKind::chrome, ""))};
        model.setRouterConfig(config);
        // Set after the model exists: the clipboard is read when the link is asked for, not when
        // the model is made.
        fixture.pasteboard->text = c.copied;

        model.openClipboardLink();
        if (!c.offered) {
            EXPECT_TRUE(fixture.picker->shown.empty());
            EXPECT_EQ(model.routerStatus(), "no link on the clipboard");
            continue;
        }
        // Ends the test if nothing was shown, since front() on an empty list is undefined.
        ASSERT_EQ(fixture.picker->shown.size(), 1u);
        const auto& showing = fixture.picker->shown.front();
        EXPECT_EQ(showing.url.toString(), *c.offered);
        EXPECT_EQ(showing.targets.size(), 2);
        const bool github = c.offered->contains("github");
        EXPECT_EQ(showing.preselect.has_value(), github) << "the fallback is never preselected";
        EXPECT_EQ(showing.matchedRule.has_value(), github);
        // Showing the picker is no outcome yet, so the status stays empty until a pick is made.
        EXPECT_EQ(model.routerStatus(), "");
    }
}

TEST(AppModelRouting, APickOpensInTheForegroundAndNothingOnceTheModelIsGone) {
    RoutingFixture fixture;
    fixture.install({BrowserKind::chrome, BrowserKind::safari});
    AppModel& model = fixture.makeModel();
    fixture.pasteboard->text = "https://example.org/";
    model.openClipboardLink();
    // Opens a second picker so that one callback can be used while the model lives and the other
    // after it is gone.
    model.openClipboardLink();
    ASSERT_EQ(fixture.picker->shown.size(), 2u);

    fixture.picker->shown[0].onPick(LinkTarget(BrowserKind::safari, ""));
    ASSERT_EQ(fixture.launcher->runs.size(), 1u);
    // Without the background flag that route passes first, and with an activation as well, the
    // chosen browser comes to the front.
    EXPECT_NE(fixture.launcher->runs[0].arguments.front(), "-g");
    EXPECT_EQ(fixture.launcher->activations, std::vector<std::string>{safari});
    EXPECT_EQ(model.routerStatus(), "→ Safari");

    // Destroys the model while the second picker still holds its callback, which must then do
    // nothing. The reference named model is dangling from here on, so the last check reads the
    // fixture alone.
    fixture.model.reset();
    fixture.picker->shown[1].onPick(LinkTarget(BrowserKind::chrome, ""));
    EXPECT_EQ(fixture.launcher->runs.size(), 1u);
}

TEST(AppModelRouting, NoInstalledBrowserOffersNoTargetsAndLeavesTheStatus) {
    RoutingFixture fixture;
    AppModel& model = fixture.makeModel();
    fixture.pasteboard->text = "https://example.org/";
    model.openClipboardLink();
    // The picker is shown even without a target to offer; the missing browser is not reported as a
    // failure in the status.
    ASSERT_EQ(fixture.picker->shown.size(), 1u);
    EXPECT_TRUE(fixture.picker->shown[0].targets.isEmpty());
    EXPECT_EQ(model.routerStatus(), "");
}

TEST(AppModelRouting, MovingTheCurrentTabByWhatIsInFront) {
    using Outcome = platform::ScriptOutcome;
    struct Case {
        const char* name;
        std::optional<platform::RunningApplication> frontmost;
        // None leaves the scripting handler unset, which fits the cases where the application in
        // front is not Chrome.
        std::optional<Outcome> script;
        std::string status;                           // "" when the picker opens
        // Matters for an empty answer: true blames a private window, false the extension that
        // isn't connected. The default lets the other cases leave it out.
        std::optional<bool> extension = std::nullopt; // whether the bridge runs in the browser in front
    };
    const platform::RunningApplication chromeApp{41, chrome, "Google Chrome"};
    const std::vector<Case> cases{
        {"nothing in front", std::nullopt, std::nullopt, "unknown isn't a browser"},
        {"an editor",
         platform::RunningApplication{7, "org.gnome.TextEditor", "Text Editor"},
         std::nullopt,
         "Text Editor isn't a browser"},
        {"this application",
         platform::RunningApplication{8, "kestrove", "Kestrove"},
         std::nullopt,
         "Kestrove isn't a browser"},
        {"Safari",
         platform::RunningApplication{9, safari, "Safari"},
         std::nullopt,
         "couldn't read Safari's tab — private window or nothing open"},
        {"Firefox",
         platform::RunningApplication{10, firefox, "Firefox"},
         std::nullopt,
         "couldn't read Firefox's tab — private window or nothing open"},
        {"no consent",
         chromeApp,
         Outcome::failure(-1743, "not allowed"),
         "approve Google Chrome by loading the Kestrove extension in it…"},
        {"script failure",
         chromeApp,
         Outcome::failure(-1728, "no window"),
         "couldn't read Google Chrome's tab — private window or nothing open"},
        {"a private window in front",
         chromeApp,
         Outcome::success(""),
         "couldn't read Google Chrome's tab — private window or nothing open",
         true},
        // The extension runs in another instance of the browser, not in the one in front.
        {"a browser without the extension",
         chromeApp,
         Outcome::success(""),
         "couldn't read Google Chrome's tab — the Kestrove extension isn't connected in it",
         false},
        {"a settings page", chromeApp, Outcome::success("chrome://settings/"), "no link on this tab"},
        {"no address", chromeApp, Outcome::success("not a link"), "no link on this tab"},
        {"a web page", chromeApp, Outcome::success("https://example.org/page"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingFixture fixture;
        fixture.install({BrowserKind::chrome, BrowserKind::safari});
        fixture.workspace->frontmost = c.frontmost;
        // Chrome is running in each case, even when something else is in front, so falling back to
        // a browser in the background would show up as a wrong status.
        fixture.workspace->running = {chromeApp};
        // Gives the same outcome whatever script is asked for, so the test depends on how the
        // answer is handled and not on the script's text.
        if (c.script)
            fixture.scripting->handler = [outcome = *c.script](const std::string&) { return outcome; };
        // Keyed by process and not by browser, so an extension connected in one Chrome process
        // doesn't speak for another.
        if (c.extension)
            fixture.scripting->extensions[chromeApp.processIdentifier] = *c.extension;
        AppModel& model = fixture.makeModel();

        model.moveCurrentTab();
        EXPECT_EQ(model.routerStatus().toStdString(), c.status);
        // Status and picker exclude each other: a reason in the status means no picker, an empty
        // status exactly one.
        EXPECT_EQ(fixture.picker->shown.size(), c.status.empty() ? 1u : 0u);
        EXPECT_TRUE(fixture.launcher->runs.empty()) << "the source tab is never touched";
    }
}

TEST(AppModelRouting, MakingItselfTheDefaultBrowserIsReadBack) {
    RoutingFixture fixture;
    AppModel& model = fixture.makeModel();
    // Nothing is registered at first, so the id read after the call can come only from that call.
    EXPECT_EQ(model.currentDefaultHandlerID(), "");
    QSignalSpy changes(&model, &AppModel::willChange);
    model.makeDefaultBrowser();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(model.currentDefaultHandlerID(), "kestrove.desktop");
    // Web links only: saved pages and file: links stay with the application that opens files.
    std::ifstream list(fixture.platform.root / "config/mimeapps.list");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that couldn't be opened gives an empty text, which the first check below
    // then catches.
    const std::string text((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    // The line break belongs to the match: the entry must end right after kestrove.desktop, with
    // no second handler behind it.
    EXPECT_NE(text.find("x-scheme-handler/http=kestrove.desktop\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("text/html"), std::string::npos) << text;
}

// Until the user saves a routing configuration, links go to the browser the desktop used before
// Kestrove when it is a known one, else to the first installed browser; a saved one is read as is.
TEST(AppModelRouting, TheDefaultFallbackIsTheDesktopsBrowserBeforeKestroveUntilAConfigurationIsSaved) {
    struct Case {
        const char* name;
        std::string listed; // the user's default for https links; empty for none
        std::optional<LinkTarget> saved;
        BrowserKind expected;
    };
    // In a list with several entries Kestrove's own is skipped:
    // "kestrove.desktop;chromium.desktop;" gives Chromium. With Kestrove alone nothing is left,
    // and the first installed browser, Firefox, is used.
    const Case cases[] = {
        {"the desktop's browser", "chromium.desktop", std::nullopt, BrowserKind::chromium},
        {"the browser Kestrove replaced",
         "kestrove.desktop;chromium.desktop;",
         std::nullopt,
         BrowserKind::chromium},
        {"no default: the first installed", "", std::nullopt, BrowserKind::firefox},
        {"an unknown browser: the first installed", "other.desktop", std::nullopt, BrowserKind::firefox},
        {"Kestrove with nothing before it: the first installed",
         "kestrove.desktop",
         std::nullopt,
         BrowserKind::firefox},
        {"a saved configuration as it is",
         "chromium.desktop",
         LinkTarget(BrowserKind::safari, ""),
         BrowserKind::safari},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingFixture fixture;
        // The first installed browser is Firefox, so a result of Chromium can come only from the
        // desktop's list.
        fixture.install({BrowserKind::firefox, BrowserKind::chromium});
        const auto applications = fixture.platform.root / "data/applications";
        // An ofstream doesn't create directories; without this the entries below would silently
        // not be written.
        std::filesystem::create_directories(applications);
        for (const char* entry : {"chromium.desktop", "other.desktop", "kestrove.desktop"})
            std::ofstream(applications / entry) << "[Desktop Entry]\nType=Application\nExec=/bin/true %u\n";
        // Ties Chromium to its desktop entry, which makes it a known browser. other.desktop exists
        // as a file too but is tied to none, so that case ends at the first installed one.
        fixture.launcher->locations["org.chromium.Chromium"] = applications / "chromium.desktop";
        // With nothing listed the file isn't written at all, so the case covers a missing list and
        // not one with an empty value.
        if (!c.listed.empty()) {
            std::filesystem::create_directories(fixture.platform.root / "config");
            // The temporary stream is closed at the end of the statement, so the list is complete
            // on disk before a model reads it.
            std::ofstream(fixture.platform.root / "config/mimeapps.list")
                << "[Default Applications]\nx-scheme-handler/https=" << c.listed << "\n";
        }
        // Saves through the store of a first model and drops that model, so the one made below has
        // to load the configuration itself. Safari isn't installed here, which shows that a saved
        // fallback is kept without being checked against the installed browsers.
        if (c.saved) {
            RouterConfig config;
            config.fallback = *c.saved;
            fixture.makeModel().routerStore().save(config);
            fixture.model.reset();
        }
        AppModel& model = fixture.makeModel();
        EXPECT_EQ(model.routerConfig().fallback, LinkTarget(c.expected, ""));
    }
}
