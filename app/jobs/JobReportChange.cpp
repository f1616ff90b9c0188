/*
 * Turns a metric's current and earlier value into a short text, a direction and a tone. of() takes
 * the sign from the difference once and hands it to the text helpers, which format only the size
 * of the change.
 */
#include "jobs/JobReportChange.h"

#include <cmath>

namespace bramblet {

std::optional<JobReportChange> JobReportChange::of(std::optional<double> value, std::optional<double> previous,
                                                   JobReportFormat format, const std::optional<QString> &currency,
                                                   JobReportGoodWhen goodWhen)
{
    if (!value || !previous || !std::isfinite(*value) || !std::isfinite(*previous))
        return std::nullopt;
    const double d = *value - *previous;
    const QString sign = d > 0 ? QStringLiteral("+") : d < 0 ? QString(QChar(0x2212)) : QString();

    JobReportChange change;
    change.direction = d > 0 ? Direction::up : d < 0 ? Direction::down : Direction::flat;
    // The tone follows the sign even when the text rounds to "<0.1%".
    if (d != 0 && goodWhen != JobReportGoodWhen::neutral)
        change.tone = (d > 0) == (goodWhen == JobReportGoodWhen::up) ? JobReportTone::good : JobReportTone::bad;

    // Dividing by the absolute earlier value keeps the sign of the difference: from -10 to -5
    // gives "+50%". An earlier value of zero can't be divided by, so the amount itself is shown.
    if (format == JobReportFormat::percent)
        change.text = pointsText(sign, d);
    else if (*previous != 0)
        change.text = percentText(sign, d / std::fabs(*previous) * 100);
    else if (d != 0)
        change.text = sign + reportvalue::displayText(std::fabs(d), format, currency);
    else
        change.text = QStringLiteral("0%");
    return change;
}

QString JobReportChange::pointsText(const QString &sign, double change)
{
    if (change == 0)
        return QStringLiteral("0 pts");
    // One decimal would show 0.04 as 0.0, so the text gives a bound without a sign.
    if (std::fabs(change) < 0.05)
        return QStringLiteral("<0.1 pts");
    return sign + reportvalue::decimalText(std::fabs(change), 1, 1) + QStringLiteral(" pts");
}

QString JobReportChange::percentText(const QString &sign, double percent)
{
    const double magnitude = std::fabs(percent);
    if (percent == 0)
        return QStringLiteral("0%");
    if (magnitude < 0.1)
        return QStringLiteral("<0.1%");
    if (magnitude < 1)
        return sign + reportvalue::decimalText(magnitude, 1, 1) + QLatin1Char('%');
    // Ties round away from zero, so 12.5 gives "13%" where the default rounding would give 12.
    return sign + reportvalue::decimalText(magnitude, 0, 0, true) + QLatin1Char('%');
}

} // namespace bramblet
