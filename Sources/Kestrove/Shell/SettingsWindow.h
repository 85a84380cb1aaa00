#pragma once

#include "Kestrove/Shell/ShellContext.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace kestrove {

class AppModel;
class AppStartup;

// The settings window: the alert settings and the way back to the first-run setup over a model, or
// the archive-unavailable line without one. Fixed width, dark, reached from the main window's menu.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 480;

    // Without an alert settings view its place stays empty.
    explicit SettingsWindow(AppStartup& startup, ViewFactory alertSettings = {}, QWidget* parent = nullptr);

    QWidget* alertSettings() const { return alertSettings_; }
    QPushButton* reviewSetupButton() const { return reviewSetup_; }

private:
    void rebuild();

    AppStartup& startup_;
    ViewFactory alertSettingsView_;
    QWidget* content_ = nullptr;
    QWidget* alertSettings_ = nullptr;
    QPushButton* reviewSetup_ = nullptr;
};

} // namespace kestrove
