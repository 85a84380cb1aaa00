/*
 * Flattens groups of browser tabs into one list, draws its tab rows and handles closing and
 * dragging them. setGroups builds the rows, and the model's answers, the delegate's painting and
 * the view's mouse handling all read them by row number. closeRect serves painting, presses and
 * tooltips alike, so the symbol and its hit area coincide. A drag writes one tab as JSON, which
 * droppedTab can read back. Header and state rows are not painted here: they take their height
 * from the widget set on the row, so the list must be laid out again once those widgets are in
 * place.
 */
#include "Kestrove/Views/Tabs/TabsList.h"

#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"

#include <QApplication>
#include <QDrag>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <nlohmann/json.hpp>

namespace kestrove {

namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 2;
constexpr int kLineGap = 2;
// Horizontal gap between the text block, the window label and the close symbol.
constexpr int kSpacing = 10;

QFont titleFont() {
    return VeskTypography::font(TextStyle::callout);
}

// The caption size is rounded because setPixelSize takes whole pixels; 10.5 would become 11.
QFont hostFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(VeskTypography::pointSize(TextStyle::caption)));
    return font;
}

// Digits of equal width keep labels such as "Window 12" and "Window 34" equally wide, so the text
// column ends at the same place in both rows.
QFont windowFont() {
    return VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption2));
}

QFont closeFont() {
    return VeskTypography::font(TextStyle::callout);
}

// An untitled tab shows its URL, so a row is blank only when both are empty.
QString shownTitle(const BrowserTab& tab) {
    return QString::fromStdString(tab.title.empty() ? tab.url : tab.title);
}

} // namespace

// Model

const QString& TabsListModel::mimeType() {
    // Static because the function returns a reference, which must outlive the call.
    static const QString type = QStringLiteral("application/json");
    return type;
}

std::optional<BrowserTab> TabsListModel::droppedTab(const QMimeData* data) {
    // The type is plain JSON, so passing this check does not yet mean the data describes a tab;
    // the conversion below decides that.
    if (data == nullptr || !data->hasFormat(mimeType())) {
        return std::nullopt;
    }
    const QByteArray bytes = data->data(mimeType());
    try {
        nlohmann::json json = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
        // Accepts a single record or a list: [A, B] yields A, and an empty list yields nothing.
        // The json assignment takes its operand by value, so the first element is copied out
        // before the array holding it is released.
        if (json.is_array()) {
            if (json.empty()) {
                return std::nullopt;
            }
            json = json.front();
        }
        return json.get<BrowserTab>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void TabsListModel::setGroups(const QList<AppModel::TabGroup>& groups) {
    // The new rows are built aside so they can be compared before views are told anything. Two
    // groups, the first with two tabs and the second in another state, give header, tab, tab,
    // header, state. A group of kind tabs with an empty list gives its header alone.
    QList<Row> rows;
    for (int g = 0; g < groups.size(); ++g) {
        rows.append(Row{RowKind::header, g, {}});
        const TabSourceState& state = groups[g].state;
        if (state.kind == TabSourceState::Kind::tabs) {
            for (const BrowserTab& tab : state.tabs) {
                rows.append(Row{RowKind::tab, g, tab});
            }
        } else {
            rows.append(Row{RowKind::state, g, {}});
        }
    }
    // A reset makes attached views drop their selection, current index and row widgets, so an
    // unchanged update must not cause one.
    if (groups == groups_ && rows == rows_) {
        return;
    }
    beginResetModel();
    // Both lists change inside the same reset, since each row's group number indexes groups_.
    groups_ = groups;
    rows_ = std::move(rows);
    endResetModel();
}

int TabsListModel::rowOf(const QString& tabID) const {
    const std::string id = tabID.toStdString();
    // A linear search; if an id occurs twice, the first row wins.
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == RowKind::tab && rows_[i].tab.id() == id) {
            return i;
        }
    }
    return -1;
}

