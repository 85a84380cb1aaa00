// The TIMELINE, CHANGED LATELY and DEEP READ bands.
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/DailyStackedBars.h"
#include "Kestrove/Style/RankRow.h"
#include "Kestrove/Style/VeskSymbols.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"
#include "Kestrove/Views/Dashboard/TagMenuRow.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kestrove {

namespace {

// Values 1 and 2 pick the weekly and monthly series, and any other value falls through to the
// daily one, so an unexpected granularity still yields a series. The result is a reference into
// the report, not a copy, so it may be used only while that report lives.
const std::vector<ReportEngine::DayPoint>& seriesFor(const ReportEngine::Report& report,
                                                     std::int64_t granularity) {
    if (granularity == 2) {
        return report.monthlySeries;
    }
    if (granularity == 1) {
        return report.weeklySeries;
    }
    return report.dailySeries;
}

// Only the daily chart, granularity 0, gets 140; the weekly and monthly charts get 100.
qreal heightFor(std::int64_t granularity) {
    return granularity == 0 ? 140 : 100;
}

} // namespace

// A click on a segment does not touch the chart directly: it writes the granularity to the model,
// and the model's change signal drives the chart. The cast below relies on BandContent::column()
// giving its widget a QVBoxLayout.
QWidget* DashboardBands::timeline() const {
    QWidget* box = BandContent::column(14);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    // QPointer turns null when the model is destroyed, which the handlers test before they use it.
    QPointer<AppModel> model(&model_);

    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("granularity"));
    picker->setAccessibleName(QStringLiteral("granularity"));
    picker->setFixedWidth(220);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A QButtonGroup is exclusive by default, so checking one segment unchecks the others.
    auto* group = new QButtonGroup(picker);
    const QStringList titles = {QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month")};
    // The index in titles serves as button id and as granularity value: 0 for Day, 1 for Week, 2
    // for Month. Reordering the titles would change what a click stores and which segment starts
    // checked.
    for (int i = 0; i < titles.size(); ++i) {
        auto* segment = new QPushButton(titles[i]);
        segment->setCheckable(true);
        segment->setChecked(model_.granularity() == i);
        group->addButton(segment, i);
        segments->addWidget(segment);
    }
    layout->addWidget(picker);

    auto* chart =
        new DailyStackedBars(seriesFor(report_, model_.granularity()), heightFor(model_.granularity()));
    chart->setObjectName(QStringLiteral("timelineChart"));
    layout->addWidget(chart);

    // The report carries all three series, so a new grouping only swaps the chart's series.
    const ReportEngine::Report* report = &report_;
    // The change handler runs after this method has returned, so it gets its own copy of the
    // series instead of a reference into the report. The array order follows the granularity
    // values, and the shared pointer lets the lambda be copied without copying the points.
    auto series = std::make_shared<std::array<std::vector<ReportEngine::DayPoint>, 3>>();
    (*series)[0] = report->dailySeries;
    (*series)[1] = report->weeklySeries;
    (*series)[2] = report->monthlySeries;
    QObject::connect(group, &QButtonGroup::idClicked, picker, [model](int id) {
        if (model) {
            model->setGranularity(id);
        }
    });
    QObject::connect(&model_, &AppModel::granularityChanged, chart, [model, chart, group, series, layout] {
        if (!model) {
            return;
        }
        const std::int64_t g = model->granularity();
        // setChecked() does not emit idClicked, so marking the segment here cannot call
        // setGranularity() again. button() gives null for an id that has no segment.
        if (QAbstractButton* button = group->button(static_cast<int>(g))) {
            button->setChecked(true);
        }
        // Values other than 1 and 2 map to index 0, the same fallback as in seriesFor(), which
        // keeps the index inside the three-element array.
        const int index = g == 2 ? 2 : (g == 1 ? 1 : 0);
        auto* replacement = new DailyStackedBars((*series)[index], heightFor(g));
        replacement->setObjectName(QStringLiteral("timelineChart"));
        // replaceWidget() hands back the old layout item, which the caller then owns. Deleting
        // that item does not delete the chart widget it held.
        delete layout->replaceWidget(chart, replacement);
        chart->hide();
        chart->deleteLater();
    });
    return box;
}

