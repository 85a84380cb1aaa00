/*
 * Drives the coordinator that lets an updater check or relaunch only while the application is
 * idle. The gate cases put a FakeUpdater behind it through Environment::makeController, then call
 * ask() and installed() as an updater would and look at the answer and at what is remembered.
 * Idleness comes from a callback or from an AppModel, and the coordinator looks at it again when a
 * change notification arrives, so a test changes the state first and notifies second. The last
 * case uses a SignedFeedUpdater and a local feed server to follow a user's check from request to
 * answer.
 */
#include "FakeScripting.h"
#include "FakeUpdater.h"
#include "Kestrove/Model/AppUpdates.h"
#include "ModelFixture.h"
#include "Platform/Base64.h"
#include "Platform/Linux/SignedFeedUpdater.h"
#include "UpdaterFeed.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::testing;
using platform::InformationDictionary;
using platform::UpdateCheck;
namespace keys = platform::UpdaterKeys;

namespace {

// Handed to the coordinator as its refusal text and expected back word for word, both in the error
// an updater gets and in the answer to a user's check.
const QString busy = QStringLiteral("Finish the current history sync before checking for updates.");

// Base64 of `bytes` bytes of value 7. Sizes 31, 32 and 33 all encode to 44 characters, with two,
// one and no padding signs, so a check of the text's length alone would let the wrong sizes
// through.
std::string keyOf(std::size_t bytes) {
    return platform::base64Encode(std::vector<std::uint8_t>(bytes, 7));
}

// The four entries are all required: the table below takes each away in turn and expects a
// refusal. Returned by value, so a test can alter its own copy.
InformationDictionary configured() {
    return {{keys::publicKey, keyOf(32)},
            {keys::feedURL, std::string("https://updates.example.org/kestrove.json")},
            {keys::automaticallyUpdate, false},
            {keys::allowsAutomaticUpdates, false}};
}

// Change notifications the test sends; each reaches the subscriber later on the main thread, as the
// model's do.
struct ManualPublisher {
    // A QPointer turns null when its object is destroyed, so notify() skips a receiver that is
    // gone. Entries are never removed, so the size tells how often something subscribed.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> subscribers;

    // The returned function keeps `this`, so the ManualPublisher must still exist whenever it is
    // called. The Connection it returns is empty: disconnecting it would not end the subscription.
    VeskAppUpdates::ChangePublisher publisher() {
        return [this](QObject* receiver, std::function<void()> handler) {
            subscribers.push_back({receiver, std::move(handler)});
            return QMetaObject::Connection();
        };
    }
    void notify() {
        for (const auto& [receiver, handler] : subscribers) {
            if (receiver)
                QMetaObject::invokeMethod(receiver.data(), handler, Qt::QueuedConnection);
        }
        // The loop only queued the handlers. This delivers them before notify() returns, so a test
        // can check the outcome on its next line.
        QCoreApplication::sendPostedEvents();
    }
};

// A coordinator over a fake updater; the updater's automatic-check setting outlives it.
struct Coordinator {
    // Shared with the FakeUpdater, so a second Coordinator given the same pointer plays the next
    // run of the application.
    std::shared_ptr<bool> savedSetting;
    InformationDictionary information;
    // Not owned. Null until start() calls makeController, so a test must start the coordinator
    // before using it.
    FakeUpdater* updater = nullptr;
    int controllersMade = 0;
    // Declared last and so destroyed first, while the members that its callbacks reach through
    // `this` still exist.
    std::unique_ptr<AppUpdates> updates;

