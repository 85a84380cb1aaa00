#pragma once

// Doubles of the model's services that the model and view tests share.

#include "Kestrove/Desktop/LoginItemService.h"
#include "Kestrove/Desktop/Notifications.h"
#include "Kestrove/Services/FolderChooser.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrove::testing {

// A login item that is never registered and ignores being asked to be.
class NoLoginItem : public LoginItemService {
public:
    Status status() override { return Status::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};

// A folder panel that stays open until the test answers it, with a folder or by cancelling.
class FakeFolderChooser : public FolderChooser {
public:
    void choose(const FolderRequest& request,
                std::function<void(std::optional<std::filesystem::path>)> done) override {
        requests.push_back(request);
        open.push_back(std::move(done));
    }
    // Closes the oldest open panel.
    void answer(std::optional<std::filesystem::path> folder) {
        ASSERT_FALSE(open.empty()) << "no panel is open";
        auto done = std::move(open.front());
        open.pop_front();
        done(std::move(folder));
    }

    std::vector<FolderRequest> requests;
    std::deque<std::function<void(std::optional<std::filesystem::path>)>> open;
};

// A notification centre that keeps what it is given and counts the permission requests.
class RecordingNotifications : public Notifications {
public:
    void requestAuthorization(std::function<void(bool)> answer) override {
        {
            std::lock_guard guard(mutex);
            ++authorizationRequests;
        }
        if (answer) {
            answer(grant);
        }
    }
    void add(const Notification& notification) override {
        std::lock_guard guard(mutex);
        posted.push_back(notification);
    }
    std::vector<Notification> all() {
        std::lock_guard guard(mutex);
        return posted;
    }

    std::mutex mutex;
    std::vector<Notification> posted;
    int authorizationRequests = 0;
    bool grant = true;
};

} // namespace kestrove::testing
