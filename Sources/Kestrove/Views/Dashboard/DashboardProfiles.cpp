// The PROFILES band: each browser profile's character, hourly rhythm and share, then every
// source's date range.
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrove {

namespace {

// Each profile becomes one row of three parts: the names at the left, an hourly chart that takes
// the free width, and the visits with their share at the right. The row's text and figures come
// from report_.personalities, and its chart from report_.profileHours, matched by name. A rule and
// one ranked row per source follow. Everything is read once from report_, so the band has to be
// built again to show new figures.
constexpr int kIdentityWidth = 200;
// The wider of the two name lines sets the width within these bounds: 150 px becomes 200, 240
// stays 240 and 380 becomes 300. Rows whose text fits the lower bound start their charts at the
// same x.
constexpr int kIdentityWidthMost = 300;

// The hours scaled so the busiest is 1, whatever the source's volume.
std::vector<double> rhythm(const std::vector<std::int64_t>& hours) {
    // Starting at 1 avoids dividing by zero: a source with no visits gives a flat line of zeros.
    std::int64_t most = 1;
    for (std::int64_t count : hours) {
        most = std::max(most, count);
    }
    std::vector<double> values;
    for (std::int64_t count : hours) {
        // Hours of 0, 5 and 20 become 0, 0.25 and 1. The charts therefore compare the shape of the
        // day between profiles, not their volume.
        values.push_back(static_cast<double>(count) / static_cast<double>(most));
    }
    return values;
}

} // namespace

QWidget* DashboardBands::profiles() const {
    QWidget* box = BandContent::column(12);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    for (const auto& profile : report_.personalities) {
        // The row has no parent yet; adding it to the band's layout at the end of the loop gives
        // it one.
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("profileRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(14);

        auto* identity = new QWidget;
        auto* names = new QVBoxLayout(identity);
        names->setContentsMargins(0, 0, 0, 0);
        names->setSpacing(2);
        QLabel* source = BandContent::line(QString::fromStdString(profile.label),
                                           VeskTypography::font(TextStyle::callout, QFont::Medium),
                                           BrowserTheme::ink());
        source->setObjectName(QStringLiteral("profileSource"));
        names->addWidget(source);
        QLabel* extra = BandContent::line(QString::fromStdString(profile.extra),
                                          VeskTypography::font(TextStyle::caption2),
                                          BrowserTheme::secondaryInk());
        extra->setObjectName(QStringLiteral("profileExtra"));
        names->addWidget(extra);
        // Wide enough for the profile's character line; only an absurd name is shortened.
        identity->setFixedWidth(std::clamp(std::max(source->sizeHint().width(), extra->sizeHint().width()),
                                           kIdentityWidth,
                                           kIdentityWidthMost));
        line->addWidget(identity);

        // The two lists are joined by exact name, not by position, so a profile may lack hours and
        // the lists may differ in order. The first match is taken.
        const auto hours = std::find_if(report_.profileHours.begin(),
                                        report_.profileHours.end(),
                                        [&](const auto& entry) { return entry.source == profile.label; });
        if (hours != report_.profileHours.end()) {
            // The stretch factor of 1 gives the chart the width left over by the two fixed parts.
            auto* chart = new Sparkline(rhythm(hours->hours), BrowserTheme::cyan());
            chart->setObjectName(QStringLiteral("profileHours"));
            chart->setFixedHeight(26);
            line->addWidget(chart, 1);
        } else {
            // The stretch stands in for the chart, so the figures stay at the right edge when a
            // profile has no hours.
            line->addStretch(1);
        }

        auto* figures = new QWidget;
        // One fixed width for every row lines up the right-aligned figures as a column.
        figures->setFixedWidth(70);
        auto* stack = new QVBoxLayout(figures);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(1);
        QLabel* visits = BandContent::note(
            DashboardHelpers::grouped(profile.value),
            VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::callout, QFont::Bold)),
            BrowserTheme::mintInk());
        // Without wrapping the figure stays on one line within the fixed width.
        visits->setWordWrap(false);
        visits->setObjectName(QStringLiteral("profileVisits"));
        visits->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        stack->addWidget(visits);
        // The share is of the whole report's visits, the same base the source rows below use.
        QLabel* share = BandContent::note(DashboardHelpers::pct(profile.value, report_.totalVisits),
                                          VeskTypography::font(TextStyle::caption2),
                                          BrowserTheme::secondaryInk());
        share->setWordWrap(false);
        share->setObjectName(QStringLiteral("profileShare"));
        share->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        stack->addWidget(share);
        line->addWidget(figures);
        layout->addWidget(row);
    }

    layout->addWidget(BandContent::rule());

    // The first and last days arrive as text and are shown as they are, without conversion to the
    // user's locale.
    for (const auto& source : report_.sources) {
        layout->addWidget(new RankRow(DashboardHelpers::grouped(source.visits),
                                      QString::fromStdString(source.name),
                                      DashboardHelpers::pct(source.visits, report_.totalVisits) +
                                          QStringLiteral(" · ") + QString::fromStdString(source.first) +
                                          QStringLiteral(" → ") + QString::fromStdString(source.last),
                                      BrowserTheme::ink()));
    }
    return box;
}

} // namespace kestrove
