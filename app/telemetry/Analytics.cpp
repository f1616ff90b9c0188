/*
 * Takes events from the rest of the program, prepares them for one provider and keeps the facts
 * about the installation in a QSettings. An event goes from track() through the events table to
 * send(), which leaves a breadcrumb, adds the common properties, drops stray numbers and hands the
 * result to the provider on the main thread. Methods copy what they need under the mutex and
 * release it before calling the context source or the provider's track(). setDefaults() has to
 * come before the reports that depend on stored facts, since without defaults they return early or
 * remember nothing.
 */
#include "telemetry/Analytics.h"

#include "model/Json.h"
#include "model/Log.h"
#include "telemetry/AnalyticsEvents.h"
#include "telemetry/AnalyticsProvider.h"
#include "telemetry/AnalyticsReports.h"
#include "telemetry/CrashReporter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QUuid>

namespace bramblet {

namespace {

// These names are the link to what earlier runs stored: change one and its fact is lost, so a
// different kUserIdKey would give every installation a new user id.
const QString kUserIdKey = QStringLiteral("dev.bramblet.analytics.userId");
const QString kInstallDateKey = QStringLiteral("dev.bramblet.analytics.installDate");
const QString kFeatureDaysKey = QStringLiteral("dev.bramblet.analytics.featureDays");
const QString kLastBuildKey = QStringLiteral("dev.bramblet.analytics.lastBuild");
const QString kInternalKey = QStringLiteral("dev.bramblet.analytics.internal");
const QString kFirstLaunchKey = QStringLiteral("dev.bramblet.analytics.firstLaunchReported");
const QString kDailyUsageKey = QStringLiteral("dev.bramblet.analytics.dailyUsageSentThrough");
const QString kSnapshotDayKey = QStringLiteral("dev.bramblet.analytics.stateSnapshotDay");

// Uses the local day, not the UTC one, so reports at 23:50 and 00:10 on the user's clock fall on
// two days.
QString analyticsDayText(const QDateTime &moment)
{
    return moment.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// "1.4" becomes "v1.4", while "v1.4" stays as it is.
QString versionText(const QString &version)
{
    return version.startsWith(u'v') ? version : QStringLiteral("v") + version;
}

// Takes the text "true" as well as a real Boolean, because QSettings can read a Boolean back from
// a text format as a string. A missing key or null defaults count as false.
bool storedBool(QSettings *defaults, const QString &key)
{
    if (!defaults) {
        return false;
    }
    const QVariant value = defaults->value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : value.toString() == u"true";
}

// Only texts, Booleans, the build number and the day offset of a daily report leave: any other
// number is an exact figure. (The events table already made every quantity a bucket; this is the
// last guard before a provider.)
QVariantMap withoutExactFigures(const QString &event, QVariantMap properties)
{
    // The loop header does not advance: erase() already returns the next iterator, and stepping
    // again would skip a property.
    for (auto it = properties.begin(); it != properties.end();) {
        const int type = it.value().typeId();
        // The two exceptions go by key: a "build_number" of 412 stays, while a number 412 under a
        // name such as "files" is dropped and logged.
        const bool allowed = type == QMetaType::QString || type == QMetaType::Bool ||
            ((it.key() == u"build_number" || it.key() == u"day_offset") && it.value().canConvert<qint64>());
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
    // On the main thread, or with no application object, the call runs before this returns;
    // otherwise it waits for the application's event loop.
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace

// The instance lasts until the process ends, which is why the queued call in send() may capture
// `this`.
Analytics &Analytics::shared()
{
    static Analytics instance;
    return instance;
}

// The pointer is not owned. The cached feature days came from the previous defaults, so they are
// cleared and read again at the next use.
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

// A null provider acts as disable(). Otherwise the old provider is shut down before it is
// replaced, and the new one is set up before it is given the user id, which userId() creates if
// none is stored.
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
    // The provider is taken out under the lock but shut down after it, so shutDown() runs without
    // this lock held. Events still queued for it find m_provider changed and are not sent.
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

// Leaving out shutDown() is what sets this apart from disable(). Only this reference is dropped; a
// queued event may hold another until it has run.
void Analytics::releaseProviders()
{
    std::lock_guard lock(m_mutex);
    m_enabled = false;
    m_provider.reset();
}

void Analytics::track(const QString &event, const QVariantMap &properties)
{
    const AnalyticsEventSpec *spec = analyticsevents::find(event);
    if (!spec) {
        noteDropped(QStringLiteral("the event %1: not an analytics event").arg(event));
        return;
    }
    // Compares the table's name, not the caller's text, so each spelling that find() accepts takes
    // this path.
    if (QLatin1String(spec->name) == u"feature_used") {
        // Feature use has its once-a-day rule, whoever reports it.
        const auto feature = enumFromText<AnalyticsFeature>(
            analyticsevents::snakeCase(properties.value(QStringLiteral("feature")).toString()));
        const auto source = enumFromText<AnalyticsFeatureSource>(properties.value(QStringLiteral("source")).toString());
        // An unknown source falls back to ui, but an unknown feature is dropped.
        if (feature) {
            trackFeatureUse(*feature, source.value_or(AnalyticsFeatureSource::ui));
        } else {
            noteDropped(QStringLiteral("feature_used of %1: not a feature")
                            .arg(properties.value(QStringLiteral("feature")).toString()));
        }
        return;
    }
    send(*spec, analyticsevents::normalise(*spec, properties));
}

// Logs each distinct text once in the life of the process, so an event reported in a loop does not
// flood the log.
void Analytics::noteDropped(const QString &what)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_droppedNoted.contains(what)) {
            return;
        }
        m_droppedNoted.insert(what);
    }
    log(u"Analytics", QStringLiteral("Dropped ") + what);
}

void Analytics::send(const AnalyticsEventSpec &spec, const QVariantMap &properties)
{
    const QString event = QString::fromLatin1(spec.name);
    CrashReporter &crashes = CrashReporter::shared();
    // Comes before the check for a provider, so crash reports get their breadcrumbs even while
    // analytics is off.
    if (spec.category && crashes.isEnabled()) {
        crashes.addBreadcrumb(*spec.category, CrashLevel::info, event, analyticsevents::breadcrumbData(properties));
    }
    std::shared_ptr<AnalyticsProvider> provider;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled || !m_provider) {
            return;
        }
        provider = m_provider;
    }
    // The common properties go in first, so an event's own property of the same name replaces the
    // common one.
    QVariantMap all = commonProperties();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        all.insert(it.key(), it.value());
    }
    // Runs on the merged map, so the common properties pass the same check as the event's own.
    all = withoutExactFigures(event, std::move(all));
    onMainThread([this, provider, event, all] {
        // Switched off or replaced meanwhile: the event is not sent.
        std::unique_lock lock(m_mutex);
        if (m_provider != provider || !m_enabled) {
            return;
        }
        // The provider is called without the lock, so a slow one does not hold up threads that
        // report events. The captured shared_ptr keeps it alive meanwhile.
        lock.unlock();
        provider->track(event, all);
    });
}

