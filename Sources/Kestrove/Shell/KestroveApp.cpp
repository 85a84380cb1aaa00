#include "Shell/KestroveApp.h"

#include "Common/DesktopText.h"
#include "Model/AppModel.h"
#include "Platform/Services.h"
#include "Services/CompletionNotices.h"
#include "Services/LinkRouterService.h"
#include "Shell/AppStartup.h"
#include "Shell/DesktopEntry.h"
#include "Shell/RootView.h"
#include "Shell/SettingsWindow.h"
#include "Shell/TerminationSignals.h"
#include "Shell/VeskMenuQuitButton.h"
#include "Shell/VeskMenuStatus.h"
#include "Shell/VeskQuitReview.h"
#include "Shell/WindowPolicy.h"
#include "Style/BrowserTheme.h"
#include "Style/VeskArtwork.h"
#include "Style/VeskSymbols.h"
#include "Style/VeskTypography.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace kestrove {

namespace {

const QString appName = QStringLiteral("Kestrove");
// The main window's size where the screen has room for it, and the least it may have.
constexpr QSize ownSize(1240, 800);
constexpr QSize smallestSize(920, 620);

// The completion-notice switch's own state: refused when the desktop would not let notices show.
bool& completionNoticesRefused() {
    static bool refused = false;
    return refused;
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
    auto* description = new QLabel(ArchiveUnavailable::windowDescription(), view);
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

KestroveContent::KestroveContent(AppStartup& startup,
                                 const ShellContext& context,
                                 Workspace initial,
                                 KestroveCommands commands,
                                 QWidget* parent)
    : QMainWindow(parent), startup_(startup), context_(context), initial_(initial),
      commands_(std::move(commands)) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(appName);
    setMinimumSize(smallestSize);
    if (QScreen* opensOn = screen()) {
        resize(openingSize(opensOn->availableGeometry()));
    } else {
        resize(ownSize);
    }
    buildMenuBar();
    rebuild();
    connect(&startup_, &AppStartup::modelChanged, this, &KestroveContent::rebuild);
    connect(&startup_, &AppStartup::modelChanged, this, &KestroveContent::refreshCommands);
}

QSize KestroveContent::openingSize(const QRect& available) {
    // A tenth of the screen stays free for what a Wayland client is not told of: the title bar the
    // desktop draws and its panels. Else the status row at the bottom may lie off the screen.
    const QSize room(available.width() * 9 / 10, available.height() * 9 / 10);
    return ownSize.boundedTo(room).expandedTo(smallestSize);
}

QString KestroveContent::aboutTitle() {
    return QStringLiteral("About ") + appName;
}

void KestroveContent::buildMenuBar() {
    // Linux has no global application menu: the application's commands live in this window.
    QMenu* application = menuBar()->addMenu(QStringLiteral("&Kestrove"));
    about_ = application->addAction(aboutTitle());
    about_->setMenuRole(QAction::AboutRole);
    connect(about_, &QAction::triggered, this, [this] {
        if (AppModel* model = startup_.model()) {
            model->setShowAbout(true);
        }
    });
    if (context_.updateMenu) {
        context_.updateMenu(*application);
    }
    application->addSeparator();
    settings_ = application->addAction(QStringLiteral("Settings…"));
    settings_->setMenuRole(QAction::PreferencesRole);
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings_, &QAction::triggered, this, [this] {
        if (commands_.openSettings) {
            commands_.openSettings();
        }
    });
    application->addSeparator();
    quit_ = VeskMenuQuitButton::add(*application, appName, [this] {
        if (commands_.quit) {
            commands_.quit();
        }
    });
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    sync_ = file->addAction(QStringLiteral("Sync History"));
    sync_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Unlike the tray's item, this sync ends without a completion notice.
    connect(sync_, &QAction::triggered, this, [this] {
        if (AppModel* model = startup_.model(); model && !model->extracting()) {
            model->runExtract();
        }
    });
    refresh_ = file->addAction(QStringLiteral("Refresh Report"));
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(refresh_, &QAction::triggered, this, [this] {
        if (AppModel* model = startup_.model()) {
            QMetaObject::invokeMethod(
                model, [model] { model->reload(); }, Qt::QueuedConnection);
        }
    });
    refreshCommands();
}

void KestroveContent::refreshCommands() {
    AppModel* model = startup_.model();
    about_->setEnabled(model != nullptr);
    sync_->setEnabled(model && !model->extracting());
    refresh_->setEnabled(model != nullptr);
}

