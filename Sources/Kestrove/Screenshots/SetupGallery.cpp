// The first-run card at its steps, the permissions workspace and the alert settings, each over a
// model of its own on the preview fixture.
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Screenshots/Screenshots.h"
#include "Kestrove/Services/FolderChooser.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Views/AlertSettingsView.h"
#include "Kestrove/Views/Setup/OnboardingView.h"
#include "Kestrove/Views/Setup/PermissionsView.h"
#include "KestroveCore/AlertEngine.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Services.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <vector>

namespace kestrove::screenshots {

namespace {

// A panel that answers at once with the folder it was given.
class AnsweringChooser : public FolderChooser {
public:
    void choose(const FolderRequest&,
                std::function<void(std::optional<std::filesystem::path>)> done) override {
        done(answer);
    }
    std::optional<std::filesystem::path> answer;
};

struct SetupModel {
    QTemporaryDir folder;
    std::shared_ptr<AnsweringChooser> chooser = std::make_shared<AnsweringChooser>();
    std::unique_ptr<AppModel> model;

    std::filesystem::path path(const char* name) const {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // A Chromium data folder as discovery sees it: one profile with a history file.
    std::filesystem::path browserFolder() const {
        const auto profile = path("chrome-data") / "Default";
        std::filesystem::create_directories(profile);
        std::ofstream(profile / "History") << "";
        return path("chrome-data");
    }
};

// Made once per name and kept for the program's life: the shown views read it.
AppModel& setupModel(const std::function<void(SetupModel&)>& prepare = {}) {
    // Reachable from here to the end, so a leak check counts none of them as lost.
    static auto* kept = new std::vector<SetupModel*>;
    auto* setup = kept->emplace_back(new SetupModel);
    AppModelEnvironment environment;
    environment.services = model().services();
    environment.services.userDefaults = std::make_shared<platform::MemoryUserDefaults>();
    environment.folderChooser = setup->chooser;
    auto grants = std::make_shared<BrowserGrantStore>(environment.services);
    setup->model = std::make_unique<AppModel>(
        PreviewArchive::make(setup->folder.path().toStdString()), [] {}, true, grants, environment);
    if (prepare) {
        prepare(*setup);
    }
    setup->model->refreshBrowserAccess();
    return *setup->model;
}

// The whole card, without scrolling.
QWidget* card(AppModel& model) {
    auto* view = new OnboardingView(model);
    view->setMinimumHeight(1180);
    return view;
}

const Gallery gallery([] {
    add({"setup-onboarding-1-start",
         [] {
             AppModel& model = setupModel();
             model.setNeedsOnboarding(true);
             return card(model);
         },
         900});
    add({"setup-onboarding-2-wrong-folder",
         [] {
             AppModel& model = setupModel([](SetupModel& setup) {
                 std::filesystem::create_directories(setup.path("Documents"));
                 setup.chooser->answer = setup.path("Documents");
             });
             model.setNeedsOnboarding(true);
             model.connectBrowser(BrowserKind::chrome);
             return card(model);
         },
         900});
    add({"setup-onboarding-3-connected-tagging",
         [] {
             AppModel& model = setupModel([](SetupModel& setup) {
                 setup.model->browserGrantStore().save(BrowserKind::chrome, setup.browserFolder());
             });
             model.setNeedsOnboarding(true);
             model.setClassifyOptin(true);
             return card(model);
         },
         900});
    add({"setup-permissions",
         [] {
             AppModel& model = setupModel([](SetupModel& setup) {
                 setup.model->browserGrantStore().save(BrowserKind::chrome, setup.browserFolder());
                 AlertConfig alerts;
                 alerts.enabled = true;
                 alerts.dailyMinutes = 240;
                 alerts.streakMinutes = 45;
                 alerts.siteCaps = {{"news.ycombinator.com", 30}, {"youtube.com", 60}};
                 setup.model->setAlertConfig(alerts);
             });
             return new PermissionsView(model);
         },
         1100,
         [](QWidget& widget) { fitToContent(widget); }});
    const auto alertSettings = [](int margin) {
        AppModel& model = setupModel([](SetupModel& setup) {
            AlertConfig alerts;
            alerts.enabled = true;
            alerts.dailyMinutes = 180;
            alerts.agentMinutes = 20;
            alerts.siteCaps = {
                {"a-very-long-host-name-that-keeps-going.subdomain.example-of-overflow.co.uk", 15},
                {"reddit.com", 30},
                {"localhost:8080", 480}};
            setup.model->setAlertConfig(alerts);
        });
        return page(new AlertSettingsView(model), margin);
    };
    add({"setup-alert-settings", [alertSettings] { return alertSettings(24); }, 560});
    // As the settings window holds it: 480 wide, 20 from each edge, on the window's own ground.
    add({"setup-alert-settings-window",
         [alertSettings] {
             QWidget* shown = alertSettings(20);
             QPalette ground = shown->palette();
             ground.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
             shown->setPalette(ground);
             return shown;
         },
         480});
    add({"setup-alert-settings-off", [] { return page(new AlertSettingsView(setupModel()), 24); }, 560});
});

} // namespace

} // namespace kestrove::screenshots
