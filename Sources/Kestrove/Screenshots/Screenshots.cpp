/*
 * Collects shot descriptions during static initialisation and turns one at a time into a laid-out,
 * staged widget. Gallery objects fill the registry through add(), shots() lists it, and present()
 * builds a single entry. present() records the services before it calls build, because a build
 * that asks for model() gets a model made from them. That model is made once and shared, so state
 * one shot leaves in it is there for the next, until releaseModel() drops it.
 */
#include "Kestrove/Screenshots/Screenshots.h"
#include "Kestrove/Common/BackgroundTask.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "KestroveCore/BrowserKind.h"
#include "Platform/Applications.h"
#include "Platform/Services.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

namespace kestrove::screenshots {

namespace {

// A function-local static is made on first call, so Gallery objects in other source files can
// register whatever order their static initialisers run in.
std::vector<Shot>& registry() {
    static std::vector<Shot> list;
    return list;
}

// A machine with a few Chromium-family browsers and Firefox, whatever this one has.
class PreviewApplications : public platform::Applications {
public:
    std::optional<std::filesystem::path> applicationURL(const std::string& bundleIdentifier) override {
        static const std::set<std::string> installed = {
            browser_kind::bundleIdentifier(BrowserKind::chrome),
            browser_kind::bundleIdentifier(BrowserKind::brave),
            browser_kind::bundleIdentifier(BrowserKind::firefox),
            browser_kind::bundleIdentifier(BrowserKind::chromium),
        };
        if (!installed.count(bundleIdentifier)) {
            return std::nullopt;
        }
        return std::filesystem::path("/usr/bin") / bundleIdentifier;
    }
    platform::OpenToolResult runOpenTool(const std::vector<std::string>&) override { return {}; }
    bool activate(const std::string&) override { return false; }
};

// Members are destroyed in reverse order, so the model goes before the folder its archive lies in
// is removed.
struct ModelHolder {
    QTemporaryDir folder;
    std::unique_ptr<AppModel> model;
};

std::unique_ptr<ModelHolder>& holder() {
    static std::unique_ptr<ModelHolder> h;
    return h;
}

// What the shot being presented is made over.
std::optional<platform::Services>& presented() {
    static std::optional<platform::Services> services;
    return services;
}

} // namespace

// The services are read only when the model is made; a later present() with others leaves the
// existing model as it is.
AppModel& model() {
    auto& h = holder();
    if (!h) {
        if (!presented()) {
            std::fprintf(stderr, "the gallery's model is asked for outside a shot\n");
            std::abort();
        }
        h = std::make_unique<ModelHolder>();
        auto store = PreviewArchive::make(h->folder.path().toStdString());
        AppModelEnvironment environment;
        environment.services = *presented();
        // The same browsers on every machine the gallery is drawn on.
        environment.services.applications = std::make_shared<PreviewApplications>();
        h->model = std::make_unique<AppModel>(
            store, [] {}, true, std::make_shared<BrowserGrantStore>(environment.services), environment);
        h->model->setTabGroups(PreviewArchive::tabGroups());
    }
    return *h->model;
}

void releaseModel() {
    // Background work still running holds the archive; let it end first.
    background::waitForDone();
    // Delivers what the finished work has posted to this thread while the model still exists.
    QCoreApplication::processEvents();
    holder().reset();
}

void add(Shot shot) {
    registry().push_back(std::move(shot));
}

const std::vector<Shot>& shots() {
    return registry();
}

Gallery::Gallery(void (*fill)()) {
    fill();
}

std::unique_ptr<QWidget> present(const Shot& shot, const platform::Services& services) {
    presented() = services;
    std::unique_ptr<QWidget> widget(shot.build());
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    const QSize hint = widget->sizeHint();
    // The width is settled first because a wrapping layout's height depends on it; the minimum
    // hint then keeps the height from cutting content off.
    const int width = shot.width > 0 ? shot.width : hint.width();
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : hint.height();
    widget->resize(width, qMax(height, widget->minimumSizeHint().height()));
    widget->show();
    QTest::qWait(20);
    if (shot.stage) {
        shot.stage(*widget);
    }
    // Long enough for the hover and collapse transitions to finish.
    QTest::qWait(250);
    // Staging may have changed how much the widget holds, so the height is worked out again for
    // the same width.
    if (widget->hasHeightForWidth()) {
        widget->resize(width, qMax(widget->heightForWidth(width), widget->minimumSizeHint().height()));
        QTest::qWait(20);
    }
    return widget;
}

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

void fitToContent(QWidget& screen) {
    auto* scroll = screen.findChild<QScrollArea*>();
    if (scroll == nullptr || scroll->widget() == nullptr) {
        return;
    }
    // A resize can change the viewport's width, for instance when a scroll bar goes, and with it
    // the wrapped height; so it measures again, at most three times.
    for (int round = 0; round < 3; ++round) {
        QWidget* content = scroll->widget();
        const int width = scroll->viewport()->width();
        const int wanted =
            content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        // What the screen needs around the viewport. With a screen of 700, a viewport of 600 and
        // content of 900, this is 100 and the screen becomes 1000; content of 300 would shrink it
        // to 400.
        const int extra = screen.height() - scroll->viewport()->height();
        if (wanted + extra == screen.height()) {
            return;
        }
        // Each ancestor up to the screen must be free to grow with it.
        for (QWidget* at = scroll; at != nullptr && at != &screen; at = at->parentWidget()) {
            at->setMinimumHeight(0);
            at->setMaximumHeight(QWIDGETSIZE_MAX);
        }
        screen.setMinimumHeight(0);
        screen.resize(screen.width(), wanted + extra);
        QTest::qWait(20);
    }
}

// Sends the events straight to the target, so the real pointer stays where it is. A null target,
// such as a failed child() lookup, is ignored.
void hover(QWidget* target, QPointF position) {
    if (target == nullptr) {
        return;
    }
    const QPointF global = target->mapToGlobal(position);
    QEnterEvent enter(position, position, global);
    QCoreApplication::sendEvent(target, &enter);
    QMouseEvent move(
        QEvent::MouseMove, position, position, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

} // namespace kestrove::screenshots
