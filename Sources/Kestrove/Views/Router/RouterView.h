#pragma once

#include "Kestrove/Desktop/DesktopFamily.h"
#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/LinkRouter.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestrove {

class AppModel;
class BrowserBand;
class RouterMenuButton;

// The "Router" workspace: the routing switch and the default-browser line (ROUTE), the ordered
// rules (RULES), where unmatched links go (FALLBACK), the profile directories rules can target
// (PROFILES) and the two explicit picker actions (ACTIONS). Every edit replaces the model's whole
// routing configuration and stores it at once; there is no Save button.
class RouterView : public QWidget {
    Q_OBJECT
public:
    explicit RouterView(AppModel& model, DesktopStatus desktop = {}, QWidget* parent = nullptr);

    // One drawn rule row and its controls.
    struct RuleRow {
        QWidget* row = nullptr;
        QPushButton* up = nullptr;
        QPushButton* down = nullptr;
        QLabel* pattern = nullptr;
        RouterMenuButton* browser = nullptr;
        RouterMenuButton* profile = nullptr; // only for browsers with profiles
        QPushButton* remove = nullptr;
    };
    QList<RuleRow> ruleRows() const { return ruleRows_; }
    QList<BrowserBand*> bands() const;

    const QString& defaultHandlerID() const { return defaultHandlerID_; }
    bool isDefault() const;
    QString defaultHandlerLabel() const;
    // The menu title of a profile directory of the kind: "Name (dir)" for a named discovered profile,
    // the directory otherwise.
    QString profileLabel(BrowserKind kind, const QString& directory) const;

    static const QString& draftPlaceholder();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* routeBand();
    QWidget* rulesBand();
    QWidget* fallbackBand();
    QWidget* targetsBand();
    QWidget* actionsBand();

    void refreshRoute();
    void refreshRules();
    void refreshFallback();
    void refreshTargets();
    void readDefaultHandler();

    RuleRow ruleRow(const RouteRule& rule);
    RouterMenuButton* browserMenu(BrowserKind selection, std::function<void(BrowserKind)> choose);
    RouterMenuButton*
    profileMenu(BrowserKind kind, const QString& selection, std::function<void(const QString&)> choose);

    // The edits: copy the configuration, change the copy, publish it, store it.
    void edit(const std::function<bool(RouterConfig&)>& change);
    void addRule();
    void moveRule(const RouteRule& rule, int step);
    void removeRule(const RouteRule& rule);
    // The stored rule with the drawn rule's id, or the drawn value when it is gone.
    RouteRule readRule(const RouteRule& drawn) const;
    void writeRule(const RouteRule& rule);
    void addManualProfile(BrowserKind kind);

    AppModel& model_;
    DesktopStatus desktop_;
    // View state: the system's web-link handler as last read, the new-rule pattern and the typed
    // profile directories; none of it outlives the view.
    QString defaultHandlerID_;
    QString draftPattern_;
    QMap<BrowserKind, QString> manualProfile_;

    QScrollArea* scroll_ = nullptr;
    QCheckBox* routingSwitch_ = nullptr;
    QLabel* handlerLabel_ = nullptr;
    QPushButton* makeDefault_ = nullptr;
    QLabel* explanation_ = nullptr;
    QVBoxLayout* rulesList_ = nullptr;
    QPointer<QWidget> rulesHolder_;
    QList<RuleRow> ruleRows_;
    QLineEdit* draftField_ = nullptr;
    QPushButton* addRule_ = nullptr;
    QLabel* noRulesHint_ = nullptr;
    QVBoxLayout* fallbackHost_ = nullptr;
    QPointer<QWidget> fallbackRow_;
    QVBoxLayout* targetsHost_ = nullptr;
    QPointer<QWidget> targetsRows_;
};

} // namespace kestrove
