// The DAYS, DAY EDGES, HABITS and PACE bands: when the user browses rather than where.
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kestrove {

namespace {

// The bands are put together from a few local builders: addColumn makes a headed column, rankRow a
// line in it, and weekdayGrid the tiles. The days band stacks the grid over two columns, while the
// day edges and habits bands are two columns side by side. The pace band shows two large figures,
// or a notice while there is too little focus data. All of them only read report_, so they show
// the state it had when they were built.
constexpr int kSourceWidth = 140;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QLabel* heading(const QString& title) {
    QLabel* label = BandContent::note(
        title, VeskTypography::font(TextStyle::caption, QFont::DemiBold), BrowserTheme::secondaryInk());
    label->setWordWrap(false);
    label->setObjectName(QStringLiteral("rhythmHeading"));
    return label;
}

// One weekday of one source: a tile whose strength is the day's share of the source's busiest.
class WeekdayCell : public QWidget {
public:
    explicit WeekdayCell(double opacity) : opacity_(opacity) {
        setObjectName(QStringLiteral("weekdayCell"));
        setFixedHeight(14);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The painted tile is inset by 1 px on each side, so even the narrowest cell still shows 2
        // px of colour.
        setMinimumWidth(4);
        // The property is a copy that can be read from outside the class. Painting uses opacity_,
        // so setting the property later doesn't change the tile.
        setProperty("opacity", opacity);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A hairline apart, so neighbouring days read as tiles.
        path.addRoundedRect(QRectF(rect()).adjusted(1, 0, -1, 0), 2, 2);
        // Nothing else is painted, so a faint tile lets the band's background show through.
        p.fillPath(path, BrowserTheme::withOpacity(BrowserTheme::mintInk(), opacity_));
    }

private:
    // Fixed at construction; a new count needs a new cell.
    double opacity_;
};

// A column of ranked rows under a heading, sharing the band's width equally with its neighbours.
// Neither the column nor its row is aligned as a whole: an aligned layout keeps to its one-line size
// and would clip the rows whose note has gone under the label.
QVBoxLayout* addColumn(QHBoxLayout* row, const QString& title) {
    // The box owns the column layout and passes to the row's parent with it. Callers get the
    // layout only to append rows under the heading and must not delete it.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("rhythmColumn"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(heading(title));
    row->addWidget(box, 1, Qt::AlignTop);
    return column;
}

// Taking the label as std::string lets report labels and plain literals share one path. An empty
// note stands for a row without one.
RankRow* rankRow(const QString& value, const std::string& label, const QString& note) {
    return new RankRow(value, text(label), note, BrowserTheme::ink());
}

// The header and each source's line are separate layouts. Their columns line up only because all
// use the same first width, no spacing and seven parts of equal stretch, so a change to one has to
// be made in the other.
QWidget* weekdayGrid(const ReportEngine::Report& report) {
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("weekdayGrid"));
    auto* rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    auto* corner = new QWidget;
    // An empty corner as wide as the source names puts the weekday names over the tiles.
    corner->setFixedWidth(kSourceWidth);
    header->addWidget(corner);
    // The order has to match the report's day index: entry 0 of a source's days lands under Sun,
    // entry 6 under Sat.
    static const QStringList names = {QStringLiteral("Sun"),
                                      QStringLiteral("Mon"),
                                      QStringLiteral("Tue"),
                                      QStringLiteral("Wed"),
                                      QStringLiteral("Thu"),
                                      QStringLiteral("Fri"),
                                      QStringLiteral("Sat")};
    for (const QString& name : names) {
        QLabel* label = BandContent::note(
            name, VeskTypography::font(TextStyle::caption2, QFont::DemiBold), BrowserTheme::secondaryInk());
        label->setWordWrap(false);
        label->setObjectName(QStringLiteral("weekdayName"));
        label->setAlignment(Qt::AlignCenter);
        // Ignoring the text's own width leaves the stretch alone to share out the space. Otherwise
        // a wider name would push its column out of line with the tiles.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(label, 1);
    }
    rows->addLayout(header);

    for (const auto& source : report.dowBySource) {
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        QLabel* name = BandContent::line(
            text(source.source), VeskTypography::font(TextStyle::caption), BrowserTheme::ink());
        name->setObjectName(QStringLiteral("weekdaySource"));
        name->setFixedWidth(kSourceWidth);
        name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(name);
        // The maximum is taken per source, so a little-used source still shows its pattern;
        // strengths compare within a row, not between rows. Starting at 1 gives a source without
        // visits a valid scale.
        std::int64_t most = 1;
        for (std::int64_t count : source.days) {
            most = std::max(most, count);
        }
        // Every line gets seven cells. A source with fewer entries is filled up with zeros, which
        // keeps its tiles under the right names.
        for (std::size_t day = 0; day < 7; ++day) {
            const std::int64_t count = day < source.days.size() ? source.days[day] : 0;
            // With 200 on the busiest day, a day of 3 is 1.5 % and falls under the 2 % limit for
            // the faint tile, while a day of 50 is scaled as a quarter.
            auto* cell = new WeekdayCell(DashboardHelpers::weekdayOpacity(count, most));
            // The day is given by its index: "Work 3: 12" means a count of 12 under Wed.
            cell->setToolTip(text(source.source) + QStringLiteral(" ") + QString::number(day) +
                             QStringLiteral(": ") + QString::number(count));
            line->addWidget(cell, 1);
        }
        // The name and the cells have been added to a layout without a widget; joining it to the
        // grid's layout makes them children of the grid.
        rows->addLayout(line);
    }
    return grid;
}

} // namespace

