#pragma once

// The back ends analytics hands its events to. Every one is optional: which exist depends on the
// build's settings (an address or key left empty installs nothing), and none is installed before
// the person opted in (telemetry/TelemetryConsent.h).
//
// - CompositeAnalyticsProvider passes every call on to its providers, in order.
// - HttpAnalyticsProvider sends events in batches as JSON to a configured, self-hostable address.
// - JsonLinesAnalyticsProvider writes what would leave, one JSON object a line, to a local file.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace bramblet {

class AnalyticsProvider {
public:
    virtual ~AnalyticsProvider();
    virtual void setUp() = 0;
    virtual void track(const QString &event, const QVariantMap &properties) = 0;
    virtual void identify(const std::optional<QString> &userId) = 0;
    // Stops sending and deletes what has not been sent.
    virtual void shutDown() = 0;
};

class CompositeAnalyticsProvider : public AnalyticsProvider {
public:
    explicit CompositeAnalyticsProvider(std::vector<std::shared_ptr<AnalyticsProvider>> providers);
    const std::vector<std::shared_ptr<AnalyticsProvider>> &providers() const { return m_providers; }
    void setUp() override;
    void track(const QString &event, const QVariantMap &properties) override;
    void identify(const std::optional<QString> &userId) override;
    void shutDown() override;

private:
    std::vector<std::shared_ptr<AnalyticsProvider>> m_providers;
};

// One event as the providers write it: {"event", "properties", "distinct_id", "timestamp"}.
QJsonObject analyticsEventJson(const QString &event, const QVariantMap &properties, const QString &userId,
                               const QDateTime &at);

class HttpAnalyticsProvider : public QObject, public AnalyticsProvider {
    Q_OBJECT
public:
    struct Options {
        QUrl address;
        QString apiKey;
        int batchSize = 20;
        int flushIntervalMs = 30000;
        int timeoutMs = 15000;
    };
    explicit HttpAnalyticsProvider(Options options, QObject *parent = nullptr);
    ~HttpAnalyticsProvider() override;

    void setUp() override;
    void track(const QString &event, const QVariantMap &properties) override;
    void identify(const std::optional<QString> &userId) override;
    void shutDown() override;

    // Sends what is waiting now. The body: {"api_key": ..., "batch": [event, ...]}.
    void flush();
    qsizetype pendingCount() const { return m_pending.size(); }

signals:
    // A batch was answered; status 0: it never reached the server. A batch that failed is dropped.
    void batchFinished(int status);

private:
    Options m_options;
    bool m_active = false;
    QString m_userId;
    QList<QJsonObject> m_pending;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_timer = nullptr;
    QList<QNetworkReply *> m_inFlight;
};

class JsonLinesAnalyticsProvider : public AnalyticsProvider {
public:
    explicit JsonLinesAnalyticsProvider(QString path);
    const QString &path() const { return m_path; }

    void setUp() override;
    void track(const QString &event, const QVariantMap &properties) override;
    void identify(const std::optional<QString> &userId) override;
    void shutDown() override;

    // Removes the file; a missing file is no error.
    static void clearStoredData(const QString &path);

private:
    QString m_path;
    QString m_userId;
    bool m_active = false;
};

// The providers this build sends to: empty when the build names no address and no local log.
std::shared_ptr<AnalyticsProvider> makeAnalyticsProviders();
// Deletes what a provider of this build kept from an earlier run (analytics is off at start).
void clearStoredAnalyticsData();

} // namespace bramblet
