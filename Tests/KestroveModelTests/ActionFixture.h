/*
 * Gives the model tests an AppModel over a real ArchiveStore in a temporary folder, while the
 * clock, applications, scripting, folder panel and notifications are objects the test holds. The
 * constructor puts the shared doubles into platform.services, and makeModel() copies those
 * services into the model's environment, so a test replaces a service or sets classifierEndpoint
 * before it calls makeModel(). Afterwards it steers the running model through the same shared
 * pointers. visit() and focus() write into the archive that the model reads.
 */
#pragma once

#include "FakeApplications.h"
#include "FakeScripting.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Desktop/Notifications.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/FolderChooser.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/ISO8601.h"
#include "ManualClock.h"
#include "ModelDoubles.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "Settle.h"
#include "TestPlatform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrove::testing::actions {

using testing::FakeFolderChooser;
using testing::RecordingNotifications;

// Answers notRegistered even after registerItem(), so no test touches the login items of the
// machine it runs on.
class StillLoginItem : public LoginItemService {
public:
    Status status() override { return Status::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};

// The model over an archive in a temporary folder, with real folder bookmarks, installed browsers,
// running applications and a folder panel that the test controls.
struct ActionFixture {
    TestPlatform platform;
    // canonical() throws when the path does not exist, so platform has to be declared, and thus
    // built, before root.
    std::filesystem::path root = std::filesystem::canonical(platform.root.path());
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeScripting> scripting = std::make_shared<FakeScripting>();
    std::shared_ptr<FakeFolderChooser> chooser = std::make_shared<FakeFolderChooser>();
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    std::shared_ptr<ArchiveStore> archive;
    std::shared_ptr<BrowserGrantStore> grants;
    std::unique_ptr<AppModel> model;
    // Read when makeModel() runs; a value set later reaches only the next model built.
    std::string classifierEndpoint;

    ActionFixture() {
        platform.services.bookmarks = std::make_shared<platform::LinuxBookmarks>(platform.fileSystem);
        platform.services.clock = clock;
        platform.services.applications = applications;
        platform.services.workspace = workspace;
        platform.services.scripting = scripting;
        platform.services.http = std::make_shared<platform::CurlHttpClient>();
        // The folder has to be there first: SQLite creates a missing database file, but not the
        // folder around it.
        std::filesystem::create_directories(root / "archive");
        archive = std::make_shared<ArchiveStore>(root / "archive" / "kestrove.db");
        // Built last, because it is given the services and these must already hold the real folder
        // bookmarks set above.
        grants = std::make_shared<BrowserGrantStore>(platform.services);
    }

    ~ActionFixture() {
        // The model goes first, while the archive and the doubles it uses are still alive.
        // settle() then runs before the other members are destroyed.
        model.reset();
        settle();
    }

    AppModel& makeModel() {
        AppModelEnvironment environment;
        environment.services = platform.services;
        environment.notifications = notifications;
        environment.services.clock = clock;
        environment.loginItemService = std::make_shared<StillLoginItem>();
        environment.folderChooser = chooser;
        environment.classifierEndpoint = classifierEndpoint;
        // A second call builds the new model before the old one is destroyed, and references to
        // the old one are invalid from then on.
        model = std::make_unique<AppModel>(archive, std::function<void()>{}, false, grants, environment);
        return *model;
    }

    // Enters a path for the browser in the applications double; nothing is created on disk under
    // apps.
    void install(BrowserKind kind) {
        applications->installed[browser_kind::bundleIdentifier(kind)] =
            root / "apps" / browser_kind::rawValue(kind);
    }

    // One archived visit of chrome/Default.
    void visit(const std::string& url, Date at, const std::string& title = "") {
        HistoryVisit v;
        v.browser = "chrome";
        v.profile = "Default";
        // Incremented before use, so a fixture's visits are numbered 1, 2, 3 and no two share an
        // ID.
        v.visitID = ++lastVisitID;
        v.url = url;
        v.title = title;
        v.visitedAt = at;
        v.visitCount = 1;
        archive->merge(std::vector<HistoryVisit>{v},
                       HistorySource{"chrome", "Default", "/dev/null", HistorySource::Engine::chromium});
    }

    // The segment spans 60 seconds and 30 ticks whatever activeSeconds says, so 5000 active
    // seconds may sit in a one-minute span. Tests use this to make one app outweigh the others
    // with a single row.
    void focus(const std::string& app, const std::string& url, Date start, double activeSeconds) {
        archive->db->execute("INSERT INTO focus (start_utc, end_utc, app, url, title, ticks, active_s) "
                             "VALUES (?,?,?,?,'',?,?)",
                             {ISO8601::format(start),
                              ISO8601::format(start + std::chrono::seconds(60)),
                              app,
                              url,
                              std::int64_t{30},
                              activeSeconds});
    }

    std::int64_t lastVisitID = 0;
};

} // namespace kestrove::testing::actions
