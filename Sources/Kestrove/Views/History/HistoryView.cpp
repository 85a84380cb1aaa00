/*
 * Shows archived visits under a search field and filter menus, with a result count and either a
 * list or an empty state. The controls write to the model, and its change signals bring titles,
 * counts and rows back through refreshFilters, refreshResults and rebuildListMenus, so filter
 * state lives in the model. The row model holds the id of the one expanded row; placeEvidence
 * gives that row a live HistoryEvidence widget and must run again whenever the rows or the id
 * change. Retagging opens a HistoryTagSheet on a copy of the row.
 */
#include "Kestrove/Views/History/HistoryView.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskArtwork.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/FilterBar.h"
#include "Kestrove/Views/History/HistoryList.h"
#include "Kestrove/Views/History/HistoryTagSheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrove {

namespace {

using TagFilter = ReportEngine::HistoryTagFilter;

// The value that stands for no restriction in the browser, source and category filters. Menu
// entries send it and refreshFilters compares against it, so both must use this one constant.
const QString kAll = QStringLiteral("all");
// Used both between neighbours on a line and between the two lines of the filter row.
constexpr int kControlSpacing = 8;

// Archive texts are menu entries as they are: an "&" is not a shortcut marker.
QString menuText(QString text) {
    // "R&D" becomes "R&&D", which the menu displays as "R&D". The parameter is a copy, so the
    // caller's text stays as it was.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The active-filter count on a mint capsule.
class FilterChip : public QLabel {
public:
    FilterChip() {
        setTextFormat(Qt::PlainText);
        setFont(VeskTypography::font(TextStyle::caption2, QFont::DemiBold));
        // The margins count towards the label's size hint, which leaves room for the capsule
        // around the text.
        setContentsMargins(7, 3, 7, 3);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        setPalette(palette);
    }

protected:
    // The capsule goes down first and the label's text on top. The painter has to end before
    // QLabel::paintEvent opens its own, since a widget takes one active painter at a time. A
    // radius of half the height makes the ends fully round.
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(capsule, BrowserTheme::mintInk());
        p.end();
        QLabel::paintEvent(event);
    }
};

// The hairline under the header.
class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.18));
    }
};

} // namespace

