#include "Kestrove/Shell/RootView.h"

#include "Kestrove/Common/DesktopText.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/VeskArtwork.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "KestroveCore/Classifier.h"
#include "KestroveCore/FocusWatcher.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrove {

namespace {

using BandContent::paintText;

// The symbol drawn in one colour, as the sidebar shows its icons.
QIcon tinted(const QString& symbol, const QColor& colour) {
    QPixmap pixmap = VeskSymbols::icon(symbol).pixmap(32, 32);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    return QIcon(pixmap);
}

bool hasLetterOrNumber(QStringView word) {
    return std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// `text` shortened to `width` with an ellipsis, at the end or in the middle, cut between words: where
// the cut falls inside a word the whole word goes, and so does a separator ("·", "—") left at the cut.
// Only a first word wider than the room is cut inside.
QString
elideBetweenWords(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width) {
    const QString ellipsis = QStringLiteral("…");
    const QString cut = metrics.elidedText(text, mode, width);
    const qsizetype at = cut.indexOf(ellipsis);
    if (cut == text || at < 0) {
        return cut;
    }
    const auto inWord = [&](qsizetype position) {
        return position > 0 && position < text.size() && !text.at(position - 1).isSpace() &&
               !text.at(position).isSpace();
    };
    const QString cutHead = cut.left(at);
    QString head = cutHead;
    if (inWord(head.size())) {
        head.truncate(qMax<qsizetype>(0, head.lastIndexOf(QLatin1Char(' '))));
    }
    for (;;) {
        head = head.trimmed();
        const qsizetype space = head.lastIndexOf(QLatin1Char(' '));
        if (head.isEmpty() || hasLetterOrNumber(QStringView(head).mid(space + 1))) {
            break;
        }
        head.truncate(qMax<qsizetype>(0, space));
    }
    QString tail = cut.mid(at + ellipsis.size());
    if (inWord(text.size() - tail.size())) {
        const qsizetype space = tail.indexOf(QLatin1Char(' '));
        tail = space < 0 ? QString() : tail.mid(space);
    }
    for (;;) {
        tail = tail.trimmed();
        const qsizetype space = tail.indexOf(QLatin1Char(' '));
        if (tail.isEmpty() || hasLetterOrNumber(QStringView(tail).left(space < 0 ? tail.size() : space))) {
            break;
        }
        tail = space < 0 ? QString() : tail.mid(space);
    }
    return (head.isEmpty() ? cutHead : head) + ellipsis + tail;
}

// A status item that gives up width when the row is short: the row tells it its room, it shows its
// text shortened to that room with an ellipsis, and the whole of the text is its tooltip.
class FittingLabel : public QLabel {
public:
    FittingLabel(QWidget* parent, const QFont& font, Qt::TextElideMode mode = Qt::ElideRight, int most = 0)
        : QLabel(parent), mode_(mode), most_(most) {
        setTextFormat(Qt::PlainText);
        setFont(font);
    }

    void setWhole(const QString& text) {
        whole_ = text;
        setToolTip(text);
        fitTo(wanted());
    }
    // The width that shows the whole text, within the item's own limit.
    int wanted() const {
        const int whole = fontMetrics().horizontalAdvance(whole_) + 1;
        return most_ > 0 ? qMin(whole, most_) : whole;
    }
    // Shows the text as it fits `room` and gives the width it takes: a cut between words leaves some
    // of the room over.
    int fitTo(int room) {
        setText(elideBetweenWords(fontMetrics(), whole_, mode_, room));
        return qMin(room, fontMetrics().horizontalAdvance(text()) + 1);
    }

private:
    QString whole_;
    Qt::TextElideMode mode_;
    int most_;
};

// The status bar's one line: the leading items from the left, the trailing ones against the right
// end. When the line is too short for every item whole, the longest texts give way, sharing what the
// shorter ones leave evenly, so the short states stay whole and no one text crowds out the others;
// none is ever cut off.
class StatusRow : public QWidget {
public:
    static constexpr int margin = 10;
    static constexpr int spacing = 14;

    using QWidget::QWidget;

    void setItems(QList<FittingLabel*> leading, QList<FittingLabel*> trailing) {
        leading_ = std::move(leading);
        trailing_ = std::move(trailing);
    }

    // After any item's text or visibility changed.
    void arrange() {
        const QList<FittingLabel*> leading = shown(leading_);
        const QList<FittingLabel*> trailing = shown(trailing_);
        const QList<FittingLabel*> items = leading + trailing;
        // From the narrowest up, each item takes its whole width or an even share of what is left;
        // what a narrower one leaves over, a cut between words too, goes to the wider ones after it.
        QList<qsizetype> narrowestFirst;
        for (qsizetype i = 0; i < items.size(); ++i) {
            narrowestFirst.append(i);
        }
        std::stable_sort(narrowestFirst.begin(), narrowestFirst.end(), [&](qsizetype a, qsizetype b) {
            return items[a]->wanted() < items[b]->wanted();
        });
        int room = width() - 2 * margin - spacing * qMax<int>(0, static_cast<int>(items.size()) - 1);
        const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("…")) + 1;
        QList<int> taken(items.size());
        for (qsizetype k = 0; k < narrowestFirst.size(); ++k) {
            const qsizetype i = narrowestFirst[k];
            const int share = qMax(room / static_cast<int>(narrowestFirst.size() - k), ellipsis);
            taken[i] = items[i]->fitTo(qMin(items[i]->wanted(), share));
            room -= taken[i];
        }
        const int height = this->height() - 2 * margin;
        int x = margin;
        for (qsizetype i = 0; i < leading.size(); ++i) {
            items[i]->setGeometry(x, margin, taken[i], height);
            x += taken[i] + spacing;
        }
        x = width() - margin;
        for (qsizetype i = items.size() - 1; i >= leading.size(); --i) {
            x -= taken[i];
            items[i]->setGeometry(x, margin, taken[i], height);
            x -= spacing;
        }
    }

    QSize sizeHint() const override {
        int width = 2 * margin;
        for (FittingLabel* item : shown(leading_ + trailing_)) {
            width += item->wanted() + spacing;
        }
        return {width, lineHeight() + 2 * margin};
    }
    QSize minimumSizeHint() const override { return {2 * margin, lineHeight() + 2 * margin}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    static QList<FittingLabel*> shown(const QList<FittingLabel*>& items) {
        QList<FittingLabel*> visible;
        for (FittingLabel* item : items) {
            if (!item->isHidden()) {
                visible.append(item);
            }
        }
        return visible;
    }
    int lineHeight() const {
        int line = fontMetrics().height();
        for (FittingLabel* item : leading_ + trailing_) {
            line = qMax(line, item->fontMetrics().height());
        }
        return line;
    }

    QList<FittingLabel*> leading_;
    QList<FittingLabel*> trailing_;
};

} // namespace

QString aboutConsentNote() {
    const QString host = QUrl(QString::fromStdString(Classifier::defaultEndpoint())).host();
    return desktopText(QStringLiteral(
               "Your archive stays on this Mac. Optional topic tagging sends selected browsing text to ")) +
           host + QStringLiteral(" with your consent.");
}

RootView::RootView(AppModel& model, Workspace initial, ShellViews views, QWidget* parent)
    : QWidget(parent), model_(model), views_(std::move(views)), workspace_(initial) {
    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setMinimumWidth(190);
    sidebar->setMaximumWidth(240);
    sidebar->setAutoFillBackground(true);
    QPalette sidebarPalette = sidebar->palette();
    sidebarPalette.setColor(QPalette::Window, Qt::black);
    sidebar->setPalette(sidebarPalette);
    buildSidebar(sidebar);
    split->addWidget(sidebar);

    auto* detail = new QWidget(this);
    detail->setAutoFillBackground(true);
    QPalette detailPalette = detail->palette();
    detailPalette.setColor(QPalette::Window, BrowserTheme::fog());
    detail->setPalette(detailPalette);
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);
    detail_->setSpacing(0);
    auto* divider = new QFrame(detail);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(BrowserTheme::divider().name(QColor::HexArgb)));
    auto* status = new StatusRow(detail);
    const QFont caption = VeskTypography::font(TextStyle::caption);
    status->setFont(caption);
    auto* subtitle = new FittingLabel(status, caption);
    // Truncated in the middle, so a source's name and its outcome both show.
    auto* log = new FittingLabel(status, caption, Qt::ElideMiddle, 420);
    auto* router = new FittingLabel(status, caption);
    router->setObjectName(QStringLiteral("routerStatus"));
    // Digits of equal width, so the count does not jitter as it grows.
    auto* visits = new FittingLabel(status, VeskTypography::monospacedDigits(caption));
    auto* watcher = new FittingLabel(status, caption);
    auto* local = new FittingLabel(status, caption);
    local->setWhole(QStringLiteral("Local archive · optional external tagging"));
    paintText(local, BrowserTheme::secondaryInk());
    status->setItems({subtitle, log}, {router, visits, watcher, local});
    status_ = status;
    subtitle_ = subtitle;
    log_ = log;
    router_ = router;
    visits_ = visits;
    watcher_ = watcher;
    local_ = local;
    // A routing or tab outcome is news for a while, not a state: it goes after a while, and when
    // the user moves to another workspace.
    routerHold_ = new QTimer(this);
    routerHold_->setSingleShot(true);
    routerHold_->setInterval(views_.transientStatusHold);
    connect(routerHold_, &QTimer::timeout, this, [this] {
        routerShown_ = false;
        refreshStatus();
    });
    detail_->addWidget(divider);
    detail_->addWidget(status);
    split->addWidget(detail, 1);

    rebuildContent();
    refreshSidebar();
    refreshStatus();

    connect(&model_, &AppModel::extractingChanged, this, &RootView::refreshSidebar);
    connect(&model_, &AppModel::routerStatusChanged, this, [this] {
        routerShown_ = !model_.routerStatus().isEmpty();
        if (routerShown_) {
            routerHold_->start();
        }
        refreshStatus();
    });
    for (auto signal :
         {&AppModel::extractLogChanged, &AppModel::reportChanged, &AppModel::extractingChanged}) {
        connect(&model_, signal, this, &RootView::refreshStatus);
    }
    connect(&model_, &AppModel::showAboutChanged, this, &RootView::refreshAbout);
    refreshAbout();
}

