#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/VeskDates.h"
#include "Kestrove/Services/CompletionNotices.h"
#include "KestroveCore/ArchiveImporter.h"
#include "KestroveCore/HistoryExtractor.h"
#include "Platform/Clock.h"

#include <QLocale>
#include <QTimeZone>
#include <sqlite3.h>

namespace kestrove {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QDateTime dateTime(Date date) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

using PostLine = std::function<void(QString)>;

// Whether the legacy archive was imported now.
bool importLegacyArchive(ArchiveStore& store, const PostLine& post) {
    try {
        if (ArchiveImporter::importIfNeeded(store)) {
            post(QStringLiteral("✓ imported the legacy ~/kestrove archive"));
            return true;
        }
    } catch (const std::exception& error) {
        post(QStringLiteral("⚠ legacy archive import failed — ") + text(readableReason(error.what())));
    }
    return false;
}

struct SourcesOutcome {
    std::vector<HistoryExtractor::SourceResult> results;
    bool anyAccessible = false;
    bool anyGrantFailed = false;
};

// Every usable browser folder into the archive. Throws CancelledError at the first safe point after
// a cancellation, and whatever reading the grants throws.
SourcesOutcome syncSources(ArchiveStore& store,
                           BrowserGrantStore& grants,
                           const TaskCancellation& cancellation,
                           const PostLine& post) {
    return grants.withAccessibleRoots(
        [&](const std::vector<BrowserRoot>& roots, const std::vector<BrowserGrantFailure>& failures) {
            for (const auto& failure : failures) {
                post(QStringLiteral("✗ ") + text(browser_kind::displayName(failure.kind)) +
                     QStringLiteral(": ") + text(failure.message));
            }
            if (roots.empty() && failures.empty()) {
                post(QStringLiteral("No browser folders connected. Open Permissions to add one."));
            }
            SourcesOutcome result;
            // Between two sources is a safe point: each source's merge is whole or not at all.
            result.results = HistoryExtractor::run(store, roots, [&](const std::string& line) {
                post(text(line));
                if (cancellation.isCancelled()) {
                    throw platform::CancelledError();
                }
            });
            result.anyAccessible = !roots.empty();
            result.anyGrantFailed = !failures.empty();
            return result;
        });
}

QStringList failedSourceLines(const std::vector<HistoryExtractor::SourceResult>& results) {
    QStringList lines;
    for (const auto& result : results) {
        if (result.error) {
            // SQLite's reason alone: the statement would push it out of the status line.
            lines << QStringLiteral("✗ ") + text(result.source.browser) + QStringLiteral("/") +
                         text(result.source.profile) + QStringLiteral(": ") +
                         text(readableReason(*result.error));
        }
    }
    return lines;
}

} // namespace

struct ExtractOutcome {
    bool imported = false;
    bool needsAttention = false;
    QStringList failedSources;
    // What the report reads of the archive now, to hold against what the shown report read.
    std::optional<ReportEngine::ArchiveMarks> marks;
    QDateTime at;
};

namespace {

// The whole sync, off the main thread; none once it was cancelled.
std::optional<ExtractOutcome> extract(ArchiveStore& store,
                                      BrowserGrantStore& grants,
                                      const TaskCancellation& cancellation,
                                      const ReportEngine& engine,
                                      platform::Clock& clock,
                                      const PostLine& post) {
    ExtractOutcome outcome;
    outcome.imported = importLegacyArchive(store, post);
    SourcesOutcome sources;
    bool completed = false;
    try {
        sources = syncSources(store, grants, cancellation, post);
        completed = true;
    } catch (const platform::CancelledError&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        // The grants could not be read at all, or the archive refused the sync: it still ends, and
        // needs attention.
        post(QStringLiteral("✗ ") + text(readableReason(error.what())));
    }
    if (cancellation.isCancelled()) {
        return std::nullopt;
    }
    outcome.failedSources = failedSourceLines(sources.results);
    outcome.needsAttention =
        !completed || !sources.anyAccessible || sources.anyGrantFailed || !outcome.failedSources.isEmpty();
    try {
        outcome.marks = engine.archiveMarks();
    } catch (const std::exception&) {
        // Without them the report is built again, and that build says what the archive refused.
    }
    outcome.at = dateTime(dateOf(clock.now()));
    return outcome;
}

} // namespace

void AppModel::appendExtractLog(const QString& line) {
    emit willChange();
    extractLog_.append(line);
    emit extractLogChanged();
}

void AppModel::runExtract() {
    if (needsOnboarding_ || archiveUnavailable_) {
        return;
    }
    if (extracting_) {
        // The running sync may have read a folder before what it was asked for was written there.
        extractAgain_ = true;
        return;
    }
    publish(extracting_, true, &AppModel::extractingChanged);
    lastExtractAt_ = now();
    publish(extractLog_, QStringList{}, &AppModel::extractLogChanged);

    QPointer<AppModel> weak(this);
    auto store = store_;
    auto grants = browserGrantStore_;
    auto clock = environment_.services.clock;
    auto cancellation = std::make_shared<TaskCancellation>();
    const ReportEngine engine = engine_;
    syncTask_ = cancellation;
    background::run(
        TaskPriority::utility,
        [weak, store, grants, clock, cancellation, engine] {
            // Lines reach the log in the order they are posted: the main thread runs posts in order.
            auto post = [weak](QString line) {
                background::onMain(
                    weak, [line = std::move(line)](AppModel& model) { model.appendExtractLog(line); });
            };
            auto outcome = extract(*store, *grants, *cancellation, engine, *clock, post);
            if (outcome) {
                background::onMain(
                    weak, [outcome = std::move(*outcome)](AppModel& model) { model.endExtract(outcome); });
            }
        },
        [weak, clock] {
            // The system had no thread to spare: the sync failed before it began, like any failed sync,
            // and one asked for meanwhile would find none either.
            if (weak) {
                weak->extractAgain_ = false;
                weak->appendExtractLog(
                    QStringLiteral("✗ The sync could not start: the system has no thread to spare."));
                weak->finishExtract(true, dateTime(dateOf(clock->now())));
            }
        });
}

