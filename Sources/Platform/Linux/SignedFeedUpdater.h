#pragma once

#include "Platform/HttpClient.h"
#include "Platform/Updater.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrove::platform {

class UserDefaults;
class Workspace;

// The updater of a configured Linux build. It reads one signed feed over https and, when the feed
// names a newer version, offers that version's download page. It never downloads or runs code, so
// it never relaunches.
//
// The feed is a JSON object of two texts:
//   {"release": "{\"version\":\"1.4.0\",\"downloadPage\":\"https://example.org/kestrove\"}",
//    "signature": "<Base64 of the 64-byte Ed25519 signature>"}
// The signature covers exactly the UTF-8 bytes of the "release" text, made with the private key whose
// public half is the build's public-key entry; only after it verifies is "release" read as JSON.
class SignedFeedUpdater : public Updater {
public:
    struct Options {
        std::size_t maximumFeedBytes = 64 * 1024;
        std::chrono::milliseconds timeout{30000};
        std::chrono::milliseconds firstCheckDelay{std::chrono::minutes(1)};
        std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
        // Tests serve the feed over plain http on 127.0.0.1; never set elsewhere. Redirects must
        // still go to https.
        bool allowPlainHttpForLoopback = false;
        // How a finished check reaches the user; by default a newer version's download page is
        // opened through the workspace and nothing else is shown.
        std::function<void(const UpdateOutcome&)> present;
        // Where the automatic-checks setting is kept; none: only for this run.
        std::shared_ptr<UserDefaults> defaults;
        // Opens the download page when nothing else presents the outcome; none: nothing opens.
        std::shared_ptr<Workspace> workspace;
    };

    // The setting that keeps automatic checks, in the user's defaults.
    static constexpr const char* automaticChecksKey = "updateChecksAutomatically";

    SignedFeedUpdater(const InformationDictionary& information,
                      UpdaterDelegate& delegate,
                      UpdaterHost host,
                      Options options);
    ~SignedFeedUpdater() override;

    void start() override;
    bool canCheckForUpdates() const override;
    void observeCanCheckForUpdates(std::function<void(bool)> observer) override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;

    // The release a verified feed names. Throws UpdaterError with a message for the user when the
    // feed is malformed, unsigned or signed with another key, or names no version or no https page.
    static UpdateItem verifyFeed(const std::string& feed, const std::vector<std::uint8_t>& publicKey);
    // Dotted numeric versions: negative, zero or positive as `a` is older, equal or newer.
    static int compareVersions(const std::string& a, const std::string& b);
    // The feed's bytes over https (redirects only to https), at most `maximumBytes`. Throws
    // UpdaterError with a message for the user.
    static std::string fetchFeed(const std::string& url,
                                 std::size_t maximumBytes,
                                 std::chrono::milliseconds timeout,
                                 bool allowPlainHttpForLoopback,
                                 const Cancellation* cancellation);

    static UpdaterFactory factory(Options options);

private:
    void perform(UpdateCheck check);
    void finish(UpdateOutcome outcome);
    void scheduleNext(std::chrono::milliseconds delay);
    void announceCanCheck();

    UpdaterDelegate& delegate_;
    UpdaterHost host_;
    Options options_;
    std::string feedURL_;
    std::vector<std::uint8_t> publicKey_;
    std::string version_;
    bool started_ = false;
    bool checking_ = false;
    bool automaticDefault_ = true;
    std::function<void(bool)> observer_;
    // Lives as long as the updater; work that comes back to the main thread checks it first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<Cancellation> cancellation_;
    std::thread worker_;
};

} // namespace kestrove::platform