int TabsListModel::rowCount(const QModelIndex& parent) const {
    // A flat list has children only under the invalid root index; any real row reports none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant TabsListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const Row& row = rows_[index.row()];
    switch (role) {
    case kindRole:
        return int(row.kind);
    case tabIdRole:
        return row.kind == RowKind::tab ? QString::fromStdString(row.tab.id()) : QVariant();
    case Qt::DisplayRole:
        if (row.kind == RowKind::tab) {
            return shownTitle(row.tab);
        }
        // Header and state rows both answer with the browser's name, looked up through the row's
        // group.
        return QString::fromStdString(browser_kind::displayName(groups_[row.group].kind));
    case Qt::AccessibleTextRole:
        return row.kind == RowKind::tab ? shownTitle(row.tab) : QVariant();
    case Qt::AccessibleDescriptionRole:
        // What the row's close symbol does, for assistive tools.
        if (row.kind != RowKind::tab) {
            return {};
        }
        // An untitled tab is named by its host here, not by the full URL that shownTitle uses.
        return QStringLiteral("Close ") +
               QString::fromStdString(row.tab.title.empty() ? row.tab.host() : row.tab.title);
    default:
        return {};
    }
}

Qt::ItemFlags TabsListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return Qt::NoItemFlags;
    }
    if (rows_[index.row()].kind == RowKind::tab) {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    }
    return Qt::ItemIsEnabled;
}

QStringList TabsListModel::mimeTypes() const {
    return {mimeType()};
}

QMimeData* TabsListModel::mimeData(const QModelIndexList& indexes) const {
    // Takes the first tab row among the indexes and ignores the rest, writing a single object, not
    // a list. The caller owns the result, which is null when no tab row is given.
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.row() < rows_.size() && rows_[index.row()].kind == RowKind::tab) {
            auto* data = new QMimeData;
            const std::string json = nlohmann::json(rows_[index.row()].tab).dump();
            data->setData(mimeType(), QByteArray::fromStdString(json));
            return data;
        }
    }
    return nullptr;
}

// Delegate

int TabsRowDelegate::tabRowHeight() {
    // With a title height of 16 and a host height of 13 this is 4 + 4 + 16 + 2 + 13 = 39. The text
    // block in paint takes 31 of it, leaving 4 above and below.
    return kPadY * 2 + 4 + QFontMetrics(titleFont()).height() + kLineGap + QFontMetrics(hostFont()).height();
}

QRect TabsRowDelegate::closeRect(const QRect& rowRect) {
    const int side = VeskSymbols::side(closeFont());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. For a row from x = 0
    // of width 300 and a side of 16, the left edge is 299 - 10 - 16 + 1 = 274, leaving 10 pixels
    // free on the right.
    return {rowRect.right() - kPadX - side + 1, rowRect.center().y() - side / 2, side, side};
}

QSize TabsRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(TabsListModel::kindRole).toInt() == int(TabsListModel::RowKind::tab)) {
        return {120, tabRowHeight()};
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        if (QWidget* widget = view->indexWidget(index)) {
            return {120, widget->sizeHint().height()};
        }
    }
    // Stands in until a widget is set on a header or state row.
    return {120, QFontMetrics(VeskTypography::font(TextStyle::headline)).height() + 8};
}

