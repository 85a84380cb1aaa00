#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace kestrove {

// Dates and times as the user's locale writes them: the abbreviated date ("Dec 16, 2025",
// "16. Dez. 2025") and the short time without seconds ("3:46 PM", "15:46").
namespace VeskDates {

QString abbreviatedDate(const QDate& date, const QLocale& locale = QLocale());
QString shortTime(const QTime& time, const QLocale& locale = QLocale());
// Both, joined as the locale's medium date-time form joins them; `when` is shown as it is, so
// callers pass it in local time.
QString abbreviatedDateTime(const QDateTime& when, const QLocale& locale = QLocale());

} // namespace VeskDates

} // namespace kestrove
