/*
 * Delivers analytics events to an HTTP address in batches, to a local file as one JSON object per
 * line, or to both through a composite. `makeAnalyticsProviders` picks the set from the build
 * settings. Both concrete providers ignore `track` before `setUp` and after `shutDown`, and both
 * build their records with `analyticsEventJson`. `shutDown` discards instead of flushing: waiting
 * events are cleared, running requests aborted and the local file deleted.
 */
#include "telemetry/AnalyticsProvider.h"

#include "model/Log.h"
#include "telemetry/TelemetryBuildSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace bramblet {

AnalyticsProvider::~AnalyticsProvider() = default;

// The list must hold no null pointers, because each entry is called directly, in list order.
CompositeAnalyticsProvider::CompositeAnalyticsProvider(std::vector<std::shared_ptr<AnalyticsProvider>> providers)
    : m_providers(std::move(providers))
{}

void CompositeAnalyticsProvider::setUp()
{
    for (const auto &provider : m_providers)
        provider->setUp();
}

void CompositeAnalyticsProvider::track(const QString &event, const QVariantMap &properties)
{
    for (const auto &provider : m_providers)
        provider->track(event, properties);
}

void CompositeAnalyticsProvider::identify(const std::optional<QString> &userId)
{
    for (const auto &provider : m_providers)
        provider->identify(userId);
}

void CompositeAnalyticsProvider::shutDown()
{
    for (const auto &provider : m_providers)
        provider->shutDown();
}

QJsonObject analyticsEventJson(const QString &event, const QVariantMap &properties, const QString &userId,
                               const QDateTime &at)
{
    QJsonObject object;
    object.insert(QStringLiteral("event"), event);
    object.insert(QStringLiteral("properties"), QJsonObject::fromVariantMap(properties));
    // An event raised before `identify` has no `distinct_id` at all, not an empty one.
    if (!userId.isEmpty()) {
        object.insert(QStringLiteral("distinct_id"), userId);
    }
    object.insert(QStringLiteral("timestamp"), at.toUTC().toString(Qt::ISODate));
    return object;
}

HttpAnalyticsProvider::HttpAnalyticsProvider(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_options.flushIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &HttpAnalyticsProvider::flush);
}

HttpAnalyticsProvider::~HttpAnalyticsProvider() = default;

void HttpAnalyticsProvider::setUp()
{
    // A `setUp` after `shutDown` reuses the manager, which `this` owns as its parent.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
    }
    m_active = true;
}

void HttpAnalyticsProvider::track(const QString &event, const QVariantMap &properties)
{
    if (!m_active) {
        return;
    }
    // The user ID and the time are fixed here, so a later `identify` does not change events
    // already waiting.
    m_pending.append(analyticsEventJson(event, properties, m_userId, QDateTime::currentDateTimeUtc()));
    if (m_pending.size() >= m_options.batchSize) {
        flush();
    } else if (!m_timer->isActive()) {
        // A running timer is left alone, so the interval counts from the first waiting event and a
        // steady stream cannot keep putting the flush off.
        m_timer->start();
    }
}

void HttpAnalyticsProvider::identify(const std::optional<QString> &userId)
{
    // Passing no ID keeps the previous one; it does not clear it.
    if (userId) {
        m_userId = *userId;
    }
}

void HttpAnalyticsProvider::shutDown()
{
    m_active = false;
    m_timer->stop();
    m_pending.clear();
    // The list is emptied before aborting because `abort` emits `finished` at once. The handler
    // then does not find its reply and returns without a log line or signal, and it cannot alter
    // the list being walked.
    for (QNetworkReply *reply : std::exchange(m_inFlight, {})) {
        reply->abort();
    }
}

void HttpAnalyticsProvider::flush()
{
    m_timer->stop();
    if (!m_active || m_pending.isEmpty() || !m_network) {
        return;
    }
    QJsonArray batch;
    // Empties the queue before sending. A batch that fails is not put back, so its events are
    // lost.
    for (const QJsonObject &event : std::exchange(m_pending, {})) {
        batch.append(event);
    }
    QJsonObject body;
    body.insert(QStringLiteral("api_key"), m_options.apiKey);
    body.insert(QStringLiteral("batch"), batch);
    QNetworkRequest request(m_options.address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(m_options.timeoutMs);
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    m_inFlight.append(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (!m_inFlight.removeOne(reply)) {
            return; // shut down meanwhile
        }
        // Without an HTTP response the attribute is empty and the status becomes 0, which is
        // logged with the network error text and emitted as 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status >= 300) {
            log(u"Analytics",
                QStringLiteral("A batch was not accepted (%1)")
                    .arg(status ? QString::number(status) : reply->errorString()));
        }
        emit batchFinished(status);
    });
}

JsonLinesAnalyticsProvider::JsonLinesAnalyticsProvider(QString path)
    : m_path(std::move(path))
{}

void JsonLinesAnalyticsProvider::setUp()
{
    m_active = true;
}

void JsonLinesAnalyticsProvider::track(const QString &event, const QVariantMap &properties)
{
    if (!m_active) {
        return;
    }
    // Folder and file are prepared for each event, so a file removed in between is created again.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log(u"Analytics", QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString()));
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QJsonObject line = analyticsEventJson(event, properties, m_userId, QDateTime::currentDateTimeUtc());
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

void JsonLinesAnalyticsProvider::identify(const std::optional<QString> &userId)
{
    if (userId) {
        m_userId = *userId;
    }
}

void JsonLinesAnalyticsProvider::shutDown()
{
    m_active = false;
    clearStoredData(m_path);
}

void JsonLinesAnalyticsProvider::clearStoredData(const QString &path)
{
    QFile::remove(path);
}

std::shared_ptr<AnalyticsProvider> makeAnalyticsProviders()
{
    std::vector<std::shared_ptr<AnalyticsProvider>> providers;
    const QString address = telemetrybuild::analyticsAddress();
    if (!address.isEmpty()) {
        HttpAnalyticsProvider::Options options;
        options.address = QUrl(address);
        options.apiKey = telemetrybuild::analyticsKey();
        providers.push_back(std::make_shared<HttpAnalyticsProvider>(options));
    }
    if (telemetrybuild::analyticsLocalLog()) {
        providers.push_back(std::make_shared<JsonLinesAnalyticsProvider>(telemetrybuild::analyticsLocalLogPath()));
    }
    if (providers.empty()) {
        // Null means that neither destination is configured, so callers must check before use.
        return nullptr;
    }
    return std::make_shared<CompositeAnalyticsProvider>(std::move(providers));
}

void clearStoredAnalyticsData()
{
    // Needs only the path, so a file left by an earlier run can be deleted with no provider set
    // up.
    JsonLinesAnalyticsProvider::clearStoredData(telemetrybuild::analyticsLocalLogPath());
}

} // namespace bramblet
