// The TRENDS band: four trend charts, then the top domains' monthly momentum.
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Style/TrendLine.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrove {

namespace {

// Fills two parallel lists, so point i and label i come from the same entry and must be appended
// together.
TrendLine*
countChart(const QString& title, const std::vector<ReportEngine::Count>& list, const QColor& color) {
    std::vector<double> points;
    QStringList labels;
    for (const auto& entry : list) {
        points.push_back(static_cast<double>(entry.value));
        labels << QString::fromStdString(entry.label);
    }
    std::pair<QString, QString> ends;
    // front() and back() need at least one label, so an empty list leaves both end captions empty.
    // A single entry puts the same label at both ends.
    if (!list.empty()) {
        ends = {labels.front(), labels.back()};
    }
    return new TrendLine(title, std::move(points), ends, labels, color, TrendLine::Kind::count);
}

// Both sides get stretch 1 and so share the width evenly as far as their size limits allow. The
// cast requires BandContent::row() to install a QHBoxLayout, and adding the charts to it makes box
// their parent.
QWidget* pairOf(QWidget* left, QWidget* right) {
    QWidget* box = BandContent::row(20);
    auto* layout = static_cast<QHBoxLayout*>(box->layout());
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    return box;
}

} // namespace

// The focus chart is put together here because it reads activeSeconds and date and uses
// Kind::seconds, while countChart() reads value and label and uses Kind::count.
QWidget* DashboardBands::trends() const {
    QWidget* box = BandContent::column(14);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());

    std::vector<double> seconds;
    QStringList days;
    for (const auto& day : report_.focusDaily) {
        seconds.push_back(day.activeSeconds);
        days << QString::fromStdString(day.date);
    }
    std::pair<QString, QString> ends;
    if (!days.isEmpty()) {
        ends = {days.front(), days.back()};
    }
    // The end captions are already copied out of days at this point. seconds is moved into the
    // chart and must not be read afterwards.
    auto* focus = new TrendLine(QStringLiteral("Focused time / day"),
                                std::move(seconds),
                                ends,
                                days,
                                BrowserTheme::mintInk(),
                                TrendLine::Kind::seconds);
    layout->addWidget(pairOf(
        focus,
        countChart(QStringLiteral("New domains / month"), report_.newDomainsPerWeek, BrowserTheme::amber())));
    layout->addWidget(pairOf(countChart(QStringLiteral("Novelty — % visits to new domains / week"),
                                        report_.noveltyWeekly,
                                        BrowserTheme::blue()),
                             countChart(QStringLiteral("Night-owl share / month (23–05)"),
                                        report_.nightShare,
                                        BrowserTheme::coral())));

    // Without domain trends the band ends with the charts, so no rule is drawn above an empty
    // list.
    if (report_.domainTrends.empty()) {
        return box;
    }
    layout->addWidget(BandContent::rule());
    for (const auto& trend : report_.domainTrends) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("momentumRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(14);
        QLabel* name = BandContent::line(QString::fromStdString(trend.domain),
                                         VeskTypography::font(TextStyle::callout),
                                         BrowserTheme::ink());
        name->setObjectName(QStringLiteral("momentumDomain"));
        // The fixed 160 here and the fixed 60 on the last value leave the sparkline the same width
        // in each row, so the curves of different domains line up.
        name->setFixedWidth(160);
        name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(name);
        std::vector<double> values;
        for (const auto& month : trend.monthly) {
            values.push_back(static_cast<double>(month.value));
        }
        auto* chart = new Sparkline(std::move(values), BrowserTheme::mintInk());
        chart->setFixedHeight(26);
        line->addWidget(chart, 1);
        // The test for an empty list also guards back(), which must not be called on an empty
        // vector. Otherwise the figure is the last month's value, the same one that ends the
        // sparkline.
        QLabel* last =
            BandContent::note(trend.monthly.empty() ? QStringLiteral("—")
                                                    : DashboardHelpers::grouped(trend.monthly.back().value),
                              VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption)),
                              BrowserTheme::secondaryInk());
        last->setWordWrap(false);
        last->setObjectName(QStringLiteral("momentumLast"));
        last->setFixedWidth(60);
        last->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(last);
        layout->addWidget(row);
    }
    return box;
}

} // namespace kestrove
