#pragma once

#include <QDateTime>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace kestrove {

class AppModel;

// The one process-wide receiver of clicked links. It hands each link to the model and holds the
// latest one while no model exists yet. Main thread only.
class LinkRouterService {
public:
    static LinkRouterService& shared();

    // The model registers itself at construction; the service never keeps it alive.
    void setModel(AppModel* model);
    AppModel* model() const { return model_.data(); }

    // A clicked link: routed at once when a model exists, otherwise held in place of any earlier one.
    void handleURL(const QUrl& url);
    // Routes the held link once a model exists; otherwise keeps holding it.
    void drainPending();

    const std::optional<QUrl>& pendingURL() const { return pendingURL_; }
    const std::optional<QDateTime>& lastURLEventAt() const { return lastURLEventAt_; }

private:
    LinkRouterService() = default;
    void hideAfterRouting();

    QPointer<AppModel> model_;
    std::optional<QUrl> pendingURL_;
    std::optional<QDateTime> lastURLEventAt_;
};

} // namespace kestrove
