#pragma once

#include "Kestrove/Shell/ShellContext.h"
#include "Kestrove/Shell/Workspace.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>

class QLabel;
class QTimer;
class QPushButton;
class QVBoxLayout;

namespace kestrove {

class AppModel;

// The main window's content once onboarding is finished: the sidebar of workspaces, the selected
// workspace above the status bar, and the About sheet while the model asks for it.
class RootView : public QWidget {
    Q_OBJECT

public:
    // A workspace without a view in `views` shows an empty area.
    RootView(AppModel& model, Workspace initial, ShellViews views = {}, QWidget* parent = nullptr);

    Workspace workspace() const { return workspace_; }
    void setWorkspace(Workspace workspace);
    QWidget* content() const { return content_; }
    QPushButton* syncButton() const { return syncButton_; }
    // The status bar's items, left to right, as shown now.
    QList<QLabel*> statusItems() const;

private:
    void buildSidebar(QWidget* sidebar);
    void rebuildContent();
    void refreshSidebar();
    void refreshStatus();
    void refreshAbout();

    AppModel& model_;
    ShellViews views_;
    Workspace workspace_;
    QPushButton* syncButton_ = nullptr;
    std::map<Workspace, QPushButton*> items_;
    QVBoxLayout* detail_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* status_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* log_ = nullptr;
    QLabel* router_ = nullptr;
    QTimer* routerHold_ = nullptr;
    bool routerShown_ = false;
    QLabel* visits_ = nullptr;
    QLabel* watcher_ = nullptr;
    QLabel* local_ = nullptr;
    QPointer<QDialog> about_;
};

// The consent note of the About sheet, naming the host the optional tagging sends text to.
QString aboutConsentNote();

} // namespace kestrove
