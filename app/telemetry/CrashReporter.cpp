/*
 * Gathers breadcrumbs, tags, context and events and passes them to one replaceable client while
 * reporting is enabled. Captures first go through a limiter, keyed by operation and error, by
 * message or by exception type. Client, switch, tags and sentinel state lie behind m_mutex;
 * methods copy the client under it and call the client after releasing it. A sentinel file marks a
 * running session: updateSentinel writes it, markCleanShutdown removes it, and
 * checkPreviousSession takes a leftover one for an abnormal end, so that check must come after
 * setSentinelPath and before the first updateSentinel.
 */
#include "telemetry/CrashReporter.h"

#include "model/Error.h"
#include "telemetry/AnalyticsVocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <chrono>
#include <unistd.h>

namespace bramblet {

CrashReportClient::~CrashReportClient() = default;

EnumNames<CrashLevel> enumNames(CrashLevel)
{
    static constexpr EnumName<CrashLevel> names[] = {{CrashLevel::debug, "debug"},
                                                     {CrashLevel::info, "info"},
                                                     {CrashLevel::warning, "warning"},
                                                     {CrashLevel::error, "error"},
                                                     {CrashLevel::fatal, "fatal"}};
    return names;
}

// Built on the first call; the language makes that initialisation thread-safe, so no lock is
// needed.
CrashReporter &CrashReporter::shared()
{
    static CrashReporter instance;
    return instance;
}

// The answer can be out of date once the lock is released. It serves to skip work early, while the
// methods that send fetch the client themselves.
bool CrashReporter::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled && m_client != nullptr;
}

void CrashReporter::setClient(std::shared_ptr<CrashReportClient> client)
{
    std::lock_guard lock(m_mutex);
    m_client = std::move(client);
}

void CrashReporter::setEnabled(bool enabled)
{
    QString removed;
    {
        // The path is copied under the lock and the file removed after it, so the disk access does
        // not hold up other threads.
        std::lock_guard lock(m_mutex);
        m_enabled = enabled;
        // Only a file this run wrote is removed. The stored values stay, and with
        // m_sentinelWritten false the next updateSentinel after switching on again writes the file
        // even if no value changed.
        if (!enabled && m_sentinelWritten) {
            // Off: this run leaves nothing behind for a later start to report.
            removed = m_sentinelPath;
            m_sentinelWritten = false;
        }
    }
    if (!removed.isEmpty()) {
        QFile::remove(removed);
    }
}

// Returns a shared copy, so callers can use the client without the lock and it lives until they
// finish, even if setClient replaces it meanwhile. A call that has fetched it may therefore still
// reach the client just after setEnabled(false).
std::shared_ptr<CrashReportClient> CrashReporter::activeClient() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled ? m_client : nullptr;
}

