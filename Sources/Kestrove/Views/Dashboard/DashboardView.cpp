/*
 * Shows one of three pages in a scroll area: the report with its cards, a waiting page while there
 * is no report yet and one is being built, or an empty page with a sync button. Model signals lead
 * to rebuild(), which puts the work off while a report page is hidden, and then to present(),
 * which picks the page. cards() describes each band by label, subtitle, builder and comparison;
 * reportColumn() runs the builders once, and renew() later runs only those whose parts differ from
 * shown_. column_, hero_ and bandCards_ point into the page on display and must change with it.
 */
#include "Kestrove/Views/Dashboard/DashboardView.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/ActivityHeatmap.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/VeskArtwork.h"
#include "Kestrove/Style/VeskButtonStyle.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"
#include "Kestrove/Views/Dashboard/ReportParts.h"
#include "Kestrove/Views/FilterBar.h"

#include <QBasicTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace kestrove {

namespace {

// The report column grows with the window up to this width; centred() splits what is left over
// between the two sides.
constexpr int kColumnWidth = 1080;

using BandContent::text;
using ReportParts::parts;
using Report = ReportEngine::Report;

// The empty state's disc with the history symbol on it.
class Disc : public QWidget {
public:
    Disc() { setFixedSize(92, 92); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(BrowserTheme::mint());
        p.drawEllipse(QRectF(rect()));
        const QFont font = VeskTypography::system(38, QFont::DemiBold);
        const QPixmap symbol = VeskSymbols::pixmap(
            QStringLiteral("clock.arrow.circlepath"), font, BrowserTheme::mintInk(), devicePixelRatioF());
        // A pixmap's size is in device pixels, while the painter works in logical ones, so the
        // ratio is divided out before centring. A symbol 80 pixels wide at ratio 2 counts as 40
        // and is drawn at (92 - 40) / 2 = 26.
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
    }
};

// A segment gliding along a thin track while the report is built. It repaints only its own few pixels,
// at a rate the eye reads as motion: the main thread is busy enough while a large report is published.
class BusyStrip : public QWidget {
public:
    BusyStrip() { setFixedSize(120, 6); }

protected:
    // At 66 ms a step, the 24 steps of one pass take about 1.6 seconds. The timer runs only
    // between show and hide, and step_ is kept, so the motion resumes where it stopped.
    void showEvent(QShowEvent*) override { timer_.start(66, this); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != timer_.timerId()) {
            return;
        }
        step_ = (step_ + 1) % steps;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const qreal radius = height() / 2.0;
        p.setBrush(BrowserTheme::divider());
        p.drawRoundedRect(QRectF(rect()), radius, radius);
        const qreal segment = width() / 3.0;
        // The segment travels from just outside the left edge to just outside the right one. With
        // a width of 120 and a segment of 40, step 0 gives -40, step 12 gives 40 and step 23 about
        // 113. Step 24 would give 120, which is out of sight as well, so the wrap to step 0 shows
        // no jump.
        const qreal x = (width() + segment) * step_ / steps - segment;
        p.setClipRect(rect());
        p.setBrush(BrowserTheme::mintInk());
        p.drawRoundedRect(QRectF(x, 0, segment, height()), radius, radius);
    }

private:
    static constexpr int steps = 24;
    QBasicTimer timer_;
    int step_ = 0;
};

// Keeps a widget centred and at most `maxWidth` wide.
QWidget* centred(QWidget* content, int maxWidth) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(maxWidth);
    row->addStretch();
    // Only the content has a stretch factor, so it takes the whole width until it reaches its
    // maximum, and the spacers share the rest. With a limit of 1080, a holder 1400 wide leaves 160
    // on each side.
    row->addWidget(content, 1);
    row->addStretch();
    return holder;
}

} // namespace

DashboardView::DashboardView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("dashboardScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(scroll_);
    connect(&model_, &AppModel::reportChanged, this, &DashboardView::rebuild);
    // The empty and the waiting page say what the sync and the report build are doing.
    const auto renewPlaceholder = [this] {
        // These signals concern only the placeholder pages, so with a report on screen they are
        // ignored and its cards are left alone.
        if (!showsReport_) {
            rebuild();
        }
    };
    connect(&model_, &AppModel::buildingReportChanged, this, renewPlaceholder);
    connect(&model_, &AppModel::extractingChanged, this, renewPlaceholder);
    connect(&model_, &AppModel::extractLogChanged, this, renewPlaceholder);
    // The signals tell only of later changes, so the model's present state has to be picked up
    // once here.
    rebuild();
}

