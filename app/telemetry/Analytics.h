#pragma once

// The product-analytics front end. Analytics is off until a provider is installed and switched on;
// while it is off nothing is recorded.

#include "model/EnumText.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>

namespace bramblet {

enum class AnalyticsFeature { gitSyncSucceeded, gitSyncFailed };
enum class AnalyticsFeatureSource { automatic, user };

EnumNames<AnalyticsFeature> enumNames(AnalyticsFeature);
EnumNames<AnalyticsFeatureSource> enumNames(AnalyticsFeatureSource);

class Analytics {
public:
    // Receives an event name and its properties.
    using Provider = std::function<void(const QString &event, const QMap<QString, QString> &properties)>;

    static Analytics &shared();

    bool isEnabled() const;
    void setProvider(Provider provider);
    void setEnabled(bool enabled);

    // Records "featureUsed" at most once per local day for each pair of feature and source.
    void trackFeatureUse(AnalyticsFeature feature, AnalyticsFeatureSource source,
                         const QDateTime &now = QDateTime::currentDateTime());

private:
    Analytics() = default;

    mutable std::mutex m_mutex;
    Provider m_provider;
    bool m_enabled = false;
    QSet<QString> m_trackedToday;
    QDate m_day;
};

} // namespace bramblet