void RootView::buildSidebar(QWidget* sidebar) {
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(15, 0, 15, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 20, 0, 10);
    header->setSpacing(9);
    auto* mark = new VeskArtwork(true, sidebar);
    mark->setFixedSize(24, 24);
    auto* name = new QLabel(QStringLiteral("Kestrove"), sidebar);
    QFont nameFont = VeskTypography::system(17, QFont::Bold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    name->setFont(nameFont);
    header->addWidget(mark);
    header->addWidget(name, 1);
    column->addLayout(header);

    syncButton_ =
        new QPushButton(VeskSymbols::icon(QStringLiteral("arrow.triangle.2.circlepath")), QString(), sidebar);
    syncButton_->setFixedHeight(28);
    VeskButtonStyle::applyTo(syncButton_, true);
    connect(syncButton_, &QPushButton::clicked, &model_, [this] { model_.runExtract(); });
    column->addWidget(syncButton_);

    auto* navigation = new QVBoxLayout();
    navigation->setSpacing(5);
    QString lastHeading;
    for (Workspace workspace : Workspaces::allCases()) {
        const QString heading = Workspaces::heading(workspace);
        if (heading != lastHeading) {
            if (!lastHeading.isEmpty()) {
                navigation->addSpacing(9);
            }
            auto* label = new QLabel(heading, sidebar);
            QFont font = VeskTypography::system(10, QFont::DemiBold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
            label->setFont(font);
            label->setContentsMargins(10, 4, 10, 4);
            paintText(label, BrowserTheme::secondaryInk());
            navigation->addWidget(label);
            lastHeading = heading;
        }
        auto* item = new QPushButton(tinted(Workspaces::symbol(workspace), BrowserTheme::mintInk()),
                                     Workspaces::rawValue(workspace),
                                     sidebar);
        item->setObjectName(QStringLiteral("workspace-") + Workspaces::rawValue(workspace));
        item->setAccessibleName(Workspaces::rawValue(workspace));
        item->setFlat(true);
        item->setMinimumHeight(32);
        item->setCheckable(true);
        item->setCursor(Qt::PointingHandCursor);
        connect(item, &QPushButton::clicked, this, [this, workspace] { setWorkspace(workspace); });
        items_[workspace] = item;
        navigation->addWidget(item);
    }
    column->addLayout(navigation);
    column->addStretch(1);
}

void RootView::setWorkspace(Workspace workspace) {
    if (workspace == workspace_) {
        refreshSidebar();
        return;
    }
    workspace_ = workspace;
    routerShown_ = false;
    routerHold_->stop();
    rebuildContent();
    refreshSidebar();
    refreshStatus();
}

void RootView::rebuildContent() {
    if (content_) {
        detail_->removeWidget(content_);
        content_->deleteLater();
        content_ = nullptr;
    }
    auto found = views_.workspaces.find(workspace_);
    if (found != views_.workspaces.end() && found->second) {
        content_ = found->second(model_, this);
    }
    if (!content_) {
        content_ = new QWidget(this);
    }
    content_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    detail_->insertWidget(0, content_, 1);
}

void RootView::refreshSidebar() {
    const bool extracting = model_.extracting();
    syncButton_->setText(extracting ? QStringLiteral("Syncing…") : QStringLiteral("Sync History"));
    syncButton_->setEnabled(!extracting);
    const QString selected =
        QStringLiteral("QPushButton { text-align: left; padding: 0 10px; border: none; "
                       "border-radius: 7px; background: %1; }")
            .arg(BrowserTheme::withOpacity(BrowserTheme::mintInk(), 0.11).name(QColor::HexArgb));
    const QString plain = QStringLiteral(
        "QPushButton { text-align: left; padding: 0 10px; border: none; background: transparent; }");
    for (auto& [workspace, item] : items_) {
        const bool on = workspace == workspace_;
        item->setChecked(on);
        item->setStyleSheet(on ? selected : plain);
    }
}

QList<QLabel*> RootView::statusItems() const {
    QList<QLabel*> shown;
    for (QLabel* label : {subtitle_, log_, router_, visits_, watcher_, local_}) {
        if (!label->isHidden()) {
            shown.append(label);
        }
    }
    return shown;
}

void RootView::refreshStatus() {
    const auto fitting = [](QLabel* label) { return static_cast<FittingLabel*>(label); };
    fitting(subtitle_)->setWhole(Workspaces::subtitle(workspace_));

    const QStringList& log = model_.extractLog();
    log_->setVisible(!log.isEmpty());
    if (!log.isEmpty()) {
        const QString& line = log.last();
        fitting(log_)->setWhole(line);
        paintText(log_,
                  line.startsWith(QStringLiteral("✗")) ? BrowserTheme::coral()
                                                       : BrowserTheme::secondaryInk());
    }

    const QString& routing = model_.routerStatus();
    router_->setVisible(routerShown_ && !routing.isEmpty());
    fitting(router_)->setWhole(routing);
    paintText(router_,
              routing.startsWith(QStringLiteral("✗")) ? BrowserTheme::coral() : BrowserTheme::mintInk());

    visits_->setVisible(model_.report().has_value());
    if (model_.report()) {
        fitting(visits_)->setWhole(QLocale().toString(static_cast<qlonglong>(model_.report()->totalVisits)) +
                                   QStringLiteral(" visits"));
        paintText(visits_, BrowserTheme::secondaryInk());
    }

    const bool watching = model_.watcher().isRunning();
    fitting(watcher_)->setWhole(watching ? QStringLiteral("Watching focus") : QStringLiteral("Watcher off"));
    paintText(watcher_, watching ? BrowserTheme::mintInk() : BrowserTheme::coral());

    static_cast<StatusRow*>(status_)->arrange();
}

void RootView::refreshAbout() {
    if (!model_.showAbout()) {
        if (about_) {
            about_->hide();
            about_->deleteLater();
            about_ = nullptr;
        }
        return;
    }
    if (about_) {
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("about"));
    sheet->setModal(true);
    sheet->setFixedWidth(340);
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, Qt::black);
    sheet->setPalette(palette);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    auto* mascot = new VeskArtwork(false, sheet);
    mascot->setFixedSize(110, 110);
    column->addWidget(mascot, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Kestrove"), sheet);
    title->setFont(VeskTypography::system(28, QFont::DemiBold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* line = new QLabel(QStringLiteral("Where your time on the web actually goes."), sheet);
    line->setObjectName(QStringLiteral("aboutTagline"));
    // Wider than the sheet in some fonts: it wraps rather than losing its end.
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    paintText(line, BrowserTheme::secondaryInk());
    column->addWidget(line);
    auto* consent = new QLabel(aboutConsentNote(), sheet);
    consent->setTextFormat(Qt::PlainText);
    consent->setWordWrap(true);
    consent->setAlignment(Qt::AlignHCenter);
    paintText(consent, BrowserTheme::mintInk());
    column->addWidget(consent);
    auto* done = new QPushButton(QStringLiteral("Done"), sheet);
    VeskButtonStyle::applyTo(done, true);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    column->addWidget(done, 0, Qt::AlignHCenter);
    // Any way of closing the sheet clears the model's request.
    connect(sheet, &QDialog::finished, &model_, [this] { model_.setShowAbout(false); });
    about_ = sheet;
    sheet->open();
}

} // namespace kestrove
