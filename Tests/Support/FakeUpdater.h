#pragma once

#include "Platform/Updater.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrove::testing {

// An updater that asks its delegate exactly as a real one does and records what happened; its
// automatic-check setting lives in `savedSetting`, which outlasts the updater as the real one's does.
class FakeUpdater : public platform::Updater {
public:
    FakeUpdater(platform::UpdaterDelegate& delegate, std::shared_ptr<bool> savedSetting)
        : delegate(delegate), savedSetting(std::move(savedSetting)) {}

    void start() override {
        started = true;
        announce();
    }
    bool canCheckForUpdates() const override { return started && ready; }
    void observeCanCheckForUpdates(std::function<void(bool)> next) override {
        observer = std::move(next);
        announce();
    }
    bool automaticallyChecksForUpdates() const override { return *savedSetting; }
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        *savedSetting = enabled;
        ++settingWrites;
    }
    void checkForUpdates() override { ask(platform::UpdateCheck::userInitiated); }
    void checkForUpdatesInBackground() override { ask(platform::UpdateCheck::scheduledInBackground); }

    // A check as the updater runs it: the delegate first; true when it was allowed.
    bool ask(platform::UpdateCheck check) {
        try {
            delegate.mayPerform(*this, check);
        } catch (const platform::UpdaterError& error) {
            refusals.push_back(error);
            return false;
        }
        performed.push_back(check);
        return true;
    }
    // An update was installed; true when the delegate postponed the relaunch.
    bool installed(std::function<void()> relaunch) {
        return delegate.shouldPostponeRelaunch(
            *this, platform::UpdateItem{"2.0", "https://example.org/"}, std::move(relaunch));
    }
    void setReady(bool value) {
        ready = value;
        announce();
    }

    platform::UpdaterDelegate& delegate;
    std::shared_ptr<bool> savedSetting;
    bool started = false;
    bool ready = true;
    int settingWrites = 0;
    std::vector<platform::UpdateCheck> performed;
    std::vector<platform::UpdaterError> refusals;

private:
    void announce() {
        if (observer)
            observer(canCheckForUpdates());
    }
    std::function<void(bool)> observer;
};

} // namespace kestrove::testing
