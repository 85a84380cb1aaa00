#include "Kestrove/Model/AppModel.h"

namespace kestrove {

namespace {

// The attention lists of one day window; a list whose query failed is empty.
struct AttentionLists {
    std::vector<ReportEngine::Count> apps;
    std::vector<ReportEngine::Count> sites;
    QList<ReportEngine::Count> appsDetail;
    QList<ReportEngine::Count> sitesDetail;
    QList<std::int64_t> hourly;
    QStringList days;
};

template <typename Query> auto orEmpty(Query query) -> decltype(query()) {
    try {
        return query();
    } catch (...) {
        return {};
    }
}

template <typename T> QList<T> list(const std::vector<T>& values) {
    return QList<T>(values.begin(), values.end());
}

} // namespace

void AppModel::reloadAttention() {
    // The window is read when the task starts, so a filter change made meanwhile counts.
    background::onMain(QPointer<AppModel>(this), [](AppModel& model) {
        const std::int64_t days = model.filterDays_;
        const ReportEngine engine = model.engine_;
        const std::uint64_t serial = ++model.attentionStarted_;
        model.pool().run(
            TaskPriority::utility,
            QPointer<AppModel>(&model),
            [engine, days] {
                AttentionLists lists;
                std::optional<ReportEngine::Attention> all;
                try {
                    all = engine.attention(days);
                } catch (...) {
                }
                if (all) {
                    lists.apps = std::move(all->apps);
                    lists.sites = std::move(all->sites);
                    lists.appsDetail = list(all->appsDetailed);
                    lists.sitesDetail = list(all->sitesDetailed);
                    lists.hourly = list(all->hourly);
                    for (const auto& day : all->days) {
                        lists.days << QString::fromStdString(day);
                    }
                    return lists;
                }
                lists.apps = orEmpty([&] { return engine.attentionApps(days); });
                lists.sites = orEmpty([&] { return engine.attentionSites(days); });
                lists.appsDetail = list(orEmpty([&] { return engine.attentionAppsDetailed(days); }));
                lists.sitesDetail = list(orEmpty([&] { return engine.attentionSitesDetailed(days); }));
                lists.hourly = list(orEmpty([&] { return engine.attentionHourly(days); }));
                for (const auto& day : orEmpty([&] { return engine.focusDays(days); })) {
                    lists.days << QString::fromStdString(day);
                }
                return lists;
            },
            [serial](AppModel& model, AttentionLists lists) {
                if (serial < model.attentionShown_) {
                    return;
                }
                model.attentionShown_ = serial;
                // The report's views are renewed once, and only for lists that changed: this runs at every
                // switch of window.
                if (model.report_ && (model.report_->attentionApps != lists.apps ||
                                      model.report_->attentionSites != lists.sites)) {
                    emit model.willChange();
                    model.report_->attentionApps = std::move(lists.apps);
                    model.report_->attentionSites = std::move(lists.sites);
                    emit model.reportChanged();
                }
                model.publish(model.attentionAppsDetail_,
                              std::move(lists.appsDetail),
                              &AppModel::attentionAppsDetailChanged);
                model.publish(model.attentionSitesDetail_,
                              std::move(lists.sitesDetail),
                              &AppModel::attentionSitesDetailChanged);
                model.publish(
                    model.attentionHourly_, std::move(lists.hourly), &AppModel::attentionHourlyChanged);
                model.publish(model.focusDaysList_, std::move(lists.days), &AppModel::focusDaysListChanged);
                if (model.focusDay_.isEmpty() || !model.focusDaysList_.contains(model.focusDay_)) {
                    model.setFocusDay(model.focusDaysList_.isEmpty() ? QString()
                                                                     : model.focusDaysList_.first());
                }
            });
    });
}

void AppModel::loadFocusDay() {
    if (focusDay_.isEmpty()) {
        return;
    }
    const std::string day = focusDay_.toStdString();
    const ReportEngine engine = engine_;
    // Loads are neither cancelled nor merged: the last to finish wins.
    pool().run(
        TaskPriority::utility,
        QPointer<AppModel>(this),
        [engine, day] { return list(orEmpty([&] { return engine.focusSegments(day); })); },
        [](AppModel& model, QList<ReportEngine::FocusSegRow> segments) {
            model.publish(model.daySegments_, std::move(segments), &AppModel::daySegmentsChanged);
        });
}

void AppModel::runSiteCheck() {
    const std::string host = checkHost_.toStdString();
    const ReportEngine engine = engine_;
    pool().run(
        TaskPriority::utility,
        QPointer<AppModel>(this),
        [engine, host]() -> std::optional<ReportEngine::SiteCheck> {
            try {
                return engine.siteCheck(host);
            } catch (...) {
                return std::nullopt;
            }
        },
        [](AppModel& model, std::optional<ReportEngine::SiteCheck> check) {
            model.publish(model.siteCheck_, std::move(check), &AppModel::siteCheckChanged);
        });
}

} // namespace kestrove