// A steady clock, so the limiter windows and the API breadcrumb interval are not moved by changes
// to the wall clock. Its zero point is arbitrary; only the difference of two readings means
// anything.
double CrashReporter::uptimeSeconds() const
{
    if (m_uptime) {
        return m_uptime();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CrashReporter::setUptimeSourceForTesting(std::function<double()> seconds)
{
    m_uptime = std::move(seconds);
}

// Leaves a breadcrumb first, then an event if the limiter allows it. An error with domain "net"
// and code 7 gives the suffix "net#7", which joins the operation in the limiter key, so different
// codes of one operation have separate allowances; without an error the suffix is "none".
void CrashReporter::captureFailure(CrashFailureOperation which, const std::optional<FailureInfo> &error,
                                   CrashLevel level, QMap<QString, QString> context)
{
    const auto client = activeClient();
    if (!client) {
        return;
    }
    const QString operation = enumText(which);
    const QString failure = enumText(CrashBreadcrumbCategory::failure);
    // Domain and code are added to the breadcrumb's copy only. The event carries them as tags and
    // keeps the context as the caller gave it.
    QMap<QString, QString> data = context;
    if (error) {
        data.insert(QStringLiteral("error_domain"), error->domain);
        data.insert(QStringLiteral("error_code"), QString::number(error->code));
    }
    // Stands before the limiter, so cancellations do not use up the allowance of real failures.
    if (error && error->cancelled) {
        // A cancelled operation is no failure: it leaves a trace and never an event.
        client->addBreadcrumb({failure, CrashLevel::info, operation + QStringLiteral(" stopped"), data});
        return;
    }
    // Added before the limiter is asked, so the trail also shows failures whose event is refused.
    client->addBreadcrumb({failure, CrashLevel::error, operation + QStringLiteral(" failed"), data});
    const QString suffix =
        error ? error->domain + QLatin1Char('#') + QString::number(error->code) : QStringLiteral("none");
    const std::optional<int> dropped =
        m_captureLimiter.shouldCapture(operation + QLatin1Char('|') + suffix, uptimeSeconds());
    if (!dropped) {
        return;
    }
    CapturedEvent event;
    event.operation = operation;
    event.level = level;
    event.error = error;
    event.context = std::move(context);
    event.tags.insert(QStringLiteral("operation"), operation);
    if (error) {
        event.tags.insert(QStringLiteral("error_domain"), error->domain);
        event.tags.insert(QStringLiteral("error_code"), QString::number(error->code));
    }
    // Made of the same operation and suffix as the limiter key, so events that share an allowance
    // also share a fingerprint.
    event.fingerprint = {QStringLiteral("handled"), operation, suffix};
    event.droppedSinceLastEvent = *dropped;
    client->captureEvent(event);
}

void CrashReporter::addBreadcrumb(CrashBreadcrumbCategory category, CrashLevel level, const QString &message,
                                  const QMap<QString, QString> &data)
{
    if (const auto client = activeClient()) {
        client->addBreadcrumb({enumText(category), level, message, data});
    }
}

void CrashReporter::addClientBreadcrumb(const Breadcrumb &breadcrumb)
{
    if (const auto client = activeClient()) {
        client->addBreadcrumb(breadcrumb);
    }
}

// The whole text is both limiter key and fingerprint. A message with a changing number in it would
// get a fresh allowance for each number, so varying values belong in data.
void CrashReporter::captureMessage(const QString &message, CrashLevel level, const QMap<QString, QString> &data)
{
    const auto client = activeClient();
    if (!client) {
        return;
    }
    const std::optional<int> dropped =
        m_captureLimiter.shouldCapture(QStringLiteral("message|") + message, uptimeSeconds());
    if (!dropped) {
        return;
    }
    CapturedEvent event;
    event.operation = QStringLiteral("message");
    event.message = message;
    event.level = level;
    event.context = data;
    event.fingerprint = {QStringLiteral("message"), message};
    event.droppedSinceLastEvent = *dropped;
    client->captureEvent(event);
}

// Lets one breadcrumb a minute through per family. Skipped calls do not move the stored time:
// after one at 100, a call at 159 is skipped and one at 160 passes, however many came between.
void CrashReporter::recordAPICall(const QString &family)
{
    const double now = uptimeSeconds();
    {
        // Released before addBreadcrumb takes m_mutex, so the two locks are not held together
        // here.
        std::lock_guard lock(m_apiCrumbLock);
        const auto last = m_lastAPICrumb.constFind(family);
        if (last != m_lastAPICrumb.cend() && now - *last < 60) {
            return;
        }
        m_lastAPICrumb.insert(family, now);
    }
    addBreadcrumb(CrashBreadcrumbCategory::api, CrashLevel::info, QStringLiteral("API call"),
                  {{QStringLiteral("family"), family}});
}

// The key is the type alone, so exceptions of one type share an allowance whatever their text.
// Without an active client the limiter is not asked and nothing is counted.
void CrashReporter::reportException(const CapturedException &exception)
{
    const auto client = activeClient();
    // The count of refused exceptions is not reported.
    if (!client || !m_captureLimiter.shouldCapture(QStringLiteral("exception|") + exception.type, uptimeSeconds())) {
        return;
    }
    CapturedEvent event;
    event.operation = QStringLiteral("uncaught_exception");
    event.message = exception.value.isEmpty() ? QStringLiteral("No reason") : exception.value;
    event.level = CrashLevel::error;
    event.tags.insert(QStringLiteral("operation"), QStringLiteral("uncaught_exception"));
    event.exception = exception;
    // The event's own copy gets the same placeholder as the message, so the two agree when the
    // exception has no text.
    if (event.exception->value.isEmpty()) {
        event.exception->value = QStringLiteral("No reason");
    }
    client->captureEvent(event);
}

// Returns whether the event may go out. The first type that starts with "App Hang" decides for the
// whole event; an event without such a type, or with an empty list, passes without a limit.
bool CrashReporter::filterEvent(const QStringList &exceptionTypes)
{
    for (const QString &type : exceptionTypes) {
        if (type.startsWith(QLatin1String("App Hang"))) {
            // All hangs share one key; how many were dropped is not reported.
            return m_hangLimiter.shouldCapture(QStringLiteral("app_hang"), uptimeSeconds()).has_value();
        }
    }
    return true;
}

void CrashReporter::recordMemoryFootprint(const CrashContextSnapshot &snapshot)
{
    // Called at every view switch and activation: /proc is read only while reports are on.
    if (!isEnabled()) {
        return;
    }
    // The age is a difference of wall-clock times, so a clock set back could make it negative; max
    // holds it at 0. An unknown start counts as 0 too and ends in the bucket "under_1m".
    const std::optional<QDateTime> started = processStartTime();
    const double age = started ? double(started->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0 : 0.0;
    recordMemoryFootprint(snapshot, crashbuckets::memoryFootprintBytes(), std::max(0.0, age));
}

void CrashReporter::recordMemoryFootprint(const CrashContextSnapshot &snapshot, std::optional<qint64> footprintBytes,
                                          double uptimeSeconds)
{
    if (!isEnabled()) {
        return;
    }
    QStringList kinds = snapshot.harnessKinds;
    // Sorted, so the same set of kinds gives the same text whatever order it came in, and setTags
    // sees no change: both "b", "a" and "a", "b" become "a,b".
    kinds.sort();
    const QString footprint = crashbuckets::memoryFootprint(footprintBytes);
    const QString agents = enumText(buckets::forCount(snapshot.runningAgentCount));
    setTags({{QStringLiteral("workspaces"), enumText(buckets::forCount(snapshot.workspaceCount))},
             {QStringLiteral("services"), enumText(buckets::forCount(snapshot.serviceCount))},
             {QStringLiteral("panes"), enumText(buckets::forCount(snapshot.paneCount))},
             {QStringLiteral("running_agents"), agents},
             {QStringLiteral("harness_kinds"), kinds.isEmpty() ? QStringLiteral("none") : kinds.join(u',')},
             {QStringLiteral("active_pane_type"), snapshot.activePaneType},
             {QStringLiteral("memory_footprint"), footprint},
             {QStringLiteral("uptime"), crashbuckets::uptime(uptimeSeconds)}});
    // The sentinel an abnormal end leaves shows the last known footprint and agents.
    updateSentinel({{QStringLiteral("memory_footprint"), footprint}, {QStringLiteral("running_agents"), agents}});
}

// Asks isEnabled first, so that /proc is not read for a breadcrumb that would go nowhere.
void CrashReporter::handleMemoryPressure(bool critical)
{
    if (!isEnabled()) {
        return;
    }
    addBreadcrumb(
        CrashBreadcrumbCategory::memory, critical ? CrashLevel::error : CrashLevel::warning,
        critical ? QStringLiteral("Memory pressure critical") : QStringLiteral("Memory pressure warning"),
        {{QStringLiteral("memory_footprint"), crashbuckets::memoryFootprint(crashbuckets::memoryFootprintBytes())}});
}

// Passes on only tags that are new or have another value. Comparing and storing happen under one
// lock, so two threads setting the same value do not both send it.
void CrashReporter::setTags(const QMap<QString, QString> &tags)
{
    QMap<QString, QString> changed;
    std::shared_ptr<CrashReportClient> client;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = tags.begin(); it != tags.end(); ++it) {
            const auto current = m_currentTags.constFind(it.key());
            if (current == m_currentTags.cend() || *current != it.value()) {
                changed.insert(it.key(), it.value());
                m_currentTags.insert(it.key(), it.value());
            }
        }
        client = m_enabled ? m_client : nullptr;
    }
    if (client) {
        for (auto it = changed.begin(); it != changed.end(); ++it) {
            client->setTag(it.key(), it.value());
        }
    }
}

// Adds to the stored context and then sends the whole of it, so values merged while reporting was
// off go out with the first merge after it is on.
void CrashReporter::mergeStartupContext(const QVariantMap &values)
{
    QVariantMap copy;
    std::shared_ptr<CrashReportClient> client;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = values.begin(); it != values.end(); ++it) {
            m_startupContext.insert(it.key(), it.value());
        }
        copy = m_startupContext;
        client = m_enabled ? m_client : nullptr;
    }
    if (client) {
        client->setContext(QStringLiteral("startup"), copy);
    }
}

