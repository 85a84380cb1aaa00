/*
 * Draws the attention page from a snapshot of the model: a card for what is in front now, and
 * three bands for the day's timeline, the ranking by app and site, and the hourly pattern. Model
 * signals go to refresh(), which takes a new snapshot and rebuilds the section concerned, or notes
 * it in pending_ while the view is hidden; showEvent() then works that list off. Each section is a
 * layout made once by the constructor, emptied and refilled by its rebuild method, so the widgets
 * inside hold no state worth keeping. The static helpers at the end do the time, colour and text
 * work shared by painting, tooltips and legend.
 */
#include "Kestrove/Views/Attention/AttentionView.h"

#include "Kestrove/Desktop/DesktopFamily.h"
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserBand.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/ShareBar.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/FilterBar.h"
#include "KestroveCore/BrowserKind.h"
#include "KestroveCore/FocusWatcher.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrove {

namespace {

constexpr int kColumnWidth = 1080;
// The time span that fills the track from edge to edge; 21600 seconds, 6:00, falls at a quarter of
// it.
constexpr double kDaySeconds = 86400;

QString dur(double seconds) {
    return QString::fromStdString(fmtDur(seconds));
}

// Empties a section before it is refilled. takeAt() hands the item to the caller, hence the
// delete. Items that hold no widget are simply dropped, which is enough here because each section
// puts one widget straight into its layout, and nested layouts go with that widget.
void clear(QVBoxLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deferred: the section may be rebuilt from inside one of its own menus.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// Makes an empty box and hands its layout out through the reference. The constructor uses this to
// set the four section layouts, which must exist before present() runs, since every rebuild starts
// by clearing one.
QWidget* holder(QVBoxLayout*& layout) {
    auto* box = new QWidget;
    layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return box;
}

// The status badge: a filled disc with the eye, open while the watcher polls.
class Badge : public QWidget {
public:
    // The state is fixed for the badge's lifetime; a change shows because rebuildNow() makes a new
    // badge. The property lets it be read from outside.
    explicit Badge(bool watching) : watching_(watching) {
        setObjectName(QStringLiteral("attentionBadge"));
        setFixedSize(52, 52);
        setProperty("watching", watching);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(watching_ ? BrowserTheme::mint() : BrowserTheme::coralWash());
        p.drawEllipse(QRectF(rect()));
        const QPixmap symbol =
            VeskSymbols::pixmap(watching_ ? QStringLiteral("eye") : QStringLiteral("eye.slash"),
                                VeskTypography::system(20, QFont::DemiBold),
                                watching_ ? BrowserTheme::mintInk() : BrowserTheme::coral(),
                                devicePixelRatioF());
        // The pixmap is sized in device pixels and the widget in logical ones. At a ratio of 2 an
        // image 40 pixels wide takes up 20, so it is drawn at x = (52 - 20) / 2 = 16.
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
    }

private:
    bool watching_;
};

// A page address on one line, shortened in the middle so both host and tail stay visible.
class MiddleElided : public QLabel {
public:
    explicit MiddleElided(const QString& text) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        // With the width ignored, the layout gives the label what room there is, and a long
        // address can't push the card wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(24);
    }

    QSize sizeHint() const override {
        return {std::min(fontMetrics().horizontalAdvance(text()), 480), fontMetrics().height()};
    }

protected:
    // Replaces the label's own painting, which would cut the text off at the edge. The text is
    // shortened anew at each paint, so it follows the width, while text() keeps the full address.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
    }
};

// One day's segments over a faint 24-hour track; later segments draw over earlier ones. A segment
// that runs past midnight is drawn in full: the track then leaves room after its end (at most
// half a day's worth), and the hour axis under it keeps to the track.
class DayStrip : public QWidget {
public:
    DayStrip(QList<ReportEngine::FocusSegRow> segments, QWidget* axis)
        : segments_(std::move(segments)), axis_(axis) {
        setObjectName(QStringLiteral("dayStrip"));
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Finds how far the day reaches, in seconds from local midnight. A segment from 23:00 to
        // 1:00 starts at 82800 and lasts 7200, so latestEnd_ becomes 90000. Segments without both
        // dates are left out, as they are when painting.
        for (const auto& segment : segments_) {
            if (segment.start && segment.end) {
                const auto [x, dur] = AttentionView::position(*segment.start, *segment.end);
                latestEnd_ = std::max(latestEnd_, x + dur);
            }
        }
    }

