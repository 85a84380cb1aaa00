/*
 * Supplies the texts, rows, painting and evidence panel of a history list in which one row at a
 * time is expanded. The row model holds its own list of rows and the expanded row's id, and the
 * delegate reads that state through ExpandedRole. For the expanded row the delegate takes the
 * height from the HistoryEvidence set as the row's index widget. The delegate paints the summary
 * strip in both states and the evidence lays out its content below it, so the height given to the
 * evidence must match the delegate's summaryHeight().
 */
#include "Kestrove/Views/History/HistoryList.h"

#include "Kestrove/Model/VeskDates.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace kestrove {

namespace {

constexpr int kRowPad = 4;
// The rows' own inset from the list's edges.
constexpr int kRowInset = 24;
constexpr int kGap = 12;
// With the inset and gaps, the title column starts 24 + 150 + 12 + 90 + 12 = 288 pixels from the
// row's left edge. The evidence starts at 24 + 252 = 276, where the source column ends; kIndent is
// a separate number, so it has to be changed along with these widths.
constexpr int kTimeWidth = 150;
constexpr int kSourceWidth = 90;
constexpr int kChevronWidth = 16;
constexpr int kChipPadX = 7;
constexpr int kChipPadY = 3;
constexpr int kCaptionWidth = 58;
constexpr int kLineGap = 10;

QFont timeFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qRound(VeskTypography::pointSize(TextStyle::caption)));
    return f;
}
QFont browserFont() {
    return VeskTypography::font(TextStyle::caption, QFont::Medium);
}
QFont profileFont() {
    return VeskTypography::font(TextStyle::caption2, QFont::Normal);
}
QFont titleFont() {
    return VeskTypography::font(TextStyle::body);
}
QFont urlFont() {
    return VeskTypography::font(TextStyle::caption);
}
QFont chipFont() {
    return VeskTypography::font(TextStyle::caption2, QFont::DemiBold);
}
QFont untaggedFont() {
    return VeskTypography::font(TextStyle::caption2, QFont::Normal);
}
QFont chevronFont() {
    return VeskTypography::font(TextStyle::caption, QFont::Bold);
}

QColor tertiary() {
    return BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.6);
}

QDateTime local(const QDateTime& time) {
    return time.toLocalTime();
}

// The locale's short time without seconds, whatever the locale's own short form carries.
QString shortTimeFormat() {
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // "HH:mm:ss" becomes "HH:mm", and a format such as "h:mm AP" passes through unchanged.
    format.remove(QStringLiteral(":ss"));
    return format;
}

