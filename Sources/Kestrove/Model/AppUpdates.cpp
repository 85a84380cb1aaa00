/*
 * Connects the update coordinator to an application model through two callbacks, one subscribing
 * to its changes and one reporting whether it is idle; both hold the model weakly.
 */
#include "Kestrove/Model/AppUpdates.h"

#include "Kestrove/Model/AppModel.h"

#include <QPointer>

namespace kestrove {

void AppUpdates::start(AppModel& model) {
    QPointer<AppModel> weak(&model);
    VeskAppUpdates::start(
        [weak](QObject* receiver, std::function<void()> handler) {
            if (!weak)
                return QMetaObject::Connection();
            // Queued, so the handler runs after the emitting code has returned.
            return QObject::connect(
                weak.data(), &AppModel::willChange, receiver, std::move(handler), Qt::QueuedConnection);
        },
        [weak] { return weak && !weak->extracting() && !weak->classifying(); });
}

} // namespace kestrove
