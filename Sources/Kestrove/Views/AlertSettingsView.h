#pragma once

#include "KestroveCore/AlertEngine.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kestrove {

class AppModel;

// The attention-alert settings: the master switch, three minute thresholds and the per-site caps.
// Every change is applied to the model's configuration and stored at once; there is no Save
// button. Shown in the settings window and in the permissions view.
class AlertSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AlertSettingsView(AppModel& model, QWidget* parent = nullptr);

    const QString& capHost() const { return capHost_; }
    std::int64_t capMinutes() const { return capMinutes_; }

    // "off" for a threshold that is off, else the minutes and " min".
    static QString thresholdText(std::int64_t minutes);
    // The site key "Add" stores for the typed text; none when the trimmed text is empty.
    static std::optional<QString> capKey(const QString& typed);
    // Whether "Add" is enabled for the typed text: anything but spaces and tabs.
    static bool canAdd(const QString& typed);

    static constexpr std::int64_t thresholdMaximum = 480;
    static constexpr std::int64_t thresholdStep = 5;
    static constexpr std::int64_t capMinimum = 5;

private:
    void rebuild();
    QWidget*
    capRow(const QString& title, const QString& name, std::int64_t value, std::int64_t AlertConfig::*field);
    QWidget* siteCaps();
    void addCap();
    // Applies one change to a copy of the model's configuration, publishes and stores the copy, and
    // asks for notification permission when the change switches alerts on.
    void save(const std::function<void(AlertConfig&)>& change);

    AppModel& model_;
    QString capHost_;
    std::int64_t capMinutes_ = 30;
    QWidget* content_ = nullptr;
    QPushButton* addButton_ = nullptr;
};

} // namespace kestrove
