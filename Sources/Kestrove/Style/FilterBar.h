#pragma once

#include <QToolButton>
#include <QWidget>

class QMenu;
class QPushButton;

namespace kestrove {

class AppModel;

// A pull-down menu button in the borderless look, outlined with a faint mint rounded rectangle and
// sized to its label (symbol and title).
class FilterMenuButton : public QToolButton {
    Q_OBJECT
public:
    FilterMenuButton(const QString& symbol, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
};

// The report filter row of the dashboard and the attention view: a source menu (when
// `showSource`), a range menu and, while a filter is set, a button that clears both. Every choice
// writes the model's filter, which reloads the report.
class FilterBar : public QWidget {
    Q_OBJECT
public:
    FilterBar(AppModel& model, bool showSource, QWidget* parent = nullptr);

    // The range menu's choices, in order: title and days.
    static const std::vector<std::pair<QString, std::int64_t>>& ranges();
    static QString rangeTitle(std::int64_t days);
    static QString sourceTitle(const QString& source);

    FilterMenuButton* sourceButton() const { return sourceButton_; }
    FilterMenuButton* rangeButton() const { return rangeButton_; }
    QMenu* sourceMenu() const { return sourceMenu_; }
    QMenu* rangeMenu() const { return rangeMenu_; }
    QPushButton* clearButton() const { return clearButton_; }

private:
    void refresh();
    void rebuildSourceMenu();

    AppModel& model_;
    FilterMenuButton* sourceButton_ = nullptr;
    FilterMenuButton* rangeButton_;
    QMenu* sourceMenu_ = nullptr;
    QMenu* rangeMenu_;
    QPushButton* clearButton_;
};

} // namespace kestrove
