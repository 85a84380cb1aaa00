/*
 * Turns report figures into the wording, colours and opacities that dashboard bands show, and
 * fills the menus that retag a host or site. The report functions only read what they are given
 * and have a fallback for empty input. The menus are the one path that writes: a chosen label goes
 * to the model through a member function pointer.
 */
#include "Kestrove/Views/Dashboard/DashboardHelpers.h"

#include "Kestrove/Model/AppModel.h"
#include "Kestrove/Style/BrowserTheme.h"
#include "KestroveCore/Classifier.h"

#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>

namespace kestrove::DashboardHelpers {

// Counts under 2% of the row's largest get a faint 0.08; the rest run from about 0.17 up to 1. So
// 5 of 10 gives 0.575 and 1 of 100 gives 0.08. Raising rowMost to 1 avoids dividing by zero in an
// empty row.
double weekdayOpacity(std::int64_t count, std::int64_t rowMost) {
    const double ratio = static_cast<double>(count) / static_cast<double>(std::max<std::int64_t>(rowMost, 1));
    return ratio < 0.02 ? 0.08 : 0.85 * ratio + 0.15;
}

// Finds the earliest first and latest last by comparing strings, which is date order only for
// texts that sort by date, year first. The flag makes the first source count unconditionally;
// otherwise the empty initial string would sort before every date and never be replaced. With no
// sources both ends are dashes.
QString rangeText(const ReportEngine::Report& report) {
    std::string first;
    std::string last;
    bool any = false;
    for (const auto& source : report.sources) {
        if (!any || source.first < first) {
            first = source.first;
        }
        if (!any || source.last > last) {
            last = source.last;
        }
        any = true;
    }
    const QString dash = QStringLiteral("—");
    return (any ? QString::fromStdString(first) : dash) + QStringLiteral(" → ") +
           (any ? QString::fromStdString(last) : dash) + QStringLiteral(" · survives browser pruning");
}

// Only two zeros count as no data; if one week is zero, the comparison is still shown.
QString focusVerdict(const ReportEngine::SiteCheck& check) {
    if (check.focusThisWeek == 0 && check.focusPrevWeek == 0) {
        return QStringLiteral("no focus data yet — visits count opens, not watch time");
    }
    return QStringLiteral("focused time: ") + QString::fromStdString(fmtDur(check.focusThisWeek)) +
           QStringLiteral(" this week vs ") + QString::fromStdString(fmtDur(check.focusPrevWeek)) +
           QStringLiteral(" last week");
}

// Matches are exact and case-sensitive. Any other label, which includes most free topic names,
// falls through to the faded ink at the end.
QColor catColor(const QString& label) {
    static const std::set<QString> coral = {"video", "entertainment", "music", "gaming"};
    static const std::set<QString> amber = {"finance", "shopping"};
    static const std::set<QString> plain = {"search", "documentation", "education"};
    if (label == QLatin1String("development")) {
        return BrowserTheme::mintInk();
    }
    if (label == QLatin1String("ai-tools")) {
        return BrowserTheme::cyan();
    }
    if (label == QLatin1String("social-media")) {
        return BrowserTheme::blue();
    }
    if (coral.count(label) != 0) {
        return BrowserTheme::coral();
    }
    if (amber.count(label) != 0) {
        return BrowserTheme::amber();
    }
    if (plain.count(label) != 0) {
        return BrowserTheme::secondaryInk();
    }
    return BrowserTheme::withOpacity(BrowserTheme::secondaryInk(), 0.7);
}

// Takes the first entry with this name and keeps the order of its domains; an unknown category
// gives an empty string.
QString topIn(const ReportEngine::Report& report, const QString& category) {
    const std::string name = category.toStdString();
    for (const auto& entry : report.categoryTopDomains) {
        if (entry.category == name) {
            QStringList labels;
            for (const auto& domain : entry.domains) {
                labels << QString::fromStdString(domain.label);
            }
            return labels.join(QStringLiteral(", "));
        }
    }
    return {};
}

// Shortens each page to its host. A label that does not parse as a URL with a host, such as
// "news/today", is shown as it stands.
QString topTopic(const ReportEngine::Report& report, const QString& topic) {
    const std::string name = topic.toStdString();
    for (const auto& entry : report.topicPages) {
        if (entry.topic == name) {
            QStringList hosts;
            for (const auto& page : entry.pages) {
                const QString label = QString::fromStdString(page.label);
                const QUrl url(label, QUrl::StrictMode);
                hosts << (url.isValid() && !url.host().isEmpty() ? url.host() : label);
            }
            return hosts.join(QStringLiteral(", "));
        }
    }
    return {};
}

// The set counts a date once however many points carry it. The result is at least 1, so it can
// serve as a divisor even for an empty series.
std::int64_t activeDays(const ReportEngine::Report& report) {
    std::set<std::string> days;
    for (const auto& point : report.dailySeries) {
        days.insert(point.date);
    }
    return days.empty() ? 1 : static_cast<std::int64_t>(days.size());
}

// Cuts towards zero rather than rounding: 12.9 becomes "+12%" and -12.9 becomes "-12%". The minus
// comes from the number itself, so only the plus is added.
QString changeText(double pct) {
    const auto whole = static_cast<long long>(std::trunc(pct));
    return (pct >= 0 ? QStringLiteral("+") : QString()) + QString::number(whole) + QStringLiteral("%");
}

QString grouped(std::int64_t value) {
    return QLocale().toString(static_cast<qlonglong>(value));
}

namespace {

// Adds one action per classifier label; the member pointer decides which override a choice writes.
void fill(QMenu& menu,
          AppModel& model,
          const QString& key,
          void (AppModel::*write)(const QString&, const QString&)) {
    // The guarded pointer turns null if the model is destroyed first, and a choice then does
    // nothing. Key and title are captured by value because the action fires after this function
    // has returned; with the menu as context, the connection ends with it.
    QPointer<AppModel> weak(&model);
    for (const auto& label : Classifier::domainLabels()) {
        const QString title = QString::fromStdString(label);
        QAction* action = menu.addAction(title);
        QObject::connect(action, &QAction::triggered, &menu, [weak, key, title, write] {
            if (weak) {
                ((*weak).*write)(key, title);
            }
        });
    }
}

} // namespace

void tagMenu(QMenu& menu, AppModel& model, const QString& host) {
    fill(menu, model, host, &AppModel::overrideDomain);
}

// Offers the same labels as tagMenu, but the choice is written through overrideRollup with the
// site as key.
void rollupTagMenu(QMenu& menu, AppModel& model, const QString& site) {
    fill(menu, model, site, &AppModel::overrideRollup);
}

} // namespace kestrove::DashboardHelpers
