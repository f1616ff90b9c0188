#include "telemetry/Analytics.h"

#include "model/Log.h"
#include "telemetry/AnalyticsProvider.h"
#include "telemetry/CrashReporter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QUuid>

namespace bramblet {

namespace {

const QString kUserIdKey = QStringLiteral("dev.bramblet.analytics.userId");
const QString kInstallDateKey = QStringLiteral("dev.bramblet.analytics.installDate");
const QString kFeatureDaysKey = QStringLiteral("dev.bramblet.analytics.featureDays");
const QString kLastBuildKey = QStringLiteral("dev.bramblet.analytics.lastBuild");
const QString kInternalKey = QStringLiteral("dev.bramblet.analytics.internal");
const QString kFirstLaunchKey = QStringLiteral("dev.bramblet.analytics.firstLaunchReported");

QString analyticsDayText(const QDateTime &moment)
{
    return moment.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString versionText(const QString &version)
{
    return version.startsWith(u'v') ? version : QStringLiteral("v") + version;
}

bool storedBool(QSettings *defaults, const QString &key)
{
    if (!defaults) {
        return false;
    }
    const QVariant value = defaults->value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toString() == u"true";
}

// Only texts, Booleans and the build number leave: any other number is an exact figure.
QVariantMap withoutExactFigures(const QString &event, QVariantMap properties)
{
    for (auto it = properties.begin(); it != properties.end();) {
        const int type = it.value().typeId();
        const bool allowed = type == QMetaType::QString || type == QMetaType::Bool ||
            (it.key() == u"build_number" && it.value().canConvert<qint64>());
        if (allowed) {
            ++it;
            continue;
        }
        log(u"Analytics", QStringLiteral("Dropped the property %1 of %2: not a bucket text").arg(it.key(), event));
        it = properties.erase(it);
    }
    return properties;
}

// Providers live on the main thread; a report from elsewhere is handed over.
void onMainThread(std::function<void()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace

Analytics &Analytics::shared()
{
    static Analytics instance;
    return instance;
}

void Analytics::setDefaults(QSettings *defaults)
{
    std::lock_guard lock(m_mutex);
    m_defaults = defaults;
    m_featureDays.reset();
}

void Analytics::setContextSource(ContextSource source)
{
    std::lock_guard lock(m_mutex);
    m_context = std::move(source);
}

void Analytics::setBuild(qint64 buildNumber, const QString &version)
{
    std::lock_guard lock(m_mutex);
    m_build = buildNumber;
    m_version = version;
}

void Analytics::setServiceAddress(const QString &address)
{
    std::lock_guard lock(m_mutex);
    m_serviceAddress = address;
}

bool Analytics::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled && m_provider != nullptr;
}

void Analytics::installProviders(std::shared_ptr<AnalyticsProvider> provider)
{
    if (!provider) {
        disable();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_provider) {
            m_provider->shutDown();
        }
        m_provider = provider;
        m_enabled = true;
    }
    provider->setUp();
    provider->identify(userId());
}

void Analytics::disable()
{
    std::shared_ptr<AnalyticsProvider> provider;
    {
        std::lock_guard lock(m_mutex);
        m_enabled = false;
        provider = std::exchange(m_provider, nullptr);
    }
    if (provider) {
        provider->shutDown();
    }
}

void Analytics::track(const QString &event, const QVariantMap &properties,
                      const std::optional<QString> &breadcrumbCategory)
{
    CrashReporter &crashes = CrashReporter::shared();
    if (breadcrumbCategory && crashes.isEnabled()) {
        QMap<QString, QString> data;
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            if (it.key() != u"destination") {
                data.insert(it.key(), it.value().toString());
            }
        }
        crashes.addBreadcrumb(*breadcrumbCategory, CrashLevel::info, event, data);
    }
    std::shared_ptr<AnalyticsProvider> provider;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled || !m_provider) {
            return;
        }
        provider = m_provider;
    }
    QVariantMap all = commonProperties();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        all.insert(it.key(), it.value());
    }
    all = withoutExactFigures(event, std::move(all));
    onMainThread([this, provider, event, all] {
        // Switched off or replaced meanwhile: the event is not sent.
        std::unique_lock lock(m_mutex);
        if (m_provider != provider || !m_enabled) {
            return;
        }
        lock.unlock();
        provider->track(event, all);
    });
}

void Analytics::loadFeatureDays()
{
    if (m_featureDays) {
        return;
    }
    QMap<QString, QString> days;
    if (m_defaults) {
        const QVariantMap stored = m_defaults->value(kFeatureDaysKey).toMap();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (it.value().typeId() == QMetaType::QString) {
                days.insert(it.key(), it.value().toString());
            }
        }
    }
    m_featureDays = days;
}

