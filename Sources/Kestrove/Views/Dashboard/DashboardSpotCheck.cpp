// The SPOT CHECK band: one host's visits this month against last month, its focused time and its
// daily visits. The band only ever shows the model's last finished check.
#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "Kestrove/Style/Sparkline.h"
#include "Kestrove/Style/VeskTypography.h"
#include "Kestrove/Views/BandContent.h"
#include "Kestrove/Views/Dashboard/DashboardBands.h"
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"
#include "Kestrove/Views/FilterBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kestrove {

namespace {

// The band has a host button with a menu and, below it, a result area. A chosen host goes to the
// model, which is then asked for a check; the model's signals bring the new host and the new
// result back. The handlers rewrite the button and the result area in place, so the band isn't
// rebuilt for a check. Each handler first makes sure that the model still exists.
constexpr std::size_t kMenuHosts = 30;
// In pixels, for both the button's title and the menu's entries.
constexpr int kTitleWidth = 480;

QLabel* plain(const QString& value, const QFont& font, const QColor& color, const char* name) {
    QLabel* label = BandContent::line(value, font, color);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

void showHost(FilterMenuButton& button, const QString& host) {
    // A host can be any length: the button keeps a sane width and the whole host stays readable.
    const QFontMetrics metrics(VeskTypography::font(TextStyle::body));
    // Cutting in the middle keeps the beginning and the ending of the host, the parts that tell
    // hosts apart. A host that fits comes back unchanged.
    button.setTitle(metrics.elidedText(host, Qt::ElideMiddle, kTitleWidth));
    button.setAccessibleName(host);
    button.setToolTip(host);
}

// The verdict, the chart and its caption, or nothing while there is no result.
void fillResult(QVBoxLayout& layout, const std::optional<ReportEngine::SiteCheck>& check) {
    // takeAt hands over the item but doesn't delete its widget, so both are deleted here, the
    // widget first because it is reached through the item. This covers widgets only: a nested
    // layout added to this area would leave its own widgets behind.
    while (QLayoutItem* item = layout.takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The area has been emptied by now, so the last host's figures don't linger when there is no
    // result.
    if (!check) {
        return;
    }
    layout.addWidget(DashboardBands::verdictLine(*check));
    const auto& daily = check->daily;
    QString caption = QStringLiteral("daily visits, last 60 days — ");
    if (daily.size() < 2) {
        // A line needs two days: with fewer, the caption says what there is instead of an empty
        // frame over blank labels.
        caption += daily.empty() ? QStringLiteral("no visits")
                                 : QStringLiteral("only ") + QString::fromStdString(daily.front().label) +
                                       QStringLiteral(" (") + DashboardHelpers::grouped(daily.front().value) +
                                       QStringLiteral(" visits)");
    } else {
        std::vector<double> values;
        values.reserve(daily.size());
        for (const auto& day : daily) {
            values.push_back(static_cast<double>(day.value));
        }
        // The chart takes over the values; the vector must not be read after this line.
        auto* chart = new Sparkline(std::move(values), BrowserTheme::mintInk());
        chart->setObjectName(QStringLiteral("spotChart"));
        chart->setFixedHeight(34);
        layout.addWidget(chart);
        // The range is read from the two ends of the list, which relies on the days being in date
        // order.
        caption += QString::fromStdString(daily.front().label) + QStringLiteral(" → ") +
                   QString::fromStdString(daily.back().label);
    }
    layout.addWidget(plain(
        caption, VeskTypography::font(TextStyle::caption), BrowserTheme::secondaryInk(), "spotCaption"));
}

} // namespace

// Works from the check alone, without a report or model, so it can be called without a
// DashboardBands object, as fillResult does.
QWidget* DashboardBands::verdictLine(const ReportEngine::SiteCheck& check) {
    QWidget* box = BandContent::column(8);
    box->setObjectName(QStringLiteral("spotVerdict"));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    const bool up = check.deltaPct >= 0;
    // A change that rounds to nothing is neither a rise nor a fall.
    const bool unchanged = std::abs(check.deltaPct) < 0.5;
    // A fall that rounds to nothing reads 0%, never -0%.
    const double shown = unchanged ? 0.0 : check.deltaPct;
    // The minus sign comes from the number itself and only the plus is added. A change of 33.4
    // reads "+33%" in coral, -12.6 reads "-13%" in mint, and -0.3 reads "0%" in the secondary
    // colour.
    QLabel* change =
        BandContent::note(QString(up ? "+" : "") + QString::asprintf("%.0f", shown) + QStringLiteral("%"),
                          VeskTypography::font(TextStyle::title, QFont::Bold),
                          unchanged ? BrowserTheme::secondaryInk()
                          : up      ? BrowserTheme::coral()
                                    : BrowserTheme::mintInk());
    change->setWordWrap(false);
    change->setObjectName(QStringLiteral("spotChange"));
    top->addWidget(change, 0, Qt::AlignTop);

    auto* counts = new QVBoxLayout;
    counts->setSpacing(2);
    // The change and the first count share one baseline: the side with the smaller ascent moves down.
    const int lead = QFontMetrics(change->font()).ascent() -
                     QFontMetrics(VeskTypography::font(TextStyle::callout, QFont::DemiBold)).ascent();
    // With ascents of 26 and 13 the lead is 13: the counts start 13 px lower and the change keeps
    // a margin of 0. At most one of the two margins is above 0.
    counts->setContentsMargins(0, std::max(lead, 0), 0, 0);
    change->setContentsMargins(0, std::max(-lead, 0), 0, 0);
    counts->addWidget(
        plain(DashboardHelpers::grouped(check.thisMonth) + QStringLiteral(" visits so far this month"),
              VeskTypography::font(TextStyle::callout, QFont::DemiBold),
              BrowserTheme::ink(),
              "spotThisMonth"));
    counts->addWidget(plain(QStringLiteral("vs ") + DashboardHelpers::grouped(check.lastMonthSameDays) +
                                QStringLiteral(" by this point last month"),
                            VeskTypography::font(TextStyle::caption),
                            BrowserTheme::secondaryInk(),
                            "spotLastMonth"));
    top->addLayout(counts, 1);
    layout->addLayout(top);
    layout->addWidget(plain(DashboardHelpers::focusVerdict(check),
                            VeskTypography::font(TextStyle::caption),
                            BrowserTheme::secondaryInk(),
                            "spotFocus"));
    return box;
}

QWidget* DashboardBands::spotCheck() const {
    QWidget* box = BandContent::column(14);
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    // The pointer turns null when the model is destroyed, which the handlers below test before
    // using it.
    QPointer<AppModel> model(&model_);

    auto* hostRow = new QHBoxLayout;
    hostRow->setSpacing(10);
    auto* button = new FilterMenuButton(QStringLiteral("scope"));
    button->setObjectName(QStringLiteral("spotHost"));
    showHost(*button, model_.checkHost());
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("spotHostMenu"));
    // The menu offers the first 30 top domains at most, in the report's order.
    const std::size_t hosts = std::min(report_.topDomains.size(), kMenuHosts);
    for (std::size_t i = 0; i < hosts; ++i) {
        const QString host = QString::fromStdString(report_.topDomains[i].label);
        QAction* item =
            menu->addAction(QFontMetrics(menu->font()).elidedText(host, Qt::ElideMiddle, kTitleWidth));
        // The entry's text may be shortened, so the full host is kept with the item; the handler
        // uses its own full copy too.
        item->setData(host);
        // The button as context ends the connection when it is destroyed. The host is captured by
        // value because the loop's variable is gone by the time of a click.
        QObject::connect(item, &QAction::triggered, button, [model, host] {
            if (model) {
                // runSiteCheck takes no host, so the model has to be given the new one first.
                model->setCheckHost(host);
                model->runSiteCheck();
            }
        });
    }
    button->setMenu(menu);
    hostRow->addWidget(button);
    hostRow->addStretch(1);
    layout->addLayout(hostRow);
    // The title follows the model rather than the click, so a host set from elsewhere shows here
    // too.
    QObject::connect(&model_, &AppModel::checkHostChanged, button, [model, button] {
        if (model) {
            showHost(*button, model->checkHost());
        }
    });

    // The result needs a container of its own: fillResult deletes everything in the layout it is
    // given, which would include the host button if it were the band's.
    auto* result = BandContent::column(14);
    result->setObjectName(QStringLiteral("spotResult"));
    auto* resultLayout = static_cast<QVBoxLayout*>(result->layout());
    // The signal below reports only later changes, so a check that has already finished is shown
    // by this first call.
    fillResult(*resultLayout, model_.siteCheck());
    layout->addWidget(result);
    // The layout belongs to result, and result is the context, so the connection ends before the
    // captured layout pointer can go stale.
    QObject::connect(&model_, &AppModel::siteCheckChanged, result, [model, resultLayout] {
        if (model) {
            fillResult(*resultLayout, model->siteCheck());
        }
    });
    return box;
}

} // namespace kestrove
