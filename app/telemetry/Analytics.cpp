#include "telemetry/Analytics.h"

namespace bramblet {

QString analyticsFeatureName(AnalyticsFeature feature)
{
    switch (feature) {
    case AnalyticsFeature::gitSyncSucceeded:
        return QStringLiteral("gitSyncSucceeded");
    case AnalyticsFeature::gitSyncFailed:
        return QStringLiteral("gitSyncFailed");
    }
    return {};
}

QString analyticsFeatureSourceName(AnalyticsFeatureSource source)
{
    return source == AnalyticsFeatureSource::automatic ? QStringLiteral("automatic") : QStringLiteral("user");
}

Analytics &Analytics::shared()
{
    static Analytics instance;
    return instance;
}

bool Analytics::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled && m_provider != nullptr;
}

void Analytics::setProvider(Provider provider)
{
    std::lock_guard lock(m_mutex);
    m_provider = std::move(provider);
}

void Analytics::setEnabled(bool enabled)
{
    std::lock_guard lock(m_mutex);
    m_enabled = enabled;
}

void Analytics::trackFeatureUse(AnalyticsFeature feature, AnalyticsFeatureSource source, const QDateTime &now)
{
    Provider provider;
    QMap<QString, QString> properties;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled || !m_provider) {
            return;
        }
        const QDate day = now.toLocalTime().date();
        if (day != m_day) {
            m_day = day;
            m_trackedToday.clear();
        }
        const QString key = analyticsFeatureName(feature) + QLatin1Char('|') + analyticsFeatureSourceName(source);
        if (m_trackedToday.contains(key)) {
            return;
        }
        m_trackedToday.insert(key);
        provider = m_provider;
        properties.insert(QStringLiteral("feature"), analyticsFeatureName(feature));
        properties.insert(QStringLiteral("source"), analyticsFeatureSourceName(source));
    }
    provider(QStringLiteral("featureUsed"), properties);
}

} // namespace bramblet