void CrashReporter::setSentinelPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_sentinelPath = path;
}

QString CrashReporter::sentinelPath() const
{
    std::lock_guard lock(m_mutex);
    return m_sentinelPath;
}

// One key=value pair a line, without a line break at the end. QMap iterates in key order, so
// "build=42" comes before "version=v1.3" whichever was set first.
QByteArray CrashReporter::sentinelText(const QMap<QString, QString> &values)
{
    QStringList lines;
    for (auto it = values.begin(); it != values.end(); ++it) {
        lines.append(it.key() + QLatin1Char('=') + it.value());
    }
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// Writes on a change, and also as long as no write has succeeded. Values stored while reporting
// was off thus reach the file with a later call, even one that brings nothing new.
void CrashReporter::updateSentinel(const QMap<QString, QString> &values)
{
    std::lock_guard lock(m_mutex);
    if (m_hasShutDown) {
        return;
    }
    bool changed = false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const auto current = m_sentinelValues.constFind(it.key());
        if (current == m_sentinelValues.cend() || *current != it.value()) {
            m_sentinelValues.insert(it.key(), it.value());
            changed = true;
        }
    }
    if (changed || !m_sentinelWritten) {
        writeSentinelLocked();
    }
}

// The caller must hold m_mutex, as updateSentinel does. A failed open or commit is passed over;
// m_sentinelWritten is set only on success, so until the first success each updateSentinel tries
// again.
void CrashReporter::writeSentinelLocked()
{
    // Only while reporting is on: before the person's choice is read nothing is written.
    if (!m_enabled || !m_client || m_hasShutDown || m_sentinelPath.isEmpty() || m_sentinelValues.isEmpty()) {
        return;
    }
    // QSaveFile does not create missing directories, so opening would fail without this.
    QDir().mkpath(QFileInfo(m_sentinelPath).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place at commit, so a process that dies
    // midway leaves the former sentinel whole and not half a new one.
    QSaveFile file(m_sentinelPath);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.write(sentinelText(m_sentinelValues));
    if (file.commit()) {
        m_sentinelWritten = true;
    }
}

namespace {

// The machine's model as its firmware names it; "unknown" where the system does not tell.
QString hardwareModelText()
{
    QFile file(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    const QString name = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

} // namespace

void CrashReporter::applyTags(const BuildFacts &facts)
{
    // Both "1.3" and "v1.3" become "v1.3", so the app context, the startup context and the
    // sentinel show one form.
    const QString display = facts.version.startsWith(u'v') ? facts.version : QStringLiteral("v") + facts.version;
    if (const auto client = activeClient()) {
        QVariantMap app{{QStringLiteral("version"), display},
                        {QStringLiteral("build_number"), QString::number(facts.build)}};
        if (facts.buildDate.isValid()) {
            // The day as the person's own calendar shows it.
            app.insert(QStringLiteral("build_date"),
                       QLocale().toString(facts.buildDate.toLocalTime().date(), QLocale::ShortFormat));
        }
        client->setContext(QStringLiteral("app"), app);
        // The machine's physical memory in whole gibibytes.
        const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGESIZE));
        // sysconf returns -1 for a value it cannot tell, and max turns the negative product into
        // 0. The shift divides by 2^30 and rounds down, so 15.5 GiB are shown as "15".
        client->setContext(QStringLiteral("device"),
                           {{QStringLiteral("os_version"), QSysInfo::prettyProductName()},
                            {QStringLiteral("model"), hardwareModelText()},
                            {QStringLiteral("memory_gb"), QString::number(std::max<qint64>(memory, 0) >> 30)},
                            {QStringLiteral("kernel"), QSysInfo::kernelVersion()}});
        client->setTag(QStringLiteral("launch_id"), facts.launchId);
        client->setTag(QStringLiteral("install_id"), facts.installId);
        client->setTag(QStringLiteral("device_id_hash"), facts.deviceIdHash);
        client->setTag(QStringLiteral("channel"), QStringLiteral("production"));
    }
    setTags({{QStringLiteral("is_internal"), facts.isInternal ? QStringLiteral("true") : QStringLiteral("false")},
             {QStringLiteral("build"), QString::number(facts.build)},
             {QStringLiteral("os_major"), QSysInfo::productVersion().section(u'.', 0, 0)},
             {QStringLiteral("arch"), QSysInfo::buildCpuArchitecture()}});
    mergeStartupContext({{QStringLiteral("app_version"), display},
                         {QStringLiteral("build_number"), facts.build},
                         {QStringLiteral("channel"), QStringLiteral("production")},
                         {QStringLiteral("launch_id"), facts.launchId},
                         {QStringLiteral("install_id"), facts.installId},
                         {QStringLiteral("device_id_hash"), facts.deviceIdHash}});
    // setTags and mergeStartupContext take m_mutex themselves, so it is locked only after both
    // have returned. The values are stored without writing the file, which leaves an earlier run's
    // sentinel for checkPreviousSession to find; the next updateSentinel writes them out.
    std::lock_guard lock(m_mutex);
    m_sentinelValues.insert(QStringLiteral("build"), QString::number(facts.build));
    m_sentinelValues.insert(QStringLiteral("version"), display);
}

// A sentinel still on disk means that the run which wrote it neither reached markCleanShutdown nor
// had reporting switched off. If the client noticed no crash either, the file's text is captured
// as an error message; if it did, only a breadcrumb is added, with or without a file.
void CrashReporter::checkPreviousSession(bool clientCrashed)
{
    const QString path = sentinelPath();
    const bool present = !path.isEmpty() && QFileInfo::exists(path);
    {
        std::lock_guard lock(m_mutex);
        m_previousSessionAbnormal = present || clientCrashed;
    }
    mergeStartupContext({{QStringLiteral("previous_session_abnormal"), present || clientCrashed}});
    if (present && !clientCrashed) {
        QFile file(path);
        const QString text =
            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("unknown");
        captureMessage(QStringLiteral("Unreported abnormal termination detected"), CrashLevel::error,
                       {{QStringLiteral("crash_client_detected"), QStringLiteral("false")},
                        {QStringLiteral("sentinel_info"), text},
                        {QStringLiteral("detection_method"), QStringLiteral("file_sentinel")}});
        return;
    }
    if (!clientCrashed) {
        return;
    }
    addBreadcrumb(CrashBreadcrumbCategory::lifecycle, CrashLevel::info,
                  QStringLiteral("Previous session crashed (crash client detected, sentinel=%1)")
                      .arg(present ? QStringLiteral("true") : QStringLiteral("false")));
}

bool CrashReporter::previousSessionEndedAbnormally() const
{
    std::lock_guard lock(m_mutex);
    return m_previousSessionAbnormal;
}

void CrashReporter::setLaunchContext(const QDateTime &now)
{
    updateSentinel({{QStringLiteral("launched"), now.toUTC().toString(Qt::ISODate)},
                    {QStringLiteral("os"), QSysInfo::prettyProductName()}});
}

// The sentinel keeps only the latest phase, so after a launch that dies it names the last one
// reached, while the breadcrumbs keep the whole sequence.
void CrashReporter::recordLaunchPhase(const QString &phase, const QMap<QString, QString> &data)
{
    QVariantMap context;
    for (auto it = data.begin(); it != data.end(); ++it) {
        context.insert(it.key(), it.value());
    }
    // Inserted after the data, so the phase wins over an entry of the same name in it.
    context.insert(QStringLiteral("launch_phase"), phase);
    mergeStartupContext(context);
    setTags({{QStringLiteral("launch_phase"), phase}});
    updateSentinel({{QStringLiteral("launch_phase"), phase}});
    addBreadcrumb(CrashBreadcrumbCategory::launch, CrashLevel::info, phase, data);
}

// Only the first call has an effect. Whole seconds are compared: 9999 ms count as 9 and are
// normal, 10000 ms count as 10 and raise the slow launch warning. A start that lies after now
// gives 0.
void CrashReporter::markMainWindowVisible(const std::optional<QDateTime> &processStart, const QDateTime &now)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_didMarkMainWindowVisible) {
            return;
        }
        // Tested and set under one lock, so of two threads only one goes on. The lock ends before
        // recordLaunchPhase, whose helpers take it again.
        m_didMarkMainWindowVisible = true;
    }
    if (!processStart) {
        recordLaunchPhase(QStringLiteral("main_window_visible"));
        return;
    }
    const qint64 seconds = std::max<qint64>(0, processStart->msecsTo(now) / 1000);
    recordLaunchPhase(QStringLiteral("main_window_visible"),
                      {{QStringLiteral("time_to_main_window_seconds"), QString::number(seconds)}});
    // Ten seconds and more is slow; two minutes and more is a machine that slept, not a launch.
    if (seconds >= 10 && seconds <= 119) {
        captureFailure(CrashFailureOperation::slowLaunch, std::nullopt, CrashLevel::warning,
                       {{QStringLiteral("seconds"), QString::number(seconds)}});
    }
}