    qreal trackWidth() const { return trackWidth(width()); }

protected:
    // Keeps the hour labels under the track when the track is narrower than the strip. With a
    // width of 900 and latestEnd_ at 90000 the track is 864 wide, so the axis gets a right margin
    // of 36. This needs the axis to be as wide as the strip, which holds because both sit in the
    // same column.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (axis_ != nullptr && axis_->layout() != nullptr) {
            axis_->layout()->setContentsMargins(0, 0, width() - qRound(trackWidth()), 0);
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal track = trackWidth();
        QPainterPath day;
        day.addRoundedRect(QRectF(0, 0, track, height()), 6, 6);
        const QColor faint = BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.07);
        p.fillPath(day, faint);
        // Off for the segments, so that neighbours meet on whole pixels instead of blending their
        // translucent edges.
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const auto& segment : segments_) {
            const auto bar = AttentionView::segmentBar(segment, track, height());
            if (!bar) {
                continue;
            }
            // A segment is translucent: past midnight it stands on the same ground as before it, so
            // it keeps one shade all along.
            if (bar->right() > track) {
                p.fillRect(QRectF(QPointF(std::max(bar->left(), track), bar->top()), bar->bottomRight()),
                           faint);
            }
            // A span with no active seconds is still drawn, but paler, so time in front without
            // input can be told from a gap.
            p.fillRect(*bar,
                       BrowserTheme::withOpacity(AttentionView::appColor(QString::fromStdString(segment.app)),
                                                 segment.activeSeconds > 0 ? 0.9 : 0.35));
        }
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const QPointF at = static_cast<QHelpEvent*>(event)->pos();
            // Searched from the last segment back, because later ones are painted on top: where
            // two overlap, the tip names the one that is seen.
            for (auto it = segments_.crbegin(); it != segments_.crend(); ++it) {
                const auto bar = AttentionView::segmentBar(*it, trackWidth(), height());
                if (bar && bar->contains(at)) {
                    QToolTip::showText(
                        static_cast<QHelpEvent*>(event)->globalPos(), AttentionView::segmentHelp(*it), this);
                    return true;
                }
            }
            // Off the segments an old tip must not linger. The event is ignored but reported as
            // handled, so QWidget's own tooltip code doesn't run.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QWidget::event(event);
    }

private:
    // Shrinks the track so that time after midnight fits to its right. The span is capped at one
    // and a half days, 129600 seconds, so the track keeps at least two thirds of the width: of 900
    // pixels, 600. What runs past the cap is cut off at the strip's edge. A day that ends by
    // midnight uses the full width.
    qreal trackWidth(qreal width) const {
        const double span = std::min(latestEnd_, 1.5 * kDaySeconds);
        return span > kDaySeconds ? width * kDaySeconds / span : width;
    }

    QList<ReportEngine::FocusSegRow> segments_;
    // A guarded pointer, because the strip doesn't own the axis: it turns null if the axis is
    // destroyed first.
    QPointer<QWidget> axis_;
    double latestEnd_ = 0;
};

