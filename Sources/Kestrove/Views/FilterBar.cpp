/*
 * Turns menu picks into writes to the model's filter and takes its button titles back from the
 * model's change signals, so a pick never sets a title itself. The bar keeps no copy of the
 * filter. The range menu is filled once in the constructor, while the source menu is refilled on
 * each new report, since its choices come from the report's sources.
 */
#include "Kestrove/Views/FilterBar.h"

#include "Kestrove/Model/AppModel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

namespace kestrove {

namespace {

constexpr int kSpacing = 10;

const QString kAll = QStringLiteral("all");

} // namespace

// Zero days stands for all time; rangeTitle(), the clear button and refresh() rely on the same
// value.
const std::vector<std::pair<QString, std::int64_t>>& FilterBar::ranges() {
    static const std::vector<std::pair<QString, std::int64_t>> list = {
        {QStringLiteral("all time"), 0},
        {QStringLiteral("last 7 days"), 7},
        {QStringLiteral("last 30 days"), 30},
        {QStringLiteral("last 90 days"), 90},
    };
    return list;
}

// Works for day counts the menu does not offer: 14 gives "last 14 days".
QString FilterBar::rangeTitle(std::int64_t days) {
    return days == 0 ? QStringLiteral("all time") : QStringLiteral("last %1 days").arg(days);
}

QString FilterBar::sourceTitle(const QString& source) {
    return source == kAll ? QStringLiteral("all sources") : source;
}

FilterBar::FilterBar(AppModel& model, bool showSource, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    // Without a source menu both source pointers stay null, which refresh() and
    // rebuildSourceMenu() test before using them.
    if (showSource) {
        sourceButton_ = new FilterMenuButton(QStringLiteral("line.3.horizontal.decrease"), this);
        sourceButton_->setObjectName(QStringLiteral("sourceMenu"));
        sourceMenu_ = new QMenu(sourceButton_);
        sourceButton_->setMenu(sourceMenu_);
        layout->addWidget(sourceButton_);
    }

    rangeButton_ = new FilterMenuButton(QStringLiteral("calendar"), this);
    rangeButton_->setObjectName(QStringLiteral("rangeMenu"));
    rangeMenu_ = new QMenu(rangeButton_);
    for (const auto& [title, days] : ranges()) {
        const std::int64_t value = days;
        connect(rangeMenu_->addAction(title), &QAction::triggered, this, [this, value] {
            model_.setFilterDays(value);
        });
    }
    rangeButton_->setMenu(rangeMenu_);
    layout->addWidget(rangeButton_);

    clearButton_ = new QPushButton(QStringLiteral("Clear filters"), this);
    clearButton_->setObjectName(QStringLiteral("clearFilters"));
    connect(clearButton_, &QPushButton::clicked, this, [this] {
        model_.setFilterSource(kAll);
        model_.setFilterDays(0);
    });
    layout->addWidget(clearButton_);
    layout->addStretch(1);

    connect(&model_, &AppModel::filterSourceChanged, this, &FilterBar::refresh);
    connect(&model_, &AppModel::filterDaysChanged, this, &FilterBar::refresh);
    connect(&model_, &AppModel::reportChanged, this, &FilterBar::rebuildSourceMenu);
    // The signals report later changes only, so the first menu and titles are set by hand.
    rebuildSourceMenu();
    refresh();
}

void FilterBar::rebuildSourceMenu() {
    if (sourceMenu_ == nullptr) {
        return;
    }
    sourceMenu_->clear();
    auto addChoice = [this](const QString& title, const QString& value) {
        // Source names are shown as they are: an "&" is not a shortcut marker.
        QString shown = title;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The action captures the unescaped name: "A&B" is listed as "A&&B", but the filter
        // receives "A&B".
        connect(sourceMenu_->addAction(shown), &QAction::triggered, this, [this, value] {
            model_.setFilterSource(value);
        });
    };
    addChoice(QStringLiteral("all sources"), kAll);
    if (const auto& report = model_.report()) {
        for (const auto& source : report->sources) {
            const QString name = QString::fromStdString(source.name);
            addChoice(name, name);
        }
    }
}

void FilterBar::refresh() {
    if (sourceButton_ != nullptr) {
        sourceButton_->setTitle(sourceTitle(model_.filterSource()));
    }
    rangeButton_->setTitle(rangeTitle(model_.filterDays()));
    // Either filter alone keeps the button up: all sources with 30 days shows it, all sources with
    // 0 days hides it.
    clearButton_->setVisible(model_.filterSource() != kAll || model_.filterDays() != 0);
}

} // namespace kestrove
