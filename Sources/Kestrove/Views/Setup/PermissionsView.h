#pragma once

#include "Kestrove/Desktop/DesktopFamily.h"
#include "KestroveCore/BrowserAccess.h"

#include <QWidget>

class QScrollArea;

namespace kestrove {

class AppModel;
class BrowserBand;

// The permissions workspace: folder grants, browser automation and the Safari extension, what runs
// while the application is alive, the alerts, topic tagging and where the archive lives. Every
// element shows the model's state and every control calls the model or the core.
class PermissionsView : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsView(AppModel& model, DesktopStatus desktop = {}, QWidget* parent = nullptr);

    QList<BrowserBand*> bands() const;
    BrowserBand* band(const QString& label) const;

private:
    QWidget* access();
    QWidget* automation();
    QWidget* collection();
    QWidget* tagging();
    QWidget* data();
    QWidget* browserRow(const BrowserAccessStatus& status);
    void disconnectBrowser(BrowserKind kind);

    AppModel& model_;
    DesktopStatus desktop_;
    QScrollArea* scroll_;
    QWidget* access_;
    QWidget* automation_;
    QWidget* collection_;
    QWidget* tagging_;
};

} // namespace kestrove
