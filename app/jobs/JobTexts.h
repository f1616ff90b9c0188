#pragma once

// The short texts in which the job pages show moments, durations and costs, so that every page
// words them alike. Dates follow the user's locale through ICU's patterns for a template ("HH:mm",
// "EEE HH:mm", "d MMM HH:mm") and the time zone of the host, read afresh at every call; money is
// "$%.2f" in the C locale whatever the user's locale.

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace bramblet {

// "Today 09:05", "Yesterday 17:40", "Tue 09:05" within six days, else "3 Mar 09:05".
QString relativeJobDateText(const QDateTime &date, const QDateTime &now);
// The same for a given ICU locale ("en_GB", "de_DE") and IANA zone, for callers and tests that fix
// them.
QString relativeJobDateText(const QDateTime &date, const QDateTime &now, const QString &locale,
                            const QByteArray &zoneId);
// A moment formatted with the locale's form of a template such as "HH:mm"; the host's locale and
// zone when the two are empty.
QString localizedJobDateText(const QDateTime &date, const QString &skeleton, const QString &locale = {},
                             const QByteArray &zoneId = {});

// The zone of that IANA id; without one, the host's zone as ICU finds it now (the zone the texts
// above are formatted in), read afresh at every call so that a zone change reaches the next text.
QTimeZone jobTextZone(const QByteArray &zoneId = {});

// "59 s", "1 min 5 s", "2 h 5 min": rounded to whole seconds, negative as 0.
QString durationText(double seconds);
// "$1.50"
QString moneyText(double dollars);
// "$1.50 at API prices"
QString costAtAPIPricesText(double dollars);

} // namespace bramblet