    explicit Coordinator(InformationDictionary information = configured(),
                         std::shared_ptr<bool> setting = std::make_shared<bool>(true))
        : savedSetting(std::move(setting)), information(std::move(information)) {
        VeskAppUpdates::Environment environment;
        // `this->` is needed: the constructor's parameter of the same name hides the member and
        // has already been moved from. Both callbacks capture `this`, so a Coordinator must stay
        // where it was built.
        environment.information = [this] { return this->information; };
        environment.makeController = [this](const InformationDictionary&,
                                            platform::UpdaterDelegate& delegate,
                                            platform::UpdaterHost) -> std::unique_ptr<platform::Updater> {
            ++controllersMade;
            auto made = std::make_unique<FakeUpdater>(delegate, savedSetting);
            // Taken before the return gives ownership away; the test keeps only this plain
            // pointer.
            updater = made.get();
            return made;
        };
        updates = std::make_unique<AppUpdates>(QStringLiteral("Kestrove"), busy, environment);
    }
};

} // namespace

TEST(VeskAppUpdatesConfiguration, OnlyACompleteAndSafeConfigurationCounts) {
    // `with` and `without` change one entry in a fresh copy of configured(), so a failing row
    // points at that entry alone.
    auto with = [](const char* key, platform::InformationValue value) {
        auto information = configured();
        information[key] = std::move(value);
        return information;
    };
    auto without = [](const char* key) {
        auto information = configured();
        information.erase(key);
        return information;
    };
    // A value's type counts as well as its content: the text "false" is refused where the Boolean
    // false is accepted. Cutting the 44-character key to 43 drops its one padding sign, and that
    // is refused too.
    const struct {
        const char* name;
        InformationDictionary information;
        bool configured;
    } cases[] = {
        {"complete", configured(), true},
        {"31-byte key", with(keys::publicKey, keyOf(31)), false},
        {"33-byte key", with(keys::publicKey, keyOf(33)), false},
        {"key not Base64",
         with(keys::publicKey, std::string("not base64 at all!!!!!!!!!!!!!!!!!!!!!!!!!!")),
         false},
        {"key unpadded", with(keys::publicKey, keyOf(32).substr(0, 43)), false},
        {"key a Boolean", with(keys::publicKey, true), false},
        {"no key", without(keys::publicKey), false},
        {"http feed", with(keys::feedURL, std::string("http://updates.example.org/feed.json")), false},
        {"upper-case scheme",
         with(keys::feedURL, std::string("HTTPS://updates.example.org/feed.json")),
         false},
        {"feed without host", with(keys::feedURL, std::string("https:///feed.json")), false},
        {"feed not a URL", with(keys::feedURL, std::string("updates.example.org")), false},
        {"no feed", without(keys::feedURL), false},
        {"installs automatically", with(keys::automaticallyUpdate, true), false},
        {"install entry a text", with(keys::automaticallyUpdate, std::string("false")), false},
        {"no install entry", without(keys::automaticallyUpdate), false},
        {"user may choose automatic", with(keys::allowsAutomaticUpdates, true), false},
        {"choice entry a text", with(keys::allowsAutomaticUpdates, std::string("NO")), false},
        {"no choice entry", without(keys::allowsAutomaticUpdates), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VeskAppUpdates::hasConfiguration(c.information), c.configured) << c.name;
    }
    // A default build carries no update settings.
    EXPECT_FALSE(VeskAppUpdates::hasConfiguration(platform::mainBundleInformation()));
}

TEST(VeskAppUpdates, WithoutConfigurationNoUpdaterIsMadeAndNothingIsAvailable) {
    Coordinator c(InformationDictionary{});
    ManualPublisher publisher;
    c.updates->start(publisher.publisher(), [] { return true; });
    EXPECT_EQ(c.controllersMade, 0);
    EXPECT_EQ(c.updates->controller(), nullptr);
    EXPECT_FALSE(c.updates->isAvailable());
    EXPECT_FALSE(c.updates->canCheck());
    c.updates->checkForUpdates(); // nothing to ask
    // There is no updater to write the choice to, so the saved setting keeps the true it began
    // with.
    c.updates->setAutomaticallyChecks(false);
    EXPECT_TRUE(*c.savedSetting);
}

