#pragma once

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Launcher/LinkHandOver.h"
#include "Kestrove/Model/AppModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "Kestrove/Shell/Workspace.h"
#include <functional>
#include <memory>
#include <optional>

namespace kestrove {

class ApplicationActivation;
class ArchiveStore;

// What the windows and the tray show when the archive could not be opened.
namespace ArchiveUnavailable {
inline const QString windowLabel = QStringLiteral("Couldn’t open your archive");
inline const QString windowSymbol = QStringLiteral("externaldrive.badge.exclamationmark");
// Names the archive's folder among the places.
inline QString windowDescription(const desktop_wording::Places& places) {
    return desktopText(
        QStringLiteral("Kestrove has not started collection. Check available disk space and access "
                       "to your Application Support folder, then reopen the app. Your archive has "
                       "not been deleted or replaced."),
        places);
}
inline const QString settingsText = QStringLiteral("Archive unavailable — reopen the app.");
inline const QString menuStatus = QStringLiteral("Archive unavailable");
} // namespace ArchiveUnavailable

// How the start-up runs, beside its archive.
struct AppStartupSetup {
    // What the model is made with.
    AppModelEnvironment environment;
    // Completes `environment` as the archive opens, with the parts that cost a connection or a look
    // at the disk to make (the session bus): with `opensLater`, after the first window is up.
    std::function<void(AppModelEnvironment&)> completeEnvironment;
    // Waits for `open`, so a window can be shown first.
    bool opensLater = false;
    // What gives the allocator's free memory back to the system a second after each refresh, off the
    // main thread; none: the C library's trim.
    std::function<void()> memoryTrim;
};

// Opens the archive (or a fresh preview archive), makes the one model over it and boots it, once per
// run on the main thread: when made, or when asked (`open`) if it was made to open later. Without an
// archive the model stays absent for the whole run.
class AppStartup : public QObject {
    Q_OBJECT

public:
    using OpenArchive = std::function<std::shared_ptr<ArchiveStore>()>;
    using Setup = AppStartupSetup;

    static constexpr const char* previewFlag = LinkHandOver::previewFlag.data();

    // Preview mode: the flag anywhere among the arguments, or else an identifier ending ".preview".
    static bool isPreview(const QStringList& arguments, const QString& identifier);
    // Opens the archive at its default location in the services' application data folder.
    static OpenArchive defaultArchive(platform::Services services);
    // The workspace the main window first shows when the environment names one
    // (KESTROVE_START_WORKSPACE, a workspace's raw name), so a start can be measured on the view a
    // person looks at; none otherwise.
    static std::optional<Workspace> startWorkspace();

    // `openArchive` opens the archive outside preview mode; without it there is none.
    AppStartup(QStringList arguments,
               QString identifier,
               OpenArchive openArchive = {},
               OpenArchive makePreview = {},
               Setup setup = {},
               QObject* parent = nullptr);
    ~AppStartup() override;

    // Opens the archive and makes the model, the first time only.
    void open();
    bool opened() const { return opened_; }

    // The model while its archive is usable; none once damage has made the archive unavailable (the
    // model itself lives on, still routing links).
    AppModel* model() const;
    bool preview() const { return preview_; }
    const QStringList& arguments() const { return arguments_; }

signals:
    void modelChanged();

private:
    void releaseMemoryAfterReports();
    void announceFirstReport();

    QStringList arguments_;
    OpenArchive openArchive_;
    OpenArchive makePreview_;
    AppModelEnvironment environment_;
    std::function<void(AppModelEnvironment&)> completeEnvironment_;
    std::function<void()> memoryTrim_;
    bool preview_ = false;
    bool opened_ = false;
    ApplicationActivation* activation_ = nullptr;
    std::unique_ptr<AppModel> model_;
    // Hands memory back off the main thread: giving hundreds of megabytes back to the system is
    // hundreds of milliseconds of page work. Closed first, waiting for a release under way but
    // never for one that has not started: out of threads, it may never start.
    struct Releaser;
    std::shared_ptr<Releaser> releaser_;
};

} // namespace kestrove
