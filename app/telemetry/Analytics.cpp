#include "telemetry/Analytics.h"

namespace bramblet {

EnumNames<AnalyticsFeature> enumNames(AnalyticsFeature)
{
    static constexpr EnumName<AnalyticsFeature> names[] = {{AnalyticsFeature::gitSyncSucceeded, "gitSyncSucceeded"},
                                                           {AnalyticsFeature::gitSyncFailed, "gitSyncFailed"}};
    return names;
}

EnumNames<AnalyticsFeatureSource> enumNames(AnalyticsFeatureSource)
{
    static constexpr EnumName<AnalyticsFeatureSource> names[] = {{AnalyticsFeatureSource::automatic, "automatic"},
                                                                 {AnalyticsFeatureSource::user, "user"}};
    return names;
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
        const QString key = enumText(feature) + QLatin1Char('|') + enumText(source);
        if (m_trackedToday.contains(key)) {
            return;
        }
        m_trackedToday.insert(key);
        provider = m_provider;
        properties.insert(QStringLiteral("feature"), enumText(feature));
        properties.insert(QStringLiteral("source"), enumText(source));
    }
    provider(QStringLiteral("featureUsed"), properties);
}

} // namespace bramblet
