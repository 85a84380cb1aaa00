#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace kestrove::platform {

// The build's own description: text keys, Boolean or text values. Only the update entries live here.
using InformationValue = std::variant<bool, std::string>;
using InformationDictionary = std::map<std::string, InformationValue, std::less<>>;

namespace UpdaterKeys {
// Base64 of the 32-byte Ed25519 public key that signs the feed.
inline constexpr const char* publicKey = "UpdatePublicKey";
// The https address of the signed feed.
inline constexpr const char* feedURL = "UpdateFeedURL";
// Install updates without asking; must be false.
inline constexpr const char* automaticallyUpdate = "UpdateAutomaticallyInstalls";
// Let the user choose automatic installation; must be false.
inline constexpr const char* allowsAutomaticUpdates = "UpdateAllowsAutomaticInstallation";
// The version this build is, compared with the feed's.
inline constexpr const char* version = "Version";
} // namespace UpdaterKeys

// The description compiled into this program; empty update entries unless the build set them.
const InformationDictionary& mainBundleInformation();

// What the updater found: a release newer than this build.
struct UpdateItem {
    std::string version;
    std::string downloadPage;
};

enum class UpdateCheck { scheduledInBackground, userInitiated };

// A check refused by the delegate, or failed. Domain and code identify the refusal.
class UpdaterError : public std::runtime_error {
public:
    UpdaterError(std::string domain, int code, const std::string& description)
        : std::runtime_error(description), domain(std::move(domain)), code(code) {}

    std::string domain;
    int code;
};

class Updater;

// Asked by the updater on the main thread before it acts.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // Before every check. Throwing refuses it.
    virtual void mayPerform(Updater& updater, UpdateCheck check) = 0;
    // Before relaunching into an installed update. True postpones the relaunch until `relaunch`
    // is invoked.
    virtual bool
    shouldPostponeRelaunch(Updater& updater, const UpdateItem& item, std::function<void()> relaunch) = 0;
};

// The main thread of the process as the updater sees it. Tests run both by hand.
struct UpdaterHost {
    // Runs the work on the main thread, later.
    std::function<void(std::function<void()>)> post;
    // Runs the work once on the main thread after the delay.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
};

// How a check ended, for whoever presents it.
struct UpdateOutcome {
    enum class Kind { upToDate, updateAvailable, refused, failed };
    Kind kind = Kind::upToDate;
    UpdateCheck check = UpdateCheck::userInitiated;
    // For the user: why a check failed or was refused, or what was found.
    std::string message;
    std::optional<UpdateItem> item;
};

// A software updater: created stopped, then started; asks its delegate before every check and every
// relaunch. Main thread only.
class Updater {
public:
    virtual ~Updater() = default;

    // Begins the schedule of background checks.
    virtual void start() = 0;
    virtual bool canCheckForUpdates() const = 0;
    // Called on the main thread with every new can-check value.
    virtual void observeCanCheckForUpdates(std::function<void(bool)> observer) = 0;
    // Kept by the updater across runs.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;
};

// Makes the updater of a configured build, not yet started.
using UpdaterFactory = std::function<std::unique_ptr<Updater>(
    const InformationDictionary& information, UpdaterDelegate& delegate, UpdaterHost host)>;

} // namespace kestrove::platform