// The flag is set before the file is removed, and the writer checks it under the same lock, so no
// late update can bring the sentinel back. The file is removed whether or not this run wrote it.
void CrashReporter::markCleanShutdown()
{
    QString path;
    {
        std::lock_guard lock(m_mutex);
        m_hasShutDown = true;
        m_sentinelWritten = false;
        path = m_sentinelPath;
    }
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

// Worked out once and kept, a failure included, so later calls return the same value even if the
// wall clock changes.
std::optional<QDateTime> CrashReporter::processStartTime()
{
    static const std::optional<QDateTime> start = []() -> std::optional<QDateTime> {
        // The 22nd field of /proc/self/stat is the start in clock ticks after boot.
        QFile stat(QStringLiteral("/proc/self/stat"));
        QFile uptime(QStringLiteral("/proc/uptime"));
        if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QByteArray text = stat.readAll();
        // The process name stands in parentheses and may itself contain spaces or brackets, so the
        // fields are counted from the last ')'. Skipping it and the space after it leads to field
        // 3.
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0) {
            return std::nullopt;
        }
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // After the name: field 3 is at index 0, so field 22 is at index 19.
        if (fields.size() < 20) {
            return std::nullopt;
        }
        bool ok = false;
        const double ticks = fields.at(19).toDouble(&ok);
        const double up = uptime.readAll().split(' ').value(0).toDouble();
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        if (!ok || perSecond <= 0 || up <= 0) {
            return std::nullopt;
        }
        // Both figures count from boot. With 5000 seconds up and a start at 499000 ticks of 100 a
        // second, the process began at 4990 and is 10 seconds old.
        const double ageSeconds = up - ticks / double(perSecond);
        return QDateTime::currentDateTimeUtc().addMSecs(-qint64(ageSeconds * 1000));
    }();
    return start;
}