void TabsRowDelegate::paint(QPainter* painter,
                            const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto* listModel = qobject_cast<const TabsListModel*>(index.model());
    // The direct cast needs the view to use TabsListModel itself; behind a proxy model no row
    // would be painted.
    if (listModel == nullptr || listModel->row(index.row()).kind != TabsListModel::RowKind::tab) {
        return;
    }
    const BrowserTab& tab = listModel->row(index.row()).tab;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    // Selection wins over hover, so a selected row under the pointer keeps the stronger wash. The
    // inset of 1 at top and bottom leaves 2 pixels between the washes of adjacent rows.
    if (option.state & QStyle::State_Selected) {
        QPainterPath wash;
        wash.addRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(wash, BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.22));
    } else if (option.state & QStyle::State_MouseOver) {
        QPainterPath wash;
        wash.addRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(wash, BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.07));
    }

    const QRect close = closeRect(rect);
    painter->drawPixmap(close.topLeft(),
                        VeskSymbols::pixmap(QStringLiteral("xmark.circle"),
                                            closeFont(),
                                            BrowserTheme::secondaryInk(),
                                            painter->device()->devicePixelRatioF()));

    const QString window = QStringLiteral("Window ") + QLocale().toString(qlonglong(tab.window));
    const QFontMetrics windowMetrics(windowFont());
    const int windowWidth = windowMetrics.horizontalAdvance(window);
    // Laid out from the right: with the close symbol at 274 and a label 50 wide, the label starts
    // at 214 and the text may use 214 - 10 - 10 = 194 pixels.
    const QRect windowRect(close.left() - kSpacing - windowWidth, rect.top(), windowWidth, rect.height());
    painter->setFont(windowFont());
    painter->setPen(BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.6));
    painter->drawText(windowRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, window);

    const int textLeft = rect.left() + kPadX;
    // In a narrow row the subtraction can go below zero, so the width is held at 0.
    const int textWidth = qMax(0, windowRect.left() - kSpacing - textLeft);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics hostMetrics(hostFont());
    const int block = titleMetrics.height() + kLineGap + hostMetrics.height();
    const int top = rect.top() + (rect.height() - block) / 2;
    painter->setFont(titleFont());
    painter->setPen(BrowserTheme::ink());
    painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(shownTitle(tab), Qt::ElideMiddle, textWidth));
    painter->setFont(hostFont());
    painter->setPen(BrowserTheme::secondaryInk());
    painter->drawText(
        QRect(textLeft, top + titleMetrics.height() + kLineGap, textWidth, hostMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        hostMetrics.elidedText(QString::fromStdString(tab.host()), Qt::ElideRight, textWidth));
    painter->restore();
}

// View

TabsListView::TabsListView(QWidget* parent) : QListView(parent), model_(new TabsListModel(this)) {
    setModel(model_);
    setItemDelegate(new TabsRowDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // The view shows no menu itself; it emits customContextMenuRequested with a viewport point,
    // the same coordinates tabAt expects.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setViewportMargins(10, 0, 10, 0);
    // The list draws on the workspace's own background.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// Returns a copy, so the result stays usable after the model's rows are replaced.
std::optional<BrowserTab> TabsListView::tabAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || model_->row(index.row()).kind != TabsListModel::RowKind::tab) {
        return std::nullopt;
    }
    return model_->row(index.row()).tab;
}

void TabsListView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (event->button() == Qt::LeftButton && index.isValid() &&
        model_->row(index.row()).kind == TabsListModel::RowKind::tab &&
        TabsRowDelegate::closeRect(visualRect(index)).contains(point)) {
        // The base class never sees this press, so selection and current row stay as they were,
        // and the matching release must be kept from it too.
        swallowRelease_ = true;
        event->accept();
        emit closeRequested(model_->row(index.row()).tab);
        return;
    }
    // Clears a flag left over from a close press whose release never arrived.
    swallowRelease_ = false;
    QListView::mousePressEvent(event);
}

void TabsListView::mouseReleaseEvent(QMouseEvent* event) {
    if (swallowRelease_) {
        swallowRelease_ = false;
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void TabsListView::startDrag(Qt::DropActions supportedActions) {
    // The pressed row alone travels, whatever else is selected.
    const QModelIndex index = currentIndex();
    if (!index.isValid() || model_->row(index.row()).kind != TabsListModel::RowKind::tab) {
        return;
    }
    QMimeData* data = model_->mimeData({index});
    if (data == nullptr) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // QDrag owns the data. The result of exec is ignored, so even a completed move removes no row
    // here; rows change only through setGroups.
    drag->exec(supportedActions, Qt::MoveAction);
}

bool TabsListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && model_->row(index.row()).kind == TabsListModel::RowKind::tab &&
            TabsRowDelegate::closeRect(visualRect(index)).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("Close tab"), viewport());
            return true;
        }
        QToolTip::hideText();
        // Returning true stops the base class from looking for a tooltip of its own, while
        // ignoring the event marks it as unused.
        event->ignore();
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace kestrove
