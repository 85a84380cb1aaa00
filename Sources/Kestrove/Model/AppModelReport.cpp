/*
 * Builds the report and the history rows on a worker pool and publishes them on the main thread.
 * The workers use a copy of the engine and filter values captured at the start, so they read
 * nothing from the model. A full reload runs in a chain: the report, then the filter menus' lists,
 * then the history search, which calls the caller's function at its end. Counters of running
 * refreshes and builds tell observers when the last of several overlapping ones has finished.
 */
#include "Kestrove/Model/AppModel.h"

#include <QTimeZone>

namespace kestrove {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A missing value stays missing instead of becoming an empty string, so the rows can tell the two
// apart.
std::optional<QString> text(const std::optional<std::string>& value) {
    return value ? std::optional<QString>(QString::fromStdString(*value)) : std::nullopt;
}

QStringList texts(const std::vector<std::string>& values) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const auto& value : values) {
        list << QString::fromStdString(value);
    }
    return list;
}

// A report with the archive's marks as they were when it began.
struct BuiltReport {
    std::optional<ReportEngine::Report> report;
    std::optional<ReportEngine::ArchiveMarks> marks;
};

// The filter menus' choices, each empty when its query failed.
struct FilterLists {
    QStringList browsers;
    QStringList sources;
    QStringList categories;
};

// Used around each list's query separately, so one that throws empties its own list and leaves the
// other two intact.
template <typename Query> QStringList listOrEmpty(Query query) {
    try {
        return texts(query());
    } catch (...) {
        return {};
    }
}

} // namespace

void AppModel::reload(std::function<void()> done) {
    reloadReport(std::move(done), true);
}

// With listsAndSearch false the work ends after the report, and the filter lists and history rows
// stay as they are.
void AppModel::reloadReport(std::function<void()> done, bool listsAndSearch) {
    // The choice "all" is handed to the engine as no source, not as a source of that name.
    const std::optional<std::string> source = filterSource_ == QStringLiteral("all")
                                                  ? std::nullopt
                                                  : std::optional<std::string>(filterSource_.toStdString());
    const std::int64_t days = filterDays_;
    const ReportEngine engine = engine_;
    // Compared again when the report arrives: a different number then means that attention lists
    // were loaded in the meantime.
    const std::uint64_t attentionBefore = attentionStarted_;
    // Lowered in the wrapper below, so each path through the chain has to call done, or
    // refreshSettled would not be emitted again.
    ++refreshesInFlight_;
    lastReloadAt_ = now();
    lastReloadZone_ = QTimeZone::systemTimeZoneId();
    // The capture is made before the assignment, so the wrapper holds the caller's function and
    // not itself. The count is lowered before that function runs; a refresh started from it counts
    // as a new one. The wrapper is never empty, which is why it is called without a test further
    // down.
    done = [weak = QPointer<AppModel>(this), done = std::move(done)] {
        if (weak && --weak->refreshesInFlight_ == 0) {
            emit weak->refreshSettled();
        }
        if (done) {
            done();
        }
    };
    // Only the first of several overlapping builds announces the start, and only the last one the
    // end. With two of them the count goes 0, 1, 2, 1, 0, and the signals come at the first and
    // the last step.
    if (reportsBuilding_++ == 0) {
        emit willChange();
        emit buildingReportChanged();
    }
    pool().run(
        TaskPriority::utility,
        QPointer<AppModel>(this),
        [engine, source, days]() -> BuiltReport {
            BuiltReport built;
            try {
                // Read before the report: a row written while it builds makes them differ afterwards.
                built.marks = engine.archiveMarks();
                built.report = engine.build(source, days);
            } catch (...) {
                // The marks may already have been read when the build throws. The missing report
                // tells of the failure, and the main thread then drops the marks as well.
                built.report.reset();
            }
            return built;
        },
        [engine, listsAndSearch, attentionBefore, done = std::move(done)](AppModel& model,
                                                                          BuiltReport built) mutable {
            const bool lastBuild = --model.reportsBuilding_ == 0;
            model.reportMarks_ = built.report ? built.marks : std::nullopt;
            // Noted before the report is moved away. A failed build publishes an empty report in
            // place of the earlier one.
            const bool reported = built.report.has_value();
            model.publish(model.report_, std::move(built.report), &AppModel::reportChanged);
            // Its attention lists are those of when it began: lists loaded while it was built (a segment
            // written meanwhile) are newer, and must not be lost with them.
            if (reported && model.attentionStarted_ != attentionBefore) {
                model.reloadAttention();
            }
            // Announced after the report is published, so observers told that building has ended
            // find the new report in place.
            if (lastBuild) {
                emit model.willChange();
                emit model.buildingReportChanged();
            }
            if (!listsAndSearch) {
                done();
                return;
            }
            // The filter lists scan the whole archive: read off the main thread, published in order.
            model.pool().run(
                TaskPriority::utility,
                QPointer<AppModel>(&model),
                [engine] {
                    return FilterLists{listOrEmpty([&] { return engine.browsers(); }),
                                       listOrEmpty([&] { return engine.historySources(); }),
                                       listOrEmpty([&] { return engine.historyCategories(); })};
                },
                [done = std::move(done)](AppModel& model, FilterLists lists) mutable {
                    model.publish(model.browsers_, std::move(lists.browsers), &AppModel::browsersChanged);
                    model.publish(
                        model.historySources_, std::move(lists.sources), &AppModel::historySourcesChanged);
                    model.publish(model.historyCategories_,
                                  std::move(lists.categories),
                                  &AppModel::historyCategoriesChanged);
                    // The search takes over done, so the refresh counts as running until the
                    // history rows have been answered too.
                    model.search(std::move(done));
                });
        });
}

