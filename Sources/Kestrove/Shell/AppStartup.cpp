#include "Shell/AppStartup.h"

#include "KestroveCore/ArchiveStore.h"
#include "KestroveCore/BrowserAccess.h"
#include "Model/AppModel.h"
#include "Platform/Services.h"
#include "Shell/PreviewArchive.h"

namespace kestrove {

namespace {

AppModelEnvironment& modelEnvironment() {
    static AppModelEnvironment environment;
    return environment;
}

} // namespace

void AppStartup::setModelEnvironment(const AppModelEnvironment& environment) {
    modelEnvironment() = environment;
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
    : QObject(parent), arguments_(std::move(arguments)) {
    preview_ = isPreview(arguments_, identifier);
    if (!makePreview) {
        makePreview = [] { return PreviewArchive::make(); };
    }
    try {
        std::shared_ptr<ArchiveStore> store = preview_ ? makePreview() : openArchive();
        if (!store) {
            return;
        }
        auto grants = std::make_shared<BrowserGrantStore>(platform::services().userDefaults);
        if (preview_) {
            model_ = std::make_unique<AppModel>(store, [] {}, true, grants, modelEnvironment());
            model_->setTabGroups(PreviewArchive::tabGroups());
        } else {
            model_ = std::make_unique<AppModel>(store, nullptr, false, grants, modelEnvironment());
        }
    } catch (...) {
        // The windows and the tray say the archive is unavailable; reopening is the recovery.
        model_.reset();
        return;
    }
    emit modelChanged();
    if (model_) {
        model_->boot();
    }
}

AppStartup::~AppStartup() = default;

} // namespace kestrove
