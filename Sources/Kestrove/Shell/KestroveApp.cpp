#include "Shell/KestroveApp.h"

#include "Model/AppModel.h"
#include "Services/LinkRouterService.h"
#include "Shell/AppStartup.h"
#include "Shell/RootView.h"
#include "Shell/WindowPolicy.h"
#include "Style/BrowserTheme.h"
#include "Style/VeskArtwork.h"
#include "Style/VeskSymbols.h"
#include "Style/VeskTypography.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace kestrove {

namespace {

KestroveContent::Factory& onboardingFactory() {
    static KestroveContent::Factory factory;
    return factory;
}

QWidget* unavailableView(QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    auto* icon = new QLabel(view);
    QPixmap symbol = VeskSymbols::icon(ArchiveUnavailable::windowSymbol).pixmap(48, 48);
    QPainter painter(&symbol);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(symbol.rect(), BrowserTheme::secondaryInk());
    painter.end();
    icon->setPixmap(symbol);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* label = new QLabel(ArchiveUnavailable::windowLabel, view);
    label->setFont(VeskTypography::system(20, QFont::Bold));
    column->addWidget(label, 0, Qt::AlignHCenter);
    auto* description = new QLabel(ArchiveUnavailable::windowDescription, view);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setFixedWidth(520);
    description->setMinimumHeight(description->heightForWidth(520));
    description->setStyleSheet(
        QStringLiteral("color: %1;").arg(BrowserTheme::secondaryInk().name(QColor::HexArgb)));
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

} // namespace

void KestroveContent::setOnboardingFactory(Factory factory) {
    onboardingFactory() = std::move(factory);
}

KestroveContent::KestroveContent(AppStartup& startup, Workspace initial, QWidget* parent)
    : QMainWindow(parent), startup_(startup), initial_(initial) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("kestrove"));
    setMinimumSize(920, 620);
    resize(1240, 800);
    rebuild();
    connect(&startup_, &AppStartup::modelChanged, this, &KestroveContent::rebuild);
    if (AppModel* model = startup_.model()) {
        connect(model, &AppModel::needsOnboardingChanged, this, &KestroveContent::rebuild);
    }
}

void KestroveContent::rebuild() {
    AppModel* model = startup_.model();
    const int wanted = !model ? 0 : model->needsOnboarding() ? 1 : 2;
    if (wanted == shown_) {
        return;
    }
    shown_ = wanted;
    QWidget* content = nullptr;
    if (wanted == 0) {
        content = unavailableView(this);
    } else if (wanted == 1) {
        if (onboardingFactory()) {
            content = onboardingFactory()(*model, this);
        }
        if (!content) {
            content = new QWidget(this);
        }
    } else {
        content = new RootView(*model, initial_, this);
    }
    setCentralWidget(content);
}

void KestroveContent::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    emit appeared();
}

void fillStatusMenu(QMenu& menu, AppStartup& startup, const std::function<void()>& open) {
    menu.clear();
    AppModel* model = startup.model();
    auto status = [&](const QString& text) {
        QAction* line = menu.addAction(text);
        line->setEnabled(false);
        line->setData(QStringLiteral("Status: ") + text);
    };
    const bool onboarding = model && model->needsOnboarding();
    status(model ? model->menuStatus() : ArchiveUnavailable::menuStatus);
    menu.addSeparator();
    QObject::connect(
        menu.addAction(onboarding ? QStringLiteral("Finish setup…") : QStringLiteral("Open Kestrove")),
        &QAction::triggered,
        &menu,
        [open] { open(); });
    if (model) {
        QObject::connect(menu.addAction(QStringLiteral("Choose browser for copied link")),
                         &QAction::triggered,
                         model,
                         [model] { model->openClipboardLink(); });
        if (!onboarding) {
            QAction* sync = menu.addAction(QStringLiteral("Sync History"));
            sync->setEnabled(!model->extracting());
            QObject::connect(sync, &QAction::triggered, model, [model] { model->syncFromMenu(); });
        }
        menu.addSeparator();
        QAction* login = menu.addAction(QStringLiteral("Launch at Login"));
        login->setCheckable(true);
        login->setChecked(model->launchAtLogin());
        QObject::connect(login, &QAction::toggled, model, [model](bool on) { model->setLaunchAtLogin(on); });
        if (model->launchAtLoginMessage()) {
            menu.addAction(*model->launchAtLoginMessage())->setEnabled(false);
        }
    }
    menu.addSeparator();
    QObject::connect(menu.addAction(QStringLiteral("Quit Kestrove")), &QAction::triggered, &menu, [] {
        QApplication::quit();
    });
}