void Analytics::trackFeatureUse(AnalyticsFeature feature, AnalyticsFeatureSource source, const QDateTime &now)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled || !m_provider) {
            return;
        }
        const QString key = enumText(feature) + QLatin1Char('.') + enumText(source);
        const QString day = analyticsDayText(now);
        loadFeatureDays();
        if (m_featureDays->value(key) == day) {
            return;
        }
        m_featureDays->insert(key, day);
        if (m_defaults) {
            QVariantMap stored;
            for (auto it = m_featureDays->begin(); it != m_featureDays->end(); ++it) {
                stored.insert(it.key(), it.value());
            }
            m_defaults->setValue(kFeatureDaysKey, stored);
        }
    }
    track(QStringLiteral("feature_used"),
          {{QStringLiteral("feature"), enumText(feature)}, {QStringLiteral("source"), enumText(source)}});
}

void Analytics::trackBuildChange(qint64 build)
{
    std::optional<qint64> last;
    {
        std::lock_guard lock(m_mutex);
        if (!m_defaults) {
            return;
        }
        const QVariant stored = m_defaults->value(kLastBuildKey);
        bool ok = false;
        const qint64 value = stored.toLongLong(&ok);
        if (stored.isValid() && ok) {
            last = value;
        }
        m_defaults->setValue(kLastBuildKey, build);
    }
    if (last && *last < build) {
        track(QStringLiteral("app_updated"),
              {{QStringLiteral("from_build"), enumText(buckets::forBuilds(*last, build))}});
    }
}

void Analytics::recordInstallDate(const std::optional<QDate> &firstUse, const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    if (!m_defaults || m_defaults->contains(kInstallDateKey)) {
        return;
    }
    QDate date = firstUse.value_or(now.toLocalTime().date());
    if (date > now.toLocalTime().date()) {
        date = now.toLocalTime().date();
    }
    m_defaults->setValue(kInstallDateKey, date);
}

void Analytics::reportFirstLaunch()
{
    QUrl address;
    QJsonObject body;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled || !m_provider || m_serviceAddress.isEmpty() || storedBool(m_defaults, kInternalKey) ||
            storedBool(m_defaults, kFirstLaunchKey)) {
            return;
        }
        address = QUrl(m_serviceAddress + QStringLiteral("/api/first-launch"));
        body.insert(QStringLiteral("appVersion"), m_version);
        body.insert(QStringLiteral("buildNumber"), m_build);
        if (!m_network) {
            m_network = new QNetworkAccessManager(QCoreApplication::instance());
        }
    }
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        reply->deleteLater();
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            return; // tried again at the next start
        }
        std::lock_guard lock(m_mutex);
        if (m_defaults) {
            m_defaults->setValue(kFirstLaunchKey, true);
        }
    });
}

QString Analytics::userId()
{
    std::lock_guard lock(m_mutex);
    if (m_defaults) {
        const QString stored = m_defaults->value(kUserIdKey).toString();
        if (!stored.isEmpty()) {
            return stored;
        }
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (m_defaults) {
        m_defaults->setValue(kUserIdKey, made);
    }
    return made;
}

std::optional<QString> Analytics::installAgeBucket(const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    if (!m_defaults) {
        return std::nullopt;
    }
    const QVariant stored = m_defaults->value(kInstallDateKey);
    const QDate installed = stored.toDate();
    if (!stored.isValid() || !installed.isValid()) {
        return std::nullopt;
    }
    return buckets::installAgeText(installed.daysTo(now.toLocalTime().date()));
}

QVariantMap Analytics::commonProperties(const QDateTime &now)
{
    ContextSource source;
    qint64 build = 0;
    QString version;
    bool internal = false;
    {
        std::lock_guard lock(m_mutex);
        source = m_context;
        build = m_build;
        version = m_version;
        internal = storedBool(m_defaults, kInternalKey);
    }
    const AnalyticsContext context = source ? source() : AnalyticsContext();
    QVariantMap properties;
    properties.insert(QStringLiteral("is_internal"), internal);
    properties.insert(QStringLiteral("workspace_count"), buckets::countText(context.workspaces));
    properties.insert(QStringLiteral("project_count"), buckets::countText(context.services));
    properties.insert(QStringLiteral("running_project_count"), buckets::countText(context.runningServices));
    properties.insert(QStringLiteral("layout_count"), buckets::countText(context.views));
    properties.insert(QStringLiteral("build_number"), build);
    properties.insert(QStringLiteral("app_version"), versionText(version));
    const qint64 uptime = context.sessionStartedAt ? std::max<qint64>(0, context.sessionStartedAt->secsTo(now)) : 0;
    properties.insert(QStringLiteral("session_uptime"), buckets::durationText(double(uptime)));
    properties.insert(QStringLiteral("total_app_launches"), buckets::countText(context.appLaunches));
    properties.insert(QStringLiteral("active_agent_count"), buckets::countText(context.runningAgents));
    if (const auto age = installAgeBucket(now)) {
        properties.insert(QStringLiteral("install_age_bucket"), *age);
    }
    return properties;
}

void Analytics::resetForTesting()
{
    disable();
    std::lock_guard lock(m_mutex);
    m_featureDays.reset();
    m_context = nullptr;
}

} // namespace bramblet
