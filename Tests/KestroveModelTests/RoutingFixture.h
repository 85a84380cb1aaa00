#pragma once

#include "FakeScripting.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "Kestrove/Services/LinkPicker.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Services/Pasteboard.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "ModelDoubles.h"
#include "Platform/Applications.h"
#include "Platform/Linux/MimeAppsHandlers.h"
#include "TestPlatform.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrove::testing {

// The browser launcher: installed browsers live at "/apps/<bundle identifier>"; each run of the open
// tool is recorded with the browser it was for, and answers what the test set for that browser.
class RecordingLauncher : public platform::Applications {
public:
    std::optional<std::filesystem::path> applicationURL(const std::string& bundleIdentifier) override {
        std::lock_guard guard(mutex);
        if (!installed.count(bundleIdentifier))
            return std::nullopt;
        if (auto location = locations.find(bundleIdentifier); location != locations.end())
            return location->second;
        return std::filesystem::path("/apps") / bundleIdentifier;
    }
    platform::OpenToolResult runOpenTool(const std::vector<std::string>& arguments) override {
        std::lock_guard guard(mutex);
        std::string browser;
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == "-b")
                browser = arguments[i + 1];
            if (arguments[i] == "-a")
                browser = std::filesystem::path(arguments[i + 1]).filename().string();
        }
        runs.push_back({browser, arguments});
        if (onRun)
            onRun();
        auto it = results.find(browser);
        return it == results.end() ? platform::OpenToolResult{} : it->second;
    }
    bool activate(const std::string& bundleIdentifier) override {
        std::lock_guard guard(mutex);
        activations.push_back(bundleIdentifier);
        return true;
    }
    std::vector<std::string> browsersRun() {
        std::lock_guard guard(mutex);
        std::vector<std::string> browsers;
        for (const auto& run : runs)
            browsers.push_back(run.browser);
        return browsers;
    }

    struct Run {
        std::string browser;
        std::vector<std::string> arguments;
    };
    std::mutex mutex;
    std::set<std::string> installed;
    std::map<std::string, std::filesystem::path> locations; // where not "/apps/<bundle identifier>"
    std::map<std::string, platform::OpenToolResult> results;
    std::vector<Run> runs;
    std::vector<std::string> activations;
    std::function<void()> onRun;
};

class RecordingPicker : public LinkPicker {
public:
    void show(const QUrl& url,
              const QList<LinkTarget>& targets,
              const QMap<QString, QString>& profileNames,
              const std::optional<LinkTarget>& preselect,
              const std::optional<RouteRule>& matchedRule,
              std::function<void(const LinkTarget&)> onPick) override {
        shown.push_back({url, targets, profileNames, preselect, matchedRule, std::move(onPick)});
    }
    struct Showing {
        QUrl url;
        QList<LinkTarget> targets;
        QMap<QString, QString> profileNames;
        std::optional<LinkTarget> preselect;
        std::optional<RouteRule> matchedRule;
        std::function<void(const LinkTarget&)> onPick;
    };
    std::vector<Showing> shown;
};

class FixedPasteboard : public Pasteboard {
public:
    void readPlainText(Reply reply) override { reply(text, unreadable); }
    std::optional<QString> text;
    QString unreadable;
};

// A model over a fresh archive with doubles for the launcher, the session, scripting, the
// pasteboard, the picker and the default-application registry.
struct RoutingFixture {
    RoutingFixture() {
        platform.services.applications = launcher;
        platform.services.workspace = workspace;
        platform.services.scripting = scripting;
        router->setPicker(picker);
    }
    ~RoutingFixture() {
        // Work still running on the pool (a consent request) reads the doubles about to go.
        background::waitForDone();
    }

    void install(std::initializer_list<BrowserKind> kinds) {
        for (BrowserKind kind : kinds)
            launcher->installed.insert(browser_kind::bundleIdentifier(kind));
    }
    void fail(BrowserKind kind, std::string errorText, int status = 1) {
        launcher->results[browser_kind::bundleIdentifier(kind)] = {status, std::move(errorText)};
    }
    AppModel& makeModel() {
        AppModelEnvironment environment;
        environment.services = platform.services;
        environment.loginItemService = std::make_shared<NoLoginItem>();
        environment.pasteboard = pasteboard;
        environment.linkRouter = router;
        environment.urlHandlers = std::make_shared<platform::MimeAppsHandlers>(
            platform::MimeAppsHandlers::Directories{
                platform.root / "config", {}, platform.root / "data", {}, {}, {}},
            platform::MimeAppsHandlers::OwnEntry{"kestrove.desktop", "/bin/true"});
        model = std::make_unique<AppModel>(
            std::make_shared<ArchiveStore>(platform.root / "archive.sqlite"),
            [] {},
            false,
            std::make_shared<BrowserGrantStore>(platform.services),
            environment);
        return *model;
    }

    TestPlatform platform;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeScripting> scripting = std::make_shared<FakeScripting>();
    std::shared_ptr<RecordingPicker> picker = std::make_shared<RecordingPicker>();
    std::shared_ptr<LinkRouterService> router = std::make_shared<LinkRouterService>();
    std::shared_ptr<FixedPasteboard> pasteboard = std::make_shared<FixedPasteboard>();
    std::unique_ptr<AppModel> model;
};

} // namespace kestrove::testing