KestroveApp::KestroveApp(AppStartup& startup, QObject* parent) : QObject(parent), startup_(startup) {}

KestroveApp::~KestroveApp() {
    delete window_.data();
}

void KestroveApp::launch() {
    policy_ = Policy::accessory;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        const auto& images = VeskArtworkImages::shared();
        tray_->setIcon(images.brandMark ? QIcon(QPixmap::fromImage(*images.brandMark))
                                        : VeskSymbols::icon(QStringLiteral("link")));
        tray_->setToolTip(QStringLiteral("Kestrove"));
        menu_ = std::make_unique<QMenu>();
        connect(menu_.get(), &QMenu::aboutToShow, this, &KestroveApp::rebuildMenu);
        rebuildMenu();
        tray_->setContextMenu(menu_.get());
        tray_->show();
    } else {
        // Without a tray the program would be invisible: the window is its only way in.
        openFromMenu();
    }
    for (int delay : WindowPolicy::firstRunAttemptsMilliseconds) {
        QTimer::singleShot(delay, this, &KestroveApp::firstRunAttempt);
    }
}

void KestroveApp::rebuildMenu() {
    if (menu_) {
        fillStatusMenu(*menu_, startup_, [this] { openFromMenu(); });
    }
}

bool KestroveApp::anyWindowVisible() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget != menu_.get()) {
            return true;
        }
    }
    return false;
}

void KestroveApp::openMainWindow() {
    if (!window_) {
        const Workspace initial = startup_.arguments().contains(QString::fromLatin1(AppStartup::previewFlag))
                                      ? Workspace::history
                                      : Workspace::attention;
        window_ = new KestroveContent(startup_, initial);
        connect(window_, &KestroveContent::appeared, this, &KestroveApp::contentAppeared);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void KestroveApp::openFromMenu() {
    LinkRouterService::shared().setUIOpenedByUserAt(now());
    policy_ = Policy::regular;
    openMainWindow();
}

void KestroveApp::firstRunAttempt() {
    AppModel* model = startup_.model();
    if (!WindowPolicy::firstRunOpens(
            model != nullptr, model && model->needsOnboarding(), anyWindowVisible())) {
        return;
    }
    openFromMenu();
}

bool KestroveApp::handleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) {
        return true;
    }
    if (WindowPolicy::ignoresReopen(LinkRouterService::shared().lastURLEventAt(), now())) {
        return false;
    }
    LinkRouterService::shared().setUIOpenedByUserAt(now());
    openMainWindow();
    return false;
}

void KestroveApp::contentAppeared() {
    const auto& service = LinkRouterService::shared();
    if (!WindowPolicy::hidesOnAppearance(service.lastURLEventAt(), service.uiOpenedByUserAt(), now())) {
        return;
    }
    QTimer::singleShot(0, this, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            widget->hide();
        }
    });
}

bool KestroveApp::shouldQuit() {
    AppModel* model = startup_.model();
    const std::optional<QString> work = model ? model->activeWorkDescription() : std::nullopt;
    if (!work) {
        return true;
    }
    QMessageBox box(QMessageBox::Warning,
                    QStringLiteral("Quit Kestrove?"),
                    *work + QStringLiteral(" Quitting now may interrupt it."));
    box.setInformativeText(*work + QStringLiteral(" Quitting now may interrupt it."));
    box.setText(QStringLiteral("Quit Kestrove?"));
    QPushButton* keep = box.addButton(QStringLiteral("Keep Running"), QMessageBox::RejectRole);
    box.addButton(QStringLiteral("Quit Anyway"), QMessageBox::AcceptRole);
    box.setDefaultButton(keep);
    box.exec();
    return box.clickedButton() != keep;
}

} // namespace kestrove
