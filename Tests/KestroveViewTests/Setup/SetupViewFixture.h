#pragma once

#include "BrowserFixtures.h"
#include "FakeApplications.h"
#include "FakeScripting.h"
#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Desktop/Notifications.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/RepeatingTimers.h"
#include "Kestrove/Services/FolderChooser.h"
#include "Kestrove/Services/LaunchAtLogin.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "ManualClock.h"
#include "ModelDoubles.h"
#include "Platform/Linux/LinuxBookmarks.h"
#include "Settle.h"
#include "TestPlatform.h"
#include "ViewTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <deque>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace kestrove::testing::setup {

using testing::FakeFolderChooser;
using testing::RecordingNotifications;

// A login item whose state follows what it is asked, unless it refuses.
class SwitchableLoginItem : public LoginItemService {
public:
    Status status() override { return current; }
    void registerItem() override {
        if (refuses)
            throw std::runtime_error("refused");
        current = Status::enabled;
    }
    void unregisterItem() override {
        if (refuses)
            throw std::runtime_error("refused");
        current = Status::notRegistered;
    }
    Status current = Status::notRegistered;
    bool refuses = false;
};

// Timers that never fire by themselves.
class IdleTimers : public RepeatingTimers {
public:
    void schedule(std::chrono::milliseconds, QObject*, std::function<void()>) override {}
};

// Runs background work and the main-thread work it posts until none is left, and deletes what it
// let go of.
inline void drain() {
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle();
}

// The model over an archive in a temporary folder with real folder bookmarks, installable browsers,
// a folder panel the test answers and collection replaced by a counter.
struct SetupViewFixture {
    TestPlatform platform;
    std::filesystem::path root = std::filesystem::canonical(platform.root.path());
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeFolderChooser> chooser = std::make_shared<FakeFolderChooser>();
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    std::shared_ptr<SwitchableLoginItem> loginItem = std::make_shared<SwitchableLoginItem>();
    std::shared_ptr<ArchiveStore> archive;
    std::shared_ptr<BrowserGrantStore> grants;
    std::unique_ptr<AppModel> model;
    int collectionStarts = 0;

    SetupViewFixture() {
        platform.services.bookmarks = std::make_shared<platform::LinuxBookmarks>(platform.fileSystem);
        platform.services.clock = clock;
        platform.services.applications = applications;
        platform.services.workspace = workspace;
        std::filesystem::create_directories(root / "archive");
        archive = std::make_shared<ArchiveStore>(root / "archive" / "kestrove.db");
        grants = std::make_shared<BrowserGrantStore>(platform.services);
    }

    ~SetupViewFixture() {
        model.reset();
        drain();
    }

    // Over the test platform's settings unless the test gives others.
    AppModel& makeModel(std::shared_ptr<platform::UserDefaults> defaults = nullptr) {
        AppModelEnvironment environment;
        environment.services = platform.services;
        environment.notifications = notifications;
        environment.services.clock = clock;
        environment.timers = std::make_shared<IdleTimers>();
        environment.loginItemService = loginItem;
        environment.folderChooser = chooser;
        environment.services.userDefaults = defaults ? std::move(defaults) : platform.userDefaults;
        // Nothing listens there: a classification fails at once, off the network.
        environment.classifierEndpoint = "http://127.0.0.1:9/v1/classify";
        model = std::make_unique<AppModel>(
            archive, [this] { ++collectionStarts; }, false, grants, environment);
        return *model;
    }

    void install(BrowserKind kind) {
        applications->installed[browser_kind::bundleIdentifier(kind)] =
            root / "apps" / browser_kind::rawValue(kind);
    }

    // A Chromium user-data folder with one profile.
    std::filesystem::path chromiumFolder(const std::string& name) {
        const std::filesystem::path folder = root / name;
        const auto files = layout::chromiumUserData(folder, {"Default"});
        ChromiumHistory history(files[0]);
        history.close();
        return folder;
    }
};

// The texts of the labels named `name` under `root`, in tree order.
inline QStringList labelTexts(const QWidget* root, const char* name) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name))) {
        texts << label->text();
    }
    return texts;
}

// The one button of that title under `root`; fails the test when there is not exactly one.
inline QAbstractButton* buttonTitled(const QWidget* root, const QString& title) {
    QAbstractButton* found = nullptr;
    int count = 0;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == title) {
            found = button;
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << "buttons titled " << title.toStdString();
    return count == 1 ? found : nullptr;
}

inline QStringList buttonTitles(const QWidget* root) {
    QStringList titles;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        titles << button->text();
    }
    return titles;
}

} // namespace kestrove::testing::setup
