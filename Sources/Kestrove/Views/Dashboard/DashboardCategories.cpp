// The CATEGORIES and TOPICS bands: ranked groups with share bars, then the leading groups by month.
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/ShareBar.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace kestrove {

namespace {

// One group's monthly counts. The vector is borrowed from the report, so a Trend must not outlive
// it.
struct Trend {
    QString name;
    const std::vector<ReportEngine::Count>* monthly;
};

// Builds the ranked rows, then one sparkline row per trend. Both callbacks run only while the rows
// are built and are not kept, and the monthly counts are copied into the charts, so the finished
// widget holds no reference to the report or to the callers' lambdas. Rows appear in the order of
// the list; nothing is sorted here.
QWidget* groupBand(const std::vector<ReportEngine::Count>& list,
                   const std::vector<Trend>& trends,
                   const std::function<QString(std::int64_t)>& share,
                   const std::function<QString(const QString&)>& examples) {
    QWidget* box = BandContent::column(10);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());

    // The largest value is searched for over the whole list, including entries past the twelve
    // shown, so no bar exceeds full length whatever the order.
    std::int64_t top = 0;
    for (const auto& entry : list) {
        top = std::max(top, entry.value);
    }
    // Keeps the divisor of the bars at 1 or more: for an empty list or one of zeros top would be
    // 0.
    if (top < 2) {
        top = 1;
    }

    // At most twelve groups get a row; a shorter list shows all it has.
    const std::size_t shown = std::min<std::size_t>(list.size(), 12);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& entry = list[i];
        const QString label = QString::fromStdString(entry.label);
        const QColor color = DashboardHelpers::catColor(label);

        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("groupRow"));
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);

        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        // note() turns word wrap on, so it is switched off again below to keep the figure on one
        // line. Equal-width digits, right alignment and the minimum of 62 make the figures line up
        // from row to row.
        QLabel* value =
            BandContent::note(DashboardHelpers::grouped(entry.value),
                              VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::callout)),
                              color);
        value->setWordWrap(false);
        value->setObjectName(QStringLiteral("groupValue"));
        value->setMinimumWidth(62);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(value, 0);

        QLabel* name = BandContent::line(label, VeskTypography::font(TextStyle::body), BrowserTheme::ink());
        name->setObjectName(QStringLiteral("groupLabel"));
        // The label keeps its full width unless it is very long; the examples give way first.
        name->setMinimumWidth(std::min(name->fontMetrics().horizontalAdvance(label) + 2, 260));
        // Replaces the Ignored policy set by line(), under which the layout would pay no heed to
        // the name's size hint. The explicit minimum above remains the floor, so a name wider than
        // 260 can still shrink to that and elide.
        name->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        line->addWidget(name, 0);

        QLabel* percent = BandContent::note(
            share(entry.value), VeskTypography::font(TextStyle::caption), BrowserTheme::secondaryInk());
        percent->setWordWrap(false);
        percent->setObjectName(QStringLiteral("groupShare"));
        line->addWidget(percent, 0);
        // The stretch takes the spare width, which pushes the examples to the right edge.
        line->addStretch(1);

        QLabel* sample = BandContent::line(
            examples(label), VeskTypography::font(TextStyle::caption), BrowserTheme::secondaryInk());
        sample->setObjectName(QStringLiteral("groupExamples"));
        // Preferred lets the examples ask for their own width, up to the hint's cap, and still
        // shrink and elide when the row is tight.
        sample->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        line->addWidget(sample);
        stack->addLayout(line);

        // The bar is relative to the largest group, the percentage beside the name to all visits.
        // With 200 visits and a largest group of 40, a group of 10 gets a bar of 0.25 and reads
        // "5%".
        auto* bar = new ShareBar(static_cast<double>(entry.value) / static_cast<double>(top), color);
        bar->setObjectName(QStringLiteral("groupBar"));
        bar->setFixedHeight(4);
        stack->addWidget(bar);
        layout->addWidget(row);
    }

    // Without trends the band ends here, so no divider or heading stands over an empty section.
    if (trends.empty()) {
        return box;
    }
    layout->addWidget(BandContent::rule());
    QLabel* heading = BandContent::note(QStringLiteral("MONTHLY"),
                                        VeskTypography::font(TextStyle::caption, QFont::DemiBold),
                                        BrowserTheme::secondaryInk());
    heading->setObjectName(QStringLiteral("monthlyHeading"));
    layout->addWidget(heading);

    for (const Trend& trend : trends) {
        const QColor color = DashboardHelpers::catColor(trend.name);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("monthlyRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(14);

        QLabel* name = BandContent::line(trend.name, VeskTypography::font(TextStyle::callout), color);
        name->setObjectName(QStringLiteral("monthlyName"));
        // This fixed width and the 60 of the last figure give the charts of all rows the same left
        // and right edges.
        name->setFixedWidth(130);
        name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(name);

        // Sparkline takes doubles, so the counts are converted into a vector of their own, which
        // is then moved into the chart.
        std::vector<double> values;
        for (const auto& month : *trend.monthly) {
            values.push_back(static_cast<double>(month.value));
        }
        auto* chart = new Sparkline(std::move(values), color);
        chart->setFixedHeight(26);
        line->addWidget(chart, 1);

        // The test for an empty series must come first, as back() on an empty vector is undefined.
        const QString last = trend.monthly->empty() ? QStringLiteral("—")
                                                    : DashboardHelpers::grouped(trend.monthly->back().value);
        QLabel* latest =
            BandContent::note(last,
                              VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::caption)),
                              BrowserTheme::secondaryInk());
        latest->setWordWrap(false);
        latest->setObjectName(QStringLiteral("monthlyLast"));
        latest->setFixedWidth(60);
        latest->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(latest);
        layout->addWidget(row);
    }
    return box;
}

} // namespace

// Shares are rounded here without the "<1%" step of BandContent::pct: 1 of 300 visits reads "0%".
// A total of 0 gives 0 instead of a division by zero.
QWidget* DashboardBands::categories() const {
    std::vector<Trend> trends;
    // The loop variable has to be a reference: the address of monthly is kept, and from a copy it
    // would dangle after each turn.
    for (const auto& trend : report_.categoryTrends) {
        trends.push_back({QString::fromStdString(trend.category), &trend.monthly});
    }
    const std::int64_t total = report_.totalVisits;
    const ReportEngine::Report& report = report_;
    return groupBand(
        report_.categories,
        trends,
        [total](std::int64_t value) {
            char text[64];
            const double share =
                total > 0 ? static_cast<double>(value) * 100.0 / static_cast<double>(total) : 0.0;
            std::snprintf(text, sizeof text, "%.0f%%", share);
            return QString::fromLatin1(text);
        },
        [&report](const QString& label) { return DashboardHelpers::topIn(report, label); });
}

// Same layout as categories(), with topic counts measured against all visits of the report and the
// hosts of the topic's pages as examples.
QWidget* DashboardBands::topics() const {
    std::vector<Trend> trends;
    for (const auto& trend : report_.topicTrends) {
        trends.push_back({QString::fromStdString(trend.topic), &trend.monthly});
    }
    // Copied into the lambda by value, while the report itself is captured by reference; that is
    // enough because groupBand calls both before it returns.
    const std::int64_t total = report_.totalVisits;
    const ReportEngine::Report& report = report_;
    return groupBand(
        report_.topics,
        trends,
        [total](std::int64_t value) { return DashboardHelpers::pct(value, total); },
        [&report](const QString& label) { return DashboardHelpers::topTopic(report, label); });
}

} // namespace kestrove
