/*
 * Decides which browser and profile a web link opens in, and opens it there. A routed link goes
 * straight to the target of the matching rule, or to the configured fallback; a link from the
 * clipboard or the current tab goes to the picker, with the rule's target only preselected. Both
 * ways end in openTarget(), which tries other installed browsers when the target fails. What
 * happened is told in a one-line router status. The rest gathers the installed browsers and their
 * profiles and deals with the desktop's default browser.
 */
#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/LinkPicker.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Services/Pasteboard.h"
#include "KestroveCore/BrowserOpener.h"
#include "KestroveCore/TabInventory.h"
#include "Platform/Clipboard.h"
#include "Platform/Scripting.h"
#include "Platform/Services.h"
#include "Platform/URLHandlers.h"
#include "Platform/Workspace.h"

namespace kestrove {

namespace {

// Text without a scheme, such as a bare host name, parses as a relative URL with an empty scheme
// and is therefore no web link.
bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The copied text as a web link; none when it is not one. A text longer than any clipboard reader
// takes is none, unread: whatever follows would parse and match it whole.
std::optional<QUrl> webLink(const std::optional<QString>& copied) {
    // The length is tested before trimming, so blanks around the link count; a text of exactly the
    // maximum length is still taken.
    if (!copied || copied->size() > qsizetype(platform::Clipboard::maximumText))
        return std::nullopt;
    const QUrl url(copied->trimmed());
    if (!url.isValid() || !isWebScheme(url))
        return std::nullopt;
    return url;
}

// The encoded form, in which a space in the path is %20. Rules are matched against this same text,
// and it is what the browser is given.
std::string text(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

QString label(const LinkTarget& target) {
    return QString::fromStdString(target.label());
}

QString displayName(BrowserKind kind) {
    return QString::fromStdString(browser_kind::displayName(kind));
}

} // namespace

// Looked up anew at each call, so a browser installed meanwhile is found. The order is that of
// allCases, and defaultFallback() relies on it when it takes the first.
QList<BrowserKind> AppModel::installedBrowsers() const {
    QList<BrowserKind> kinds;
    for (BrowserKind kind : browser_kind::allCases) {
        if (BrowserOpener::appURL(environment_.services, kind))
            kinds.append(kind);
    }
    return kinds;
}

// Discovered profiles come first, then those entered in the configuration, each directory once at
// its first place. Discovered "Default" and "Work" with configured "Work" and "Test" give
// "Default", "Work", "Test".
QStringList AppModel::profilesFor(BrowserKind kind) const {
    QStringList directories;
    for (const auto& profile : routerProfiles_.value(kind)) {
        const QString directory = QString::fromStdString(profile.directory);
        if (!directories.contains(directory))
            directories.append(directory);
    }
    if (auto manual = routerConfig_.profiles.find(browser_kind::rawValue(kind));
        manual != routerConfig_.profiles.end()) {
        for (const auto& raw : manual->second) {
            const QString directory = QString::fromStdString(raw);
            if (!directories.contains(directory))
                directories.append(directory);
        }
    }
    return directories;
}

QList<LinkTarget> AppModel::routerTargets() const {
    QList<LinkTarget> targets;
    for (BrowserKind kind : installedBrowsers()) {
        // Directories configured for a browser that takes no profiles are ignored.
        const QStringList profiles =
            BrowserOpener::supportsProfiles(kind) ? profilesFor(kind) : QStringList();
        if (profiles.isEmpty()) {
            // An empty directory stands for the browser without a particular profile, so each
            // installed browser has at least one target. One with two profiles and one with none
            // make three targets.
            targets.append(LinkTarget(kind, ""));
            continue;
        }
        for (const auto& directory : profiles)
            targets.append(LinkTarget(kind, directory.toStdString()));
    }
    return targets;
}

// Keyed by the target's id, so the picker can look up names for the entries of routerTargets().
// Only discovered profiles are here: a directory known from the configuration alone has no entry.
// A profile without a name goes by its directory.
QMap<QString, QString> AppModel::routerProfileNames() const {
    QMap<QString, QString> names;
    for (auto it = routerProfiles_.begin(); it != routerProfiles_.end(); ++it) {
        for (const auto& profile : it.value()) {
            const std::string& name = profile.name.empty() ? profile.directory : profile.name;
            names.insert(QString::fromStdString(LinkTarget(it.key(), profile.directory).id()),
                         QString::fromStdString(name));
        }
    }
    return names;
}

// With routing switched off no rule matches, so route() uses the fallback and the picker has
// nothing preselected.
std::optional<RouteRule> AppModel::matchingRule(const QUrl& url) const {
    if (!routerConfig_.enabled)
        return std::nullopt;
    return RuleEngine::match(text(url), routerConfig_.rules);
}

bool AppModel::route(const QUrl& url) {
    const auto rule = matchingRule(url);
    const LinkTarget target = rule ? rule->target : routerConfig_.fallback;
    // Routed links open behind the application the user clicked in.
    const auto outcome = openTarget(url, target, false);
    // When a substitute was used, or nothing opened, openTarget() has already set a status that
    // says so, and this one would overwrite it.
    if (outcome.opened && !outcome.bySubstitute) {
        QString status = QStringLiteral("→ ") + label(target);
        if (rule)
            status += QStringLiteral(" · ") + QString::fromStdString(rule->pattern);
        setRouterStatus(status);
    }
    return outcome.opened;
}

// Tries the target first, then each other installed browser in the order of allCases, without a
// profile, until one opens the link. The outcome says whether a link was opened and whether a
// substitute did it. Success with the target itself sets no status; that is left to the caller,
// who knows what to say about it.
AppModel::OpenOutcome AppModel::openTarget(const QUrl& url, const LinkTarget& target, bool foreground) {
    const std::string link = text(url);
    QString reason;
    try {
        BrowserOpener::open(environment_.services, link, target, foreground);
        return {true, false};
    } catch (const BrowserOpener::Failure& failure) {
        // Kept until a substitute has opened the link, so the status can name both the browser
        // used and why the chosen one failed.
        reason = failure.isPermissionDenied()
                     ? desktopText(
                           QStringLiteral("needs permission — check Privacy & Security in System Settings"))
                     : QString::fromStdString(failure.errorDescription());
    } catch (const std::exception& error) {
        reason = QString::fromStdString(error.what());
    }
    for (BrowserKind kind : browser_kind::allCases) {
        // The target's browser is passed over as a whole; its other profiles are not tried.
        if (kind == target.browser || !BrowserOpener::appURL(environment_.services, kind))
            continue;
        try {
            BrowserOpener::open(environment_.services, link, LinkTarget(kind, ""), foreground);
        } catch (const std::exception&) {
            continue; // only the target's own failure is told
        }
        setRouterStatus(QStringLiteral("→ ") + displayName(kind) + QStringLiteral(" (") + label(target) +
                        QStringLiteral(" failed: ") + reason + QStringLiteral(")"));
        return {true, true};
    }
    setRouterStatus(QStringLiteral("✗ couldn't open link — no browser found"));
    return {false, false};
}

void AppModel::openClipboardLink() {
    if (!environment_.pasteboard) {
        setRouterStatus(QStringLiteral("no link on the clipboard"));
        return;
    }
    // A press while the clipboard's owner is still being asked is answered by that read.
    if (readsClipboard_)
        return;
    // Set before the read begins, so that an answer given within the call itself would still leave
    // it false.
    readsClipboard_ = true;
    QPointer<AppModel> weak(this);
    environment_.pasteboard->readPlainText([weak](std::optional<QString> copied, QString unreadable) {
        if (!weak)
            return;
        // Cleared before anything else is decided, because each way out below must let the next
        // press read again.
        weak->readsClipboard_ = false;
        const auto url = webLink(copied);
        if (!url) {
            // The reader's own reason goes first when it gives one; the general message is for a
            // clipboard that was read but holds no web link.
            weak->setRouterStatus(unreadable.isEmpty() ? QStringLiteral("no link on the clipboard")
                                                       : unreadable);
            return;
        }
        weak->presentPicker(*url);
    });
}

// The rule is a suggestion here: it is shown and its target preselected, but the link opens
// wherever the user picks.
void AppModel::presentPicker(const QUrl& url) {
    const auto rule = matchingRule(url);
    std::optional<LinkTarget> preselect;
    if (rule)
        preselect = rule->target;
    if (!environment_.linkRouter)
        return; // nowhere to show a picker
    QPointer<AppModel> weak(this);
    environment_.linkRouter->picker().show(
        url, routerTargets(), routerProfileNames(), preselect, rule, [weak, url](const LinkTarget& picked) {
            if (!weak)
                return;
            // In front, unlike a routed link: the user has just chosen this browser.
            const auto outcome = weak->openTarget(url, picked, true);
            if (outcome.opened && !outcome.bySubstitute)
                weak->setRouterStatus(QStringLiteral("→ ") + label(picked));
        });
}

void AppModel::moveCurrentTab() {
    const platform::Services& services = environment_.services;
    std::optional<platform::RunningApplication> frontmost;
    if (const auto& workspace = services.workspace)
        frontmost = workspace->frontmostApplication();
    // The application in front is determined once and used both for the capture and for the
    // extension test below, so both speak of the same one.
    const FrontmostTab::Result result = FrontmostTab::capture(services, frontmost);
    switch (result.kind) {
    case FrontmostTab::Result::Kind::notBrowser:
        setRouterStatus(QString::fromStdString(result.app) + QStringLiteral(" isn't a browser"));
        return;
    case FrontmostTab::Result::Kind::needsConsent: {
        setRouterStatus(desktopText(QStringLiteral("approve ") + displayName(result.browser) +
                                    QStringLiteral(" in the Automation prompt…")));
        const BrowserKind browser = result.browser;
        // The request runs on the pool with a copy of the services, so it holds neither the main
        // thread nor the model. Nothing continues afterwards: once consent is given, the tab is
        // moved by calling this again.
        pool().run(TaskPriority::defaultPriority, [services = environment_.services, browser] {
            TabInventory::requestConsent(services, browser);
        });
        return;
    }
    case FrontmostTab::Result::Kind::unavailable: {
        // The browser in front may be one the extension does not run in, while it runs in another.
        const auto& scripting = services.scripting;
        // Only an explicit false selects the message about the extension. Without a scripting
        // service or an application in front, the other message is shown.
        const bool unconnected =
            scripting && frontmost &&
            scripting->extensionConnected(frontmost->bundleIdentifier, frontmost->processIdentifier) == false;
        setRouterStatus(QStringLiteral("couldn't read ") + displayName(result.browser) +
                        QStringLiteral("'s tab — ") +
                        (unconnected ? QStringLiteral("the Kestrove extension isn't connected in it")
                                     : QStringLiteral("private window or nothing open")));
        return;
    }
    case FrontmostTab::Result::Kind::url: {
        const QUrl url(QString::fromStdString(result.value));
        // A tab can show a page that is not on the web, such as a browser's own settings page;
        // those are not offered to the picker.
        if (url.isValid() && isWebScheme(url)) {
            presentPicker(url);
        } else {
            setRouterStatus(QStringLiteral("no link on this tab"));
        }
        return;
    }
    }
}

void AppModel::refreshRouterProfiles() {
    using Profiles = QMap<BrowserKind, QList<ChromiumProfile>>;
    // A shared pointer of its own, so the store outlives the model for as long as the worker needs
    // it.
    std::shared_ptr<BrowserGrantStore> grants = browserGrantStore_;
    pool().run(
        TaskPriority::utility,
        QPointer<AppModel>(this),
        [grants, files = environment_.services.fileSystem]() -> Profiles {
            Profiles found;
            if (!grants || !files)
                return found;
            // The callback fills a local map by reference, so this relies on it having run before
            // withAccessibleRoots() returns.
            grants->withAccessibleRoots(
                [&](const std::vector<BrowserRoot>& roots, const std::vector<BrowserGrantFailure>&) {
                    for (const auto& root : roots) {
                        if (!BrowserOpener::supportsProfiles(root.kind))
                            continue;
                        const auto profiles = ProfileDiscovery::chromiumProfiles(*files, root.url);
                        found.insert(root.kind, QList<ChromiumProfile>(profiles.begin(), profiles.end()));
                    }
                });
            return found;
        },
        [](AppModel& model, Profiles found) {
            // The map is replaced whole, so a browser whose folder can no longer be reached loses
            // its discovered profiles; those in the configuration are kept apart and stay.
            model.publish(model.routerProfiles_, std::move(found), &AppModel::routerProfilesChanged);
        });
}

// Dereferenced without a test: the environment must provide the handlers before anything that asks
// for them is called.
platform::URLHandlers& AppModel::urlHandlers() const {
    return *environment_.urlHandlers;
}

// Prefers the desktop's default browser if it is one the program knows and finds installed, then
// the first installed one, and last the fallback of a fresh configuration. The host asked about
// lies under ".invalid", a name reserved so that it belongs to no real site; the answer thus
// stands for web links in general.
LinkTarget AppModel::defaultFallback() const {
    const std::string desktopBrowser = urlHandlers().applicationForURL(
        "https://default-browser-probe.invalid/", environment_.applicationIdentifier);
    const QList<BrowserKind> installed = installedBrowsers();
    if (!desktopBrowser.empty()) {
        // A browser's application location on this desktop is its entry, named as the default is.
        for (BrowserKind kind : installed) {
            if (auto location = BrowserOpener::appURL(environment_.services, kind);
                location && location->filename() == desktopBrowser)
                return LinkTarget(kind, "");
        }
    }
    return installed.isEmpty() ? RouterConfig().fallback : LinkTarget(installed.front(), "");
}

void AppModel::makeDefaultBrowser() {
    const std::string& identifier = environment_.applicationIdentifier;
    if (identifier.empty())
        return;
    // Web links only: local files and file: links are not routed, so saved pages stay with the
    // application that opens them now.
    for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https"}) {
        urlHandlers().setDefaultApplication(type, identifier);
    }
    // No field of the model changes, since the default handler is asked of the desktop each time.
    // This signal alone tells observers to read it again.
    emit willChange();
}

QString AppModel::currentDefaultHandlerID() const {
    return QString::fromStdString(urlHandlers().applicationForURL("https://default-browser-probe.invalid/"));
}

// Known browsers are recognised by the file name of their location, the same comparison
// defaultFallback() makes; other identifiers get the name the desktop gives them.
QString AppModel::applicationName(const QString& identifier) const {
    // A browser the program knows goes by the name it has everywhere else in the program.
    const std::string entry = identifier.toStdString();
    for (BrowserKind kind : browser_kind::allCases) {
        if (const auto location = BrowserOpener::appURL(environment_.services, kind);
            location && location->filename() == entry) {
            return displayName(kind);
        }
    }
    return QString::fromStdString(urlHandlers().applicationName(entry));
}

void AppModel::setRouterStatus(const QString& value) {
    publish(routerStatus_, value, &AppModel::routerStatusChanged);
}

void AppModel::openURL(const QString& url) const {
    const QUrl parsed(url, QUrl::StrictMode);
    // Strict parsing turns malformed text away instead of repairing it, and a URL without a scheme
    // counts as relative and is refused. What is opened is the text as given, not the parsed form.
    if (!parsed.isValid() || parsed.isRelative())
        return;
    if (const auto& workspace = environment_.services.workspace)
        workspace->openURL(url.toStdString());
}

void AppModel::revealArchive() const {
    // The desktop offers no portable way to select the file itself.
    const auto folder = QUrl::fromLocalFile(QString::fromStdString(store_->url().parent_path().string()));
    if (const auto& workspace = environment_.services.workspace)
        workspace->openURL(folder.toString().toStdString());
}

} // namespace kestrove
