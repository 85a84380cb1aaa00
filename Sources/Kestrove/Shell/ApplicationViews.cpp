/*
 * Fills a table of factories, so that no view is built here: each one is made when the shell calls
 * its entry with a model and a parent widget. Factories for views that follow the desktop capture
 * `desktop` by value and so keep their own copy after the call returns.
 */
#include "Kestrove/Shell/ApplicationViews.h"

#include "Kestrove/Views/AlertSettingsView.h"
#include "Kestrove/Views/Attention/AttentionView.h"
#include "Kestrove/Views/Dashboard/DashboardView.h"
#include "Kestrove/Views/History/HistoryView.h"
#include "Kestrove/Views/Router/RouterView.h"
#include "Kestrove/Views/Setup/OnboardingView.h"
#include "Kestrove/Views/Setup/PermissionsView.h"
#include "Kestrove/Views/Tabs/TabsView.h"

namespace kestrove {

ShellViews applicationViews(DesktopStatus desktop) {
    ShellViews views;
    views.workspaces[Workspace::attention] = [desktop](AppModel& model, QWidget* parent) {
        return new AttentionView(model, desktop, parent);
    };
    views.workspaces[Workspace::tabs] = [](AppModel& model, QWidget* parent) {
        return new TabsView(model, {}, parent);
    };
    views.workspaces[Workspace::dashboard] = [](AppModel& model, QWidget* parent) {
        return new DashboardView(model, parent);
    };
    views.workspaces[Workspace::history] = [](AppModel& model, QWidget* parent) {
        return new HistoryView(model, parent);
    };
    views.workspaces[Workspace::router] = [desktop](AppModel& model, QWidget* parent) {
        return new RouterView(model, desktop, parent);
    };
    views.workspaces[Workspace::permissions] = [desktop](AppModel& model, QWidget* parent) {
        return new PermissionsView(model, desktop, parent);
    };
    // The main window calls this while the model needs onboarding, and shows an empty widget if
    // the factory is unset or returns null.
    views.onboarding = [](AppModel& model, QWidget* parent) { return new OnboardingView(model, parent); };
    views.alertSettings = [](AppModel& model, QWidget* parent) {
        return new AlertSettingsView(model, parent);
    };
    return views;
}

} // namespace kestrove