void AppModel::endExtract(const ExtractOutcome& outcome) {
    for (const QString& line : outcome.failedSources) {
        appendExtractLog(line);
    }
    finishExtract(outcome.needsAttention, outcome.at);
    refreshBrowserAccess();
    const auto& marks = outcome.marks;
    // No row the report reads was written since it was built (visits, searches, tags, focus
    // segments), by this sync or anyone else.
    const bool archiveUnchanged = !outcome.imported && marks && reportMarks_ == marks;
    // Only focus segments were: the report alone reads them, and a report continued from the kept
    // one reads only the segments written.
    bool onlyFocus = false;
    if (!outcome.imported && marks && reportMarks_) {
        auto shown = *reportMarks_;
        shown.focusChanged = marks->focusChanged;
        onlyFocus = shown == *marks;
    }
    if (!reportStillCurrent() || (!archiveUnchanged && !onlyFocus)) {
        reload();
    } else if (!archiveUnchanged) {
        reloadReport({}, false);
    }
    if (std::exchange(extractAgain_, false)) {
        runExtract();
    }
}

void AppModel::abandonWork() {
    for (const auto& task : {syncTask_, classificationTask_}) {
        if (task) {
            task->cancel();
        }
    }
    if (store_ && store_->db) {
        sqlite3_interrupt(store_->db->handle());
    }
}

bool AppModel::reportStillCurrent() const {
    // Over an archive whose rows are as they were, a report still reads as a new one would unless the
    // clock moved what it shows: a window of the last N days moves with every moment, "this month so
    // far" and the other day-of-month figures with the local day, every local day with the zone. The
    // focus figures follow their own reloads.
    if (!report_ || !lastReloadAt_.isValid() || filterDays_ != 0) {
        return false;
    }
    const QDateTime current = now();
    return lastReloadAt_.toLocalTime().date() == current.toLocalTime().date() &&
           lastReloadZone_ == QTimeZone::systemTimeZoneId();
}

void AppModel::finishExtract(bool needsAttention, const QDateTime& at) {
    publish(extracting_, false, &AppModel::extractingChanged);
    publish(lastSyncNeedsAttention_, needsAttention, &AppModel::lastSyncNeedsAttentionChanged);
    if (!needsAttention) {
        publish(lastSuccessfulSyncAt_, std::optional<QDateTime>(at), &AppModel::lastSuccessfulSyncAtChanged);
    }
    if (notifyWhenSyncFinishes_) {
        notifyWhenSyncFinishes_ = false;
        if (environment_.services.userDefaults) {
            VeskCompletionNotices::postIfWindowHidden(notifications(),
                                                      environment_.anyWindowVisible,
                                                      needsAttention
                                                          ? QStringLiteral("History sync needs attention")
                                                          : QStringLiteral("History sync complete"),
                                                      QStringLiteral("Open Kestrove to review the archive."),
                                                      *environment_.services.userDefaults);
        }
    }
}

void AppModel::syncFromMenu() {
    if (needsOnboarding_ || extracting_) {
        return;
    }
    notifyWhenSyncFinishes_ = true;
    runExtract();
}

QString AppModel::menuStatus() const {
    if (needsOnboarding_) {
        return QStringLiteral("Setup needed before collection");
    }
    if (extracting_) {
        return QStringLiteral("Syncing local history…");
    }
    if (classifying_) {
        return QStringLiteral("Classifying history…");
    }
    if (lastSyncNeedsAttention_) {
        return QStringLiteral("Last history sync needs attention");
    }
    if (!lastSuccessfulSyncAt_) {
        return QStringLiteral("History not synced yet");
    }
    const QLocale locale;
    const QDateTime local = lastSuccessfulSyncAt_->toLocalTime();
    return QStringLiteral("Last history sync ") + VeskDates::abbreviatedDate(local.date(), locale) +
           QStringLiteral(" ") + VeskDates::shortTime(local.time(), locale);
}

std::optional<QString> AppModel::activeWorkDescription() const {
    if (extracting_) {
        return QStringLiteral("History sync is still running.");
    }
    if (classifying_) {
        return QStringLiteral("Classification is still running.");
    }
    return std::nullopt;
}

void AppModel::setLaunchAtLogin(bool enabled) {
    loginItem_->set(enabled);
    publish(launchAtLogin_, loginItem_->isEnabled, &AppModel::launchAtLoginChanged);
    publish(launchAtLoginMessage_, loginItem_->message, &AppModel::launchAtLoginMessageChanged);
}

} // namespace kestrove
