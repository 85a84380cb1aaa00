#include "Model/BackgroundTask.h"
#include "Screenshots.h"

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Model/AppModel.h"
#include "Shell/PreviewArchive.h"
#include "Platform/Services.h"
#include "Style/BrowserTheme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace kestrove::screenshots {

namespace {

std::vector<Shot>& registry() {
    static std::vector<Shot> list;
    return list;
}

struct ModelHolder {
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

std::unique_ptr<ModelHolder>& holder() {
    static std::unique_ptr<ModelHolder> h;
    return h;
}

} // namespace

AppModel& model() {
    auto& h = holder();
    if (!h) {
        h = std::make_unique<ModelHolder>();
        auto store = PreviewArchive::make(h->folder.path().toStdString());
        AppModelEnvironment environment;
        environment.defaults = platform::services().userDefaults;
        h->model = std::make_unique<AppModel>(
            store, [] {}, true, std::make_shared<BrowserGrantStore>(environment.defaults), environment);
        h->model->setTabGroups(PreviewArchive::tabGroups());
    }
    return *h->model;
}

void releaseModel() {
    // Background work still running holds the archive; let it end first.
    background::waitForDone();
    QCoreApplication::processEvents();
    holder().reset();
}

void add(Shot shot) { registry().push_back(std::move(shot)); }

const std::vector<Shot>& shots() { return registry(); }

Gallery::Gallery(void (*fill)()) { fill(); }

QWidget* page(QWidget* content, int margin) {
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, BrowserTheme::fog());
    root->setPalette(palette);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
    return root;
}

void hover(QWidget* target, QPointF position) {
    if (target == nullptr) {
        return;
    }
    const QPointF global = target->mapToGlobal(position);
    QEnterEvent enter(position, position, global);
    QCoreApplication::sendEvent(target, &enter);
    QMouseEvent move(QEvent::MouseMove, position, position, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

} // namespace kestrove::screenshots