// The limits are reset before m_mutex is taken, as they have locks of their own. The client, the
// enabled flag and the time source stay as they were set.
void CrashReporter::resetForTesting()
{
    resetLimitsForTesting();
    std::lock_guard lock(m_mutex);
    m_currentTags.clear();
    m_startupContext.clear();
    m_sentinelValues.clear();
    m_sentinelPath.clear();
    m_sentinelWritten = false;
    m_hasShutDown = false;
    m_didMarkMainWindowVisible = false;
    m_previousSessionAbnormal = false;
}

void CrashReporter::resetLimitsForTesting()
{
    m_captureLimiter.reset();
    m_hangLimiter.reset();
    std::lock_guard lock(m_apiCrumbLock);
    m_lastAPICrumb.clear();
}

namespace crashbuckets {

// The kernel gives both figures in units of 1024 bytes: 2048 anonymous and 1024 swapped make
// 3145728 bytes. A missing swap line counts as 0, but without a readable RssAnon line there is no
// result.
std::optional<qint64> memoryFootprintBytes()
{
    // What the process itself holds: anonymous memory in RAM and what of it was swapped out (file
    // pages the kernel can drop do not count).
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    std::optional<qint64> anonymous;
    qint64 swapped = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const bool isAnonymous = line.startsWith("RssAnon:");
        if (!isAnonymous && !line.startsWith("VmSwap:")) {
            continue;
        }
        bool ok = false;
        const qint64 kib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong(&ok);
        if (!ok) {
            continue;
        }
        if (isAnonymous) {
            anonymous = kib * 1024;
        } else {
            swapped = kib * 1024;
        }
    }
    if (!anonymous) {
        return std::nullopt;
    }
    return *anonymous + swapped;
}

