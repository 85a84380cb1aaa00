#include "Kestrove/Shell/AppStartup.h"

#include "Kestrove/Common/BackgroundTask.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Services/ApplicationActivation.h"
#include "Kestrove/Shell/PreviewArchive.h"
#include "Kestrove/Shell/SystemPasteboard.h"
#include "Kestrove/Views/Dashboard/DashboardView.h"
#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Platform/Services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrove {

namespace {

// Start-up milestones, off unless asked for (QT_LOGGING_RULES="kestrove.startup.info=true"), so
// the start can be measured from outside against the real program.
Q_LOGGING_CATEGORY(startupLog, "kestrove.startup", QtWarningMsg)

void trimAllocator() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

std::optional<Workspace> AppStartup::startWorkspace() {
    return Workspaces::fromRaw(qEnvironmentVariable("KESTROVE_START_WORKSPACE"));
}

bool AppStartup::isPreview(const QStringList& arguments, const QString& identifier) {
    if (arguments.contains(QString::fromLatin1(previewFlag))) {
        return true;
    }
    return !identifier.isEmpty() && identifier.endsWith(QStringLiteral(".preview"), Qt::CaseSensitive);
}

AppStartup::OpenArchive AppStartup::defaultArchive(platform::Services services) {
    return [services = std::move(services)] {
        return std::make_shared<ArchiveStore>(
            ArchiveStore::defaultURL(*services.paths, *services.fileSystem));
    };
}

AppStartup::AppStartup(QStringList arguments,
                       QString identifier,
                       OpenArchive openArchive,
                       OpenArchive makePreview,
                       Setup setup,
                       QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), openArchive_(std::move(openArchive)),
      makePreview_(std::move(makePreview)), environment_(std::move(setup.environment)),
      completeEnvironment_(std::move(setup.completeEnvironment)),
      memoryTrim_(setup.memoryTrim ? std::move(setup.memoryTrim) : trimAllocator) {
    preview_ = isPreview(arguments_, identifier);
    // The model syncs again when the user comes back after a long while.
    activation_ = new ApplicationActivation(this);
    if (qGuiApp) {
        connect(qGuiApp,
                &QGuiApplication::applicationStateChanged,
                activation_,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive) {
                        activation_->notifyBecameActive();
                    }
                });
    }
    if (!makePreview_) {
        makePreview_ = [] { return PreviewArchive::make(); };
    }
    if (!setup.opensLater) {
        open();
    }
}

void AppStartup::open() {
    if (opened_) {
        return;
    }
    opened_ = true;
    AppModelEnvironment environment = environment_;
    if (completeEnvironment_) {
        completeEnvironment_(environment);
    }
    environment.activation = activation_;
    if (!environment.pasteboard) {
        environment.pasteboard = std::make_shared<SystemPasteboard>();
    }
    try {
        std::shared_ptr<ArchiveStore> store;
        if (preview_) {
            store = makePreview_();
        } else if (openArchive_) {
            store = openArchive_();
        }
        if (store) {
            auto grants = std::make_shared<BrowserGrantStore>(environment.services);
            if (preview_) {
                model_ = std::make_unique<AppModel>(
                    store, [] {}, true, grants, environment);
                model_->setTabGroups(PreviewArchive::tabGroups());
            } else {
                model_ = std::make_unique<AppModel>(store, nullptr, false, grants, environment);
            }
        }
    } catch (...) {
        // The windows and the tray say the archive is unavailable; reopening is the recovery.
        model_.reset();
    }
    if (model_) {
        connect(model_.get(), &AppModel::archiveUnavailableChanged, this, &AppStartup::modelChanged);
        releaseMemoryAfterReports();
        announceFirstReport();
        // The first report starts building before the views are made: they show it being built.
        model_->boot();
        if (preview_) {
            // The preview collects nothing, so its boot loads nothing either; its archive is shown
            // from the start all the same.
            AppModel* model = model_.get();
            model->reload([weak = QPointer<AppModel>(model)] {
                if (weak) {
                    weak->reloadAttention();
                    weak->loadFocusDay();
                }
            });
        }
    }
    emit modelChanged();
    if (model_) {
        // Reading every page of a large archive takes seconds and would take a processor and the disk
        // from the first report: it runs once that report's refresh has ended. Damage it finds
        // switches the windows to the unavailable state.
        if (model_->buildingReport()) {
            connect(model_.get(),
                    &AppModel::refreshSettled,
                    model_.get(),
                    &AppModel::checkArchive,
                    Qt::SingleShotConnection);
        } else {
            QTimer::singleShot(0, model_.get(), &AppModel::checkArchive);
        }
    }
}