// The caller must hold m_mutex. The defaults are read once and entries that are not texts are
// skipped; without defaults the map starts empty and the once-a-day rule holds for this process
// only.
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
        // Check and mark happen under one lock, so two threads cannot both report the same pair.
        // While off, this returns before marking, and the day is still free if analytics is
        // switched on later.
        std::lock_guard lock(m_mutex);
        if (!m_enabled || !m_provider) {
            return;
        }
        const QString key = enumText(feature) + QLatin1Char('.') + enumText(source);
        const QString day = analyticsDayText(now);
        loadFeatureDays();
        // A second report of the same feature and source that day stops here; the same feature
        // from another source has its own key and goes on.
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
    // Calls send() directly, because track() would lead back into this method.
    if (const AnalyticsEventSpec *spec = analyticsevents::find(u"feature_used")) {
        send(*spec, {{QStringLiteral("feature"), enumText(feature)}, {QStringLiteral("source"), enumText(source)}});
    }
}

// The running build is stored on each call, also while sending is off. With 410 stored and 412
// running, the update is reported once: a repeated call finds 412. An equal, lower or unreadable
// stored build reports nothing.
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
              {{QStringLiteral("from_build_bucket"), enumText(buckets::forBuilds(*last, build))}});
    }
}

void Analytics::recordInstallDate(const std::optional<QDate> &firstUse, const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    if (!m_defaults || m_defaults->contains(kInstallDateKey)) {
        return;
    }
    QDate date = firstUse.value_or(now.toLocalTime().date());
    // A first use dated after today is pulled back to today, so that installAgeBucket() does not
    // start from a negative age.
    if (date > now.toLocalTime().date()) {
        date = now.toLocalTime().date();
    }
    m_defaults->setValue(kInstallDateKey, date);
}

void Analytics::reportFirstLaunch()
{
    QUrl address;
    QJsonObject body;
    // The answer comes after this method has returned, when the settings object may be gone; the
    // QPointer then reads as null.
    QPointer<QSettings> asking;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled || !m_provider || m_serviceAddress.isEmpty() || storedBool(m_defaults, kInternalKey) ||
            storedBool(m_defaults, kFirstLaunchKey)) {
            return;
        }
        asking = m_defaults;
        address = QUrl(m_serviceAddress + QStringLiteral("/api/first-launch"));
        body.insert(QStringLiteral("appVersion"), m_version);
        body.insert(QStringLiteral("buildNumber"), m_build);
        // Made at the first report and owned by the application object.
        if (!m_network) {
            m_network = new QNetworkAccessManager(QCoreApplication::instance());
        }
    }
    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(15000);
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, asking] {
        reply->deleteLater();
        // With no HTTP answer at all, as after a timeout, the attribute is empty and reads as 0,
        // so the report is not marked as done.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            return; // tried again at the next start
        }
        // Marked in the defaults that asked, while they exist.
        if (asking) {
            asking->setValue(kFirstLaunchKey, true);
        }
    });
}

