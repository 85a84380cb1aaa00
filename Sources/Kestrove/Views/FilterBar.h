#pragma once

#include "Kestrove/Style/OutlinedMenuButton.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QWidget>

class QMenu;
class QPushButton;

namespace kestrove {

class AppModel;

// The filter rows' pull-down menus: a leading symbol and the current choice in the body font.
class FilterMenuButton : public OutlinedMenuButton {
    Q_OBJECT
public:
    explicit FilterMenuButton(const QString& symbol, QWidget* parent = nullptr)
        : OutlinedMenuButton(symbol, {VeskTypography::font(TextStyle::body), 6, 6, false}, parent) {}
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
