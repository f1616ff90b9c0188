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
#include <QSet>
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
struct AnalyticsEventSpec;
struct DailyUsageSources;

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
    // The end of the process: sending stops and the provider goes, but nothing is deleted (the
    // person did not switch analytics off; the local log keeps its lines).
    void releaseProviders();

    // Reports one event, named as it is sent or as in code ("app_launched", "appLaunched"), through
    // the events table (telemetry/AnalyticsEvents.h): an event the table does not know is dropped,
    // its properties leave in their sent form only. Mirrored into the crash breadcrumbs under the
    // event's category (without a "destination"), and sent with the common properties while on.
    // "feature_used" goes through `trackFeatureUse`, so it too is sent once a day at most.
    void track(const QString &event, const QVariantMap &properties = {});

    // "feature_used" at most once a local day for each pair of feature and source, across restarts.
    void trackFeatureUse(AnalyticsFeature feature, AnalyticsFeatureSource source,
                         const QDateTime &now = QDateTime::currentDateTime());
    // "app_updated" when the running build is above the one that ran last.
    void trackBuildChange(qint64 build);
    // Stored once: the first known use, or now; never later than now.
    void recordInstallDate(const std::optional<QDate> &firstUse, const QDateTime &now);
    // Sends the once-per-installation first-launch report to our web service while on.
    void reportFirstLaunch();

    // The daily usage report (telemetry/AnalyticsReports.h): once the day after a day not yet dealt
    // with, one "daily_usage" event for each of the last seven days that saw use, oldest first. The
    // day marker moves on also while off, so days passed while off are never sent later. The very
    // first call only sets the marker. The caller asks only once the profile's load is complete.
    void reportDailyUsage(const QDateTime &now, const DailyUsageSources &sources);
    // True at most once a local day, while on: the caller then builds the state snapshot and tracks
    // it. The day counts as claimed from this answer on.
    bool claimStateSnapshot(const QDateTime &now);

    QString userId();
    // Whether this installation is marked as the makers' own (kept in the defaults).
    bool isInternal() const;
    std::optional<QString> installAgeBucket(const QDateTime &now);
    QVariantMap commonProperties(const QDateTime &now = QDateTime::currentDateTime());

    // Forgets the features' days read from the defaults, as a new process would.
    void resetForTesting();

private:
    Analytics() = default;
    void loadFeatureDays();
    void send(const AnalyticsEventSpec &event, const QVariantMap &properties);
    void noteDropped(const QString &what);

    mutable std::recursive_mutex m_mutex;
    QSettings *m_defaults = nullptr;
    std::shared_ptr<AnalyticsProvider> m_provider;
    bool m_enabled = false;
    ContextSource m_context;
    qint64 m_build = 0;
    QString m_version;
    QString m_serviceAddress;
    std::optional<QMap<QString, QString>> m_featureDays;
    QSet<QString> m_droppedNoted;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace bramblet