// Builds one row per changed site, in the report's order. The colour legend at the end is added
// even when there are no rows.
QWidget* DashboardBands::changedLately() const {
    QWidget* box = BandContent::column(10);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    QPointer<AppModel> model(&model_);
    for (const auto& change : report_.changedLately) {
        const QString host = QString::fromStdString(change.host);
        auto* row = new TagMenuRow(model_, host, &DashboardHelpers::tagMenu);
        row->setObjectName(QStringLiteral("changedRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);

        const QString deltaText = DashboardHelpers::changeText(change.pct);
        QFont deltaFont =
            VeskTypography::monospacedDigits(VeskTypography::font(TextStyle::callout, QFont::Bold));
        // A change too long for its column is set smaller, down to a point where it is shortened.
        while (QFontMetrics(deltaFont).horizontalAdvance(deltaText) > 64 && deltaFont.pointSizeF() > 8) {
            // The limit of 64 matches the fixed width given to the label below. A text too wide at
            // 11 points is tried at 10, 9 and 8, and the loop stops at 8 whether it fits or not.
            deltaFont.setPointSizeF(deltaFont.pointSizeF() - 1);
        }
        // A change of exactly 0 counts as up and is drawn in coral; only a negative pct gets
        // mintInk.
        QLabel* delta = BandContent::line(
            deltaText, deltaFont, change.pct >= 0 ? BrowserTheme::coral() : BrowserTheme::mintInk());
        delta->setObjectName(QStringLiteral("changedDelta"));
        delta->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        delta->setFixedWidth(64);
        delta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        delta->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(delta);

        QLabel* name = BandContent::line(host, VeskTypography::font(TextStyle::body), BrowserTheme::ink());
        name->setObjectName(QStringLiteral("changedHost"));
        // The name is the one item in the row with a stretch factor, so it takes the spare width
        // and pushes the counts and the button to the right.
        line->addWidget(name, 1);

        QLabel* counts =
            BandContent::note(DashboardHelpers::grouped(change.prev) + QStringLiteral(" → ") +
                                  DashboardHelpers::grouped(change.cur) + QStringLiteral(" visits"),
                              VeskTypography::font(TextStyle::caption),
                              BrowserTheme::secondaryInk());
        counts->setWordWrap(false);
        counts->setObjectName(QStringLiteral("changedCounts"));
        line->addWidget(counts);

        auto* scope = new QToolButton;
        scope->setObjectName(QStringLiteral("changedScope"));
        scope->setAutoRaise(true);
        scope->setIcon(QIcon(VeskSymbols::pixmap(QStringLiteral("scope"),
                                                 VeskTypography::font(TextStyle::body),
                                                 BrowserTheme::mintInk(),
                                                 row->devicePixelRatioF())));
        scope->setToolTip(QStringLiteral("Open in Spot Check"));
        QObject::connect(scope, &QToolButton::clicked, row, [model, host] {
            if (model) {
                // The host goes into the model first because runSiteCheck() takes no argument. The
                // lambda holds its own copy of host, since the loop's variable is gone by the time
                // of a click.
                model->setCheckHost(host);
                model->runSiteCheck();
            }
        });
        line->addWidget(scope);
        layout->addWidget(row);
    }
    layout->addWidget(
        BandContent::note(QStringLiteral("green = down, coral = up — clicks send a site to Spot Check"),
                          VeskTypography::font(TextStyle::caption2),
                          BrowserTheme::withOpacity(BrowserTheme::ink(), 0.45)));
    return box;
}

QWidget* DashboardBands::deepRead() const {
    QWidget* box = BandContent::column(8);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    const auto days = static_cast<long long>(report_.focusDaily.size());
    QString notice;
    // Two focus days give the first text with "(2 so far)". Three days with an empty deepRead list
    // give the second one, and three days with entries leave the notice empty, so no label is
    // added.
    if (days <= 2) {
        notice = QStringLiteral("Accumulating — needs ~3 days of focus data (") + QString::number(days) +
                 QStringLiteral(" so far) before minutes-per-visit means anything.");
    } else if (report_.deepRead.empty()) {
        notice = QStringLiteral("Needs both history and accumulated focus data.");
    }
    if (!notice.isEmpty()) {
        QLabel* label =
            BandContent::note(notice, VeskTypography::font(TextStyle::callout), BrowserTheme::secondaryInk());
        label->setObjectName(QStringLiteral("deepReadNotice"));
        layout->addWidget(label);
    }
    for (const auto& entry : report_.deepRead) {
        QString value = QString::fromStdString(entry.extra);
        // Shortens the unit: "4.5 min active / visit" becomes "4.5m". A text without that phrase
        // is shown as it is.
        value.replace(QStringLiteral(" min active / visit"), QStringLiteral("m"));
        layout->addWidget(
            new RankRow(value, QString::fromStdString(entry.label), QString(), BrowserTheme::ink()));
    }
    return box;
}

} // namespace kestrove