TEST(VeskAppUpdates, WithoutAWayToMakeOneAConfiguredBuildHasNoUpdater) {
    // makeController stays empty. Calling an empty std::function throws std::bad_function_call, so
    // start() has to notice this although the configuration itself is complete.
    VeskAppUpdates::Environment environment;
    environment.information = [] { return configured(); };
    VeskAppUpdates updates(QStringLiteral("Kestrove"), busy, environment);
    ManualPublisher publisher;
    updates.start(publisher.publisher(), [] { return true; });
    EXPECT_EQ(updates.controller(), nullptr);
    EXPECT_FALSE(updates.isAvailable());
    EXPECT_FALSE(updates.canCheck());
    updates.checkForUpdates(); // nothing to ask
}

TEST(VeskAppUpdates, AConfiguredStartMakesAndStartsTheUpdaterOnceAndMirrorsIt) {
    // Starting from false makes the later switch to true a real change, which is written once and
    // which `next` can then read back.
    Coordinator c(configured(), std::make_shared<bool>(false));
    ManualPublisher publisher;
    int changes = 0;
    QObject::connect(c.updates.get(), &VeskAppUpdates::changed, [&] { ++changes; });
    c.updates->start(publisher.publisher(), [] { return true; });
    c.updates->start(publisher.publisher(), [] { return false; }); // effective once
    EXPECT_EQ(c.controllersMade, 1);
    ASSERT_NE(c.updater, nullptr);
    EXPECT_TRUE(c.updater->started);
    EXPECT_TRUE(c.updates->isAvailable());
    EXPECT_TRUE(c.updates->canCheck());
    EXPECT_FALSE(c.updates->automaticallyChecks()); // read from the updater, not written back
    EXPECT_EQ(c.updater->settingWrites, 0);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(publisher.subscribers.size(), 1u);

    // No notify() here: the updater's readiness reaches the coordinator directly, not through the
    // publisher.
    c.updater->setReady(false);
    EXPECT_FALSE(c.updates->canCheck());
    c.updater->setReady(true);

    c.updates->setAutomaticallyChecks(true);
    EXPECT_TRUE(*c.savedSetting);
    EXPECT_EQ(c.updater->settingWrites, 1);
    c.updates->setAutomaticallyChecks(true); // nothing differs
    EXPECT_EQ(c.updater->settingWrites, 1);

    Coordinator next(configured(), c.savedSetting); // the next run reads it back
    next.updates->start(publisher.publisher(), [] { return true; });
    EXPECT_TRUE(next.updates->automaticallyChecks());

    c.updates->checkForUpdates();
    EXPECT_EQ(c.updater->performed, std::vector<UpdateCheck>{UpdateCheck::userInitiated});
}

TEST(VeskAppUpdates, BeforeStartEveryCheckIsRefusedAndEveryRelaunchPostponed) {
    Coordinator c;
    // c.updater is still null before start(), so this updater is made by hand with the coordinator
    // as its delegate.
    FakeUpdater updater(*c.updates, std::make_shared<bool>(true));
    EXPECT_FALSE(updater.ask(UpdateCheck::userInitiated));
    ASSERT_EQ(updater.refusals.size(), 1u);
    EXPECT_EQ(updater.refusals[0].domain, "Kestrove.Updates");
    EXPECT_EQ(updater.refusals[0].code, 1);
    EXPECT_EQ(QString::fromStdString(updater.refusals[0].what()), busy);
    EXPECT_FALSE(c.updates->gate().pendingCheck); // the user's own check is not remembered

    EXPECT_FALSE(updater.ask(UpdateCheck::scheduledInBackground));
    EXPECT_TRUE(c.updates->gate().pendingCheck);
    // True means the relaunch was postponed. No idle callback has been given yet, and the
    // coordinator counts that as busy.
    EXPECT_TRUE(updater.installed([] {}));
    EXPECT_TRUE(c.updates->waitingForIdle());
}