// Lays the controls out on one line, or on two when the width is too small. The order of the list
// matters, because the second line starts at index 3. Controls become children of the row and are
// deleted with it. The height-for-width policy makes the parent layout ask heightForWidth.
HistoryFilterRow::HistoryFilterRow(QList<QWidget*> controls, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)) {
    for (QWidget* control : controls_) {
        control->setParent(this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Covers the controls from "from" up to but not including "to", cut off at the end of the list.
// Shown controls of 80, 100 and 90 give 270 plus two gaps of 8, so 286. With none shown, qMax
// keeps the gap count at 0 instead of -1.
int HistoryFilterRow::lineWidth(int from, int to) const {
    int width = 0;
    int shown = 0;
    for (int i = from; i < to && i < controls_.size(); ++i) {
        // isHidden, unlike a test of isVisible, does not count a control as hidden merely because
        // its parent is not on screen yet, so hints asked for before the first show are right.
        if (!controls_[i]->isHidden()) {
            width += controls_[i]->sizeHint().width();
            ++shown;
        }
    }
    return width + qMax(0, shown - 1) * kControlSpacing;
}

// The tallest shown control sets the height; a range with none shown gives 0.
int HistoryFilterRow::lineHeight(int from, int to) const {
    int height = 0;
    for (int i = from; i < to && i < controls_.size(); ++i) {
        if (!controls_[i]->isHidden()) {
            height = qMax(height, controls_[i]->sizeHint().height());
        }
    }
    return height;
}

bool HistoryFilterRow::oneLine(int width) const {
    return lineWidth(0, int(controls_.size())) <= width;
}

// Has to break lines by the same test as resizeEvent, or the granted height would not match the
// lines drawn. With controls 28 high, one line needs 28 and two need 28 + 8 + 28 = 64.
int HistoryFilterRow::heightForWidth(int width) const {
    if (oneLine(width)) {
        return lineHeight(0, int(controls_.size()));
    }
    return lineHeight(0, 3) + kControlSpacing + lineHeight(3, int(controls_.size()));
}

// Prefers the width at which everything fits on one line.
QSize HistoryFilterRow::sizeHint() const {
    const int width = lineWidth(0, int(controls_.size()));
    return {width, heightForWidth(width)};
}

// The narrowest useful width is that of the wider half: halves of 286 and 240 give 286, and the
// height is then the one for two lines.
QSize HistoryFilterRow::minimumSizeHint() const {
    const int width = qMax(lineWidth(0, 3), lineWidth(3, int(controls_.size())));
    return {width, heightForWidth(width)};
}

// Needed after a title or a control's visibility changes. The row's own width may stay the same,
// in which case Qt sends no resize event, so the controls are placed here directly. The null
// argument means that resizeEvent must never read its event.
void HistoryFilterRow::relayout() {
    updateGeometry();
    resizeEvent(nullptr);
}

void HistoryFilterRow::resizeEvent(QResizeEvent*) {
    const bool single = oneLine(width());
    const int total = int(controls_.size());
    const int firstHeight = single ? lineHeight(0, total) : lineHeight(0, 3);
    int x = 0;
    int y = 0;
    for (int i = 0; i < total; ++i) {
        // Tested before the hidden check below, so that the second line begins even when the
        // control at index 3 is hidden.
        if (!single && i == 3) {
            x = 0;
            y = firstHeight + kControlSpacing;
        }
        QWidget* control = controls_[i];
        // A hidden control takes neither width nor a gap, so the ones after it close up.
        if (control->isHidden()) {
            continue;
        }
        const QSize hint = control->sizeHint();
        const int lineH = single || i < 3 ? firstHeight : lineHeight(3, total);
        // Centres each control in its line: one 28 high in a line of 32 starts 2 lower.
        control->setGeometry(x, y + (lineH - hint.height()) / 2, hint.width(), hint.height());
        x += hint.width() + kControlSpacing;
    }
}

// The day counts sent to the model, with the wording of the menu entries; 0 stands for all time.
// The button's title comes from rangeTitle, so wording changed here must be changed there too.
const std::vector<std::pair<std::int64_t, QString>>& HistoryView::ranges() {
    static const std::vector<std::pair<std::int64_t, QString>> list = {
        {0, QStringLiteral("all time")},
        {1, QStringLiteral("last 24 hours")},
        {7, QStringLiteral("last 7 days")},
        {30, QStringLiteral("last 30 days")},
        {90, QStringLiteral("last 90 days")},
    };
    return list;
}

// The first entry is also the fallback of tagFilterLabel, so the unrestricted state has to stay in
// front.
const std::vector<std::pair<TagFilter, QString>>& HistoryView::tagStates() {
    static const std::vector<std::pair<TagFilter, QString>> list = {
        {TagFilter::all, QStringLiteral("any tag state")},
        {TagFilter::tagged, QStringLiteral("tagged")},
        {TagFilter::untagged, QStringLiteral("untagged")},
        {TagFilter::manual, QStringLiteral("your overrides")},
    };
    return list;
}

// A count equal to the limit is taken as a list that was cut off. The number 500 is written into
// the text, so it must be kept in step with AppModel::historyLimit. Below that, 1 gives "1 visit"
// and 0 gives "0 visits", with digits grouped by locale.
QString HistoryView::resultSummary(qsizetype rows) {
    if (rows == AppModel::historyLimit) {
        return QStringLiteral("Showing the latest 500 matches");
    }
    return QLocale().toString(qlonglong(rows)) +
           (rows == 1 ? QStringLiteral(" visit") : QStringLiteral(" visits"));
}

// Also words day counts that the menu does not offer: 14 gives "last 14 days".
QString HistoryView::rangeTitle(std::int64_t days) {
    if (days == 0) {
        return QStringLiteral("all time");
    }
    if (days == 1) {
        return QStringLiteral("last 24 hours");
    }
    return QStringLiteral("last %1 days").arg(days);
}

QString HistoryView::tagFilterLabel(TagFilter filter) {
    for (const auto& [value, text] : tagStates()) {
        if (value == filter) {
            return text;
        }
    }
    return tagStates().front().second;
}

QString HistoryView::filterChip(int activeFilters) {
    return QString::number(activeFilters) + QStringLiteral(" active ") +
           (activeFilters == 1 ? QStringLiteral("filter") : QStringLiteral("filters"));
}

HistoryView::HistoryView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("historyView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(new Divider);

    content_ = new QStackedWidget;
    rows_ = new HistoryRowModel(model_, this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("historyList"));
    list_->setModel(rows_);
    // The view does not take ownership of its delegate; making the list its parent ties their
    // lifetimes together.
    list_->setItemDelegate(new HistoryRowDelegate(list_));
    // Rows differ in height, as the expanded one carries a widget. With uniform sizes the list
    // would apply one row's height to all.
    list_->setUniformItemSizes(false);
    list_->setResizeMode(QListView::Adjust);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setCursor(Qt::PointingHandCursor);
    QPalette black = list_->palette();
    black.setColor(QPalette::Base, Qt::black);
    black.setColor(QPalette::Window, Qt::black);
    list_->setPalette(black);
    list_->viewport()->setAutoFillBackground(true);
    // Clicks are still reported with selection switched off, so a click on a painted row opens or
    // closes it.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        toggle(rows_->row(index.row()).id);
    });
    // For a scroll area the position comes in viewport coordinates, which is why it goes straight
    // to indexAt and is mapped to the screen through the viewport. A point below the last row
    // gives an invalid index and no menu.
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid()) {
            return;
        }
        QMenu* menu = rowActions(rows_->row(index.row()));
        // exec returns once the menu has closed, so the menu can be let go right after it.
        menu->exec(list_->viewport()->mapToGlobal(at));
        menu->deleteLater();
    });
    content_->addWidget(list_);
    content_->addWidget(buildEmptyState());
    layout->addWidget(content_, 1);

    connect(&model_, &AppModel::searchTermChanged, this, [this] {
        // While the user types, the field already holds the term; setting it again would move the
        // cursor to the end. setText does not emit textEdited, so a change from the model does not
        // travel back to it.
        if (search_->text() != model_.searchTerm()) {
            search_->setText(model_.searchTerm());
        }
    });
    // These five signals share one signature, so a single loop can connect them all to the same
    // refresh.
    for (auto changed : {&AppModel::browserFilterChanged,
                         &AppModel::historySourceFilterChanged,
                         &AppModel::historyDaysFilterChanged,
                         &AppModel::historyCategoryFilterChanged,
                         &AppModel::historyTagFilterChanged}) {
        connect(&model_, changed, this, &HistoryView::refreshFilters);
    }
    connect(&model_, &AppModel::browsersChanged, this, &HistoryView::rebuildListMenus);
    connect(&model_, &AppModel::historySourcesChanged, this, &HistoryView::rebuildListMenus);
    connect(&model_, &AppModel::historyCategoriesChanged, this, &HistoryView::rebuildListMenus);
    connect(&model_, &AppModel::historyRowsChanged, this, &HistoryView::refreshResults);
    // A new report can change the wording of the empty state, which depends on whether anything is
    // archived at all.
    connect(&model_, &AppModel::reportChanged, this, &HistoryView::refreshEmptyState);

    // The signals above report later changes only, so the first state has to be fetched here,
    // after the header, list and empty state have been built.
    rebuildListMenus();
    refreshFilters();
    refreshResults();
}

