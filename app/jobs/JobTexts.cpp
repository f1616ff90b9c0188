/*
 * Builds the short display texts for moments, durations and dollar amounts. Dates run through
 * `formatted`, which has ICU turn a skeleton into the locale's own pattern and then fills it in.
 * `relativeJobDateText` first picks a day word or a skeleton by comparing calendar days in the
 * zone from `jobTextZone`. With an empty zone id, both that zone and the one ICU formats with come
 * from `icuZone`, so the day word and the printed hour agree. Durations and money use no locale.
 */
#include "jobs/JobTexts.h"

#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace bramblet {

namespace {

icu::Locale icuLocale(const QString &locale)
{
    return locale.isEmpty() ? icu::Locale::getDefault() : icu::Locale(locale.toUtf8().constData());
}

// The host's zone now, not ICU's cached default, so a zone change reaches the next text.
std::unique_ptr<icu::TimeZone> icuZone(const QByteArray &zoneId)
{
    if (zoneId.isEmpty())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
    // An id ICU doesn't know gives its unknown zone, which formats as GMT, and not a null pointer.
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.data())));
}

} // namespace

QTimeZone jobTextZone(const QByteArray &zoneId)
{
    if (!zoneId.isEmpty())
        return QTimeZone(zoneId);
    std::unique_ptr<icu::TimeZone> zone = icuZone({});
    icu::UnicodeString id;
    zone->getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    const QTimeZone result(QByteArray::fromStdString(utf8));
    // Qt may not know the id ICU found, so an invalid result gives way to Qt's own system zone.
    return result.isValid() ? result : QTimeZone::systemTimeZone();
}

namespace {

QString formatted(const QDateTime &date, const QString &skeleton, const QString &locale, const QByteArray &zoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale loc = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_FAILURE(status))
        return date.toString(skeleton);
    // The skeleton only names the wanted fields; the locale decides their order and punctuation.
    // The casts work because QString and ICU both hold UTF-16.
    const icu::UnicodeString pattern = generator->getBestPattern(
        icu::UnicodeString(reinterpret_cast<const UChar *>(skeleton.utf16()), int32_t(skeleton.size())), status);
    if (U_FAILURE(status))
        return date.toString(skeleton);
    icu::SimpleDateFormat format(pattern, loc, status);
    if (U_FAILURE(status))
        return date.toString(skeleton);
    // The format takes ownership of the zone, hence `release()`.
    format.adoptTimeZone(icuZone(zoneId).release());
    icu::UnicodeString text;
    format.format(UDate(date.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Whole calendar days from `from` to `to` in the zone: adding them to `from` does not pass `to`.
qint64 wholeDaysBetween(const QDateTime &from, const QDateTime &to, const QTimeZone &zone)
{
    const QDateTime a = from.toTimeZone(zone);
    const QDateTime b = to.toTimeZone(zone);
    // `daysTo` counts midnights, not full days. From Monday 23:00 to Tuesday 01:00 it gives 1, but
    // Monday 23:00 plus one day is past the end, so the result drops to 0.
    qint64 days = a.date().daysTo(b.date());
    if (days > 0 && a.addDays(days) > b)
        --days;
    else if (days < 0 && a.addDays(days) < b)
        ++days;
    return days;
}

} // namespace

QString localizedJobDateText(const QDateTime &date, const QString &skeleton, const QString &locale,
                             const QByteArray &zoneId)
{
    return formatted(date, skeleton, locale, zoneId);
}

QString relativeJobDateText(const QDateTime &date, const QDateTime &now)
{
    return relativeJobDateText(date, now, {}, {});
}

QString relativeJobDateText(const QDateTime &date, const QDateTime &now, const QString &locale,
                            const QByteArray &zoneId)
{
    const QTimeZone zone = jobTextZone(zoneId);
    const QDate day = date.toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    const QString time = formatted(date, QStringLiteral("HH:mm"), locale, zoneId);
    if (day == today)
        return QStringLiteral("Today ") + time;
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday ") + time;
    // Positive for the past, negative for the future. At Tuesday 10:00, last Tuesday 12:00 is 6
    // whole days back and shows a weekday; last Tuesday 09:00 is 7 and shows day and month.
    const qint64 days = wholeDaysBetween(date, now, zone);
    const QString skeleton = std::llabs(days) <= 6 ? QStringLiteral("EEE HH:mm") : QStringLiteral("d MMM HH:mm");
    return formatted(date, skeleton, locale, zoneId);
}

QString durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return QStringLiteral("0 s");
    // Rounding comes before the unit is chosen, so 59.6 becomes 60 and reads "1 min". The cap
    // keeps the cast within qint64.
    const qint64 s = qint64(std::min(std::round(seconds), 9.0e18));
    if (s <= 59)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600) {
        const qint64 m = s / 60, r = s % 60;
        return r == 0 ? QStringLiteral("%1 min").arg(m) : QStringLiteral("%1 min %2 s").arg(m).arg(r);
    }
    // From an hour up, seconds are dropped: 7325 gives "2 h 2 min" and 3605 gives "1 h".
    const qint64 h = s / 3600, m = (s % 3600) / 60;
    return m == 0 ? QStringLiteral("%1 h").arg(h) : QStringLiteral("%1 h %2 min").arg(h).arg(m);
}

QString moneyText(double dollars)
{
    // to_chars rounds as "%.2f" does but never follows LC_NUMERIC, which QCoreApplication sets
    // from the environment.
    char buffer[400];
    // The largest finite double has 309 digits before the point, so with sign, point and two
    // decimals it fits the buffer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, dollars, std::chars_format::fixed, 2).ptr;
    return u'$' + QString::fromLatin1(buffer, end - buffer);
}

QString costAtAPIPricesText(double dollars)
{
    return moneyText(dollars) + QStringLiteral(" at API prices");
}

} // namespace bramblet