QWidget* DashboardBands::days() const {
    QWidget* box = BandContent::column(16);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    layout->addWidget(weekdayGrid(report_));
    layout->addWidget(BandContent::rule());

    QWidget* columns = BandContent::row(28);
    auto* row = static_cast<QHBoxLayout*>(columns->layout());
    // Clears any alignment the row came with, so that the columns can take the full width and the
    // row can grow when notes wrap.
    row->setAlignment(Qt::Alignment());
    QVBoxLayout* busiest = addColumn(row, QStringLiteral("BUSIEST DAYS"));
    // At most eight days, taken from the front of the report's list.
    const std::size_t shown = std::min<std::size_t>(report_.busiestDays.size(), 8);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& day = report_.busiestDays[i];
        busiest->addWidget(rankRow(DashboardHelpers::grouped(day.value),
                                   day.label,
                                   DashboardHelpers::pct(day.value, report_.totalVisits)));
    }
    // These three figures are single values of the report, so the column is filled even when there
    // are no busiest days to list.
    QVBoxLayout* consistency = addColumn(row, QStringLiteral("CONSISTENCY"));
    consistency->addWidget(rankRow(
        QString::number(report_.longestStreak) + QStringLiteral("d"), "longest daily streak", QString()));
    consistency->addWidget(
        rankRow(DashboardHelpers::grouped(report_.medianVisitsPerDay), "median visits/day", QString()));
    consistency->addWidget(rankRow(
        QString::number(report_.longestGapDays) + QStringLiteral("d"), "longest gap (no visits)", QString()));
    layout->addWidget(columns);
    return box;
}

QWidget* DashboardBands::dayEdges() const {
    QWidget* box = BandContent::row(28);
    auto* row = static_cast<QHBoxLayout*>(box->layout());
    row->setAlignment(Qt::Alignment());
    // activeDays gives at least 1, so the shares below have a valid base even without visits.
    const std::int64_t active = DashboardHelpers::activeDays(report_);
    // The share is of days, not of visits: a host that opened 15 of 60 active days reads "15×"
    // with a share of a quarter. An empty list leaves just the heading.
    const auto fill = [&](const QString& title, const std::vector<ReportEngine::Count>& hosts) {
        QVBoxLayout* column = addColumn(row, title);
        for (const auto& host : hosts) {
            column->addWidget(rankRow(QString::number(host.value) + QStringLiteral("×"),
                                      host.label,
                                      DashboardHelpers::pct(host.value, active)));
        }
    };
    fill(QStringLiteral("OPENS WITH"), report_.dayStarts);
    fill(QStringLiteral("CLOSES WITH"), report_.dayEnds);
    return box;
}