void DashboardView::rebuild() {
    // Every switch of the window in front renews the report's attention lists: the cards of a window
    // closed to the background are renewed once, when they show again.
    if (showsReport_ && !isVisible()) {
        // Any number of changes that arrive while the report page is hidden end in a single
        // rebuild() from showEvent(). A placeholder page is not held back and is replaced even
        // while hidden.
        renewPending_ = true;
        return;
    }
    renewPending_ = false;
    present(model_.report());
}

void DashboardView::present(const std::optional<ReportEngine::Report>& report) {
    // The old state is read before it is overwritten, because the two together tell a renewal from
    // the first appearance of a report.
    const bool showedReport = showsReport_;
    // A report without visits counts as nothing to show and leads to the empty page, although the
    // optional has a value.
    showsReport_ = report.has_value() && report->totalVisits > 0;
    if (showsReport_ && showedReport && column_ != nullptr) {
        // A new report renews the cards in place: the reader keeps the scroll position and every
        // card its collapse state.
        renew(*report);
        return;
    }
    // These refer to the page deleted further down, so they are cleared before a new one is built.
    // reportColumn() appends to bandCards_ and would otherwise mix old cards with new ones.
    column_ = nullptr;
    bandCards_.clear();
    shown_.reset();
    // The waiting page needs a build in progress and no report at all. With a report of zero
    // visits, the empty page stays even while the next report is being built.
    QWidget* content = showsReport_                                     ? reportColumn(*report)
                       : model_.buildingReport() && !report.has_value() ? buildingState()
                                                                        : emptyState();
    // takeWidget() passes ownership to the caller, so the old page is deleted here. On the first
    // call it returns null, and deleting null does nothing.
    delete scroll_->takeWidget();
    scroll_->setWidget(content);
    // A new report only renews the band; the check runs when the band first appears.
    if (showsReport_ && !showedReport && isVisible()) {
        // If the view is still hidden at this point, showEvent() makes this call instead.
        checkSpotHost();
    }
}

void DashboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt marks a widget visible before it sends the show event, so rebuild() does not put the work
    // off again. It runs ahead of the test below because present() may change showsReport_.
    if (renewPending_) {
        rebuild();
    }
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and start no new check.
    if (!event->spontaneous() && showsReport_) {
        checkSpotHost();
    }
}

void DashboardView::checkSpotHost() {
    // band() finds nothing while a placeholder page is shown, hence the null test. A collapsed
    // band starts no check here; opening it does, through the connection made in reportColumn().
    BrowserBand* spot = band(QStringLiteral("SPOT CHECK"));
    if (spot != nullptr && !spot->isCollapsed()) {
        model_.runSiteCheck();
    }
}

QList<BrowserBand*> DashboardView::bands() const {
    return bandCards_;
}

BrowserBand* DashboardView::band(const QString& label) const {
    for (BrowserBand* band : bandCards_) {
        if (band->label() == label) {
            return band;
        }
    }
    return nullptr;
}