// Both the search and its test for stale results build their query here. A filter missing from it
// would neither narrow the search nor mark an old result as stale.
ReportEngine::HistoryQuery AppModel::historyQuery() const {
    return ReportEngine::HistoryQuery{searchTerm_.toStdString(),
                                      browserFilter_.toStdString(),
                                      historySourceFilter_.toStdString(),
                                      historyDaysFilter_,
                                      historyCategoryFilter_.toStdString(),
                                      historyTagFilter_};
}

AppModel::HistoryRow AppModel::historyRow(const ReportEngine::HistoryResult& result) {
    HistoryRow row;
    // Browser, profile and visit number together, so that equal visit numbers from two profiles
    // give different rows: visit 42 of profile P in browser A is "A/P/42".
    row.id = text(result.browser) + QStringLiteral("/") + text(result.profile) + QStringLiteral("/") +
             QString::number(result.visitID);
    // A visit without a time leaves row.time an invalid QDateTime. Otherwise the time is in UTC,
    // with anything finer than a millisecond cut off.
    if (result.visitedAt) {
        const auto since =
            std::chrono::duration_cast<std::chrono::milliseconds>(result.visitedAt->time_since_epoch());
        row.time = QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
    }
    row.browser = text(result.browser);
    row.profile = text(result.profile);
    row.title = text(result.title);
    row.url = text(result.url);
    row.host = text(result.host);
    row.category = text(result.category);
    row.tagSource = text(result.tagSource);
    row.tagScope = text(result.tagScope);
    row.pageCategory = text(result.pageCategory);
    row.pageTagSource = text(result.pageTagSource);
    row.domainCategory = text(result.domainCategory);
    row.domainTagSource = text(result.domainTagSource);
    return row;
}

// Runs at a higher priority than the reports, since someone may be waiting for the rows. The query
// is captured for the worker and kept for the comparison when the results arrive.
void AppModel::search(std::function<void()> done) {
    const ReportEngine::HistoryQuery query = historyQuery();
    const ReportEngine engine = engine_;
    pool().run(
        TaskPriority::userInitiated,
        QPointer<AppModel>(this),
        [engine, query] {
            try {
                return engine.searchHistory(query, historyLimit);
            } catch (...) {
                // A failed search counts as one without results: if the filters are still the
                // same, the rows are cleared.
                return std::vector<ReportEngine::HistoryResult>{};
            }
        },
        [query, done = std::move(done)](AppModel& model, std::vector<ReportEngine::HistoryResult> results) {
            // A result for filters the user has since changed is stale: the rows stay.
            if (model.historyQuery() == query) {
                QList<HistoryRow> rows;
                rows.reserve(static_cast<qsizetype>(results.size()));
                for (const auto& result : results) {
                    rows << historyRow(result);
                }
                model.publish(model.historyRows_, std::move(rows), &AppModel::historyRowsChanged);
            }
            // Called for a stale result as well; a reload waiting on this search could not finish
            // otherwise.
            if (done) {
                done();
            }
        });
}

// The filters are read when the posted function runs, not when this is called. The attention lists
// follow once the whole chain of the reload has ended.
void AppModel::startAssignedReload() {
    background::onMain(QPointer<AppModel>(this), [](AppModel& model) {
        QPointer<AppModel> weak(&model);
        model.reload([weak] {
            if (weak) {
                weak->reloadAttention();
            }
        });
    });
}

void AppModel::startAssignedSearch() {
    background::onMain(QPointer<AppModel>(this), [](AppModel& model) { model.search(); });
}

// The search term is not counted. The unset value is 0 for the days and "all" for the other four,
// so a chosen browser together with 7 days gives 2.
int AppModel::historyActiveFilterCount() const {
    const QString all = QStringLiteral("all");
    return (browserFilter_ != all ? 1 : 0) + (historySourceFilter_ != all ? 1 : 0) +
           (historyDaysFilter_ != 0 ? 1 : 0) + (historyCategoryFilter_ != all ? 1 : 0) +
           (historyTagFilter_ != ReportEngine::HistoryTagFilter::all ? 1 : 0);
}

// Goes through the setters rather than the fields, so whatever a setter does on a change happens
// here too. The search term is left alone.
void AppModel::clearHistoryFilters() {
    setBrowserFilter(QStringLiteral("all"));
    setHistorySourceFilter(QStringLiteral("all"));
    setHistoryDaysFilter(0);
    setHistoryCategoryFilter(QStringLiteral("all"));
    setHistoryTagFilter(ReportEngine::HistoryTagFilter::all);
}

} // namespace kestrove