// Active seconds per local hour as bottom-aligned bars, the hours 0, 6, 12 and 18 labelled.
class HourBars : public QWidget {
public:
    explicit HourBars(QList<std::int64_t> hours) : hours_(std::move(hours)) {
        setObjectName(QStringLiteral("hourBars"));
        setFixedHeight(80);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Entries past the 24th are dropped. A shorter list is kept as it is and its columns are
        // drawn wider.
        if (hours_.size() > 24) {
            hours_.resize(24);
        }
        // Starting at 1 keeps the division below defined when every hour is zero.
        std::int64_t top = 1;
        for (std::int64_t value : hours_) {
            top = std::max(top, value);
        }
        QVariantList heights;
        for (std::int64_t value : hours_) {
            // Scaled to the busiest hour, with a floor so that an empty hour still shows a stub.
            // Hours of 0, 900 and 3600 seconds give heights of 2, 15 and 60.
            heights << std::max(static_cast<double>(value) / static_cast<double>(top) * 60.0, 2.0);
        }
        // paintEvent() reads the heights back from this property, one for each hour, so the two
        // lists must stay equally long.
        setProperty("barHeights", heights);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (hours_.isEmpty()) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = VeskTypography::system(7);
        p.setFont(font);
        const qreal labelHeight = QFontMetricsF(font).height();
        const qreal gap = 3;
        // The gaps come off first and the columns share the rest. With 24 hours and a width of
        // 549, 23 gaps take 69 and each column gets 20.
        const qreal columnWidth = (width() - gap * (hours_.size() - 1)) / hours_.size();
        const QVariantList heights = property("barHeights").toList();
        // The line the bars stand on, leaving room for the labels below. The widget is 80 high and
        // a bar up to 60, so the label line may be at most 17 high with this gap, or the tallest
        // bar would be cut off.
        const qreal floor = height() - labelHeight - gap;
        for (int i = 0; i < hours_.size(); ++i) {
            const qreal x = i * (columnWidth + gap);
            const qreal h = heights[i].toDouble();
            QPainterPath bar;
            bar.addRoundedRect(QRectF(x, floor - h, columnWidth, h), 2, 2);
            p.fillPath(bar, BrowserTheme::mintInk());
            if (i % 6 == 0) {
                p.setPen(BrowserTheme::secondaryInk());
                // Wider than the column by 8 on each side, so that a label of two digits fits
                // under a thin bar and stays centred on it.
                p.drawText(QRectF(x - 8, floor + gap, columnWidth + 16, labelHeight),
                           Qt::AlignHCenter | Qt::AlignTop,
                           QString::number(i));
            }
        }
    }

private:
    QList<std::int64_t> hours_;
};

// Labels from 0:00 to 24:00 with equal stretches between them. There is none before the first or
// after the last, so the outer labels sit at the ends of the row; DayStrip sets the right margin
// so that these are the ends of its track.
QWidget* hourAxis() {
    auto* axis = new QWidget;
    axis->setObjectName(QStringLiteral("hourAxis"));
    auto* row = new QHBoxLayout(axis);
    row->setContentsMargins(0, 0, 0, 0);
    for (int hour = 0; hour <= 24; hour += 6) {
        if (hour > 0) {
            row->addStretch(1);
        }
        QLabel* label = BandContent::note(QString::number(hour) + QStringLiteral(":00"),
                                          VeskTypography::system(8),
                                          BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.7));
        label->setWordWrap(false);
        row->addWidget(label);
    }
    return axis;
}

// A small filled circle in the application's colour.
class Dot : public QWidget {
public:
    explicit Dot(const QColor& color) : color_(color) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

} // namespace