// Describes the bands without creating any widgets: content builds one when called, and same
// compares the listed report parts. The list order is the order on the page. renew() pairs cards
// by index, so length and order must not depend on the report.
std::vector<DashboardView::Card> DashboardView::cards(const ReportEngine::Report& report) const {
    const QString periods = QString::fromStdString(report.curPeriodLabel) + QStringLiteral(" vs ") +
                            QString::fromStdString(report.prevPeriodLabel);
    // Each builder that uses bands captures a copy of it, because this local is gone once the list
    // is returned.
    const DashboardBands bands(model_, report);
    std::vector<Card> list = {
        {QStringLiteral("CHANGED LATELY"),
         periods,
         [=] { return bands.changedLately(); },
         parts<&Report::changedLately>()},
        {QStringLiteral("SPOT CHECK"),
         QStringLiteral("Did it change? — ") + periods,
         [=] { return bands.spotCheck(); },
         parts<&Report::topDomains>()},
        {QStringLiteral("TIMELINE"),
         QStringLiteral("Visits per bucket, stacked by browser"),
         [=] { return bands.timeline(); },
         parts<&Report::dailySeries, &Report::weeklySeries, &Report::monthlySeries>()},
        {QStringLiteral("TRENDS"),
         QStringLiteral("Focus per day · exploration rate · top-site momentum"),
         [=] { return bands.trends(); },
         parts<&Report::focusDaily,
               &Report::newDomainsPerWeek,
               &Report::noveltyWeekly,
               &Report::nightShare,
               &Report::domainTrends>()},
        {QStringLiteral("CATEGORIES"),
         model_.classifierHost() + QStringLiteral(" batch grouping — what browsing is actually for"),
         [=] { return bands.categories(); },
         parts<&Report::categories,
               &Report::categoryTrends,
               &Report::categoryTopDomains,
               &Report::totalVisits>()},
        {QStringLiteral("TOPICS"),
         QStringLiteral("Page-level classification — what the content actually is"),
         [=] { return bands.topics(); },
         parts<&Report::topics, &Report::topicTrends, &Report::topicPages, &Report::totalVisits>()},
        {QStringLiteral("SITES"),
         QStringLiteral("Where visits concentrate — registrable-domain rollup"),
         [=] { return bands.sites(); },
         parts<&Report::topSites, &Report::userRollupTags, &Report::totalVisits>()},
        {QStringLiteral("DEEP READ"),
         QStringLiteral("Focused minutes per visit — the sites you actually read vs. quick-hit"),
         [=] { return bands.deepRead(); },
         parts<&Report::deepRead, &Report::focusDaily>()},
        {QStringLiteral("HEATMAP"),
         QStringLiteral("Visit density — weekday × hour (local time)"),
         [&report] {
             // This builder holds a reference to the report itself, so it must run while the
             // caller's report is alive; reportColumn() and renew() both call it before they
             // return. Both label lists start with Sunday.
             return new ActivityHeatmap(report.heatmap,
                                        {"S", "M", "T", "W", "T", "F", "S"},
                                        {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"});
         },
         parts<&Report::heatmap>()},
        {QStringLiteral("PROFILES"),
         QStringLiteral("Each browser/profile has a job — and a rhythm"),
         [=] { return bands.profiles(); },
         parts<&Report::personalities, &Report::profileHours, &Report::sources, &Report::totalVisits>()},
        {QStringLiteral("DAYS"),
         QStringLiteral("Day-of-week by source · busiest days · streaks"),
         [=] { return bands.days(); },
         parts<&Report::dowBySource,
               &Report::busiestDays,
               &Report::longestStreak,
               &Report::medianVisitsPerDay,
               &Report::longestGapDays,
               &Report::totalVisits>()},
        {QStringLiteral("DAY EDGES"),
         QStringLiteral("What starts and ends a browsing day · median ") +
             QString::fromStdString(report.medianDayStart) + QStringLiteral("–") +
             QString::fromStdString(report.medianDayEnd),
         [=] { return bands.dayEdges(); },
         parts<&Report::dayStarts, &Report::dayEnds, &Report::dailySeries>()},
        {QStringLiteral("HABITS"),
         QStringLiteral("Sites on ≥80% of active days · how fast you return"),
         [=] { return bands.habits(); },
         parts<&Report::habitual, &Report::returnGaps>()},
        {QStringLiteral("SHARED"),
         QStringLiteral("Domains alive in more than one browser/profile"),
         [=] { return bands.shared(); },
         parts<&Report::sharedDomains, &Report::totalVisits>()},
        {QStringLiteral("PACE"),
         QStringLiteral("Attention fragmentation — from live focus data"),
         [=] { return bands.pace(); },
         parts<&Report::focusDaily, &Report::switchesPerFocusHour, &Report::medianSpanSeconds>()},
        {QStringLiteral("SESSIONS"),
         QStringLiteral("30-minute-gap sessions and the deepest rabbit holes"),
         [=] { return bands.sessions(); },
         parts<&Report::sessionSummary, &Report::rabbitHoles>()},
        {QStringLiteral("SEARCHES"),
         QStringLiteral("Chromium omnibox queries — browsers differ in what they record"),
         [=] { return bands.searches(); },
         parts<&Report::searches>()},
    };
    // A band's ranked rows read in one rhythm: one of them with its note under the label puts every
    // note there.
    for (Card& card : list) {
        // The original builder is moved into the wrapper and called from there. Going through
        // card.content inside the lambda would make the wrapper call itself.
        card.content = [build = std::move(card.content)] {
            QWidget* content = build();
            // findChildren() searches all levels below content, so rows in nested layouts and
            // boxes are found too. A band without ranked rows passes an empty list.
            RankRow::layOutAlike(content->findChildren<RankRow*>());
            return content;
        };
    }
    return list;
}

QWidget* DashboardView::reportColumn(const ReportEngine::Report& report) {
    // renew() compares the next report with this copy, so it has to be the report the cards are
    // built from.
    shown_ = report;
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("reportColumn"));
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(16);
    stack->addWidget(new FilterBar(model_, true));
    hero_ = verdict(report);
    stack->addWidget(hero_);
    for (const Card& card : cards(report)) {
        // content() runs at once for each band, collapsed or not, so each card owns a full widget
        // from the start.
        auto* band =
            new BrowserBand(card.label, card.subtitle, card.content(), model_.services().userDefaults);
        bandCards_ << band;
        stack->addWidget(band);
    }
    if (BrowserBand* spot = band(QStringLiteral("SPOT CHECK"))) {
        // Opening the band makes up for the check that checkSpotHost() skips while it is
        // collapsed. The connection ends with the card when the page is replaced.
        connect(spot, &BrowserBand::collapsedChanged, this, [this](bool collapsed) {
            if (!collapsed) {
                model_.runSiteCheck();
            }
        });
    }
    stack->addStretch();
    return centred(column_, kColumnWidth);
}

void DashboardView::renew(const ReportEngine::Report& report) {
    // Only what a new report changes is built again: a card whose parts are the same keeps its
    // content, and with it the content's own state and laid-out text.
    if (!parts<&Report::totalVisits, &Report::uniqueURLs, &Report::uniqueDomains, &Report::sources>()(
            *shown_, report)) {
        QWidget* hero = verdict(report);
        // The returned layout item belongs to the caller, and deleting it leaves the old hero
        // widget alive, which is why that needs a delete of its own. Equal totals and sources skip
        // this block and keep the old card.
        delete column_->layout()->replaceWidget(hero_, hero);
        delete hero_;
        hero_ = hero;
    }
    // Each content shown lays out the cards above it again: the column is laid out once, after the last.
    QLayout* stack = column_->layout();
    stack->setEnabled(false);
    const std::vector<Card> fresh = cards(report);
    // cards() lists the same bands in the same order each time, so index i means the same band in
    // both lists. The two bounds keep the loop within the shorter one.
    for (std::size_t i = 0; i < fresh.size() && i < static_cast<std::size_t>(bandCards_.size()); ++i) {
        BrowserBand* card = bandCards_[static_cast<qsizetype>(i)];
        // The subtitle is set on each card regardless of the comparison, since it can hold values
        // outside the compared parts, such as the period labels, the classifier host or the median
        // day edges.
        card->setSubtitle(fresh[i].subtitle);
        // If searches is the only field that differs between the two reports, just the SEARCHES
        // content is built again and the other cards keep theirs.
        if (!fresh[i].same(*shown_, report)) {
            card->setContent(fresh[i].content());
        }
    }
    stack->setEnabled(true);
    stack->activate();
    // This has to come last: up to here shown_ is the previous report, which the comparisons above
    // need.
    shown_ = report;
}

// Builds a new hero card on each call and stores nothing; the caller places it in the column and
// sets hero_.
QWidget* DashboardView::verdict(const ReportEngine::Report& report) {
    auto* card = BandContent::mintCard();
    card->setObjectName(QStringLiteral("heroCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(18);
    auto* art = new VeskArtwork(true);
    art->setFixedSize(52, 52);
    row->addWidget(art, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(7);
    QLabel* total = text(DashboardHelpers::grouped(report.totalVisits) + QStringLiteral(" visits archived"),
                         VeskTypography::font(TextStyle::largeTitle, QFont::Bold),
                         BrowserTheme::ink());
    total->setObjectName(QStringLiteral("heroTotal"));
    total->setAccessibleName(total->text());
    lines->addWidget(total);
    QLabel* unique =
        text(DashboardHelpers::grouped(report.uniqueURLs) + QStringLiteral(" unique URLs across ") +
                 DashboardHelpers::grouped(report.uniqueDomains) + QStringLiteral(" domains"),
             VeskTypography::font(TextStyle::body),
             BrowserTheme::secondaryInk());
    unique->setObjectName(QStringLiteral("heroUnique"));
    lines->addWidget(unique);

    const QFont captionFont = VeskTypography::font(TextStyle::caption, QFont::DemiBold);
    auto* range = new QHBoxLayout;
    range->setSpacing(5);
    auto* icon = new QLabel;
    // The symbol is rendered for this view's pixel ratio, because the new label is not yet in a
    // window.
    icon->setPixmap(VeskSymbols::pixmap(
        QStringLiteral("archivebox"), captionFont, BrowserTheme::secondaryInk(), devicePixelRatioF()));
    range->addWidget(icon);
    QLabel* rangeLabel = text(DashboardHelpers::rangeText(report), captionFont, BrowserTheme::secondaryInk());
    rangeLabel->setObjectName(QStringLiteral("heroRange"));
    range->addWidget(rangeLabel);
    range->addStretch();
    lines->addLayout(range);
    row->addLayout(lines, 1);
    return card;
}

// The page is not updated in place. It reads the sync state and log once, and the signals
// connected in the constructor have a new page built when either changes.
QWidget* DashboardView::emptyState() {
    QWidget* box =
        placeholder(QStringLiteral("emptyState"),
                    QStringLiteral("No history archived yet"),
                    QStringLiteral("Kestrove reads browser history into a permanent local archive. "
                                   "Connect a browser folder in Permissions, then sync."));
    auto* stack = static_cast<QVBoxLayout*>(box->layout());

    const bool syncing = model_.extracting();
    auto* button = new QPushButton(syncing ? QStringLiteral("Syncing…") : QStringLiteral("Sync History"));
    button->setObjectName(QStringLiteral("syncButton"));
    PrimaryActionButtonStyle::applyTo(button);
    // While a sync is running the button is disabled, so a second one cannot be started from here.
    button->setEnabled(!syncing);
    connect(button, &QPushButton::clicked, &model_, &AppModel::runExtract);
    stack->addWidget(button, 0, Qt::AlignHCenter);

    if (!model_.extractLog().isEmpty()) {
        // Only the newest log entry is shown, and last() needs the list to be non-empty. An entry
        // that begins with ✗ is drawn in coral, others in the secondary ink.
        const QString last = model_.extractLog().last();
        QLabel* line =
            text(last,
                 VeskTypography::font(TextStyle::caption),
                 last.startsWith(QStringLiteral("✗")) ? BrowserTheme::coral() : BrowserTheme::secondaryInk());
        line->setObjectName(QStringLiteral("syncLogLine"));
        line->setAlignment(Qt::AlignHCenter);
        line->setWordWrap(true);
        stack->addWidget(centred(line, 520));
    }
    stack->addStretch();
    return box;
}

QWidget* DashboardView::buildingState() {
    QWidget* box =
        placeholder(QStringLiteral("buildingState"),
                    QStringLiteral("Building the report…"),
                    QStringLiteral("Kestrove is summing up the archive. A large archive takes a few "
                                   "seconds; the dashboard appears as soon as the report is ready."));
    // The strip carries no progress value; its own timer moves it as long as it is visible.
    auto* progress = new BusyStrip;
    progress->setObjectName(QStringLiteral("reportProgress"));
    progress->setAccessibleName(QStringLiteral("Building the report"));
    auto* stack = static_cast<QVBoxLayout*>(box->layout());
    stack->addWidget(progress, 0, Qt::AlignHCenter);
    stack->addStretch();
    return box;
}

// Returns the box with a stretch above its contents but none below. Callers add their own widgets
// and then the closing stretch, which centres the whole block vertically. They also cast the
// layout to QVBoxLayout, so its type must stay the same.
QWidget* DashboardView::placeholder(const QString& name, const QString& title, const QString& line) {
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(48, 48, 48, 48);
    stack->setSpacing(26);
    stack->addStretch();
    stack->addWidget(new Disc, 0, Qt::AlignHCenter);

    auto* words = new QVBoxLayout;
    words->setSpacing(10);
    QLabel* heading =
        text(title, VeskTypography::font(TextStyle::largeTitle, QFont::Bold), BrowserTheme::ink());
    heading->setAlignment(Qt::AlignHCenter);
    words->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* invite = text(line, VeskTypography::font(TextStyle::body), BrowserTheme::secondaryInk());
    invite->setAlignment(Qt::AlignHCenter);
    invite->setWordWrap(true);
    // Centred by stretches rather than by alignment, so the wrapped text gets the height it needs.
    words->addWidget(centred(invite, 520));
    stack->addLayout(words);
    return box;
}

} // namespace kestrove
