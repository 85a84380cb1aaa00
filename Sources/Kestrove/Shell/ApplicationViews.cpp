#include "Shell/ApplicationViews.h"

#include "Shell/KestroveApp.h"
#include "Shell/RootView.h"
#include "Shell/SettingsWindow.h"
#include "Views/AlertSettingsView.h"
#include "Views/AttentionView.h"
#include "Views/DashboardView.h"
#include "Views/HistoryView.h"
#include "Views/OnboardingView.h"
#include "Views/PermissionsView.h"
#include "Views/RouterView.h"
#include "Views/TabsView.h"

namespace kestrove {

void installApplicationViews() {
    RootView::setFactory(Workspace::attention,
                         [](AppModel& model, QWidget* parent) { return new AttentionView(model, parent); });
    RootView::setFactory(Workspace::tabs,
                         [](AppModel& model, QWidget* parent) { return new TabsView(model, {}, parent); });
    RootView::setFactory(Workspace::dashboard,
                         [](AppModel& model, QWidget* parent) { return new DashboardView(model, parent); });
    RootView::setFactory(Workspace::history,
                         [](AppModel& model, QWidget* parent) { return new HistoryView(model, parent); });
    RootView::setFactory(Workspace::router,
                         [](AppModel& model, QWidget* parent) { return new RouterView(model, parent); });
    RootView::setFactory(Workspace::permissions,
                         [](AppModel& model, QWidget* parent) { return new PermissionsView(model, parent); });
    KestroveContent::setOnboardingFactory(
        [](AppModel& model, QWidget* parent) { return new OnboardingView(model, parent); });
    SettingsWindow::setAlertSettingsFactory(
        [](AppModel& model, QWidget* parent) { return new AlertSettingsView(model, parent); });
}

} // namespace kestrove