// Builds the fixed frame once, then connects the signals and fills the sections. The first fill
// goes through present(), which doesn't ask whether the view is visible, so the content exists
// before the first show.
AttentionView::AttentionView(AppModel& model, DesktopStatus desktop, QWidget* parent)
    : QWidget(parent), desktop_(desktop.desktop), model_(model), state_(stateOf(model, desktop.desktop)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("attentionScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll_);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("attentionColumn"));
    column->setMaximumWidth(kColumnWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(16);
    stack->addWidget(new FilterBar(model_, false));
    stack->addWidget(holder(now_));
    stack->addWidget(new BrowserBand(QStringLiteral("TIMELINE"),
                                     QStringLiteral("Focus segments across the day — gaps are unfocused"),
                                     holder(timeline_),
                                     model_.services().userDefaults));
    stack->addWidget(new BrowserBand(QStringLiteral("WHERE IT GOES"),
                                     QStringLiteral("Active time per app and per site — open time shown too"),
                                     holder(where_),
                                     model_.services().userDefaults));
    stack->addWidget(new BrowserBand(QStringLiteral("PATTERN"),
                                     QStringLiteral("When real attention happens (local time)"),
                                     holder(pattern_),
                                     model_.services().userDefaults));
    stack->addStretch(1);

    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    // The spacers have no stretch factor and the column has one, so the column takes the width
    // until it reaches its maximum; after that the spacers share the rest and keep it centred.
    centring->addStretch();
    centring->addWidget(column, 1);
    centring->addStretch();
    scroll_->setWidget(page);

    connect(&model_, &AppModel::nowAppChanged, this, [this] { refresh(&AttentionView::rebuildNow); });
    connect(&model_, &AppModel::nowURLChanged, this, [this] { refresh(&AttentionView::rebuildNow); });
    // The desktop object may be null. Then there is nothing to listen to, and stateOf() leaves the
    // notice empty.
    if (desktop.desktop) {
        connect(
            desktop.desktop, &DesktopFamily::changed, this, [this] { refresh(&AttentionView::rebuildNow); });
    }
    connect(&model_, &AppModel::focusDayChanged, this, [this] { refresh(&AttentionView::rebuildTimeline); });
    connect(
        &model_, &AppModel::focusDaysListChanged, this, [this] { refresh(&AttentionView::rebuildTimeline); });
    connect(
        &model_, &AppModel::daySegmentsChanged, this, [this] { refresh(&AttentionView::rebuildTimeline); });
    connect(&model_, &AppModel::attentionAppsDetailChanged, this, [this] {
        refresh(&AttentionView::rebuildWhere);
    });
    connect(&model_, &AppModel::attentionSitesDetailChanged, this, [this] {
        refresh(&AttentionView::rebuildWhere);
    });
    connect(&model_, &AppModel::attentionHourlyChanged, this, [this] {
        refresh(&AttentionView::rebuildPattern);
    });
    present(state_);
}

// Reads everything the sections need in one go. It is static and works from its arguments, so the
// constructor can call it while the members are still being set up.
AttentionView::State AttentionView::stateOf(const AppModel& model, const DesktopFamily* desktop) {
    State state;
    state.nowApp = model.nowApp();
    state.nowURL = model.nowURL();
    state.desktopNotice = desktop ? desktop->focusShortNotice() : QString();
    state.watching = model.watcher().isRunning();
    state.focusDay = model.focusDay();
    state.focusDaysList = model.focusDaysList();
    state.daySegments = model.daySegments();
    state.apps = model.attentionAppsDetail();
    state.sites = model.attentionSitesDetail();
    state.hourly = model.attentionHourly();
    return state;
}

// Shows a given state in all four sections, whether or not the view is visible. It lasts until the
// next refresh, which replaces state_ with what the model holds.
void AttentionView::present(const State& state) {
    state_ = state;
    rebuildNow();
    rebuildTimeline();
    rebuildWhere();
    rebuildPattern();
}

// Each section is noted once, however many signals arrive: five segment changes while hidden cost
// one timeline rebuild at the next show.
void AttentionView::refresh(void (AttentionView::*section)()) {
    // Every switch of the window in front changes the day and the lists: a view closed to the
    // background rebuilds what changed once, when it shows again.
    if (!isVisible()) {
        if (std::find(pending_.begin(), pending_.end(), section) == pending_.end()) {
            pending_.push_back(section);
        }
        return;
    }
    // The whole snapshot is read again, not just the part whose signal fired, since the card is
    // rebuilt from it as well.
    state_ = stateOf(model_, desktop_);
    // The watcher's running flag is not published: any change shows it afresh on the card.
    if (section != &AttentionView::rebuildNow) {
        rebuildNow();
    }
    (this->*section)();
}

void AttentionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The list is emptied before the work starts. Qt already counts the widget as visible during
    // its show event, so refresh() rebuilds at once instead of noting the section again.
    for (const Section section : std::exchange(pending_, {})) {
        refresh(section);
    }
}

QList<BrowserBand*> AttentionView::bands() const {
    return scroll_->widget()->findChildren<BrowserBand*>();
}

// Finds a band by its exact label, such as "TIMELINE"; null when no band has it.
BrowserBand* AttentionView::band(const QString& label) const {
    for (BrowserBand* band : bands()) {
        if (band->label() == label) {
            return band;
        }
    }
    return nullptr;
}

// Refills the card. Under the title stands one line, picked in this order: the desktop's notice,
// the page address, a sentence from nowSubtitle(). A notice therefore hides an address even when
// the model still holds one.
void AttentionView::rebuildNow() {
    clear(*now_);
    auto* card = BandContent::mintCard();
    card->setObjectName(QStringLiteral("nowCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(18);
    row->addWidget(new Badge(state_.watching), 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(7);
    QLabel* title = BandContent::line(state_.nowApp.isEmpty() ? QStringLiteral("Watching…") : state_.nowApp,
                                      VeskTypography::font(TextStyle::largeTitle, QFont::Bold),
                                      BrowserTheme::ink());
    title->setObjectName(QStringLiteral("nowTitle"));
    title->setAccessibleName(title->text());
    title->setAccessibleDescription(QStringLiteral("heading"));
    lines->addWidget(title);
    if (!state_.desktopNotice.isEmpty()) {
        // What was last seen in front is no longer known to be there.
        QLabel* notice = BandContent::line(
            state_.desktopNotice, VeskTypography::font(TextStyle::callout), BrowserTheme::secondaryInk());
        notice->setObjectName(QStringLiteral("nowSubtitle"));
        lines->addWidget(notice);
    } else if (!state_.nowURL.isEmpty()) {
        auto* url = new MiddleElided(state_.nowURL);
        url->setObjectName(QStringLiteral("nowURL"));
        QFont mono = VeskTypography::font(TextStyle::callout);
        // A generic family name; the style hint asks Qt for another fixed-width font where no
        // family of that name exists.
        mono.setFamily(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        url->setFont(mono);
        QPalette palette = url->palette();
        palette.setColor(QPalette::WindowText, BrowserTheme::mintInk());
        url->setPalette(palette);
        lines->addWidget(url);
    } else {
        QLabel* subtitle = BandContent::line(nowSubtitle(state_.nowApp),
                                             VeskTypography::font(TextStyle::callout),
                                             BrowserTheme::secondaryInk());
        subtitle->setObjectName(QStringLiteral("nowSubtitle"));
        lines->addWidget(subtitle);
    }
    auto* info = new QHBoxLayout;
    info->setSpacing(5);
    const QFont caption = VeskTypography::font(TextStyle::caption);
    auto* icon = new QLabel;
    icon->setPixmap(VeskSymbols::pixmap(
        QStringLiteral("info.circle"), caption, BrowserTheme::secondaryInk(), card->devicePixelRatioF()));
    info->addWidget(icon);
    QLabel* infoText = BandContent::line(
        QStringLiteral("2s polls · active = input within 60s · second-monitor tabs don't count"),
        caption,
        BrowserTheme::secondaryInk());
    infoText->setObjectName(QStringLiteral("nowInfo"));
    info->addWidget(infoText, 1);
    lines->addLayout(info);
    row->addLayout(lines, 1);
    now_->addWidget(card);
}

void AttentionView::rebuildTimeline() {
    clear(*timeline_);
    auto* box = BandContent::column(12);
    // The cast is unchecked: it relies on BandContent::column() giving its box a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(box->layout());

    auto* header = new QHBoxLayout;
    auto* day = new FilterMenuButton(QStringLiteral("calendar"));
    day->setObjectName(QStringLiteral("dayMenu"));
    const QString title = state_.focusDay.isEmpty() ? QStringLiteral("pick a day") : state_.focusDay;
    day->setTitle(
        QFontMetrics(VeskTypography::font(TextStyle::body)).elidedText(title, Qt::ElideMiddle, 480));
    auto* menu = new QMenu(day);
    menu->setObjectName(QStringLiteral("dayMenuItems"));
    QPointer<AppModel> model(&model_);
    for (const QString& entry : state_.focusDaysList) {
        // The entry is captured by value, because the loop's reference points into state_, which
        // the next refresh replaces. Picking a day changes the model, which can rebuild this
        // section while the menu is still handling the click; clear() defers the deletion for that
        // reason.
        QObject::connect(menu->addAction(entry), &QAction::triggered, day, [model, entry] {
            if (model) {
                model->setFocusDay(entry);
            }
        });
    }
    day->setMenu(menu);
    header->addWidget(day);
    header->addStretch(1);
    if (!state_.daySegments.isEmpty()) {
        double active = 0;
        // Adds up active seconds, not the lengths of the spans: two spans of an hour with 600 and
        // 1200 active seconds give a total of 1800.
        for (const auto& segment : state_.daySegments) {
            active += segment.activeSeconds;
        }
        QLabel* summary =
            BandContent::note(dur(active) + QStringLiteral(" focused · ") +
                                  QString::number(state_.daySegments.size()) + QStringLiteral(" spans"),
                              VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption)),
                              BrowserTheme::secondaryInk());
        summary->setWordWrap(false);
        summary->setObjectName(QStringLiteral("daySummary"));
        header->addWidget(summary);
    }
    column->addLayout(header);

    if (state_.daySegments.isEmpty()) {
        QLabel* none = BandContent::note(QStringLiteral("No focus data for this day."),
                                         VeskTypography::font(TextStyle::callout),
                                         BrowserTheme::secondaryInk());
        none->setObjectName(QStringLiteral("dayEmpty"));
        column->addWidget(none);
    } else {
        // Made before the strip, which takes a pointer to it, but added after it so that it
        // appears underneath.
        QWidget* axis = hourAxis();
        column->addWidget(new DayStrip(state_.daySegments, axis));
        column->addWidget(axis);
        auto* legend = new QWidget;
        legend->setObjectName(QStringLiteral("dayLegend"));
        auto* items = new QHBoxLayout(legend);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(12);
        for (const auto& [app, seconds] : topApps(state_.daySegments)) {
            auto* item = new QHBoxLayout;
            item->setSpacing(4);
            // The same appColor() as the strip uses, so the dot matches the segments of that app,
            // apart from their opacity.
            item->addWidget(new Dot(appColor(app)), 0, Qt::AlignVCenter);
            QLabel* name = BandContent::line(
                app, VeskTypography::font(TextStyle::caption2), BrowserTheme::secondaryInk());
            name->setObjectName(QStringLiteral("legendName"));
            // Names keep their width while the row has room and shorten only when it runs out.
            name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            item->addWidget(name, 1);
            items->addLayout(item);
        }
        items->addStretch(1);
        column->addWidget(legend);
    }
    timeline_->addWidget(box);
}

// Ranks apps, then sites, in the order the model gives; nothing is sorted here. Two scales are at
// work: the percentage is a share of the total, the bar a share of the largest entry. Apps with
// 3000 and 1000 seconds show 75 and 25 percent, with bars at full and one third of the width.
void AttentionView::rebuildWhere() {
    clear(*where_);
    auto* box = BandContent::column(13);
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    const auto row = [](const ReportEngine::Count& entry, std::int64_t total) {
        QString note = BandContent::pct(entry.value, total) + QStringLiteral(" · ") +
                       QString::fromStdString(entry.extra);
        return new RankRow(dur(static_cast<double>(entry.value)),
                           QString::fromStdString(entry.label),
                           note,
                           BrowserTheme::ink());
    };

    std::int64_t total = 0;
    // Starts at 1, so that a list of zeros doesn't divide by zero.
    std::int64_t top = 1;
    for (const auto& app : state_.apps) {
        // Summed over the whole list, not just the ten rows shown, so the visible percentages may
        // add up to less than 100.
        total += app.value;
        top = std::max(top, app.value);
    }
    for (int i = 0; i < std::min<qsizetype>(state_.apps.size(), 10); ++i) {
        const auto& app = state_.apps[i];
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("appEntry"));
        auto* stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        stack->addWidget(row(app, total));
        auto* bar =
            new ShareBar(static_cast<double>(app.value) / static_cast<double>(top), BrowserTheme::mintInk());
        bar->setFixedHeight(4);
        stack->addWidget(bar);
        column->addWidget(entry);
    }

    if (!state_.sites.isEmpty()) {
        column->addWidget(BandContent::rule());
        QLabel* heading = BandContent::note(QStringLiteral("BY SITE"),
                                            VeskTypography::font(TextStyle::caption, QFont::DemiBold),
                                            BrowserTheme::secondaryInk());
        heading->setObjectName(QStringLiteral("bySiteHeading"));
        column->addWidget(heading);
        // Sites have a total of their own: a site's percentage is its share of the time on listed
        // sites, not of all app time. It too counts the entries beyond the twelve shown.
        std::int64_t siteTotal = 0;
        for (const auto& site : state_.sites) {
            siteTotal += site.value;
        }
        for (int i = 0; i < std::min<qsizetype>(state_.sites.size(), 12); ++i) {
            RankRow* site = row(state_.sites[i], siteTotal);
            site->setObjectName(QStringLiteral("siteRow"));
            column->addWidget(site);
        }
    }
    // Rows of one band share one layout at a width, as the dashboard's do.
    RankRow::layOutAlike(box->findChildren<RankRow*>());
    where_->addWidget(box);
}

// An empty hourly list still gets its widget, which then paints nothing but keeps its height, so
// the band doesn't collapse.
void AttentionView::rebuildPattern() {
    clear(*pattern_);
    pattern_->addWidget(new HourBars(state_.hourly));
}

// Explains why no address is shown. The name must equal one in FocusWatcher's list exactly,
// including case; any other name gets the last sentence.
QString AttentionView::nowSubtitle(const QString& nowApp) {
    if (nowApp.isEmpty()) {
        return QStringLiteral("Waiting for the first poll");
    }
    const std::string app = nowApp.toStdString();
    for (const auto& [bundle, name] : FocusWatcher::scriptableBrowsers) {
        if (name == app) {
            return QStringLiteral("Tab URL unavailable — app-level time still counts");
        }
    }
    return QStringLiteral("Not a browser — or no window open");
}

// Adds up active seconds per app and returns at most six, the largest first. The map yields the
// names in sorted order and the stable sort keeps that order among equals: A with 300 and 200 and
// B with 500 tie at 500, and A comes first. Without this the legend could change order between
// rebuilds.
QList<QPair<QString, double>> AttentionView::topApps(const QList<ReportEngine::FocusSegRow>& segments) {
    QMap<QString, double> seconds;
    for (const auto& segment : segments) {
        seconds[QString::fromStdString(segment.app)] += segment.activeSeconds;
    }
    QList<QPair<QString, double>> list;
    for (auto it = seconds.cbegin(); it != seconds.cend(); ++it) {
        list.append({it.key(), it.value()});
    }
    std::stable_sort(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (list.size() > 6) {
        list.resize(6);
    }
    return list;
}

// Gives an app the same colour on every run. Browsers come first, then two fixed names; the rest
// are spread over four colours by a hash computed here from the UTF-8 bytes. For "A", 5381 * 33 +
// 65 is 177638, which leaves 2 when divided by 4: coral. Different apps can share a colour.
QColor AttentionView::appColor(const QString& app) {
    const std::string name = app.toStdString();
    if (std::ranges::any_of(browser_kind::allCases,
                            [&](BrowserKind kind) { return browser_kind::applicationName(kind) == name; })) {
        return BrowserTheme::mintInk();
    }
    if (app == QLatin1String("Warp") || app == QLatin1String("Xcode")) {
        return BrowserTheme::cyan();
    }
    std::uint64_t h = 5381;
    for (const char byte : app.toUtf8()) {
        // Through unsigned char, because plain char is signed on some platforms and bytes above
        // 127 would then give another colour there. Overflow of the unsigned sum wraps, which is
        // well defined.
        h = h * 33 + static_cast<unsigned char>(byte);
    }
    switch (h % 4) {
    case 0:
        return BrowserTheme::amber();
    case 1:
        return BrowserTheme::blue();
    case 2:
        return BrowserTheme::coral();
    default:
        return BrowserTheme::secondaryInk();
    }
}

// Returns the start as seconds of the local day and the length in seconds. 9:30 to 9:45 gives
// 34200 and 900. The length comes from the absolute times, not from the clock reading of the end,
// so a segment across midnight gets a sum above 86400 instead of wrapping round. It is at least 2
// seconds, even when the end is not after the start.
std::pair<double, double> AttentionView::position(const Date& start, const Date& end) {
    const auto msecs =
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    const QTime local = QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime().time();
    const double x = local.hour() * 3600.0 + local.minute() * 60.0 + local.second();
    const double dur = std::chrono::duration<double>(end - start).count();
    return {x, std::max(dur, 2.0)};
}

// Turns a segment into a rectangle; painting and the tooltip both use it, so the area that answers
// the pointer is the one drawn. The width passed is that of the track, not of the strip. On a
// track of 864, 9:30 to 9:45 starts at 342 and is 9 wide; ten seconds would be 0.1 wide and are
// raised to 2 to stay visible. None without both dates.
std::optional<QRectF>
AttentionView::segmentBar(const ReportEngine::FocusSegRow& segment, qreal width, qreal height) {
    if (!segment.start || !segment.end) {
        return std::nullopt;
    }
    const auto [x, dur] = position(*segment.start, *segment.end);
    return QRectF(x * width / kDaySeconds, 0, std::max(dur * width / kDaySeconds, 2.0), height);
}

// The time given is the active part, which can be shorter than the bar suggests. A segment without
// an address shows a dash in its place, so the text keeps its three parts.
QString AttentionView::segmentHelp(const ReportEngine::FocusSegRow& segment) {
    const QString url = segment.url.empty() ? QStringLiteral("—") : QString::fromStdString(segment.url);
    return QString::fromStdString(segment.app) + QStringLiteral(" · ") + url + QStringLiteral(" · ") +
           dur(segment.activeSeconds) + QStringLiteral(" active");
}

} // namespace kestrove
