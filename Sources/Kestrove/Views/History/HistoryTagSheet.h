#pragma once

#include "Kestrove/Model/AppModel.h"

#include <QDialog>
#include <QMap>

class QComboBox;
class QLabel;
class QPushButton;

namespace kestrove {

// Gives one archived visit a local topic tag, or removes one, for the exact page, the exact domain
// or the whole site. It writes only through the model's two tag actions and closes itself only when
// the action reports success; a failure stays on screen until the next attempt.
class HistoryTagSheet : public QDialog {
    Q_OBJECT
public:
    HistoryTagSheet(AppModel& model, AppModel::HistoryRow row, QWidget* parent = nullptr);

    const AppModel::HistoryRow& row() const { return row_; }
    AppModel::HistoryTagScope scope() const { return scope_; }
    const QString& category() const { return category_; }
    // The topic labels offered at the current scope.
    QStringList labels() const;
    QString scopeExplanation() const;

    // As the user's choices: a new scope keeps the category only when its list has it.
    void chooseScope(AppModel::HistoryTagScope scope);
    void chooseCategory(const QString& category);

    QPushButton* scopeButton(AppModel::HistoryTagScope scope) const { return scopeButtons_.value(scope); }
    QComboBox* categoryBox() const { return categoryBox_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* explanationLabel() const { return explanation_; }
    // None when the row had no tag.
    QLabel* currentTagLabel() const { return currentTag_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* consentNote() const { return consent_; }

    static QStringList labels(AppModel::HistoryTagScope scope);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshScope();
    void refreshError();
    void save();
    void clearScope();

    AppModel& model_;
    AppModel::HistoryRow row_;
    AppModel::HistoryTagScope scope_;
    QString category_;
    QMap<AppModel::HistoryTagScope, QPushButton*> scopeButtons_;
    QComboBox* categoryBox_;
    QLabel* explanation_;
    QLabel* currentTag_ = nullptr;
    QWidget* errorRow_;
    QLabel* error_;
    QPushButton* clear_;
    QPushButton* cancel_;
    QPushButton* save_;
    QLabel* consent_;
};

} // namespace kestrove
