#include "Kestrove/Services/VeskAppUpdates.h"

#include "Kestrove/Common/BackgroundTask.h"
#include "Platform/Base64.h"
#include "Platform/Workspace.h"

#include <QTimer>
#include <QUrl>

namespace kestrove {

namespace {

const std::string* text(const platform::InformationDictionary& information, const char* key) {
    const auto found = information.find(key);
    return found == information.end() ? nullptr : std::get_if<std::string>(&found->second);
}

bool isFalse(const platform::InformationDictionary& information, const char* key) {
    const auto found = information.find(key);
    if (found == information.end())
        return false;
    const bool* value = std::get_if<bool>(&found->second);
    return value && !*value;
}

} // namespace

VeskAppUpdates::VeskAppUpdates(QString appName, QString busyMessage, Environment environment, QObject* parent)
    : QObject(parent), appName_(std::move(appName)), busyMessage_(std::move(busyMessage)),
      environment_(std::move(environment)) {
    if (!environment_.information)
        environment_.information = [] { return platform::mainBundleInformation(); };
}

// The updater goes first: its work in flight still refers to this delegate.
VeskAppUpdates::~VeskAppUpdates() {
    QObject::disconnect(subscription_);
    controller_.reset();
}

bool VeskAppUpdates::hasConfiguration(const platform::InformationDictionary& information) {
    const std::string* key = text(information, platform::UpdaterKeys::publicKey);
    const auto decoded = key ? platform::base64Decode(*key) : std::nullopt;
    if (!decoded || decoded->size() != 32)
        return false;

    const std::string* feed = text(information, platform::UpdaterKeys::feedURL);
    if (!feed)
        return false;
    const QUrl url(QString::fromStdString(*feed), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    // QUrl lower-cases the scheme it reports; the entry itself must say "https".
    if (feed->rfind("https:", 0) != 0)
        return false;

    return isFalse(information, platform::UpdaterKeys::automaticallyUpdate) &&
           isFalse(information, platform::UpdaterKeys::allowsAutomaticUpdates);
}

bool VeskAppUpdates::isIdle() const {
    return idle_ && idle_();
}

void VeskAppUpdates::start(ChangePublisher observing, IdleTest isIdle) {
    if (idle_)
        return;
    idle_ = std::move(isIdle);
    if (!idle_)
        idle_ = [] { return false; };
    if (observing) {
        subscription_ = observing(this, [this] {
            resumeWhenIdle();
            emit changed();
        });
    }

    const platform::InformationDictionary information = environment_.information();
    if (!hasConfiguration(information))
        return;

    platform::UpdaterHost host;
    // The updater posts from its own thread: through the shared hand-over, whose lock the thread
    // checkers can see, and only while this coordinator still exists.
    host.post = [weak = QPointer<VeskAppUpdates>(this)](std::function<void()> work) {
        background::onMain(weak, [work = std::move(work)](VeskAppUpdates&) { work(); });
    };
    host.after = [this](std::chrono::milliseconds delay, std::function<void()> work) {
        QTimer::singleShot(delay, this, std::move(work));
    };
    if (!environment_.makeController)
        return;
    controller_ = environment_.makeController(information, *this, std::move(host));
    if (!controller_)
        return;
    controller_->observeCanCheckForUpdates([this](bool value) { setCanCheck(value); });
    setAutomaticallyChecks(controller_->automaticallyChecksForUpdates());
    isAvailable_ = true;
    emit changed();
    controller_->start();
}

void VeskAppUpdates::setAutomaticallyChecks(bool value) {
    if (automaticallyChecks_ != value) {
        automaticallyChecks_ = value;
        emit changed();
    }
    if (controller_ && controller_->automaticallyChecksForUpdates() != automaticallyChecks_) {
        controller_->setAutomaticallyChecksForUpdates(automaticallyChecks_);
    }
}

void VeskAppUpdates::checkForUpdates() {
    if (controller_)
        controller_->checkForUpdates();
}

void VeskAppUpdates::mayPerform(platform::Updater&, platform::UpdateCheck check) {
    if (isIdle())
        return;
    // A check the user started is not remembered: the user sees the refusal and may try again.
    if (check == platform::UpdateCheck::scheduledInBackground)
        gate_.pendingCheck = true;
    throw platform::UpdaterError(
        (appName_ + QStringLiteral(".Updates")).toStdString(), 1, busyMessage_.toStdString());
}

bool VeskAppUpdates::shouldPostponeRelaunch(platform::Updater&,
                                            const platform::UpdateItem&,
                                            std::function<void()> relaunch) {
    bool postpone = false;
    if (!isIdle()) {
        gate_.deferredInstall = std::move(relaunch);
        postpone = true;
    }
    setWaitingForIdle(static_cast<bool>(gate_.deferredInstall));
    return postpone;
}

void VeskAppUpdates::resumeWhenIdle() {
    if (isIdle()) {
        if (gate_.deferredInstall) {
            // A pending background check is dropped: the relaunch supersedes it.
            auto relaunch = std::move(gate_.deferredInstall);
            gate_.deferredInstall = nullptr;
            gate_.pendingCheck = false;
            relaunch();
        } else if (gate_.pendingCheck) {
            gate_.pendingCheck = false;
            if (controller_)
                controller_->checkForUpdatesInBackground();
        }
    }
    setWaitingForIdle(static_cast<bool>(gate_.deferredInstall));
}

// A newer release is offered by opening its download page; nothing is downloaded here.
void VeskAppUpdates::present(const platform::UpdateOutcome& outcome) {
    if (outcome.kind == platform::UpdateOutcome::Kind::updateAvailable && outcome.item) {
        if (environment_.workspace)
            environment_.workspace->openURL(outcome.item->downloadPage);
    }
    if (outcome.check == platform::UpdateCheck::userInitiated) {
        emit userCheckFinished(QString::fromStdString(outcome.message));
    }
}

void VeskAppUpdates::setCanCheck(bool value) {
    if (canCheck_ == value)
        return;
    canCheck_ = value;
    emit changed();
}

void VeskAppUpdates::setWaitingForIdle(bool value) {
    if (waitingForIdle_ == value)
        return;
    waitingForIdle_ = value;
    emit changed();
}

} // namespace kestrove
