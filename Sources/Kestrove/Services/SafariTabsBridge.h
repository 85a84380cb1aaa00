#pragma once

#include "KestroveCore/TabInventory.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

namespace platform {
class Clock;
class SafariExtensions;
class Workspace;
} // namespace platform

// The application's side of the Safari tab channel: a named message to the Safari extension, then
// polling the shared container for the answer file that carries this request's id. Nothing is kept
// between calls, so one bridge serves any number of threads at once. inventory() and operate() block
// the calling thread while they wait (about three seconds at most), so they are called from
// background work, never from the main thread.
class SafariTabsBridge {
public:
    static constexpr int answerReads = 40;
    static constexpr std::chrono::milliseconds answerWait{75};
    static constexpr std::chrono::seconds snapshotFreshness{10};
    static constexpr std::chrono::seconds staleActionResultAge{60};
    // An answer file larger than this is no answer: it is not read.
    static constexpr std::size_t snapshotByteLimit = std::size_t(16) << 20;
    static constexpr std::size_t actionResultByteLimit = std::size_t(64) << 10;

    // The wait after a read that found no answer.
    using Pause = std::function<void(std::chrono::milliseconds)>;

    struct Parts {
        // Safari's messaging and the shared container; none: the extension never answers.
        std::shared_ptr<platform::SafariExtensions> extensions;
        // Tells whether Safari runs; none: it never does.
        std::shared_ptr<platform::Workspace> workspace;
        // Dates the answers; none: the system clock.
        std::shared_ptr<platform::Clock> clock;
        // None: a sleep on the monotonic clock.
        Pause pause;
    };

    explicit SafariTabsBridge(Parts parts);

    // Safari's regular tabs.
    TabSourceState inventory() const;
    // Closes ("close") or brings to the front ("focus") one Safari tab: tabs with an empty list on
    // success.
    TabSourceState operate(std::string_view action, const BrowserTab& tab) const;
    // Shows Safari's settings for the extension.
    void openExtensionPreferences() const;
    // The bundle identifier (the program's own when there is none) followed by ".safaritabs".
    static std::string extensionID(std::string_view bundleIdentifier = {});

private:
    std::chrono::system_clock::time_point now() const;
    std::optional<std::filesystem::path> container() const;
    bool dispatch(const std::string& name, const nlohmann::json& userInfo) const;
    bool isFresh(std::chrono::system_clock::time_point capturedAt) const;
    void sweepStaleActionResults(const std::filesystem::path& folder) const;
    void pause() const;

    const Parts parts_;
};

} // namespace kestrove
