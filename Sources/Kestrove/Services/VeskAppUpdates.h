#pragma once

#include "Kestrove/Services/VeskUpdateGate.h"
#include "Platform/Updater.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kestrove {

namespace platform {
class Workspace;
}

// Wraps the updater so that updates are offered only by a build with a complete and safe update
// configuration, and no check or relaunch happens while the application is busy: a refused
// background check and a postponed relaunch resume by themselves once it is idle. Knows nothing of
// the model. Main thread only.
class VeskAppUpdates : public QObject, public platform::UpdaterDelegate {
    Q_OBJECT

public:
    using IdleTest = std::function<bool()>;
    // Subscribes the handler to a source's change notifications, each delivered later on the main
    // thread, after the change has been stored.
    using ChangePublisher =
        std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> handler)>;

    // Where the build's description comes from (by default this program's own), what makes the
    // updater (none: there is no updater) and where a newer release's download page opens.
    struct Environment {
        std::function<platform::InformationDictionary()> information;
        platform::UpdaterFactory makeController;
        std::shared_ptr<platform::Workspace> workspace;
    };

    VeskAppUpdates(QString appName, QString busyMessage, Environment environment, QObject* parent = nullptr);
    ~VeskAppUpdates() override;

    // Published state; changed() follows every change.
    bool canCheck() const { return canCheck_; }
    bool isAvailable() const { return isAvailable_; }
    bool automaticallyChecks() const { return automaticallyChecks_; }
    // Written back to the updater's own setting.
    void setAutomaticallyChecks(bool value);
    bool waitingForIdle() const { return waitingForIdle_; }

    platform::Updater* controller() const { return controller_.get(); }
    const VeskUpdateGate& gate() const { return gate_; }
    const QString& appName() const { return appName_; }
    const QString& busyMessage() const { return busyMessage_; }
    // An idle test is set and answers true.
    bool isIdle() const;

    // Effective once.
    void start(ChangePublisher observing, IdleTest isIdle);
    // The four update entries are complete and safe.
    static bool hasConfiguration(const platform::InformationDictionary& information);

    // A check the user started; nothing without an updater.
    void checkForUpdates();

    // How the updater shows a finished check: a newer release's download page is opened, and the
    // outcome of the user's own check is announced.
    void present(const platform::UpdateOutcome& outcome);

    void mayPerform(platform::Updater& updater, platform::UpdateCheck check) override;
    bool shouldPostponeRelaunch(platform::Updater& updater,
                                const platform::UpdateItem& item,
                                std::function<void()> relaunch) override;

signals:
    void changed();
    // How a check the user started ended, in words for the user.
    void userCheckFinished(const QString& message);

private:
    void resumeWhenIdle();
    void setCanCheck(bool value);
    void setWaitingForIdle(bool value);

    bool canCheck_ = false;
    bool isAvailable_ = false;
    bool automaticallyChecks_ = true;
    bool waitingForIdle_ = false;
    std::unique_ptr<platform::Updater> controller_;
    VeskUpdateGate gate_;
    IdleTest idle_;
    QMetaObject::Connection subscription_;
    QString appName_;
    QString busyMessage_;
    Environment environment_;
};

} // namespace kestrove
