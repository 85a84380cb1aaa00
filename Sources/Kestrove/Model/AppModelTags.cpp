/*
 * Sets and clears categories in the archive store at three scopes: a single page, a domain or a
 * rollup. The history methods clear the last error, touch the store and, on a throw, set an error
 * and return false without reloading. The dashboard overrides swallow a throw and reload either
 * way. The reload is queued on the main thread, and the attention data follows once it completes.
 */
#include "Kestrove/Model/AppModel.h"
#include "KestroveCore/Domain.h"

namespace kestrove {

namespace {

// One scope's write for a history row.
void writeTag(ArchiveStore& store,
              const AppModel::HistoryRow& row,
              AppModel::HistoryTagScope scope,
              const std::string& category) {
    // The scope decides which part of the row becomes the key: the full URL for a page, the host
    // for a domain, and the host reduced by Domain::rollup for a rollup.
    switch (scope) {
    case AppModel::HistoryTagScope::page:
        store.setPageCategory(row.url.toStdString(), category);
        return;
    case AppModel::HistoryTagScope::domain:
        store.setDomainCategory(row.host.toStdString(), category);
        return;
    case AppModel::HistoryTagScope::rollup:
        store.setRollupCategory(Domain::rollup(row.host.toStdString()), category);
        return;
    }
}

void clearTag(ArchiveStore& store, const AppModel::HistoryRow& row, AppModel::HistoryTagScope scope) {
    switch (scope) {
    case AppModel::HistoryTagScope::page:
        store.clearPageCategory(row.url.toStdString());
        return;
    case AppModel::HistoryTagScope::domain:
        store.clearDomainCategory(row.host.toStdString());
        return;
    case AppModel::HistoryTagScope::rollup:
        // The key must be derived just as writeTag derives it, or the clear would miss the entry
        // that was written.
        store.clearRollupCategory(Domain::rollup(row.host.toStdString()));
        return;
    }
}

} // namespace

bool AppModel::setHistoryTag(const HistoryRow& row, HistoryTagScope scope, const QString& category) {
    // Dropping the last error first means a success leaves no old message behind.
    setHistoryActionError(std::nullopt);
    try {
        writeTag(*store_, row, scope, category.toStdString());
    } catch (...) {
        setHistoryActionError(QStringLiteral("Couldn’t save this local tag. The archive was not changed."));
        return false;
    }
    reloadAfterTagChange();
    return true;
}

bool AppModel::clearHistoryTag(const HistoryRow& row, HistoryTagScope scope) {
    setHistoryActionError(std::nullopt);
    try {
        clearTag(*store_, row, scope);
    } catch (...) {
        setHistoryActionError(QStringLiteral("Couldn’t clear this local tag. The archive was not changed."));
        return false;
    }
    reloadAfterTagChange();
    return true;
}

void AppModel::overrideDomain(const QString& host, const QString& label) {
    try {
        store_->setDomainCategory(host.toStdString(), label.toStdString());
    } catch (...) {
        // The dashboard reports nothing: the reload shows the labels as they are.
    }
    reloadAfterTagChange();
}

void AppModel::overrideRollup(const QString& site, const QString& label) {
    try {
        // The site is used as the rollup key as it stands; unlike the history path, nothing here
        // reduces a host.
        store_->setRollupCategory(site.toStdString(), label.toStdString());
    } catch (...) {
    }
    reloadAfterTagChange();
}

void AppModel::reloadAfterTagChange() {
    background::onMain(QPointer<AppModel>(this), [](AppModel& model) {
        QPointer<AppModel> weak(&model);
        // The completion can run after the model is gone, so it holds a guarded pointer instead of
        // the reference.
        model.reload([weak] {
            if (weak) {
                weak->reloadAttention();
            }
        });
    });
}

} // namespace kestrove