void Analytics::reportDailyUsage(const QDateTime &now, const DailyUsageSources &sources)
{
    const QDate today = now.toLocalTime().date();
    const QString yesterday = today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    QString marker;
    {
        std::lock_guard lock(m_mutex);
        if (!m_defaults) {
            return;
        }
        const QVariant stored = m_defaults->value(kDailyUsageKey);
        if (!stored.isValid() || stored.typeId() != QMetaType::QString) {
            // The first run: nothing is sent for the days before it.
            m_defaults->setValue(kDailyUsageKey, yesterday);
            return;
        }
        marker = stored.toString();
        // Comparing texts works because yyyy-MM-dd has a fixed width and sorts in date order.
        if (marker >= yesterday) {
            return;
        }
    }
    // Runs before the days are read below, and without the lock.
    if (sources.checkpoint) {
        sources.checkpoint();
    }
    {
        std::lock_guard lock(m_mutex);
        // The marker moves before anything is sent, so a crash halfway loses events rather than
        // sending them twice.
        m_defaults->setValue(kDailyUsageKey, yesterday);
    }
    if (!isEnabled() || !sources.day) {
        return;
    }
    // With today the 10th and the marker on the 6th, offsets 7 to 4 (the 3rd to the 6th) are
    // skipped, and offsets 3, 2 and 1 report the 7th, 8th and 9th. Days older than a week are left
    // out however old the marker is.
    for (int offset = 7; offset >= 1; --offset) {
        const QString key = today.addDays(-offset).toString(QStringLiteral("yyyy-MM-dd"));
        if (key <= marker) {
            continue;
        }
        const std::optional<UsageDayFigures> day = sources.day(key);
        if (!day || !day->showsUse()) {
            continue;
        }
        track(QStringLiteral("daily_usage"), analyticsreports::dailyUsageProperties(offset, *day));
    }
}

bool Analytics::claimStateSnapshot(const QDateTime &now)
{
    std::lock_guard lock(m_mutex);
    // While off the day is not claimed, so switching on later the same day still gets a snapshot.
    if (!m_enabled || !m_provider || !m_defaults) {
        return false;
    }
    const QString today = analyticsDayText(now);
    if (m_defaults->value(kSnapshotDayKey).toString() == today) {
        return false;
    }
    m_defaults->setValue(kSnapshotDayKey, today);
    return true;
}

bool Analytics::isInternal() const
{
    std::lock_guard lock(m_mutex);
    return storedBool(m_defaults, kInternalKey);
}

// Without defaults nothing is kept, so each call returns a different id. An empty stored text
// counts as none.
QString Analytics::userId()
{
    std::lock_guard lock(m_mutex);
    if (m_defaults) {
        const QString stored = m_defaults->value(kUserIdKey).toString();
        if (!stored.isEmpty()) {
            return stored;
        }
    }
    const QString made = json::uuidText(QUuid::createUuid());
    if (m_defaults) {
        m_defaults->setValue(kUserIdKey, made);
    }
    return made;
}

// Gives no bucket when the install date is missing or unreadable; an installation made today
// counts as 0 days.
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
    // Called after the lock is released, since the source is the program's own code. Without a
    // source the counts are zeros.
    const AnalyticsContext context = source ? source() : AnalyticsContext();
    QVariantMap properties;
    properties.insert(QStringLiteral("is_internal"), internal);
    properties.insert(QStringLiteral("workspace_count"), buckets::countText(context.workspaces));
    properties.insert(QStringLiteral("project_count"), buckets::countText(context.services));
    properties.insert(QStringLiteral("running_project_count"), buckets::countText(context.runningServices));
    properties.insert(QStringLiteral("layout_count"), buckets::countText(context.views));
    properties.insert(QStringLiteral("build_number"), build);
    properties.insert(QStringLiteral("app_version"), versionText(version));
    // If the clock was set back after the session began, the difference is negative and is held at
    // 0; no session start also gives 0.
    const qint64 uptime = context.sessionStartedAt ? std::max<qint64>(0, context.sessionStartedAt->secsTo(now)) : 0;
    properties.insert(QStringLiteral("session_uptime"), buckets::durationText(double(uptime)));
    properties.insert(QStringLiteral("total_app_launches"), buckets::countText(context.appLaunches));
    properties.insert(QStringLiteral("active_agent_count"), buckets::countText(context.runningAgents));
    // Without a known install date the property is left out rather than sent with a made-up value.
    if (const auto age = installAgeBucket(now)) {
        properties.insert(QStringLiteral("install_age_bucket"), *age);
    }
    return properties;
}

// m_defaults stays set, so the next feature use reads the stored days again.
void Analytics::resetForTesting()
{
    disable();
    std::lock_guard lock(m_mutex);
    m_featureDays.reset();
    m_context = nullptr;
}

} // namespace bramblet
