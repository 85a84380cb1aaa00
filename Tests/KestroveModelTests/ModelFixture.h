#pragma once

#include "BrowserFixtures.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Desktop/Notifications.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/RepeatingTimers.h"
#include "Kestrove/Services/ApplicationActivation.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "ManualClock.h"
#include "ModelDoubles.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "Settle.h"
#include "TestPlatform.h"

#include <QCoreApplication>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kestrove::testing {

// Repeating timers that fire only when the test says so.
class ManualTimers : public RepeatingTimers {
public:
    struct Entry {
        std::chrono::milliseconds interval;
        QPointer<QObject> context;
        std::function<void()> fire;
    };

    void schedule(std::chrono::milliseconds interval, QObject* context, std::function<void()> fire) override {
        entries.push_back({interval, context, std::move(fire)});
    }
    // Fires every live timer of that interval once.
    void fire(std::chrono::milliseconds interval) {
        for (const auto& entry : entries) {
            if (entry.interval == interval && entry.context) {
                entry.fire();
            }
        }
    }
    std::vector<std::chrono::milliseconds> intervals() const {
        std::vector<std::chrono::milliseconds> all;
        for (const auto& entry : entries) {
            all.push_back(entry.interval);
        }
        return all;
    }

    std::vector<Entry> entries;
};

// A login-item service whose answers the test sets.
class FakeLoginItem : public LoginItemService {
public:
    Status status() override { return current; }
    void registerItem() override { change(Status::enabled); }
    void unregisterItem() override { change(Status::notRegistered); }

    Status current = Status::notRegistered;
    bool fails = false;
    bool needsApproval = false;

private:
    void change(Status to) {
        if (fails) {
            throw std::runtime_error("refused");
        }
        current = to == Status::enabled && needsApproval ? Status::requiresApproval : to;
    }
};

// A test platform with real folder bookmarks, an archive in a temporary folder, a grant store and
// the model's outside world replaced by doubles.
struct ModelFixture {
    TestPlatform platform;
    std::filesystem::path data = std::filesystem::canonical(platform.root.path()) / "data";
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
    std::shared_ptr<LinkRouterService> router = std::make_shared<LinkRouterService>();
    // Whether the program shows a window the user can see.
    bool windowVisible = false;
    ApplicationActivation activation;
    std::shared_ptr<ArchiveStore> archive;
    std::shared_ptr<BrowserGrantStore> grants;
    std::unique_ptr<AppModel> model;

    ModelFixture() {
        platform.services.bookmarks = std::make_shared<platform::LinuxBookmarks>(platform.fileSystem);
        platform.services.clock = clock;
        std::filesystem::create_directories(platform.root / "archive");
        archive = std::make_shared<ArchiveStore>(platform.root / "archive" / "kestrove.db");
        grants = std::make_shared<BrowserGrantStore>(platform.services);
    }

    ~ModelFixture() {
        model.reset();
        settle();
    }

    AppModelEnvironment environment() {
        AppModelEnvironment environment;
        environment.services = platform.services;
        environment.notifications = notifications;
        environment.anyWindowVisible = [this] { return windowVisible; };
        environment.services.clock = clock;
        environment.timers = timers;
        environment.activation = &activation;
        environment.loginItemService = loginItem;
        environment.linkRouter = router;
        return environment;
    }

    AppModel& makeModel(std::function<void()> startCollection = {}, bool preview = false) {
        model =
            std::make_unique<AppModel>(archive, std::move(startCollection), preview, grants, environment());
        return *model;
    }

    void onboard() { archive->metaSet("onboarded", "1"); }

    std::int64_t visits() { return *archive->db->scalarInt("SELECT count(*) FROM visits"); }
};

} // namespace kestrove::testing