TEST(VeskAppUpdates, TheGateHoldsWorkWhileBusyAndResumesItAtTheFirstIdleChange) {
    Coordinator c;
    ManualPublisher publisher;
    // Captured by reference, so an assignment changes what the coordinator sees at its next look
    // but tells nobody. That is why notify() follows.
    bool idle = false;
    c.updates->start(publisher.publisher(), [&] { return idle; });
    FakeUpdater& updater = *c.updater;

    // A scheduled check while busy is refused and remembered; a user's is refused only.
    EXPECT_FALSE(updater.ask(UpdateCheck::userInitiated));
    EXPECT_FALSE(c.updates->gate().pendingCheck);
    EXPECT_FALSE(updater.ask(UpdateCheck::scheduledInBackground));
    EXPECT_TRUE(c.updates->gate().pendingCheck);
    publisher.notify(); // still busy
    EXPECT_TRUE(updater.performed.empty());

    idle = true;
    publisher.notify();
    EXPECT_EQ(updater.performed, std::vector<UpdateCheck>{UpdateCheck::scheduledInBackground});
    EXPECT_FALSE(c.updates->gate().pendingCheck);
    publisher.notify(); // runs once
    EXPECT_EQ(updater.performed.size(), 1u);

    // Idle: a relaunch goes ahead at once.
    int relaunched = 0;
    // False is the other answer of installed(): the relaunch is not postponed, and nothing is left
    // waiting.
    EXPECT_FALSE(updater.installed([&] { ++relaunched; }));
    EXPECT_FALSE(c.updates->waitingForIdle());
}

TEST(VeskAppUpdates, OnlyTheLatestPostponedRelaunchRunsAndItDropsAPendingCheck) {
    Coordinator c;
    ManualPublisher publisher;
    bool idle = false;
    c.updates->start(publisher.publisher(), [&] { return idle; });
    FakeUpdater& updater = *c.updater;
    std::vector<int> relaunched;

    // Each relaunch records its own number, so the final {2} shows that the second replaced the
    // first, not merely that one of them ran.
    EXPECT_TRUE(updater.installed([&] { relaunched.push_back(1); }));
    EXPECT_TRUE(updater.installed([&] { relaunched.push_back(2); }));
    EXPECT_TRUE(c.updates->waitingForIdle());
    // This check is refused while a relaunch already waits. At the idle change the relaunch wins,
    // and the check is cleared without being performed.
    EXPECT_FALSE(updater.ask(UpdateCheck::scheduledInBackground));
    publisher.notify();
    EXPECT_TRUE(relaunched.empty());

    idle = true;
    publisher.notify();
    EXPECT_EQ(relaunched, std::vector<int>{2});
    EXPECT_FALSE(c.updates->waitingForIdle());
    EXPECT_FALSE(c.updates->gate().pendingCheck);
    EXPECT_TRUE(updater.performed.empty());
    publisher.notify();
    EXPECT_EQ(relaunched.size(), 1u);
}

namespace {

struct AppUpdatesTest : ::testing::Test, ModelFixture {};

} // namespace

TEST_F(AppUpdatesTest, ASyncHoldsBackAScheduledCheckAndARelaunchUntilItEnds) {
    onboard();
    AppModel& m = makeModel();
    Coordinator c;
    // This overload takes both the idle state and the change notifications from the model, so
    // runExtract() alone makes the coordinator busy.
    c.updates->start(m);
    FakeUpdater& updater = *c.updater;
    EXPECT_TRUE(c.updates->isIdle());

    m.runExtract();
    ASSERT_TRUE(m.extracting());
    EXPECT_FALSE(c.updates->isIdle());
    EXPECT_FALSE(updater.ask(UpdateCheck::scheduledInBackground));
    int relaunched = 0;
    EXPECT_TRUE(updater.installed([&] { ++relaunched; }));
    EXPECT_TRUE(c.updates->waitingForIdle());

    settle(); // the sync ends; its change notification reaches the coordinator
    ASSERT_FALSE(m.extracting());
    EXPECT_EQ(relaunched, 1);
    EXPECT_FALSE(c.updates->waitingForIdle());
    EXPECT_TRUE(updater.performed.empty()); // dropped for the relaunch

    // The same sequence with no relaunch waiting: now the refused check survives until the sync
    // ends and is performed.
    m.runExtract();
    EXPECT_FALSE(updater.ask(UpdateCheck::scheduledInBackground));
    settle();
    EXPECT_EQ(updater.performed, std::vector<UpdateCheck>{UpdateCheck::scheduledInBackground});
}