FilterMenuButton* HistoryView::filterMenu(const QString& label, const QString& icon, const char* name) {
    auto* button = new FilterMenuButton(icon);
    button->setObjectName(QString::fromLatin1(name));
    button->setTitle(label);
    // The menu is a child of its button and is deleted with it.
    button->setMenu(new QMenu(button));
    return button;
}

QWidget* HistoryView::buildHeader() {
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(24, 18, 24, 12);
    column->setSpacing(11);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(10);
    auto* art = new VeskArtwork(true);
    art->setFixedSize(34, 34);
    searchRow->addWidget(art);
    search_ = new QLineEdit(model_.searchTerm());
    search_->setObjectName(QStringLiteral("historySearch"));
    search_->setPlaceholderText(QStringLiteral("Search URLs and titles…"));
    search_->setAccessibleName(QStringLiteral("Search archived history"));
    search_->setFixedHeight(30);
    search_->setFont(VeskTypography::font(TextStyle::body));
    const QColor outline = BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.45);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: black; color: %1; border: 1px solid rgba(%2, %3, %4, %5);"
                       " border-radius: 6px; padding: 0 9px; }")
            .arg(BrowserTheme::ink().name())
            .arg(outline.red())
            .arg(outline.green())
            .arg(outline.blue())
            .arg(outline.alphaF()));
    // Every edit searches at once; there is nothing to submit.
    connect(
        search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSearchTerm(text); });
    searchRow->addWidget(search_, 1);
    column->addLayout(searchRow);

    // Titles start empty, and refreshFilters sets them. The browser, source and category menus
    // depend on the model's lists and are filled by rebuildListMenus; range and tag have fixed
    // choices and are filled here once.
    browser_ = filterMenu(QString(), QStringLiteral("globe"), "browserMenu");
    source_ = filterMenu(QString(), QStringLiteral("person.crop.rectangle.stack"), "sourceMenu");
    range_ = filterMenu(QString(), QStringLiteral("calendar"), "rangeMenu");
    for (const auto& [days, text] : ranges()) {
        // A lambda cannot capture a structured binding before C++20, so the value is copied into
        // an ordinary variable first.
        const std::int64_t value = days;
        connect(range_->menu()->addAction(text), &QAction::triggered, this, [this, value] {
            model_.setHistoryDaysFilter(value);
        });
    }
    category_ = filterMenu(QString(), QStringLiteral("tag"), "categoryMenu");
    tag_ = filterMenu(QString(), QStringLiteral("tag.square"), "tagMenu");
    for (const auto& [filter, text] : tagStates()) {
        const TagFilter value = filter;
        connect(tag_->menu()->addAction(text), &QAction::triggered, this, [this, value] {
            model_.setHistoryTagFilter(value);
        });
    }
    clear_ = new QPushButton(QStringLiteral("Clear"));
    clear_->setObjectName(QStringLiteral("clearFilters"));
    clear_->setToolTip(QStringLiteral("Clear all history filters; search text stays in place"));
    VeskButtonStyle::applyTo(clear_, false);
    connect(clear_, &QPushButton::clicked, this, [this] { model_.clearHistoryFilters(); });
    // With too little width, browser, source and range stay on the first line, and category, tag
    // and Clear move to the second. Clear comes last, so showing or hiding it does not shift the
    // others along the line.
    filterRow_ = new HistoryFilterRow({browser_, source_, range_, category_, tag_, clear_});
    column->addWidget(filterRow_);

    auto* resultLine = new QHBoxLayout;
    resultLine->setSpacing(8);
    summary_ =
        BandContent::text(QString(), VeskTypography::font(TextStyle::caption), BrowserTheme::secondaryInk());
    summary_->setObjectName(QStringLiteral("resultSummary"));
    resultLine->addWidget(summary_);
    chip_ = new FilterChip;
    chip_->setObjectName(QStringLiteral("filterChip"));
    resultLine->addWidget(chip_);
    resultLine->addStretch(1);
    column->addLayout(resultLine);
    return header;
}