QPushButton* actionButton(const QString& title, const QString& symbol, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(VeskSymbols::icon(symbol), title, parent);
    VeskButtonStyle::applyTo(button, prominent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

namespace HistoryText {

QString summaryTime(const std::optional<QDateTime>& time) {
    // An invalid QDateTime counts as no time, here and in visitedTime().
    if (!time || !time->isValid()) {
        return QStringLiteral("—");
    }
    return VeskDates::abbreviatedDateTime(local(*time));
}

QString visitedTime(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) {
        return QStringLiteral("Unavailable");
    }
    const QDateTime when = local(*time);
    const QLocale locale;
    QString format = shortTimeFormat();
    // Seconds are still present when a locale separates them with something other than a colon, so
    // they are added only if missing: "h:mm AP" becomes "h:mm:ss AP".
    if (!format.contains(QStringLiteral("ss"))) {
        format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    }
    return locale.toString(when.date(), QLocale::LongFormat) + QStringLiteral(" at ") +
           locale.toString(when.time(), format);
}

QString mainLine(const AppModel::HistoryRow& row) {
    return oneLine(row.title.isEmpty() ? row.url : row.title);
}

QString oneLine(QString text) {
    // Characters are replaced one for one in the by-value copy, so the length stays the same and
    // "\r\n" turns into two spaces.
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

QString scopedTag(const std::optional<QString>& tag,
                  const std::optional<QString>& source,
                  const QString& serviceHost) {
    if (!tag) {
        return QStringLiteral("Untagged");
    }
    // A missing source counts as the service's tag: "News" from "user" reads "News · your
    // override", and any other "News" is followed by the service host.
    const bool user = source && *source == QStringLiteral("user");
    return *tag + QStringLiteral(" · ") + (user ? QStringLiteral("your override") : serviceHost);
}

QString accessibleLabel(const AppModel::HistoryRow& row) {
    return mainLine(row) + QStringLiteral(", ") + row.browser + QStringLiteral("/") + row.profile;
}

} // namespace HistoryText

HistoryRowModel::HistoryRowModel(AppModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model), rows_(model.historyRows()) {
    connect(&model_, &AppModel::historyRowsChanged, this, &HistoryRowModel::reload);
}

// Only the rows are replaced. The expanded id stays, so a row with the same id in the new results
// reports itself as expanded again, and an id that is gone simply matches nothing.
void HistoryRowModel::reload() {
    beginResetModel();
    rows_ = model_.historyRows();
    endResetModel();
}

int HistoryRowModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no row has children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant HistoryRowModel::data(const QModelIndex& index, int role) const {
    // row() has no such range check, so its callers must pass a position that is in the list.
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const AppModel::HistoryRow& r = rows_[index.row()];
    // Expansion is matched by id rather than by position, so it follows the entry when a reload
    // moves it.
    const bool expanded = expanded_ && *expanded_ == r.id;
    switch (role) {
    case Qt::DisplayRole:
        return HistoryText::mainLine(r);
    case Qt::AccessibleTextRole:
        return HistoryText::accessibleLabel(r);
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("Show visit evidence and tagging options");
    case ExpandedRole:
        return expanded;
    default:
        return {};
    }
}

int HistoryRowModel::position(const QString& id) const {
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) {
            return i;
        }
    }
    return -1;
}

// Passing no id collapses the list. The new id is stored before any signal goes out, so a view
// that reads ExpandedRole in response gets the new state. Both the row that closes and the row
// that opens are announced, and ids that are not among the current rows are skipped.
void HistoryRowModel::setExpandedRow(const std::optional<QString>& id) {
    const std::optional<QString> before = expanded_;
    expanded_ = id;
    for (const auto& changed : {before, id}) {
        if (changed) {
            const int at = position(*changed);
            if (at >= 0) {
                emit dataChanged(index(at), index(at), {ExpandedRole});
            }
        }
    }
}

