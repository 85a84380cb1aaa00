#include "Kestrove/Model/VeskDates.h"

#include <QRegularExpression>

namespace kestrove::VeskDates {

namespace {

// Qt knows a long and a short date, not the abbreviated one between them: the long pattern with
// the weekday dropped and the month name shortened is what each locale writes in that style.
QString abbreviatedPattern(const QLocale& locale) {
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // The weekday and the separator that follows it, or the one that precedes it at the end.
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*|\\s*[,.]?\\s*dddd"));
    pattern.remove(weekday);
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return pattern.trimmed();
}

} // namespace

QString abbreviatedDate(const QDate& date, const QLocale& locale) {
    return locale.toString(date, abbreviatedPattern(locale));
}

QString shortTime(const QTime& time, const QLocale& locale) {
    // Some locales' short time still carries seconds.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return locale.toString(time, format);
}

QString abbreviatedDateTime(const QDateTime& when, const QLocale& locale) {
    return abbreviatedDate(when.date(), locale) + QStringLiteral(", ") + shortTime(when.time(), locale);
}

} // namespace kestrove::VeskDates
