#include "Shell/AppStartup.h"

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Model/AppModel.h"
#include "Platform/Services.h"
#include "Services/ApplicationActivation.h"
#include "Shell/PreviewArchive.h"
#include "Shell/SystemPasteboard.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrove {

namespace {

// Start-up milestones, off unless asked for (QT_LOGGING_RULES="kestrove.startup.info=true"), so
// the start can be measured from outside against the real program.
Q_LOGGING_CATEGORY(startupLog, "kestrove.startup", QtWarningMsg)

AppModelEnvironment& modelEnvironment() {
    static AppModelEnvironment environment;
    return environment;
}

bool& opensLater() {
    static bool later = false;
    return later;
}

} // namespace

void AppStartup::setModelEnvironment(const AppModelEnvironment& environment) {
    modelEnvironment() = environment;
}

void AppStartup::setOpensLater(bool later) {
    opensLater() = later;
}

bool AppStartup::isPreview(const QStringList& arguments, const QString& identifier) {
    if (arguments.contains(QString::fromLatin1(previewFlag))) {
        return true;
    }
    return !identifier.isEmpty() && identifier.endsWith(QStringLiteral(".preview"), Qt::CaseSensitive);
}

std::shared_ptr<ArchiveStore> AppStartup::openDefaultArchive() {
    return std::make_shared<ArchiveStore>(ArchiveStore::defaultURL());
}

AppStartup::AppStartup(QStringList arguments,
                       QString identifier,
                       OpenArchive openArchive,
                       OpenArchive makePreview,
                       QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), openArchive_(std::move(openArchive)),
      makePreview_(std::move(makePreview)) {
    preview_ = isPreview(arguments_, identifier);
    // The model syncs again when the user comes back after a long while.
    activation_ = new ApplicationActivation(this);
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, activation_, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                activation_->notifyBecameActive();
            }
        });
    }
    if (!makePreview_) {
        makePreview_ = [] { return PreviewArchive::make(); };
    }
    if (!opensLater()) {
        open();
    }
}

void AppStartup::open() {
    if (opened_) {
        return;
    }
    opened_ = true;
    AppModelEnvironment environment = modelEnvironment();
    environment.activation = activation_;
    if (!environment.pasteboard) {
        environment.pasteboard = std::make_shared<SystemPasteboard>();
    }
    try {
        std::shared_ptr<ArchiveStore> store = preview_ ? makePreview_() : openArchive_();
        if (store) {
            auto grants = std::make_shared<BrowserGrantStore>(platform::services().userDefaults);
            if (preview_) {
                model_ = std::make_unique<AppModel>(store, [] {}, true, grants, environment);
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

AppStartup::~AppStartup() = default;

AppModel* AppStartup::model() const {
    return model_ && !model_->archiveUnavailable() ? model_.get() : nullptr;
}

void AppStartup::announceFirstReport() {
    if (!startupLog().isInfoEnabled()) {
        return;
    }
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(model_.get(), &AppModel::reportChanged, this, [since, connection] {
        disconnect(*connection);
        // Queued behind the views' own handling of the report, so it is logged once they show it.
        QTimer::singleShot(0, [since] {
            qCInfo(startupLog, "first report shown %lld ms after the model was made", since->elapsed());
        });
    });
}

void AppStartup::releaseMemoryAfterReports() {
#ifdef __GLIBC__
    // Building a report over a large archive frees hundreds of megabytes that the allocator's
    // per-thread arenas would otherwise keep for the whole run, and fills the archive's page cache;
    // hand both back once the whole refresh (report, filter lists, search) has ended: trimming
    // while the lists or the search still run leaves their arenas full.
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(1000);
    connect(settle, &QTimer::timeout, this, [this, settle] {
        // A focus poll or a sync holding the connection just then: try again shortly, or the
        // cache stays full until the next report.
        if (model_ && !model_->store().db->releaseMemory()) {
            settle->start();
            return;
        }
        malloc_trim(0);
    });
    connect(model_.get(), &AppModel::refreshSettled, settle, qOverload<>(&QTimer::start));
#endif
}

} // namespace kestrove