struct AppStartup::Releaser {
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    bool closed = false;

    // Whether the release may go on; false once the start-up is closing.
    bool begin() {
        std::lock_guard guard(mutex);
        running = !closed;
        return running;
    }
    void end() {
        {
            std::lock_guard guard(mutex);
            running = false;
        }
        ended.notify_all();
    }
    void close() {
        std::unique_lock lock(mutex);
        closed = true;
        ended.wait(lock, [this] { return !running; });
    }
};

AppStartup::~AppStartup() {
    // A release under way uses the model's connection: it ends first. One still waiting for a
    // thread never runs.
    if (releaser_)
        releaser_->close();
}

AppModel* AppStartup::model() const {
    return model_ && !model_->archiveUnavailable() ? model_.get() : nullptr;
}

namespace {

// Logs once when the dashboard first paints: the report is shown only when a person can see it.
class FirstDashboardPaint : public QObject {
public:
    explicit FirstDashboardPaint(std::shared_ptr<QElapsedTimer> since) : since_(std::move(since)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !inDashboard(watched)) {
            return false;
        }
        qApp->removeEventFilter(this);
        // Once the paint this event begins has reached the window.
        QTimer::singleShot(0, [since = since_] {
            qCInfo(startupLog, "first report shown %lld ms after the model was made", since->elapsed());
        });
        deleteLater();
        return false;
    }

private:
    static bool inDashboard(QObject* object) {
        for (; object; object = object->parent()) {
            if (qobject_cast<DashboardView*>(object)) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<QElapsedTimer> since_;
};

} // namespace

void AppStartup::announceFirstReport() {
    if (!startupLog().isInfoEnabled()) {
        return;
    }
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(model_.get(), &AppModel::reportChanged, this, [since, connection] {
        disconnect(*connection);
        qCInfo(startupLog, "first report published %lld ms after the model was made", since->elapsed());
        // Only paints after the publication count: the dashboard's "being built" state is not the report.
        qApp->installEventFilter(new FirstDashboardPaint(since));
    });
}

void AppStartup::releaseMemoryAfterReports() {
    // Building a report over a large archive frees hundreds of megabytes that the allocator's
    // per-thread arenas would otherwise keep for the whole run, and fills the archive's page cache;
    // hand both back once the whole refresh (report, filter lists, search) has ended: trimming
    // while the lists or the search still run leaves their arenas full.
    releaser_ = std::make_shared<Releaser>();
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(1000);
    auto releasing = std::make_shared<std::atomic<bool>>(false);
    connect(settle, &QTimer::timeout, this, [this, settle, releasing, trim = memoryTrim_] {
        if (!model_) {
            return;
        }
        if (releasing->exchange(true)) {
            settle->start(); // after the release under way
            return;
        }
        std::shared_ptr<SQLiteStore> db = model_->store().db;
        background::run(
            TaskPriority::utility,
            [db, weak = QPointer<QTimer>(settle), releasing, trim, releaser = releaser_] {
                if (!releaser->begin())
                    return;
                // A focus poll or a sync holding the connection just then: try again shortly, or
                // the cache stays full until the next report.
                const bool released = db->releaseMemory();
                if (released) {
                    trim();
                    qCInfo(startupLog, "memory handed back after the report");
                }
                releaser->end();
                releasing->store(false);
                if (!released)
                    background::onMain(weak, [](QTimer& timer) { timer.start(); });
            },
            [releasing] {
                releasing->store(false);
                qCInfo(startupLog, "no thread to hand memory back on; it is tried after the next report");
            });
    });
    connect(model_.get(), &AppModel::refreshSettled, settle, qOverload<>(&QTimer::start));
}

} // namespace kestrove
