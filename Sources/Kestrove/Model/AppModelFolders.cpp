/*
 * Connects browsers by asking for their data folders, and keeps what the model knows about access
 * to them. A chosen folder is saved as a grant, after which the access list is refreshed and a
 * sync started; to connect several browsers, each panel's answer opens the next panel. Refreshing
 * the access list also renews the router's profiles, which are found through the same grants.
 * Automation permissions are a separate matter, read in the background and read again when consent
 * changes.
 */
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/FolderChooser.h"
#include "KestroveCore/BrowserOpener.h"
#include "Platform/FileSystem.h"
#include "Platform/Scripting.h"
#include "Platform/Services.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace kestrove {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The kind's usual data folder, or its nearest existing parent; never above a folder directly under
// the root, so a browser that never ran still opens the panel somewhere sensible.
std::filesystem::path startingFolder(BrowserKind kind, const platform::Services& services) {
    // The root counts as a component: "/home/user/data" has four. If neither it nor "/home/user"
    // exists, the walk ends at "/home", which has two, without asking whether that exists. With no
    // file system service the suggested folder is used as it is.
    std::filesystem::path folder = browser_kind::suggestedRoot(kind);
    const auto& files = services.fileSystem;
    while (files && !files->exists(folder) && std::distance(folder.begin(), folder.end()) >= 3) {
        folder = folder.parent_path();
    }
    return folder;
}

} // namespace

// A browser is listed when it is installed or has a grant, so one that was removed keeps its entry
// as long as its grant exists. The order is that of allCases, whatever the order of the grants.
QList<BrowserKind> AppModel::visibleBrowserKinds() const {
    std::set<BrowserKind> granted;
    for (const auto& grant : browserGrantStore_->grants()) {
        granted.insert(grant.kind);
    }
    QList<BrowserKind> kinds;
    for (BrowserKind kind : browser_kind::allCases) {
        if (granted.count(kind) != 0 || BrowserOpener::appURL(kind)) {
            kinds << kind;
        }
    }
    return kinds;
}

// Judges by the list of the last refreshBrowserAccess(), not by the grants themselves; false while
// that list is empty.
bool AppModel::hasConnectedBrowser() const {
    return std::any_of(browserAccess_.begin(), browserAccess_.end(), [](const BrowserAccessStatus& status) {
        return status.state.kind == BrowserAccessState::Kind::connected;
    });
}

void AppModel::refreshBrowserAccess() {
    const QList<BrowserKind> kinds = visibleBrowserKinds();
    const auto statuses = browserGrantStore_->statuses(std::vector<BrowserKind>(kinds.begin(), kinds.end()));
    publish(browserAccess_,
            QList<BrowserAccessStatus>(statuses.begin(), statuses.end()),
            &AppModel::browserAccessChanged);
    refreshRouterProfiles();
}

// The worker builds a map of its own and the main thread publishes it whole, so the model's map is
// not touched from two threads.
void AppModel::refreshPermissions() {
    background::run(
        TaskPriority::utility,
        QPointer<AppModel>(this),
        [] {
            // Asks without prompting: a browser that is not running says so.
            QMap<QString, Permissions::AutomationState> states;
            for (const auto& [bundleID, name] : FocusWatcher::tabCapableBrowsers()) {
                // Keyed by display name: of two identifiers with the same name, the later one's
                // state stays.
                states.insert(text(name), Permissions::automationState(bundleID, name));
            }
            return states;
        },
        [](AppModel& model, QMap<QString, Permissions::AutomationState> states) {
            model.publish(model.automation_, std::move(states), &AppModel::automationChanged);
        });
}

// Permissions are read again on each change of consent. A preview fixture, or an environment
// without scripting, does not follow at all and leaves followsAutomation_ as it was.
void AppModel::followAutomation() {
    const auto& scripting = environment_.services.scripting;
    if (isPreviewFixture_ || !scripting) {
        return;
    }
    followsAutomation_ = true;
    QPointer<AppModel> weak(this);
    scripting->setOnConsentChanged([weak] {
        background::onMain(weak, [](AppModel& model) {
            model.refreshPermissions();
            // The tab lists shown say whether a browser is connected too.
            if (!model.tabGroups_.isEmpty()) {
                model.refreshTabs();
            }
        });
    });
}

void AppModel::connectBrowser(BrowserKind kind) {
    presentConnectPanel(kind, {});
}

void AppModel::connectAllBrowsers() {
    QList<BrowserKind> kinds;
    for (BrowserKind kind : visibleBrowserKinds()) {
        const auto entry =
            std::find_if(browserAccess_.begin(),
                         browserAccess_.end(),
                         [kind](const BrowserAccessStatus& status) { return status.kind == kind; });
        // A browser with no entry in the access list counts as not connected.
        if (entry == browserAccess_.end() || entry->state.kind != BrowserAccessState::Kind::connected) {
            kinds << kind;
        }
    }
    if (kinds.isEmpty()) {
        return;
    }
    // The list goes on whole, with the browser whose panel opens now still in front; connectNext()
    // expects it there and removes it.
    presentConnectPanel(kinds.first(), connectNext(kinds));
}

void AppModel::presentConnectPanel(BrowserKind kind, std::function<void()> then) {
    publish(browserAccessError_, QString(), &AppModel::browserAccessErrorChanged);
    // Without a chooser the continuation is not called either, so a chain of panels ends here.
    if (!environment_.folderChooser) {
        return;
    }

    FolderRequest request;
    request.title = QStringLiteral("Connect ") + text(browser_kind::displayName(kind));
    request.message = text(browser_kind::selectionHint(kind));
    request.prompt = QStringLiteral("Connect read-only");
    request.startingFolder = startingFolder(kind, environment_.services);

    // The panel may outlive the model: its answer reaches the model only while it exists.
    QPointer<AppModel> weak(this);
    environment_.folderChooser->choose(
        request, [weak, kind, then = std::move(then)](std::optional<std::filesystem::path> folder) {
            background::onMain(weak, [kind, then, folder = std::move(folder)](AppModel& model) {
                if (folder) {
                    // The flag keeps the refresh and the sync outside the try block: an error of
                    // theirs would otherwise be shown as a failure to save the grant.
                    bool saved = false;
                    try {
                        model.browserGrantStore_->save(kind, *folder);
                        saved = true;
                    } catch (const BrowserGrantError& error) {
                        model.publish(model.browserAccessError_,
                                      text(error.description()),
                                      &AppModel::browserAccessErrorChanged);
                    } catch (const std::exception& error) {
                        model.publish(model.browserAccessError_,
                                      text(error.what()),
                                      &AppModel::browserAccessErrorChanged);
                    }
                    if (saved) {
                        model.refreshBrowserAccess();
                        model.runExtract();
                    }
                }
                // Runs after a cancelled panel or a failed save too, so passing over one browser
                // does not keep the others from being offered.
                if (then) {
                    then();
                }
            });
        });
}

// Makes the continuation for the panel of the first kind in the list, which must not be empty.
// With A, B and C, the answer to A's panel removes A and opens B's with a continuation made from B
// and C. After C the list is empty and the chain ends. The lambda is mutable because it shortens
// its own copy.
std::function<void()> AppModel::connectNext(QList<BrowserKind> kinds) {
    QPointer<AppModel> weak(this);
    return [weak, kinds]() mutable {
        if (!weak) {
            return;
        }
        kinds.removeFirst();
        if (!kinds.isEmpty()) {
            weak->presentConnectPanel(kinds.first(), weak->connectNext(kinds));
        }
    };
}

} // namespace kestrove
