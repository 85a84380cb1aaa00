#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/RepeatingTimers.h"
#include "Kestrove/Services/ApplicationActivation.h"
#include "Platform/Clock.h"

namespace kestrove {

void AppModel::boot() {
    if (archiveUnavailable_) {
        return; // nothing more may be written into a damaged archive
    }
    if (needsOnboarding_) {
        return; // nothing is marked: finishing setup calls again
    }
    if (didStartCollection_) {
        return;
    }
    didStartCollection_ = true;
    if (startCollectionOverride_) {
        startCollectionOverride_();
        return;
    }

    refreshBrowserAccess();
    refreshPermissions();

    // The watcher calls these on its own queue; they only post to the main thread and hold the
    // model weakly.
    QPointer<AppModel> weak(this);
    watcher_->onTick = [weak](const std::string& app, const std::string& url) {
        background::onMain([weak, app = QString::fromStdString(app), url = QString::fromStdString(url)] {
            if (weak) {
                weak->publish(weak->nowApp_, app, &AppModel::nowAppChanged);
            }
            if (weak) {
                weak->publish(weak->nowURL_, url, &AppModel::nowURLChanged);
            }
        });
    };
    watcher_->onSegment = [weak](const std::string&, const std::string&) {
        background::onMain(weak, [](AppModel& model) {
            model.reloadAttention();
            model.loadFocusDay();
        });
    };
    watcher_->start();

    // The first report, attention and day load, then the first sync of the run.
    bootSyncPending_ = true;
    reload([weak] {
        if (weak) {
            weak->reloadAttention();
        }
        if (weak) {
            weak->loadFocusDay();
        }
        if (weak) {
            weak->bootSyncPending_ = false;
            weak->runExtract();
        }
    });

    environment_.timers->schedule(syncInterval, this, [weak] {
        // A sync running now is as recent as the one this would start.
        if (weak && !weak->archiveUnavailable_ && !weak->extracting_) {
            weak->runExtract();
        }
    });

    if (environment_.activation) {
        connect(environment_.activation, &ApplicationActivation::becameActive, this, [this] {
            // Counted from the start of the last sync; before the first one the distant past
            // makes any wait long enough. The first activation usually comes while the first
            // report is still being built: the sync that follows it is the one this would start.
            if (!archiveUnavailable_ && !bootSyncPending_ &&
                lastExtractAt_.msecsTo(now()) > std::chrono::milliseconds(syncInterval).count()) {
                runExtract();
            }
        });
    }

    environment_.timers->schedule(alertInterval, this, [weak] {
        if (!weak || weak->archiveUnavailable_) {
            return;
        }
        // The evaluation keeps the engine and its archive alive until it ends.
        auto alerts = weak->alerts_;
        auto store = weak->store_;
        const Date at = dateOf(weak->environment_.services.clock->now());
        background::run(TaskPriority::utility, [alerts, store, at] { alerts->evaluate(at); });
    });
}

void AppModel::checkArchive() {
    // On a connection of its own: the archive's users are not held up while every page is read. The
    // model's end cancels it, so quitting never waits for a whole read.
    auto store = store_;
    auto cancellation = archiveCheck_;
    // Counted with the refreshes: what its reads leave behind is handed back once all have ended.
    ++refreshesInFlight_;
    background::run(
        TaskPriority::utility,
        QPointer<AppModel>(this),
        [store, cancellation] {
            store->checkPages(cancellation.get());
            return true;
        },
        [](AppModel& model, bool) {
            if (--model.refreshesInFlight_ == 0) {
                emit model.refreshSettled();
            }
        });
}

void AppModel::archiveDamaged() {
    if (archiveUnavailable_) {
        return;
    }
    // The store already refuses every statement; this ends the work that would keep trying.
    watcher_->stop();
    if (classificationTask_) {
        classificationTask_->cancel();
    }
    publish(archiveUnavailable_, true, &AppModel::archiveUnavailableChanged);
}

} // namespace kestrove