TEST_F(AppUpdatesTest, WithoutTheModelTheApplicationCountsAsBusy) {
    onboard();
    AppModel& m = makeModel();
    Coordinator c;
    c.updates->start(m);
    EXPECT_TRUE(c.updates->isIdle());
    // Ends the life of the model that `m` refers to, so nothing below may use `m`. The coordinator
    // outlives it and must answer busy.
    model.reset();
    settle();
    EXPECT_FALSE(c.updates->isIdle());
    EXPECT_FALSE(c.updater->ask(UpdateCheck::scheduledInBackground));
}

TEST(VeskAppUpdatesOverSignedFeed, TheUsersCheckFetchesVerifiesOffersAndAnswers) {
    TestPlatform platform;
    auto workspace = std::make_shared<FakeWorkspace>();
    UpdaterFeedKey key;
    UpdaterFeedServer server([&](const std::string&) {
        // Signed with `key`, whose public half goes into the configuration below. The two must
        // belong together or the feed fails verification.
        return UpdaterFeedServer::Reply{200, {}, key.feed("1.3", "https://example.org/kestrove/1.3")};
    });

    VeskAppUpdates* coordinator = nullptr;
    VeskAppUpdates::Environment environment;
    environment.workspace = workspace;
    // Keeps the https feed address from configured(), since the coordinator would not count a
    // plain http one as a configuration. Version 1.0 is lower than the 1.3 on offer, so there is
    // an update to report.
    environment.information = [&] {
        auto information = configured();
        information[keys::publicKey] = key.publicKeyBase64();
        information[keys::version] = std::string("1.0");
        return information;
    };
    environment.makeController = [&](const InformationDictionary& information,
                                     platform::UpdaterDelegate& delegate,
                                     platform::UpdaterHost host) -> std::unique_ptr<platform::Updater> {
        platform::SignedFeedUpdater::Options options;
        options.allowPlainHttpForLoopback = true;
        options.present = [&](const platform::UpdateOutcome& outcome) { coordinator->present(outcome); };
        // Only the updater's copy gets the local server's address, after the coordinator has
        // accepted the configuration. allowPlainHttpForLoopback lets the updater fetch from it
        // without TLS.
        auto served = information;
        served[keys::feedURL] = server.url("/feed.json");
        return std::make_unique<platform::SignedFeedUpdater>(served, delegate, std::move(host), options);
    };
    VeskAppUpdates updates(QStringLiteral("Kestrove"), busy, environment);
    // Must be set before start(): the `present` callback holds this pointer by reference and
    // follows it once an outcome arrives.
    coordinator = &updates;
    QStringList answers;
    QObject::connect(
        &updates, &VeskAppUpdates::userCheckFinished, [&](const QString& text) { answers << text; });
    bool idle = true;
    ManualPublisher publisher;
    updates.start(publisher.publisher(), [&] { return idle; });
    ASSERT_TRUE(updates.isAvailable());
    ASSERT_TRUE(updates.canCheck());

    updates.checkForUpdates();
    // canCheck() stays false while the check is under way, so its return to true serves as the
    // signal that the answer is in.
    EXPECT_FALSE(updates.canCheck());
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates.canCheck(); }, 30000));
    EXPECT_EQ(answers, QStringList({"Version 1.3 is available."}));
    EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{"https://example.org/kestrove/1.3"});

    // While busy, the user is answered with the refusal text and no request goes out: the server
    // has still seen only the one path.
    idle = false;
    updates.checkForUpdates();
    EXPECT_EQ(answers.last(), busy);
    EXPECT_EQ(server.paths().size(), 1u);
}
