// The SITES, SHARED, SESSIONS and SEARCHES bands: ranked lists of the report's figures.
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Model/VeskDates.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/ShareBar.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"
#include "Kestrove/Views/Dashboard/TagMenuRow.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace kestrove {

namespace {

// Each band method makes a new column, fills it from top to bottom with rows made from report_,
// and returns the box. Rows appear in the order the report holds them, as nothing is sorted here.
// The result is a snapshot: no signal is connected, so a changed report shows only when the band
// is built again. Only the site rows reach back to the model, through their tag menu.
QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A session's start in the user's locale and time zone: abbreviated date, short time.
QString sessionStart(const Date& start) {
    // The cast drops anything finer than a millisecond. fromMSecsSinceEpoch counts from the Unix
    // epoch, so Date's clock has to start there too.
    const auto msecs =
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    return VeskDates::abbreviatedDateTime(QDateTime::fromMSecsSinceEpoch(msecs).toLocalTime());
}

} // namespace

QWidget* DashboardBands::sites() const {
    QWidget* box = BandContent::column(8);
    // The cast is unchecked: it relies on column() having installed a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    // Starting at 1 keeps the bar's division away from zero when every site's value is 0. The
    // maximum runs over all the sites, not just the listed ones, so the scale doesn't depend on
    // the list being sorted.
    std::int64_t most = 1;
    for (const auto& site : report_.topSites) {
        most = std::max(most, site.value);
    }
    // At most 15 rows; a shorter list is shown whole.
    const std::size_t shown = std::min<std::size_t>(report_.topSites.size(), 15);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& site = report_.topSites[i];
        // The full label goes in with the menu function, so a chosen tag is written for the site
        // as a whole, where tagMenu would write it for one host.
        auto* row = new TagMenuRow(model_, text(site.label), &DashboardHelpers::rollupTagMenu);
        row->setObjectName(QStringLiteral("siteRow"));
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        // The note and the bar use different scales. With 200 visits in all and sites of 40 and
        // 10, the notes give a fifth and a twentieth, while the bars are full and a quarter long.
        QString note = DashboardHelpers::pct(site.value, report_.totalVisits);
        if (report_.userRollupTags.count(site.label) > 0) {
            note += QStringLiteral(" · your tag");
        }
        stack->addWidget(
            new RankRow(DashboardHelpers::grouped(site.value), text(site.label), note, BrowserTheme::ink()));
        // Both sides are cast first, because integer division would leave every bar below the
        // longest at 0.
        auto* bar = new ShareBar(static_cast<double>(site.value) / static_cast<double>(most),
                                 BrowserTheme::mintInk());
        bar->setFixedHeight(3);
        stack->addWidget(bar);
        layout->addWidget(row);
    }
    return box;
}

QWidget* DashboardBands::shared() const {
    QWidget* box = BandContent::column(8);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    for (const auto& entry : report_.sharedDomains) {
        layout->addWidget(new RankRow(DashboardHelpers::grouped(entry.visits),
                                      text(entry.domain),
                                      text(entry.sources) + QStringLiteral(" · ") +
                                          DashboardHelpers::pct(entry.visits, report_.totalVisits),
                                      BrowserTheme::ink()));
    }
    return box;
}

QWidget* DashboardBands::sessions() const {
    QWidget* box = BandContent::column(10);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    for (const auto& entry : report_.sessionSummary) {
        layout->addWidget(new RankRow(DashboardHelpers::grouped(entry.value),
                                      text(entry.label),
                                      text(entry.extra),
                                      BrowserTheme::ink()));
    }
    // Leaving here keeps the rule and the heading from standing over an empty list.
    if (report_.rabbitHoles.empty()) {
        return box;
    }
    layout->addWidget(BandContent::rule());
    QLabel* heading = BandContent::note(QStringLiteral("DEEPEST RABBIT HOLES"),
                                        VeskTypography::font(TextStyle::caption, QFont::DemiBold),
                                        BrowserTheme::secondaryInk());
    heading->setObjectName(QStringLiteral("rabbitHeading"));
    layout->addWidget(heading);
    for (const auto& session : report_.rabbitHoles) {
        // The ranked figure is the number of domains, as in "12 dom"; the visits and the duration
        // go into the note.
        auto* row = new RankRow(QString::number(session.domains) + QStringLiteral(" dom"),
                                sessionStart(session.start),
                                QString::number(session.visits) + QStringLiteral(" visits · ") +
                                    text(fmtDur(session.spanSeconds)),
                                BrowserTheme::ink());
        row->setObjectName(QStringLiteral("rabbitRow"));
        layout->addWidget(row);
    }
    return box;
}

QWidget* DashboardBands::searches() const {
    QWidget* box = BandContent::column(8);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    // There is no early return: both loops below run zero times on an empty list, so the notice
    // stands alone and pct isn't called with a total of 0.
    if (report_.searches.empty()) {
        QLabel* none = BandContent::note(QStringLiteral("No search terms captured yet."),
                                         VeskTypography::font(TextStyle::callout),
                                         BrowserTheme::secondaryInk());
        none->setObjectName(QStringLiteral("searchesEmpty"));
        layout->addWidget(none);
    }
    // Shares among the listed terms only: the report keeps the most frequent few.
    std::int64_t total = 0;
    // The sum has to be complete before the first row is made. Terms counted 6, 3 and 1 give a
    // total of 10 and shares of 60, 30 and 10 percent.
    for (const auto& term : report_.searches) {
        total += term.value;
    }
    for (const auto& term : report_.searches) {
        layout->addWidget(new RankRow(DashboardHelpers::grouped(term.value),
                                      text(term.label),
                                      DashboardHelpers::pct(term.value, total),
                                      BrowserTheme::ink()));
    }
    return box;
}

} // namespace kestrove
