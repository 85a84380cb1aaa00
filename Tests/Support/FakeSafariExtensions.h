/*
 * Answers extension queries from values a test sets and records each call under one mutex. A
 * dispatched message is stored first, then passed to the test's handler unless an error is set.
 * The handler runs on the calling thread, so whatever it writes is in place when dispatchMessage
 * returns.
 */
#pragma once

#include "Platform/SafariExtensions.h"

#include <functional>
#include <mutex>
#include <vector>

namespace kestrove::testing {

// Safari's extension messaging as a test sets it up: every question and message is recorded, and a
// test's handler may answer a message by writing into the container.
class FakeSafariExtensions : public platform::SafariExtensions {
public:
    struct Message {
        std::string name;
        std::string extensionIdentifier;
        nlohmann::json userInfo;
    };

    std::optional<bool> extensionEnabled(const std::string& extensionIdentifier) override {
        std::lock_guard guard(mutex);
        stateQueries.push_back(extensionIdentifier);
        return enabled;
    }
    std::optional<std::string> dispatchMessage(const std::string& name,
                                               const std::string& extensionIdentifier,
                                               const nlohmann::json& userInfo) override {
        Message message{name, extensionIdentifier, userInfo};
        // The handler and error are copied under the lock and used after it is released. A handler
        // can then call sentMessages() or containerURL(), which would deadlock on this
        // non-recursive mutex if it were still held.
        std::function<void(const Message&)> handler;
        std::optional<std::string> error;
        {
            std::lock_guard guard(mutex);
            messages.push_back(message);
            handler = onMessage;
            error = dispatchError;
        }
        // A set error means the message counts as undelivered: it is still in `messages`, but the
        // handler does not see it.
        if (!error && handler)
            handler(message);
        return error;
    }
    void showPreferencesForExtension(const std::string& extensionIdentifier) override {
        std::lock_guard guard(mutex);
        preferencesShown.push_back(extensionIdentifier);
    }
    std::optional<std::filesystem::path> containerURL(std::string_view groupIdentifier) override {
        std::lock_guard guard(mutex);
        containerGroups.emplace_back(groupIdentifier);
        return container;
    }

    // Returns a copy, so a test can go through it while other threads dispatch more.
    std::vector<Message> sentMessages() {
        std::lock_guard guard(mutex);
        return messages;
    }

    std::mutex mutex;
    // Set to nullopt to give no answer at all, as distinct from false.
    std::optional<bool> enabled = true;
    std::optional<std::string> dispatchError;
    std::optional<std::filesystem::path> container;
    std::function<void(const Message&)> onMessage;
    std::vector<std::string> stateQueries;
    std::vector<Message> messages;
    std::vector<std::string> preferencesShown;
    std::vector<std::string> containerGroups;
};

} // namespace kestrove::testing