QWidget* DashboardBands::habits() const {
    QWidget* box = BandContent::row(28);
    auto* row = static_cast<QHBoxLayout*>(box->layout());
    row->setAlignment(Qt::Alignment());
    QVBoxLayout* fixtures = addColumn(row, QStringLiteral("DAILY FIXTURES"));
    for (const auto& host : report_.habitual) {
        // The figure is a number of days, as in "42d", and the report's own extra text serves as
        // the note.
        fixtures->addWidget(
            rankRow(QString::number(host.value) + QStringLiteral("d"), host.label, text(host.extra)));
    }
    QVBoxLayout* speed = addColumn(row, QStringLiteral("RETURN SPEED"));
    for (const auto& host : report_.returnGaps) {
        // The heading already says what the figure is, so the phrase is cut: "3h median gap" reads
        // "3h". The removal works on a converted copy and leaves the report as it is; a text
        // without the phrase stays whole.
        speed->addWidget(
            rankRow(text(host.extra).remove(QStringLiteral(" median gap")), host.label, QString()));
    }
    return box;
}

QWidget* DashboardBands::pace() const {
    const auto days = static_cast<long long>(report_.focusDaily.size());
    // The figures appear from the third day on. With two days the notice reads "2 day(s) of focus
    // data" and the method returns before touching the medians or rates.
    if (days < 3) {
        QWidget* box = BandContent::column(0);
        QLabel* waiting =
            BandContent::note(QStringLiteral("Accumulating — ") + QString::number(days) +
                                  QStringLiteral(" day(s) of focus data; fragmentation stats need ~a week."),
                              VeskTypography::font(TextStyle::callout),
                              BrowserTheme::secondaryInk());
        waiting->setObjectName(QStringLiteral("paceNotice"));
        box->layout()->addWidget(waiting);
        return box;
    }
    QWidget* box = BandContent::row(28);
    auto* row = static_cast<QHBoxLayout*>(box->layout());
    // This row is aligned, unlike those with columns: its captions don't wrap, so the two figures
    // can keep their natural width and stand together at the left.
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const auto figure = [&](const QString& value, const QColor& color, const QString& caption) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        QLabel* number =
            BandContent::line(value, VeskTypography::font(TextStyle::title2, QFont::Bold), color);
        number->setObjectName(QStringLiteral("paceFigure"));
        column->addWidget(number);
        QLabel* words = BandContent::note(
            caption, VeskTypography::font(TextStyle::caption), BrowserTheme::secondaryInk());
        words->setWordWrap(false);
        words->setObjectName(QStringLiteral("paceCaption"));
        column->addWidget(words);
        row->addWidget(holder);
    };
    // Beyond any real rate the figure is written in short scientific form, not in 300 digits.
    const double switches = report_.switchesPerFocusHour;
    // A rate of 41.6 reads "42" and one of 2.5e12 reads "2.5e+12". An infinite or undefined rate
    // fails the comparison and takes the second form as well.
    figure(std::abs(switches) < 1e9 ? QString::asprintf("%.0f", switches) : QString::number(switches, 'g', 3),
           BrowserTheme::amber(),
           QStringLiteral("app/site switches per focused hour"));
    figure(text(fmtDur(report_.medianSpanSeconds)),
           BrowserTheme::mintInk(),
           QStringLiteral("median focused span"));
    return box;
}

} // namespace kestrove