// Creates the widgets without any text; refreshEmptyState writes it and decides whether the button
// shows, so this has to run first.
QWidget* HistoryView::buildEmptyState() {
    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("historyEmptyState"));
    auto* column = new QVBoxLayout(empty_);
    column->setSpacing(18);
    column->addStretch(1);
    auto* art = new VeskArtwork(false);
    art->setFixedSize(72, 72);
    column->addWidget(art, 0, Qt::AlignHCenter);
    emptyTitle_ = BandContent::text(
        QString(), VeskTypography::font(TextStyle::title2, QFont::Bold), BrowserTheme::ink());
    emptyTitle_->setObjectName(QStringLiteral("emptyTitle"));
    column->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    emptyText_ =
        BandContent::text(QString(), VeskTypography::font(TextStyle::callout), BrowserTheme::secondaryInk());
    emptyText_->setObjectName(QStringLiteral("emptyExplanation"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    // Full width, so the wrapped explanation gets the height it needs.
    column->addWidget(emptyText_);
    emptyClear_ = new QPushButton(QStringLiteral("Clear filters"));
    emptyClear_->setObjectName(QStringLiteral("emptyClearFilters"));
    PrimaryActionButtonStyle::applyTo(emptyClear_);
    connect(emptyClear_, &QPushButton::clicked, this, [this] { model_.clearHistoryFilters(); });
    column->addWidget(emptyClear_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty_;
}

void HistoryView::rebuildListMenus() {
    const auto fill = [this](FilterMenuButton* button,
                             const QString& first,
                             const QStringList& entries,
                             void (AppModel::*set)(const QString&)) {
        QMenu* menu = button->menu();
        // Clearing deletes the actions the menu owns, and their connections go with them, so
        // repeated rebuilding leaves no second handler behind.
        menu->clear();
        // Through a captured pointer, not `(model_.*set)`: GCC 12's vptr sanitizer miscompiles a
        // member-pointer call on a member reached through a lambda's captured `this`.
        AppModel* model = &model_;
        connect(menu->addAction(first), &QAction::triggered, this, [model, set] { (model->*set)(kAll); });
        // The escaped form is for display only. The handler captures the entry itself, so the
        // model receives the text exactly as it listed it.
        for (const QString& entry : entries) {
            connect(menu->addAction(menuText(entry)), &QAction::triggered, this, [model, set, entry] {
                (model->*set)(entry);
            });
        }
    };
    fill(browser_, QStringLiteral("all browsers"), model_.browsers(), &AppModel::setBrowserFilter);
    fill(source_, QStringLiteral("all profiles"), model_.historySources(), &AppModel::setHistorySourceFilter);
    fill(category_,
         QStringLiteral("all categories"),
         model_.historyCategories(),
         &AppModel::setHistoryCategoryFilter);
}

// Brings every filter control in line with the model. Titles and visibility must be set before
// relayout, which measures the controls by their size hints.
void HistoryView::refreshFilters() {
    const auto titled = [](const QString& value, const QString& all) { return value == kAll ? all : value; };
    browser_->setTitle(titled(model_.browserFilter(), QStringLiteral("all browsers")));
    source_->setTitle(titled(model_.historySourceFilter(), QStringLiteral("all profiles")));
    range_->setTitle(rangeTitle(model_.historyDaysFilter()));
    category_->setTitle(titled(model_.historyCategoryFilter(), QStringLiteral("all categories")));
    tag_->setTitle(tagFilterLabel(model_.historyTagFilter()));
    const int active = model_.historyActiveFilterCount();
    // The Clear button and the chip appear from the first active filter; at zero both are hidden,
    // and the row closes up.
    clear_->setVisible(active >= 1);
    chip_->setVisible(active >= 1);
    chip_->setText(filterChip(active));
    filterRow_->relayout();
    refreshEmptyState();
}

void HistoryView::refreshResults() {
    summary_->setText(resultSummary(model_.historyRows().size()));
    content_->setCurrentWidget(model_.historyRows().isEmpty() ? empty_ : static_cast<QWidget*>(list_));
    refreshEmptyState();
    // The block shows a copy of its row, and positions may have moved, so it is rebuilt against
    // the new rows.
    placeEvidence();
}

void HistoryView::refreshEmptyState() {
    const auto& report = model_.report();
    // A missing report counts as an empty archive, just like one with zero visits. Otherwise there
    // are visits, and the search or the filters must have excluded them.
    const bool emptyArchive = !report || report->totalVisits == 0;
    emptyTitle_->setText(emptyArchive ? QStringLiteral("Nothing archived yet")
                                      : QStringLiteral("No matches"));
    emptyText_->setText(
        emptyArchive
            ? QStringLiteral("Connect a browser folder in Permissions, then sync history.")
            : QStringLiteral("Search and filters combine. Clear them to return to the full archive."));
    // Depends on filters alone. When only a search term is set, the button stays hidden, because
    // clearing filters leaves the search text in place.
    emptyClear_->setVisible(model_.historyActiveFilterCount() >= 1);
}

bool HistoryView::showsEmptyState() const {
    return content_->currentWidget() == empty_;
}

const std::optional<QString>& HistoryView::expandedRow() const {
    return rows_->expandedRow();
}

// The id is stored first, since placeEvidence reads it back from the row model.
void HistoryView::setExpandedRow(const std::optional<QString>& id) {
    rows_->setExpandedRow(id);
    placeEvidence();
}

void HistoryView::toggle(const QString& id) {
    // Toggling the open row collapses it; toggling another replaces it, so two rows are never open
    // together.
    setExpandedRow(expandedRow() == id ? std::nullopt : std::optional<QString>(id));
}

HistoryEvidence* HistoryView::evidence() const {
    return evidence_;
}

void HistoryView::placeEvidence() {
    // The one expanded row carries real widgets; every other row is only painted.
    if (evidence_) {
        // The list deletes it later; until then it must neither show nor count.
        evidence_->hide();
        // The old block is looked up by its widget, as its row may have moved and the stored id
        // may already name another row.
        for (int i = 0; i < rows_->rowCount(); ++i) {
            if (list_->indexWidget(rows_->index(i)) == evidence_) {
                list_->setIndexWidget(rows_->index(i), nullptr);
            }
        }
        evidence_->setParent(nullptr);
        // This can run inside a signal of the block itself, as with collapseRequested, so deletion
        // waits for the event loop.
        evidence_->deleteLater();
        evidence_ = nullptr;
    }
    // Gives -1 when nothing is expanded. An id that has no position among the present rows gets no
    // block, but it is not cleared here.
    const int at = expandedRow() ? rows_->position(*expandedRow()) : -1;
    if (at >= 0) {
        // The handlers below capture the row by value, so they keep working on what the block
        // shows even after the model's rows are replaced.
        const AppModel::HistoryRow row = rows_->row(at);
        auto* block = new HistoryEvidence(row, model_.classifierHost(), HistoryRowDelegate::summaryHeight());
        block->setContextMenuPolicy(Qt::CustomContextMenu);
        const QString id = row.id;
        connect(block, &HistoryEvidence::collapseRequested, this, [this, id] { toggle(id); });
        connect(block, &HistoryEvidence::retagRequested, this, [this, row] { setTagTarget(row); });
        connect(block, &HistoryEvidence::copyRequested, this, [this, row] { copyURL(row.url); });
        connect(block, &HistoryEvidence::openRequested, this, [this, row] { model_.openURL(row.url); });
        connect(block, &QWidget::customContextMenuRequested, this, [this, block, row](const QPoint& pos) {
            QMenu* menu = rowActions(row);
            menu->exec(block->mapToGlobal(pos));
            menu->deleteLater();
        });
        // The list takes ownership of the block from here on.
        list_->setIndexWidget(rows_->index(at), block);
        evidence_ = block;
    }
    // Lays the items out at once instead of at the next event, because row heights have just
    // changed. The visualRect below then gives the new position, and the block does not appear at
    // an outdated one.
    list_->doItemsLayout();
    if (at >= 0) {
        if (QWidget* block = list_->indexWidget(rows_->index(at))) {
            block->setGeometry(list_->visualRect(rows_->index(at)));
        }
    }
}

void HistoryView::setTagTarget(const AppModel::HistoryRow& row) {
    tagTarget_ = row;
    presentSheet();
}

HistoryTagSheet* HistoryView::tagSheet() const {
    return sheet_;
}

void HistoryView::presentSheet() {
    if (sheet_) {
        sheet_->reject();
    }
    auto* sheet = new HistoryTagSheet(model_, *tagTarget_, this);
    // The sheet's constructor asks for application-wide modality through setModal; this narrows it
    // to the window it belongs to, and has to be set before the sheet opens.
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ == sheet) {
            tagTarget_.reset();
            sheet_ = nullptr;
        }
        sheet->deleteLater();
    });
    // Returns at once, unlike exec, so the outcome arrives through the finished signal.
    sheet->open();
}

// Each call builds a new menu, and the caller has to dispose of it once it closes, as both context
// menu handlers do. The view is its parent, so it would otherwise live as long as the view. The
// actions hold copies of the row, not references into the model.
QMenu* HistoryView::rowActions(const AppModel::HistoryRow& row) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowActions"));
    const QString id = row.id;
    // Sets the row instead of toggling it, so choosing this on an open row leaves it open.
    connect(menu->addAction(QStringLiteral("Expand details")), &QAction::triggered, this, [this, id] {
        setExpandedRow(id);
    });
    connect(menu->addAction(QStringLiteral("Retag…")), &QAction::triggered, this, [this, row] {
        setTagTarget(row);
    });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Copy URL")), &QAction::triggered, this, [this, row] {
        copyURL(row.url);
    });
    connect(menu->addAction(QStringLiteral("Open URL")), &QAction::triggered, this, [this, row] {
        model_.openURL(row.url);
    });
    return menu;
}

void HistoryView::copyURL(const QString& url) {
    // Without a clipboard object the request is dropped silently.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(url);
    }
}

} // namespace kestrove
