// The router and tabs workspaces over the preview archive.
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Screenshots/Screenshots.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Views/Router/RouterView.h"
#include "Kestrove/Views/Tabs/TabsView.h"
#include "KestroveCore/BrowserKind.h"

namespace kestrove::screenshots {

namespace {

// The patterns cover a plain host, a leading wildcard, wildcards on both sides and one too long
// for its row. Two targets name a profile and two leave it empty.
RouterConfig configured() {
    RouterConfig config;
    config.fallback = LinkTarget(BrowserKind::firefox, "");
    config.rules = {
        RouteRule("github.com", LinkTarget(BrowserKind::chrome, "Profile 1")),
        RouteRule("*.atlassian.net", LinkTarget(BrowserKind::chrome, "Default")),
        RouteRule("*youtube*", LinkTarget(BrowserKind::brave, "")),
        RouteRule(
            "docs.example.com/very/long/path/pattern/that/keeps/going/*/and/going/until/it/no/longer/fits",
            LinkTarget(BrowserKind::firefox, "")),
    };
    // Both Chrome profiles named by the rules are in this list, along with one that no rule uses.
    config.profiles = {{"chrome", {"Default", "Profile 1", "Profile 3"}}, {"brave", {"Profile 2"}}};
    return config;
}

// The configuration goes into the shared model and stays there after the scene, so each router
// scene passes a whole one; the scene without rules passes an empty configuration to replace the
// earlier rules.
QWidget* router(const RouterConfig& config) {
    AppModel& shared = model();
    shared.setRouterConfig(config);
    auto* view = new RouterView(shared);
    view->setMinimumSize(960, 1020);
    return view;
}

// Groups, search and selection are all set on every call, defaults included, because the model is
// shared: a search for "wiki" left by one scene would otherwise filter the tabs of the next.
QWidget* tabs(const QList<AppModel::TabGroup>& groups,
              const QString& search = {},
              const QSet<QString>& selection = {},
              int height = 560) {
    AppModel& shared = model();
    shared.setTabGroups(groups);
    shared.setTabSearch(search);
    shared.setTabSelection(selection);
    auto* view = new TabsView(shared);
    view->setMinimumHeight(height);
    return view;
}

// The titles include an ordinary one, one far too long for a row and an empty one, and the second
// number puts the last tab apart from the other three. Safari adds a group that still needs
// consent beside one that has tabs.
QList<AppModel::TabGroup> longTitles() {
    std::vector<BrowserTab> chrome{
        {BrowserKind::chrome,
         1,
         1,
         "https://github.com/example/project/pulls",
         "Pull requests · example/project"},
        {BrowserKind::chrome,
         1,
         2,
         "https://en.wikipedia.org/wiki/List_of_the_longest_English_words_with_one_syllable_and_more",
         "List of the longest English words with one syllable, and many other curiosities of the language "
         "that "
         "nobody ever asked about — Wikipedia, the free encyclopedia"},
        {BrowserKind::chrome, 1, 3, "https://news.ycombinator.com/item?id=41234567", ""},
        {BrowserKind::chrome, 2, 1, "https://mail.example.com/inbox", "Inbox (1,204) — you@example.com"},
    };
    return {
        {BrowserKind::chrome, TabSourceState::withTabs(std::move(chrome))},
        {BrowserKind::safari, TabSourceState::needsConsent()},
    };
}

// Four browsers, each in a different state without tabs; the failure text is long enough to test
// how a message is laid out.
QList<AppModel::TabGroup> troubled() {
    return {
        {BrowserKind::chrome,
         TabSourceState::failed("The browser bridge stopped answering while the tab list was "
                                "read; it may be restarting after an update")},
        {BrowserKind::brave, TabSourceState::needsConsent()},
        {BrowserKind::chromium, TabSourceState::notRunning()},
        {BrowserKind::safari, TabSourceState::noWindows()},
    };
}

const Gallery gallery([] {
    add({QStringLiteral("router"), [] { return router(configured()); }, 1000});
    add({QStringLiteral("router-no-rules"), [] { return router(RouterConfig{}); }, 1000});
    add({QStringLiteral("tabs"), [] { return tabs(PreviewArchive::tabGroups()); }, 1000});
    add({QStringLiteral("tabs-long-titles"),
         [] {
             // A selection key joins the browser and the tab's two numbers, so "chrome|1|2" is the
             // tab with the long title and "chrome|2|1" is the inbox.
             return tabs(longTitles(), {}, {QStringLiteral("chrome|1|2"), QStringLiteral("chrome|2|1")});
         },
         1000});
    // The search text occurs in just one tab's URL and title, and that tab is also the selected
    // one, so a match, a selection and a long title meet at a narrow width.
    add({QStringLiteral("tabs-narrow-search"),
         [] { return tabs(longTitles(), QStringLiteral("wiki"), {QStringLiteral("chrome|1|2")}); },
         560});
    // This phrase is in none of the titles or URLs, which leaves tabs in the model but none to
    // show.
    add({QStringLiteral("tabs-no-match"),
         [] { return tabs(longTitles(), QStringLiteral("nothing like this")); },
         1000});
    add({QStringLiteral("tabs-states"), [] { return tabs(troubled()); }, 1000});
    add({QStringLiteral("tabs-empty"), [] { return tabs({}); }, 1000});
});

} // namespace

} // namespace kestrove::screenshots
