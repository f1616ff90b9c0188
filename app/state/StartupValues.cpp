/*
 * Reads the build date, version and build number and turns missing or malformed values into fixed
 * defaults. The bundle functions fetch from the application object and leave the rules to the
 * FromStored functions, which work on any value.
 */
#include "state/StartupValues.h"

#include <QCoreApplication>

#include <limits>

namespace bramblet {

QDateTime appBuildDate()
{
    // The static is initialised once, so even the fallback time stays the same for later callers.
    static const QDateTime date = [] {
        const QDateTime parsed = QDateTime::fromString(QString::fromLatin1(kAppBuildDateText), Qt::ISODate);
        return parsed.isValid() ? parsed.toUTC() : QDateTime::currentDateTimeUtc();
    }();
    return date;
}

QString versionFromStored(const QVariant &stored)
{
    // Only a text variant counts; a stored number also gives "0.0.0".
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty()) {
        return QStringLiteral("0.0.0");
    }
    return stored.toString();
}

qint64 buildNumberFromStored(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QString) {
        return 0;
    }
    const QString text = stored.toString();
    qsizetype i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+'))) {
        i = 1;
    }
    // A sign alone, or an empty text, has no digits.
    if (i >= text.size()) {
        return 0;
    }
    // Accumulated towards the negative side, whose range is one larger.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return 0;
        }
        const int digit = c.unicode() - '0';
        // Tests before multiplying, so the step below cannot overflow. From -922337203685477580 a
        // digit 8 still fits, and 9 gives 0.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) {
            return 0;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so it is valid only with a minus sign.
        if (value == std::numeric_limits<qint64>::min()) {
            return 0;
        }
        value = -value;
    }
    return value;
}

QString displayVersion(const QString &version)
{
    return version.startsWith(QLatin1Char('v')) ? version : QStringLiteral("v") + version;
}

QString bundleVersionString()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return versionFromStored(app != nullptr ? QVariant(QCoreApplication::applicationVersion()) : QVariant());
}

qint64 bundleBuildNumber()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return buildNumberFromStored(app != nullptr ? app->property("buildNumber") : QVariant());
}

QString displayVersionString()
{
    return displayVersion(bundleVersionString());
}

} // namespace bramblet
