#include "Shell/ApplicationViews.h"

#include "Views/AlertSettingsView.h"
#include "Views/Attention/AttentionView.h"
#include "Views/Dashboard/DashboardView.h"
#include "Views/History/HistoryView.h"
#include "Views/Router/RouterView.h"
#include "Views/Setup/OnboardingView.h"
#include "Views/Setup/PermissionsView.h"
#include "Views/Tabs/TabsView.h"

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
    views.onboarding = [](AppModel& model, QWidget* parent) { return new OnboardingView(model, parent); };
    views.alertSettings = [](AppModel& model, QWidget* parent) {
        return new AlertSettingsView(model, parent);
    };
    return views;
}

} // namespace kestrove