// The limits are binary and belong to the upper range: exactly 1073741824 bytes give "1gb-2gb". A
// footprint that could not be read stays apart as "unknown" and does not pass for a small one.
QString memoryFootprint(std::optional<qint64> bytes)
{
    if (!bytes) {
        return QStringLiteral("unknown");
    }
    constexpr qint64 mib = 1024 * 1024;
    constexpr qint64 gib = 1024 * mib;
    if (*bytes < 500 * mib) {
        return QStringLiteral("<500mb");
    }
    if (*bytes < gib) {
        return QStringLiteral("500mb-1gb");
    }
    if (*bytes < 2 * gib) {
        return QStringLiteral("1gb-2gb");
    }
    if (*bytes < 4 * gib) {
        return QStringLiteral("2gb-4gb");
    }
    if (*bytes < 8 * gib) {
        return QStringLiteral("4gb-8gb");
    }
    return QStringLiteral("8gb+");
}

// Uses the limits and texts of DurationBucket but spells them out separately, so a change to that
// vocabulary does not reach this one. Exactly 60 seconds give "1_5m".
QString uptime(double seconds)
{
    if (seconds < 60) {
        return QStringLiteral("under_1m");
    }
    if (seconds < 300) {
        return QStringLiteral("1_5m");
    }
    if (seconds < 900) {
        return QStringLiteral("5_15m");
    }
    if (seconds < 3600) {
        return QStringLiteral("15_60m");
    }
    return QStringLiteral("over_60m");
}

} // namespace crashbuckets

namespace {

// Singles out lost connections and aborted requests. A code has a meaning only together with its
// domain, so the same number from another domain is turned away first. Codes not listed, such as
// ContentNotFoundError, still count as failures.
bool isNetworkStop(const QString &domain, qint64 code)
{
    if (domain != u"QNetworkReply") {
        return false;
    }
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return true;
    default:
        return false;
    }
}

} // namespace

// An Error brings its own domain, code and underlying cause; another exception is told apart only
// by its description, under the shared domain "std::exception".
FailureInfo failureInfo(const std::exception &error)
{
    FailureInfo info;
    info.description = errorDescription(error);
    if (const auto *ours = dynamic_cast<const Error *>(&error)) {
        info.domain = ours->domain();
        info.code = ours->code();
        info.underlying = ours->underlying();
        // Network stops are marked as cancelled too, so captureFailure leaves a breadcrumb for
        // them and sends no event.
        info.cancelled =
            dynamic_cast<const CancellationError *>(&error) != nullptr || isNetworkStop(info.domain, info.code);
    } else {
        info.domain = QStringLiteral("std::exception");
    }
    return info;
}

} // namespace bramblet
