#pragma once

#include "Kestrove/Views/BandContent.h"
#include "KestroveCore/Report/ReportEngine.h"

#include <QColor>
#include <QString>

#include <cstdint>

class QMenu;

namespace kestrove {

class AppModel;

// Pure helpers the dashboard's bands share. All run on the main thread.
namespace DashboardHelpers {

using BandContent::pct;
// The archive's date range: earliest first day → latest last day over the sources.
QString rangeText(const ReportEngine::Report& report);
// The focused-time comparison line of the spot check.
QString focusVerdict(const ReportEngine::SiteCheck& check);
// The colour of a category or topic label; labels match case-sensitively.
QColor catColor(const QString& label);
// The category's top domains joined by ", ", or empty for an unknown category.
QString topIn(const ReportEngine::Report& report, const QString& category);
// The hosts of the topic's top pages joined by ", " (a page that is no URL with a host as it is).
QString topTopic(const ReportEngine::Report& report, const QString& topic);
// Days with visits, at least 1.
std::int64_t activeDays(const ReportEngine::Report& report);
// A change in percent as a signed whole number, the fraction dropped: "+33%", "-12%", "0%".
QString changeText(double pct);
// The strength of a weekday tile: faint below 2 % of the row's busiest day, else scaled up to solid.
double weekdayOpacity(std::int64_t count, std::int64_t rowMost);
// A count in the locale's digit grouping.
QString grouped(std::int64_t value);

// The "Tag as…" items: one per domain label, writing the host's (or site's) label through the model.
void tagMenu(QMenu& menu, AppModel& model, const QString& host);
void rollupTagMenu(QMenu& menu, AppModel& model, const QString& site);

} // namespace DashboardHelpers
} // namespace kestrove