void KestroveContent::rebuild() {
    AppModel* model = startup_.model();
    if (model && model != watched_) {
        watched_ = model;
        connect(model, &AppModel::needsOnboardingChanged, this, &KestroveContent::rebuild);
        connect(model, &AppModel::extractingChanged, this, &KestroveContent::refreshCommands);
    }
    const int wanted = !startup_.opened() ? 3 : !model ? 0 : model->needsOnboarding() ? 1 : 2;
    if (wanted == shown_) {
        return;
    }
    shown_ = wanted;
    QWidget* content = nullptr;
    if (wanted == 3) {
        // The window's own dark ground for the moment the archive takes to open.
        content = new QWidget(this);
    } else if (wanted == 0) {
        content = unavailableView(this);
    } else if (wanted == 1) {
        if (context_.views.onboarding) {
            content = context_.views.onboarding(*model, this);
        }
        if (!content) {
            content = new QWidget(this);
        }
    } else {
        content = new RootView(*model, initial_, context_.views, this);
    }
    setCentralWidget(content);
}

void KestroveContent::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    emit appeared();
}

void fillStatusMenu(QMenu& menu,
                    AppStartup& startup,
                    const std::function<void()>& open,
                    const std::function<void()>& quit) {
    menu.clear();
    AppModel* model = startup.model();
    const bool onboarding = model && model->needsOnboarding();
    VeskMenuStatus::add(menu, model ? model->menuStatus() : ArchiveUnavailable::menuStatus);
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
            QObject::connect(sync, &QAction::triggered, model, [model] {
                if (!model->needsOnboarding() && !model->extracting()) {
                    model->syncFromMenu();
                }
            });
        }
        menu.addSeparator();
        QAction* login = menu.addAction(QStringLiteral("Launch at Login"));
        login->setCheckable(true);
        login->setChecked(model->launchAtLogin());
        QObject::connect(login, &QAction::toggled, model, [model](bool on) { model->setLaunchAtLogin(on); });
        if (model->launchAtLoginMessage()) {
            menu.addAction(*model->launchAtLoginMessage())->setEnabled(false);
        }
        auto defaults = platform::services().userDefaults;
        QAction* notices = menu.addAction(QStringLiteral("Notify When Sync or Classification Finishes"));
        notices->setCheckable(true);
        notices->setChecked(defaults &&
                            defaults->boolean(VeskCompletionNotices::defaultsKey).value_or(false));
        QObject::connect(notices, &QAction::toggled, model, [model, defaults](bool on) {
            if (!defaults) {
                return;
            }
            VeskCompletionNotices::setEnabled(model->notifications(), on, defaults, [on](bool stored) {
                completionNoticesRefused() = on && !stored;
            });
        });
        if (completionNoticesRefused()) {
            menu.addAction(desktopText(QStringLiteral("Allow notifications in System Settings.")))
                ->setEnabled(false);
        }
    }
    menu.addSeparator();
    VeskMenuQuitButton::add(
        menu, appName, quit ? quit : [] { QApplication::quit(); });
}

KestroveApp::KestroveApp(AppStartup& startup, ShellContext& context, QObject* parent)
    : QObject(parent), startup_(startup), context_(context) {}

KestroveApp::~KestroveApp() {
    context_.reopener.openWindow = nullptr;
    delete settings_.data();
    delete window_.data();
}

void KestroveApp::launch() {
    policy_ = Policy::accessory;
    LinkRouterService::Host host = context_.router->host();
    host.anyWindowVisible = [this] { return anyWindowVisible(); };
    host.hideApplication = [this] { hideEveryWindow(); };
    host.becomeAccessory = [this] { policy_ = Policy::accessory; };
    context_.router->setHost(std::move(host));
    watchTerminationSignals();
    // Into the desktop's menu and its choice of browsers; a preview run leaves the desktop alone.
    // Once the first window is up and the archive open: the files are written through to the disk,
    // which a busy disk makes slow.
    if (!startup_.preview()) {
        const auto install = [program = context_.programPath] { DesktopEntry::installIfNeeded(program); };
        if (startup_.opened()) {
            QTimer::singleShot(0, this, install);
        } else {
            connect(
                &startup_,
                &AppStartup::modelChanged,
                this,
                [this, install] { QTimer::singleShot(0, this, install); },
                Qt::SingleShotConnection);
        }
    }
    context_.reopener.openWindow = [this] { openMainWindow(); };
    // The menu is kept current from the start: a desktop that shows the tray's menu from the copy it
    // was last sent (over D-Bus) may never ask for a fresh one before showing it.
    menu_ = std::make_unique<QMenu>();
    connect(menu_.get(), &QMenu::aboutToShow, this, &KestroveApp::rebuildMenu);
    rebuildMenu();
    followModelInMenu();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        const auto& images = VeskArtworkImages::shared();
        tray_->setIcon(images.brandMark ? QIcon(QPixmap::fromImage(*images.brandMark))
                                        : VeskSymbols::icon(QStringLiteral("link")));
        tray_->setToolTip(appName);
        tray_->setContextMenu(menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, &KestroveApp::trayActivated);
        tray_->show();
    } else {
        // Without a tray the program would be invisible: the window is its only way in.
        openFromMenu();
        // Only the views over the archive show the artwork; decoding it while the window is made
        // would take a processor from it.
        VeskArtworkImages::preload();
    }
    for (int delay : WindowPolicy::firstRunAttemptsMilliseconds) {
        QTimer::singleShot(delay, this, &KestroveApp::firstRunAttempt);
    }
}

