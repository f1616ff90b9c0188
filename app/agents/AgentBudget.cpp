/*
 * Fills in agent budget snapshots and turns their figures into short display text. The used share
 * of the context comes from an override or from token counts, and the remaining share is derived
 * from it; when the inputs are missing, both stay empty instead of reading as zero.
 */
#include "agents/AgentBudget.h"

#include <cmath>
#include <cstdlib>

namespace bramblet {

EnumNames<AgentBudgetAvailability> enumNames(AgentBudgetAvailability)
{
    static constexpr EnumName<AgentBudgetAvailability> names[] = {
        {AgentBudgetAvailability::exact, "exact"},
        {AgentBudgetAvailability::partial, "partial"},
        {AgentBudgetAvailability::unavailable, "unavailable"},
    };
    return names;
}

AgentBudgetSnapshot AgentBudgetSnapshot::unavailable(const AgentType &provider, const QString &source,
                                                     qint64 activeSessions)
{
    AgentBudgetSnapshot snapshot;
    snapshot.provider = provider;
    snapshot.availability = AgentBudgetAvailability::unavailable;
    snapshot.sourceDescription = source;
    snapshot.activeSessionCount = activeSessions;
    return snapshot;
}

AgentBudgetSnapshot AgentBudgetSnapshot::withUpdatedAt(const QDateTime &date) const
{
    AgentBudgetSnapshot copy = *this;
    copy.updatedAt = date;
    return copy;
}

std::optional<double> AgentBudgetSnapshot::contextUsedPercent() const
{
    // An override takes precedence over the token counts and is returned as it is, without the cap
    // at 100.
    if (contextUsedPercentOverride)
        return contextUsedPercentOverride;
    // The lower bound on the limit rules out a division by zero. 50,000 of 200,000 tokens gives
    // 25, and a count above the limit gives 100.
    if (contextUsedTokens && contextLimitTokens && *contextLimitTokens >= 1)
        return std::min(100.0, double(*contextUsedTokens) / double(*contextLimitTokens) * 100.0);
    return std::nullopt;
}

std::optional<double> AgentBudgetSnapshot::contextRemainingPercent() const
{
    const std::optional<double> used = contextUsedPercent();
    if (!used)
        return std::nullopt;
    // An override of 120 gives 0 here, not -20.
    return std::max(0.0, 100.0 - *used);
}

bool AgentBudgetSnapshot::hasMetrics() const
{
    // A context limit or a session count alone does not count as a metric.
    return totalTokens || contextUsedTokens || contextUsedPercentOverride || primaryWindowUsedPercent ||
        secondaryWindowUsedPercent || costUSD;
}

QString formatBudgetPercent(double percent)
{
    const double rounded = std::round(percent);
    // Tested before the cast, because converting NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(rounded) || std::abs(rounded) > 9.0e15)
        return QStringLiteral("–%");
    return QString::number(qint64(rounded)) + QLatin1Char('%');
}

QString formatResetCountdown(const QDateTime &resetAt, const QDateTime &now)
{
    // A reset time in the past ends up as 0 and reads "<1m". 7,325 seconds gives 2 hours and 125
    // left over, so "2h 2m"; 3,630 leaves less than a minute and gives "1h".
    double seconds = std::round(double(now.msecsTo(resetAt)) / 1000.0);
    if (seconds < 1)
        seconds = 0;
    const qint64 s = qint64(seconds);
    if (s >= 3600) {
        const qint64 hours = s / 3600;
        const qint64 rest = s % 3600;
        if (rest < 60)
            return QStringLiteral("%1h").arg(hours);
        return QStringLiteral("%1h %2m").arg(hours).arg(rest / 60);
    }
    if (s < 60)
        return QStringLiteral("<1m");
    return QStringLiteral("%1m").arg(s / 60);
}

QString formatTokenCount(qint64 count)
{
    // Taken as a double because the lowest qint64 has no positive counterpart. 1,500 gives "1.5k",
    // 12,345 gives "12k" and 2,500,000 gives "2.5M".
    const double magnitude = std::abs(double(count));
    if (magnitude >= 1'000'000)
        return QString::asprintf("%.1fM", double(count) / 1'000'000.0);
    if (magnitude >= 10'000)
        return QString::asprintf("%.0fk", double(count) / 1'000.0);
    if (magnitude >= 1'000)
        return QString::asprintf("%.1fk", double(count) / 1'000.0);
    return QString::number(count);
}

QString formatCostUSD(double cost, const QLocale &locale)
{
    if (!std::isfinite(cost))
        return QString::asprintf("$%.2f", cost);
    // Below a dollar up to three fraction digits, never fewer than the currency's two.
    int digits = 2;
    if (std::abs(cost) < 1) {
        // 0.125 is 125 thousandths and needs three digits; 0.25 is 250 and keeps two.
        const qint64 thousandths = qint64(std::llround(cost * 1000.0));
        digits = thousandths % 10 == 0 ? 2 : 3;
    }
    // A locale with another currency gets "US$", so the amount is not read as local money.
    const bool dollars = locale.currencySymbol(QLocale::CurrencyIsoCode) == QLatin1String("USD");
    const QString symbol = dollars ? locale.currencySymbol(QLocale::CurrencySymbol) : QStringLiteral("US$");
    const QString text = locale.toCurrencyString(cost, symbol, digits);
    return text.isEmpty() ? QString::asprintf("$%.2f", cost) : text;
}

} // namespace bramblet