HistoryEvidence::HistoryEvidence(const AppModel::HistoryRow& row,
                                 const QString& serviceHost,
                                 int summaryHeight,
                                 QWidget* parent)
    : QWidget(parent), summaryHeight_(summaryHeight) {
    setObjectName(QStringLiteral("historyEvidence"));
    // Values and captions are paired by index, so an entry added to one list needs its partner at
    // the same place in the other. These are the full texts; the labels later show only what
    // fitted() makes of them.
    values_ = {HistoryText::oneLine(row.browser + QStringLiteral("/") + row.profile),
               HistoryText::visitedTime(row.time),
               HistoryText::oneLine(row.url),
               HistoryText::scopedTag(row.pageCategory, row.pageTagSource, serviceHost),
               HistoryText::scopedTag(row.domainCategory, row.domainTagSource, serviceHost)};
    const QStringList captions = {QStringLiteral("Source"),
                                  QStringLiteral("Visited"),
                                  QStringLiteral("Address"),
                                  QStringLiteral("Page tag"),
                                  QStringLiteral("Domain")};
    QFont captionFont = VeskTypography::font(TextStyle::caption2, QFont::DemiBold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    for (int i = 0; i < captions.size(); ++i) {
        QLabel* caption = BandContent::text(captions[i].toUpper(), captionFont, BrowserTheme::secondaryInk());
        // There is no layout here: the parent gives the labels an owner, and place() gives them
        // their position.
        caption->setParent(this);
        captions_ << caption;
        QLabel* value =
            BandContent::text(values_[i], VeskTypography::font(TextStyle::caption), BrowserTheme::ink());
        value->setParent(this);
        value->setObjectName(QStringLiteral("evidenceValue"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        valueLabels_ << value;
    }
    retag_ = actionButton(QStringLiteral("Retag"), QStringLiteral("tag"), true, this);
    retag_->setObjectName(QStringLiteral("retagButton"));
    copy_ = actionButton(QStringLiteral("Copy URL"), QStringLiteral("doc.on.doc"), false, this);
    copy_->setObjectName(QStringLiteral("copyButton"));
    open_ = actionButton(QStringLiteral("Open"), QStringLiteral("arrow.up.right.square"), false, this);
    open_->setObjectName(QStringLiteral("openButton"));
    note_ = BandContent::text(QStringLiteral("Local archive evidence"),
                              VeskTypography::font(TextStyle::caption2, QFont::Normal),
                              tertiary());
    note_->setParent(this);
    // The buttons and the summary click only emit signals; the action itself belongs to whoever
    // connects to them.
    connect(retag_, &QPushButton::clicked, this, &HistoryEvidence::retagRequested);
    connect(copy_, &QPushButton::clicked, this, &HistoryEvidence::copyRequested);
    connect(open_, &QPushButton::clicked, this, &HistoryEvidence::openRequested);
}

int HistoryEvidence::valueWidth(int width) const {
    // The fixed parts add up to 368 pixels, so a width of 800 leaves 432 for the value. Below 408
    // the minimum of 40 takes over and the value reaches into the right inset.
    return qMax(40, width - kRowInset - kIndent - kCaptionWidth - kLineGap - kRowInset);
}

QString HistoryEvidence::fitted(const QString& value, int width) const {
    const QFontMetrics metrics(VeskTypography::font(TextStyle::caption));
    if (metrics.horizontalAdvance(value) <= width) {
        return value;
    }
    // Two lines at most: shorten in the middle to about two widths, then break where the first
    // line is full. Addresses have no spaces to break at.
    const QString shortened =
        metrics.elidedText(value, Qt::ElideMiddle, 2 * width - metrics.averageCharWidth() * 2);
    // Starting at one character gives the first line some text even when the width is narrower
    // than that. The shortening above stops two average characters short of two full widths, for
    // example at 188 for a width of 100 and an average of 6, which leaves slack for the space lost
    // where the first line breaks.
    int cut = 1;
    while (cut < shortened.size() && metrics.horizontalAdvance(shortened.left(cut + 1)) <= width) {
        ++cut;
    }
    return shortened.left(cut) + QLatin1Char('\n') + shortened.mid(cut);
}

// Measures and lays out in one routine, so the height promised by heightForWidth() is the height
// the children really take. Without `apply` it must leave the children alone, because it then runs
// for widths the widget does not have. The result covers the whole row, summary strip included.
int HistoryEvidence::place(int width, bool apply) const {
    const QFontMetrics valueMetrics(VeskTypography::font(TextStyle::caption));
    const int valueW = valueWidth(width);
    const int left = kRowInset + kIndent;
    // paintEvent() draws the divider at this same offset of 8, so the two have to change together.
    int y = summaryHeight_ + 8;
    y += 1; // the divider
    for (int i = 0; i < valueLabels_.size(); ++i) {
        y += kLineGap;
        const QString text = fitted(values_[i], valueW);
        // fitted() inserts at most one line break, so finding one means two lines: a line spacing
        // of 15 gives a height of 17 or 32.
        const int lines = text.contains(QLatin1Char('\n')) ? 2 : 1;
        // A little room below the last line keeps descenders whole.
        const int height = lines * valueMetrics.lineSpacing() + 2;
        if (apply) {
            valueLabels_[i]->setText(text);
            valueLabels_[i]->setGeometry(left + kCaptionWidth + kLineGap, y, valueW, height);
            // First baselines meet: caption and value fonts share a size.
            captions_[i]->setGeometry(left, y, kCaptionWidth, captions_[i]->sizeHint().height());
        }
        y += height;
    }
    y += kLineGap;
    // Retag and Copy URL stand for the two button styles; the taller sets the height, and
    // everything in the row is centred in it.
    const int buttonH = qMax(retag_->sizeHint().height(), copy_->sizeHint().height());
    if (apply) {
        int x = left;
        for (QPushButton* button : {retag_, copy_, open_}) {
            const QSize hint = button->sizeHint();
            button->setGeometry(x, y + (buttonH - hint.height()) / 2, hint.width(), hint.height());
            x += hint.width() + 8;
        }
        const QSize note = note_->sizeHint();
        note_->setGeometry(
            width - kRowInset - note.width(), y + (buttonH - note.height()) / 2, note.width(), note.height());
        // x already includes the gap of 8 after the last button, so the note is shown only if it
        // keeps that distance and is hidden rather than drawn over the buttons.
        note_->setVisible(width - kRowInset - note.width() >= x);
    }
    y += buttonH;
    return y + 6 + kRowPad;
}

int HistoryEvidence::heightForWidth(int width) const {
    return place(width, false);
}

void HistoryEvidence::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

void HistoryEvidence::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At a width of 800 the line runs from 276 to 776, the same right edge at which the values
    // end. Nothing else may be filled here, or the summary painted by the delegate would be
    // covered.
    p.fillRect(QRect(kRowInset + kIndent, summaryHeight_ + 8, width() - kIndent - 2 * kRowInset, 1),
               BrowserTheme::divider());
}

void HistoryEvidence::mousePressEvent(QMouseEvent* event) {
    // The summary's click belongs to this row, not to the list beneath.
    if (event->button() == Qt::LeftButton && event->position().y() < summaryHeight_) {
        // Accepting the press also makes Qt deliver the release to this widget, and the release is
        // what collapses the row.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HistoryEvidence::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() < summaryHeight_) {
        emit collapseRequested();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

HistoryRowDelegate::HistoryRowDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

// The taller of the two two-line columns plus the padding: with a title of 20 over an address of
// 16, and 16 over 14 for the source, it is 4 + 38 + 4 = 46. The line gaps of 2 and 1 are used
// again in paint() and must stay equal.
int HistoryRowDelegate::summaryHeight() {
    const int title = QFontMetrics(titleFont()).height() + 2 + QFontMetrics(urlFont()).height();
    const int source = QFontMetrics(browserFont()).height() + 1 + QFontMetrics(profileFont()).height();
    return kRowPad + qMax(title, source) + kRowPad;
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int width = view_->viewport()->width();
    if (index.data(HistoryRowModel::ExpandedRole).toBool()) {
        // An expanded row without its evidence widget falls back to the summary height, so the
        // widget has to be set before the view asks for sizes again. The evidence height depends
        // on the viewport's width, so a resize calls for a new item layout too.
        if (auto* evidence = qobject_cast<HistoryEvidence*>(view_->indexWidget(index))) {
            return {width, evidence->heightForWidth(width)};
        }
    }
    return {width, summaryHeight()};
}

void HistoryRowDelegate::paint(QPainter* p,
                               const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The row data is read directly from HistoryRowModel, so behind a proxy model the cast fails
    // and nothing is painted.
    const auto* rows = qobject_cast<const HistoryRowModel*>(index.model());
    if (rows == nullptr) {
        return;
    }
    const AppModel::HistoryRow& row = rows->row(index.row());
    const bool expanded = index.data(HistoryRowModel::ExpandedRole).toBool();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The base class's paint() is not called, so this fill is the entire background and no
    // selection or hover is drawn.
    p->fillRect(option.rect, Qt::black);

    // The strip's height comes from summaryHeight() and not from the item's rectangle, which keeps
    // the summary at the top when the row grows for its evidence.
    const QRect line(option.rect.left() + kRowInset,
                     option.rect.top() + kRowPad,
                     option.rect.width() - 2 * kRowInset,
                     summaryHeight() - 2 * kRowPad);
    const int midY = line.center().y();
    int x = line.left();

    // Time column.
    p->setFont(timeFont());
    p->setPen(BrowserTheme::secondaryInk());
    const QFontMetrics timeMetrics(timeFont());
    p->drawText(QRect(x, line.top(), kTimeWidth, line.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                timeMetrics.elidedText(HistoryText::summaryTime(row.time), Qt::ElideRight, kTimeWidth));
    x += kTimeWidth + kGap;

    // Source column: browser over profile.
    const QFontMetrics browserMetrics(browserFont());
    const QFontMetrics profileMetrics(profileFont());
    const int sourceTop = midY - (browserMetrics.height() + 1 + profileMetrics.height()) / 2;
    p->setFont(browserFont());
    p->setPen(BrowserTheme::cyan());
    p->drawText(QRect(x, sourceTop, kSourceWidth, browserMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                browserMetrics.elidedText(HistoryText::oneLine(row.browser), Qt::ElideRight, kSourceWidth));
    p->setFont(profileFont());
    p->setPen(BrowserTheme::secondaryInk());
    p->drawText(QRect(x, sourceTop + browserMetrics.height() + 1, kSourceWidth, profileMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                profileMetrics.elidedText(HistoryText::oneLine(row.profile), Qt::ElideRight, kSourceWidth));
    x += kSourceWidth + kGap;

    // Chevron and tag chip from the right.
    int right = line.right() + 1;
    const QFont chevron = chevronFont();
    const QPixmap symbol =
        VeskSymbols::pixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                            chevron,
                            BrowserTheme::mintInk(),
                            view_->devicePixelRatioF());
    // The pixmap is measured in device pixels: 32 pixels at a ratio of 2 take up 16 in the
    // painter's coordinates.
    const QSizeF symbolSize = QSizeF(symbol.size()) / symbol.devicePixelRatio();
    // `right` was set one past QRect::right(), which names the last pixel inside, so it is an
    // exclusive edge and widths can be subtracted from it directly.
    right -= kChevronWidth;
    p->drawPixmap(QPointF(right + (kChevronWidth - symbolSize.width()) / 2, midY - symbolSize.height() / 2),
                  symbol);
    right -= kGap;

    if (row.category) {
        const QFontMetrics chipMetrics(chipFont());
        // The tag is not shortened, so a long one takes its room from the title. Text 40 wide
        // makes a chip of 40 + 14 = 54.
        const int chipW = chipMetrics.horizontalAdvance(*row.category) + 2 * kChipPadX;
        const int chipH = chipMetrics.height() + 2 * kChipPadY;
        const QRectF chip(right - chipW, midY - chipH / 2.0, chipW, chipH);
        const bool user = row.tagSource && *row.tagSource == QStringLiteral("user");
        QPainterPath capsule;
        capsule.addRoundedRect(chip, chipH / 2.0, chipH / 2.0);
        // A user's tag gets a solid capsule with black text, any other tag a faint tint with mint
        // text.
        p->fillPath(capsule,
                    user ? BrowserTheme::mintInk()
                         : BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.12));
        p->setFont(chipFont());
        p->setPen(user ? QColor(Qt::black) : BrowserTheme::mintInk());
        p->drawText(chip, Qt::AlignCenter | Qt::TextSingleLine, *row.category);
        right -= chipW;
    } else {
        const QFontMetrics metrics(untaggedFont());
        const QString untagged = QStringLiteral("untagged");
        const int w = metrics.horizontalAdvance(untagged);
        p->setFont(untaggedFont());
        p->setPen(tertiary());
        p->drawText(
            QRect(right - w, line.top(), w, line.height()), Qt::AlignRight | Qt::AlignVCenter, untagged);
        right -= w;
    }
    right -= 8;

    // Title column takes what is left.
    const int titleW = qMax(0, right - x);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics urlMetrics(urlFont());
    const int titleTop = midY - (titleMetrics.height() + 2 + urlMetrics.height()) / 2;
    p->setFont(titleFont());
    p->setPen(BrowserTheme::ink());
    p->drawText(QRect(x, titleTop, titleW, titleMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                titleMetrics.elidedText(HistoryText::mainLine(row), Qt::ElideRight, titleW));
    p->setFont(urlFont());
    p->setPen(BrowserTheme::secondaryInk());
    // The address is shortened in the middle so that both its host and its end stay readable,
    // while the title loses its end.
    p->drawText(QRect(x, titleTop + titleMetrics.height() + 2, titleW, urlMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                urlMetrics.elidedText(HistoryText::oneLine(row.url), Qt::ElideMiddle, titleW));
    p->restore();
}

} // namespace kestrove
