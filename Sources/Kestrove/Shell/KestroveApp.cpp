#include "Kestrove/Shell/KestroveApp.h"

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/CompletionNotices.h"
#include "Kestrove/Services/LinkRouterService.h"
#include "Kestrove/Shell/AppStartup.h"
#include "Kestrove/Shell/DesktopEntry.h"
#include "Kestrove/Shell/RootView.h"
#include "Kestrove/Shell/SettingsWindow.h"
#include "Kestrove/Shell/TerminationSignals.h"
#include "Kestrove/Shell/VeskMenuQuitButton.h"
#include "Kestrove/Shell/VeskMenuStatus.h"
#include "Kestrove/Shell/VeskQuitReview.h"
#include "Kestrove/Shell/WindowPolicy.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskArtwork.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Platform/Clock.h"
#include "Platform/Services.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <optional>

namespace kestrove {

namespace {

const QString appName = QStringLiteral("Kestrove");
// The tray menu's window as the desktop's window list names it, written out whole as Qt would show it.
const QString menuTitle = QStringLiteral("Menu \u2014 ") + appName;
// The main window's size where the screen has room for it, and the least it may have.
constexpr QSize ownSize(1240, 800);
constexpr QSize smallestSize(920, 620);

QWidget* unavailableView(QWidget* parent, const desktop_wording::Places& places) {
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
    auto* description = new QLabel(ArchiveUnavailable::windowDescription(places), view);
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
        content = unavailableView(this, desktop_wording::places(context_.services));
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

namespace {

// The tray menu's items as they were last built, with what decided which items show. A desktop that
// was sent the menu over D-Bus names its items by ids that live as long as their actions, so the items
// are kept and updated in place until a different set of them has to show.
class StatusMenuItems : public QObject {
public:
    using QObject::QObject;

    static StatusMenuItems* of(QMenu& menu) {
        for (QObject* child : menu.children()) {
            if (auto* items = dynamic_cast<StatusMenuItems*>(child)) {
                return items;
            }
        }
        return nullptr;
    }

    bool shows(AppModel* model, bool onboarding, bool loginMessage, bool noticesRefused) const {
        return model_ == model && hadModel_ == (model != nullptr) && onboarding_ == onboarding &&
               loginMessage_ == loginMessage && noticesRefused_ == noticesRefused;
    }
    void build(QMenu& menu,
               AppModel* model,
               bool onboarding,
               bool loginMessage,
               bool noticesRefused,
               const std::shared_ptr<StatusMenuState>& state);
    void update(AppModel* model);

    // What the open and quit items ask for, as the latest fill was told.
    struct Commands {
        std::function<void()> open;
        std::function<void()> quit;
    };
    const std::shared_ptr<Commands> commands = std::make_shared<Commands>();

private:
    QPointer<AppModel> model_;
    bool hadModel_ = false;
    bool onboarding_ = false;
    bool loginMessage_ = false;
    bool noticesRefused_ = false;
    QAction* status_ = nullptr;
    QAction* sync_ = nullptr;
    QAction* login_ = nullptr;
    QAction* loginMessageLine_ = nullptr;
    QAction* notices_ = nullptr;
};

void StatusMenuItems::build(QMenu& menu,
                            AppModel* model,
                            bool onboarding,
                            bool loginMessage,
                            bool noticesRefused,
                            const std::shared_ptr<StatusMenuState>& state) {
    model_ = model;
    hadModel_ = model != nullptr;
    onboarding_ = onboarding;
    loginMessage_ = loginMessage;
    noticesRefused_ = noticesRefused;
    status_ = VeskMenuStatus::add(menu, model ? model->menuStatus() : ArchiveUnavailable::menuStatus);
    menu.addSeparator();
    QObject::connect(
        menu.addAction(onboarding ? QStringLiteral("Finish setup…") : QStringLiteral("Open Kestrove")),
        &QAction::triggered,
        this,
        [commands = commands] {
            if (commands->open) {
                commands->open();
            }
        });
    if (model) {
        QObject::connect(menu.addAction(QStringLiteral("Choose browser for copied link")),
                         &QAction::triggered,
                         model,
                         [model] { model->openClipboardLink(); });
        if (!onboarding) {
            sync_ = menu.addAction(QStringLiteral("Sync History"));
            QObject::connect(sync_, &QAction::triggered, model, [model] {
                if (!model->needsOnboarding() && !model->extracting()) {
                    model->syncFromMenu();
                }
            });
        }
        menu.addSeparator();
        // Only a choice writes the setting: the item follows the model in place without writing back.
        login_ = menu.addAction(QStringLiteral("Launch at Login"));
        login_->setCheckable(true);
        QObject::connect(
            login_, &QAction::triggered, model, [model](bool on) { model->setLaunchAtLogin(on); });
        if (loginMessage) {
            loginMessageLine_ = menu.addAction(QString());
            loginMessageLine_->setEnabled(false);
        }
        notices_ = menu.addAction(QStringLiteral("Notify When Sync or Classification Finishes"));
        notices_->setCheckable(true);
        QObject::connect(notices_, &QAction::triggered, model, [model, state](bool on) {
            auto defaults = model->services().userDefaults;
            if (!defaults) {
                return;
            }
            VeskCompletionNotices::setEnabled(model->notifications(), on, defaults, [on, state](bool stored) {
                state->noticesRefused = on && !stored;
            });
        });
        if (noticesRefused) {
            menu.addAction(desktopText(QStringLiteral("Allow notifications in System Settings.")))
                ->setEnabled(false);
        }
    }
    menu.addSeparator();
    VeskMenuQuitButton::add(menu, appName, [commands = commands] {
        if (commands->quit) {
            commands->quit();
        } else {
            QApplication::quit();
        }
    });
}

void StatusMenuItems::update(AppModel* model) {
    VeskMenuStatus::show(*status_, model ? model->menuStatus() : ArchiveUnavailable::menuStatus);
    if (!model) {
        return;
    }
    if (sync_) {
        sync_->setEnabled(!model->extracting());
    }
    login_->setChecked(model->launchAtLogin());
    if (loginMessageLine_ && model->launchAtLoginMessage()) {
        loginMessageLine_->setText(*model->launchAtLoginMessage());
    }
    auto defaults = model->services().userDefaults;
    notices_->setChecked(defaults && defaults->boolean(VeskCompletionNotices::defaultsKey).value_or(false));
}

} // namespace

void fillStatusMenu(QMenu& menu,
                    AppStartup& startup,
                    const std::shared_ptr<StatusMenuState>& state,
                    const std::function<void()>& open,
                    const std::function<void()>& quit) {
    AppModel* model = startup.model();
    const bool onboarding = model && model->needsOnboarding();
    const bool loginMessage = model && model->launchAtLoginMessage();
    const bool noticesRefused = model && state->noticesRefused;
    StatusMenuItems* items = StatusMenuItems::of(menu);
    if (!items || !items->shows(model, onboarding, loginMessage, noticesRefused)) {
        menu.clear();
        delete items;
        items = new StatusMenuItems(&menu);
        items->build(menu, model, onboarding, loginMessage, noticesRefused, state);
    }
    items->commands->open = open;
    items->commands->quit = quit;
    items->update(model);
}

KestroveApp::KestroveApp(AppStartup& startup, ShellContext& context, QObject* parent)
    : QObject(parent), startup_(startup), context_(context) {}

QDateTime KestroveApp::now() const {
    if (!context_.services.clock) {
        return QDateTime::currentDateTimeUtc();
    }
    const auto since = context_.services.clock->now().time_since_epoch();
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), Qt::UTC);
}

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
        const auto install = [program = context_.programPath, paths = context_.services.paths] {
            DesktopEntry::installIfNeeded(program, *paths);
        };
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
    // A host that draws the exported menu itself asks for none; one that does not (swaybar) asks with
    // either click. Where Qt's own X11 tray shows the menu on a right click, it is open already.
    if ((reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) || !menu_ ||
        menu_->isVisible()) {
        return;
    }
    // Qt's own connection, not the session, decides: under Xwayland the pointer is known to the program.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // The host's click position does not come through Qt's tray: the menu opens at the pointer,
        // which the program knows here.
        menu_->popup(QCursor::pos());
        return;
    }
    // With no window of ours under it the menu is a toplevel window of its own: a fixed size and no
    // frame make a tiling compositor float it as a menu, where KWin's script of ours puts it at the
    // pointer, which is where the click was. Other compositors place it themselves.
    rebuildMenu();
    menu_->setWindowFlag(Qt::FramelessWindowHint);
    menu_->setWindowTitle(menuTitle);
    const QSize size = menu_->sizeHint();
    menu_->setFixedSize(size);
    if (DesktopFamily* desktop = context_.desktop.desktop) {
        // No offset from the pointer: on GNOME the tray's host draws its menu itself.
        desktop->placeWindow({menuTitle,
                              [size](QPoint pointer, const QRect& available) {
                                  return std::optional<QPoint>(trayMenuPlacement(pointer, size, available));
                              },
                              std::nullopt});
    }
    menu_->popup(QCursor::pos());
}

QPoint trayMenuPlacement(QPoint click, QSize size, const QRect& available) {
    // Below and to the right of the click, as a menu opens; above or to the left where it would leave
    // the screen; within the screen when it fits neither way.
    QPoint at = click;
    if (at.y() + size.height() > available.bottom() + 1) {
        at.setY(click.y() - size.height());
    }
    if (at.x() + size.width() > available.right() + 1) {
        at.setX(click.x() - size.width());
    }
    at.setX(std::clamp(
        at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    at.setY(std::clamp(
        at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return at;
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
            *menu_, startup_, menuState_, [this] { openFromMenu(); }, [this] { requestQuit(); });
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
