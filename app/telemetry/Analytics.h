#pragma once

// The product-analytics front: the one door every part of the program reports events and feature
// use through. It starts off, with no provider, and stays off unless the person opted in on this
// computer (telemetry/TelemetryConsent.h) and the build names somewhere to send to; while it is off
// events only leave crash-report breadcrumbs (which are themselves off unless crash reports are on).
//
// Nothing exact leaves: every property that reaches a provider is a text, a Boolean or the build
// number; counts, durations and ages travel as bucket texts (telemetry/AnalyticsVocabulary.h), and
// a number that slipped in is dropped here before a provider sees it.
//
// The facts about the installation (anonymous user id, install date, last build, the days each
// feature was last reported, the first-launch report) live in the user defaults given to
// `setDefaults` under "dev.bramblet.analytics.".

#include "telemetry/AnalyticsVocabulary.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QNetworkAccessManager;
class QSettings;

namespace bramblet {

class AnalyticsProvider;

// What the common properties count, filled by the program (zeros for parts not built).
struct AnalyticsContext {
    qint64 workspaces = 0;
    qint64 services = 0;
    qint64 runningServices = 0;
    qint64 views = 0;
    qint64 runningAgents = 0;
    qint64 appLaunches = 0;
    std::optional<QDateTime> sessionStartedAt;
};

class Analytics {
public:
    using ContextSource = std::function<AnalyticsContext()>;

    static Analytics &shared();

    // Where the installation's facts are kept; none: nothing is remembered.
    void setDefaults(QSettings *defaults);
    void setContextSource(ContextSource source);
    void setBuild(qint64 buildNumber, const QString &version);
    // The base address of our web service for the first-launch report; empty: never sent.
    void setServiceAddress(const QString &address);

    bool isEnabled() const;
    // Installs the provider (none: stays off), sets it up and identifies the anonymous user.
    void installProviders(std::shared_ptr<AnalyticsProvider> provider);
    // Switches sending off; the provider deletes what it has not sent.
    void disable();

    // Reports one event: mirrored into the crash breadcrumbs under `breadcrumbCategory` when one is
    // given (without a "destination"), and sent with the common properties while on.
    void track(const QString &event, const QVariantMap &properties = {},
               const std::optional<QString> &breadcrumbCategory = std::nullopt);

    // "feature_used" at most once a local day for each pair of feature and source, across restarts.
    void trackFeatureUse(AnalyticsFeature feature, AnalyticsFeatureSource source,
                         const QDateTime &now = QDateTime::currentDateTime());
    // "app_updated" when the running build is above the one that ran last.
    void trackBuildChange(qint64 build);
    // Stored once: the first known use, or now; never later than now.
    void recordInstallDate(const std::optional<QDate> &firstUse, const QDateTime &now);
    // Sends the once-per-installation first-launch report to our web service while on.
    void reportFirstLaunch();

    QString userId();
    std::optional<QString> installAgeBucket(const QDateTime &now);
    QVariantMap commonProperties(const QDateTime &now = QDateTime::currentDateTime());

    // Forgets the features' days read from the defaults, as a new process would.
    void resetForTesting();

private:
    Analytics() = default;
    void loadFeatureDays();

    mutable std::recursive_mutex m_mutex;
    QSettings *m_defaults = nullptr;
    std::shared_ptr<AnalyticsProvider> m_provider;
    bool m_enabled = false;
    ContextSource m_context;
    qint64 m_build = 0;
    QString m_version;
    QString m_serviceAddress;
    std::optional<QMap<QString, QString>> m_featureDays;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace bramblet