void KestroveApp::watchTerminationSignals() {
    // A logout, a shutdown or `kill` is not a person who could answer the review: the session waits
    // for the program to end, so running work stops at its next safe point instead.
    auto* termination = TerminationSignals::install();
    if (termination) {
        connect(termination, &TerminationSignals::requested, this, &KestroveApp::terminate);
    }
}

void KestroveApp::trayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger || !menu_) {
        return;
    }
    // A click shows the menu, as a right click does. The host's click position does not come
    // through Qt's tray: the menu opens at the pointer where the program knows it (X11), and where
    // the desktop places a window of ours otherwise (Wayland).
    menu_->popup(QCursor::pos());
}

void KestroveApp::followModelInMenu() {
    auto rebuildSoon = [this] {
        if (menuRebuildQueued_) {
            return;
        }
        menuRebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            menuRebuildQueued_ = false;
            // An open menu is left alone; it is filled afresh when it opens next.
            if (menu_ && !menu_->isVisible()) {
                rebuildMenu();
            }
        });
    };
    auto watch = [this, rebuildSoon] {
        if (AppModel* model = startup_.model(); model && model != menuModel_) {
            menuModel_ = model;
            // Queued past the change itself, which follows the announcement.
            connect(model, &AppModel::willChange, this, rebuildSoon);
        }
        rebuildSoon();
    };
    connect(&startup_, &AppStartup::modelChanged, this, watch);
    watch();
}

void KestroveApp::rebuildMenu() {
    if (menu_) {
        fillStatusMenu(
            *menu_, startup_, [this] { openFromMenu(); }, [this] { requestQuit(); });
    }
}

bool KestroveApp::anyWindowVisible() const {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->isWindow() && widget != menu_.get() &&
            !widget->inherits("QMenu")) {
            return true;
        }
    }
    return false;
}

void KestroveApp::hideEveryWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !widget->inherits("QMenu")) {
            widget->hide();
        }
    }
}

void KestroveApp::openMainWindow() {
    if (!window_) {
        const Workspace initial = startup_.arguments().contains(QString::fromLatin1(AppStartup::previewFlag))
                                      ? Workspace::history
                                      : AppStartup::startWorkspace().value_or(Workspace::attention);
        KestroveCommands commands;
        commands.openSettings = [this] { openSettings(); };
        commands.quit = [this] { requestQuit(); };
        window_ = new KestroveContent(startup_, context_, initial, std::move(commands));
        connect(window_, &KestroveContent::appeared, this, &KestroveApp::contentAppeared);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void KestroveApp::openSettings() {
    if (!settings_) {
        settings_ = new SettingsWindow(startup_, context_.views.alertSettings);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void KestroveApp::openFromMenu() {
    context_.router->setUIOpenedByUserAt(now());
    policy_ = Policy::regular;
    openMainWindow();
}

void KestroveApp::firstRunAttempt() {
    AppModel* model = startup_.model();
    if (!WindowPolicy::firstRunOpens(
            model != nullptr, model && model->needsOnboarding(), anyWindowVisible()) ||
        !context_.reopener.openWindow) {
        return;
    }
    context_.router->setUIOpenedByUserAt(now());
    policy_ = Policy::regular;
    context_.reopener.openWindow();
}

bool KestroveApp::handleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) {
        return true;
    }
    if (WindowPolicy::ignoresReopen(context_.router->lastURLEventAt(), now())) {
        return false;
    }
    if (!context_.reopener.openWindow) {
        return true;
    }
    context_.router->setUIOpenedByUserAt(now());
    context_.reopener.openWindow();
    return false;
}

void KestroveApp::reopen() {
    const bool visible = anyWindowVisible();
    if (handleReopen(visible) && visible && window_) {
        window_->raise();
        window_->activateWindow();
    }
}

void KestroveApp::contentAppeared() {
    const auto& service = *context_.router;
    if (!WindowPolicy::hidesOnAppearance(service.lastURLEventAt(), service.uiOpenedByUserAt(), now())) {
        return;
    }
    QTimer::singleShot(0, this, [this] { hideEveryWindow(); });
}

bool KestroveApp::shouldQuit() {
    AppModel* model = startup_.model();
    return VeskQuitReview::shouldQuit(appName, model ? model->activeWorkDescription() : std::nullopt);
}

void KestroveApp::requestQuit() {
    // A second request while the review is open adds nothing.
    if (reviewingQuit_) {
        return;
    }
    reviewingQuit_ = true;
    const bool quit = shouldQuit();
    reviewingQuit_ = false;
    if (quit) {
        QApplication::quit();
    }
}

void KestroveApp::terminate() {
    // Every event loop ends, the review's own included; closing windows first could be refused.
    QCoreApplication::exit(0);
}

} // namespace kestrove
