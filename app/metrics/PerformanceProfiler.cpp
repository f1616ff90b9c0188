/*
 * Records performance runs as files under the configuration folder: a meta.json per run, JSON
 * lines of samples and timed events beside it, and a state.json naming the active run.
 * Construction loads the state; handleLaunch or startRun opens a run, a timer then calls
 * recordSample, and stopRun closes it. At most one run is active, and nothing is recorded while
 * the profiler is disabled or no run is active. Process counts are gathered on a worker thread, so
 * a sample uses the last finished count. File errors are logged, not passed to callers.
 */
#include "metrics/PerformanceProfiler.h"

#include "config/FileOps.h"
#include "metrics/UsageMetricEvent.h"
#include "model/Error.h"
#include "model/Log.h"
#include "processes/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

// Thrown by the file helpers below and caught by the methods that use them, which log the text or,
// in enforceRetention, skip the run.
class ProfilerError : public Error {
public:
    using Error::Error;
    QString domain() const override { return QStringLiteral("PerformanceProfiler"); }
};

void reportProfilerFailure(const QString &operation, const QString &description)
{
    log(u"PerformanceProfiler", operation + QStringLiteral(" failed: ") + description);
}

std::optional<QDateTime> profilerDate(const QJsonValue &value)
{
    // Whole seconds in UTC with "Z", nothing else.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape: "2024-02-30T10:00:00Z" passes it, yet names no real day
    // and is turned away by isValid.
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

// A missing key and a value of another type both count as unset, so a malformed optional text does
// not invalidate the record, unlike a malformed date.
std::optional<QString> optionalText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

void createFolderIfNeeded(const QString &path)
{
    if (QFileInfo::exists(path))
        return; // any entry, a plain file too, counts as present
    if (!QDir().mkpath(path))
        throw ProfilerError(QStringLiteral("Could not create the folder \"%1\"").arg(path));
}

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ProfilerError(QStringLiteral("Could not read \"%1\": %2").arg(path, file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // An empty file and a top-level array are refused too, so callers can look up keys straight
    // away.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw ProfilerError(QStringLiteral("\"%1\" is not a JSON object").arg(path));
    return document.object();
}

void writePretty(const QString &path, const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the indented form lists them in order.
    fileops::writeAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
}

double ownResidentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field is the resident size in pages. With 4096-byte pages, 25600 of them make
    // 25600 * 4096 / 1048576 = 100 MB. An unreadable or short file gives 0.
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return 0;
    bool ok = false;
    const qint64 pages = fields[1].toLongLong(&ok);
    return ok ? double(pages) * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// Climbs from pid to parent until it meets the ancestor; a process counts as its own descendant.
// With 30 under 20 and 20 under 10, pid 30 reaches ancestor 10 at the third check. A pid missing
// from the table, or one of 0 or less, ends the climb with false.
bool descendsFrom(qint32 pid, qint32 ancestor, const QHash<qint32, qint32> &parents)
{
    QSet<qint32> seen;
    qint32 current = pid;
    // The seen set stops a loop in the table, which is possible when pids are reused while it is
    // read; the bound limits the climb to 129 processes.
    for (int step = 0; step <= 128; ++step) {
        if (current == ancestor)
            return true;
        if (current <= 0 || seen.contains(current))
            return false;
        seen.insert(current);
        const auto it = parents.constFind(current);
        if (it == parents.cend())
            return false;
        current = *it;
    }
    return false;
}

} // namespace

QJsonObject PerformanceProfiler::ProfilerState::toJson() const
{
    QJsonObject object{{QStringLiteral("schemaVersion"), schemaVersion},
                       {QStringLiteral("enabled"), enabled},
                       {QStringLiteral("samplingIntervalSec"), samplingIntervalSec},
                       {QStringLiteral("retentionRunLimit"), retentionRunLimit}};
    // Unset values are left out, not written as null: fromJson treats a lastStartedAt that is
    // present but no date as a broken file.
    if (activeRunId)
        object.insert(QStringLiteral("activeRunId"), *activeRunId);
    if (lastStartedAt)
        object.insert(QStringLiteral("lastStartedAt"), usageDateText(*lastStartedAt));
    if (pinnedBaselineRunId)
        object.insert(QStringLiteral("pinnedBaselineRunId"), *pinnedBaselineRunId);
    return object;
}

// Returns either a whole state or nothing: the four settings must be present with the right type,
// and the ids may be absent. loadState answers nothing with the defaults.
std::optional<PerformanceProfiler::ProfilerState> PerformanceProfiler::ProfilerState::fromJson(const QJsonObject &o)
{
    for (const char *key : {"schemaVersion", "enabled", "samplingIntervalSec", "retentionRunLimit"}) {
        if (!o.contains(QLatin1String(key)))
            return std::nullopt;
    }
    if (!o.value(QStringLiteral("enabled")).isBool() || !o.value(QStringLiteral("schemaVersion")).isDouble() ||
        !o.value(QStringLiteral("samplingIntervalSec")).isDouble() ||
        !o.value(QStringLiteral("retentionRunLimit")).isDouble())
        return std::nullopt;
    ProfilerState state;
    state.schemaVersion = o.value(QStringLiteral("schemaVersion")).toInt();
    state.enabled = o.value(QStringLiteral("enabled")).toBool();
    // toInt gives 0 for a number that is not whole, so 2.5 becomes 0. The interval and the run
    // limit are raised to their minimums where they are used, not here.
    state.samplingIntervalSec = o.value(QStringLiteral("samplingIntervalSec")).toInt();
    state.retentionRunLimit = o.value(QStringLiteral("retentionRunLimit")).toInt();
    state.activeRunId = optionalText(o, "activeRunId");
    state.pinnedBaselineRunId = optionalText(o, "pinnedBaselineRunId");
    if (o.contains(QStringLiteral("lastStartedAt"))) {
        state.lastStartedAt = profilerDate(o.value(QStringLiteral("lastStartedAt")));
        if (!state.lastStartedAt)
            return std::nullopt;
    }
    return state;
}

QJsonObject PerformanceProfiler::RunMeta::toJson() const
{
    QJsonObject object{
        {QStringLiteral("schemaVersion"), schemaVersion}, {QStringLiteral("runId"), runId},
        {QStringLiteral("scenario"), scenario},           {QStringLiteral("triggeredBy"), triggeredBy},
        {QStringLiteral("appVersion"), appVersion},       {QStringLiteral("buildNumber"), buildNumber},
        {QStringLiteral("osVersion"), osVersion},         {QStringLiteral("startedAt"), usageDateText(startedAt)}};
    if (label)
        object.insert(QStringLiteral("label"), *label);
    if (endedAt)
        object.insert(QStringLiteral("endedAt"), usageDateText(*endedAt));
    if (stopReason)
        object.insert(QStringLiteral("stopReason"), *stopReason);
    return object;
}

// All seven texts and the version number are required. A record that fails here is invisible to
// enforceRetention and cannot be closed properly by stopRun.
std::optional<PerformanceProfiler::RunMeta> PerformanceProfiler::RunMeta::fromJson(const QJsonObject &o)
{
    for (const char *key :
         {"runId", "scenario", "triggeredBy", "appVersion", "buildNumber", "osVersion", "startedAt"}) {
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    if (!o.value(QStringLiteral("schemaVersion")).isDouble())
        return std::nullopt;
    RunMeta meta;
    meta.schemaVersion = o.value(QStringLiteral("schemaVersion")).toInt();
    meta.runId = o.value(QStringLiteral("runId")).toString();
    meta.scenario = o.value(QStringLiteral("scenario")).toString();
    meta.triggeredBy = o.value(QStringLiteral("triggeredBy")).toString();
    meta.appVersion = o.value(QStringLiteral("appVersion")).toString();
    meta.buildNumber = o.value(QStringLiteral("buildNumber")).toString();
    meta.osVersion = o.value(QStringLiteral("osVersion")).toString();
    meta.label = optionalText(o, "label");
    meta.stopReason = optionalText(o, "stopReason");
    const auto started = profilerDate(o.value(QStringLiteral("startedAt")));
    // The start time is required because enforceRetention orders the runs by it.
    if (!started)
        return std::nullopt;
    meta.startedAt = *started;
    // No endedAt means that stopRun has not closed the run; one in another form rejects the whole
    // record.
    if (o.contains(QStringLiteral("endedAt"))) {
        meta.endedAt = profilerDate(o.value(QStringLiteral("endedAt")));
        if (!meta.endedAt)
            return std::nullopt;
    }
    return meta;
}

PerformanceProfiler::PerformanceProfiler(const QString &configFolder, QObject *parent)
    : PerformanceProfiler(configFolder, Options(), parent)
{}

PerformanceProfiler::PerformanceProfiler(const QString &configFolder, Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_configFolder(configFolder)
{
    // An empty name or a pid of 0 in the options means "use the real one"; other values are kept,
    // so a caller can substitute its own.
    if (m_options.osVersion.isEmpty())
        m_options.osVersion = QSysInfo::prettyProductName();
    if (m_options.ownPid == 0)
        m_options.ownPid = qint32(getpid());
    loadState();
}

PerformanceProfiler::~PerformanceProfiler() = default;

// Run times, sample times and the age of the process snapshot all come from here, so a clock given
// in the options governs them together.
QDateTime PerformanceProfiler::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QString PerformanceProfiler::perfFolder() const
{
    return QDir(m_configFolder).filePath(QStringLiteral("metrics/perf"));
}

QString PerformanceProfiler::runFolder(const QString &runId) const
{
    return perfFolder() + QStringLiteral("/runs/") + runId;
}

// The provider is called during each recordSample, on the caller's thread, and its pairs become
// the sample's metadata; an empty one leaves that object empty.
void PerformanceProfiler::setSnapshotProvider(std::function<QMap<QString, QString>()> provider)
{
    m_snapshotProvider = std::move(provider);
}

void PerformanceProfiler::ensureDirectories() const
{
    createFolderIfNeeded(perfFolder());
    createFolderIfNeeded(perfFolder() + QStringLiteral("/runs"));
    createFolderIfNeeded(perfFolder() + QStringLiteral("/reports"));
}

// Returns true only if a state file was read. A missing file and an unusable one both leave the
// defaults in m_state and return false, which updateConfigFolder takes as a sign to carry its old
// state over.
bool PerformanceProfiler::loadState()
{
    try {
        ensureDirectories();
        const QString path = perfFolder() + QStringLiteral("/state.json");
        if (QFileInfo::exists(path)) {
            std::optional<ProfilerState> state = ProfilerState::fromJson(readObject(path));
            if (!state)
                throw ProfilerError(QStringLiteral("\"%1\" lacks a field or holds a date of another form").arg(path));
            // An id counts only while its run still has a meta.json, so a run deleted from disk is
            // neither resumed nor kept as baseline. The correction is made in memory and reaches
            // the file with the next saveState.
            const auto hasMeta = [this](const std::optional<QString> &run) {
                return run && QFileInfo::exists(runFolder(*run) + QStringLiteral("/meta.json"));
            };
            if (!hasMeta(state->activeRunId))
                state->activeRunId.reset();
            if (!hasMeta(state->pinnedBaselineRunId))
                state->pinnedBaselineRunId.reset();
            m_state = *state;
            return true;
        }
    } catch (const std::exception &e) {
        reportProfilerFailure(QStringLiteral("loadState"), errorDescription(e));
    }
    m_state = ProfilerState();
    return false;
}

// A failed write is only logged; the state in memory stays in force and the next save writes it
// whole again.
void PerformanceProfiler::saveState()
{
    try {
        ensureDirectories();
        writePretty(perfFolder() + QStringLiteral("/state.json"), m_state.toJson());
    } catch (const std::exception &e) {
        reportProfilerFailure(QStringLiteral("saveState"), errorDescription(e));
    }
}

void PerformanceProfiler::updateConfigFolder(const QString &folder)
{
    // Both paths are made absolute and cleaned first, so "/a/b/" and "/a/./b" count as the same
    // folder and the running timer is left alone.
    if (QDir::cleanPath(QDir(folder).absolutePath()) == QDir::cleanPath(QDir(m_configFolder).absolutePath()))
        return;
    // Copied before loadState, which overwrites m_state with defaults when the new folder has no
    // usable state.
    const ProfilerState kept = m_state;
    const bool hadTimer = m_sampleTimer != nullptr;
    delete m_sampleTimer;
    m_sampleTimer = nullptr;
    m_configFolder = folder;
    // A state found in the new folder wins; otherwise the present one moves there and is written
    // at once.
    if (!loadState()) {
        m_state = kept;
        saveState();
    }
    // Sampling goes on only if it was running before and the state now in force has an active run;
    // the interval comes from that state.
    if (hadTimer && m_state.activeRunId)
        restartSampleTimer();
}

void PerformanceProfiler::handleLaunch()
{
    if (m_handledLaunch)
        return;
    // Set before the enabled check, so a launch handled while disabled is not made up for by a
    // later call.
    m_handledLaunch = true;
    if (!m_state.enabled)
        return;
    // Closed here rather than by startRun, so that the run's stop reason says it was recovered and
    // not superseded.
    if (m_state.activeRunId)
        stopRun(QStringLiteral("recovered_on_launch"));
    startRun(QStringLiteral("auto_session"), std::nullopt, QStringLiteral("app_launch"));
}

QString PerformanceProfiler::makeRunId(const QDateTime &localStart)
{
    // Id128 is plain hex without braces or dashes. A start at 14:07:09 on 5 March 2024 gives
    // "20240305-140709-" and eight hex digits, which keep two runs begun in the same second apart.
    const QString random = QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
    return localStart.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-' + random;
}

// Returns the new run's id, or nothing when the profiler is disabled or the run's files cannot be
// written. In the second case an earlier run has already been stopped, so none is active
// afterwards.
std::optional<QString> PerformanceProfiler::startRun(const QString &scenario, const std::optional<QString> &label,
                                                     const QString &triggeredBy)
{
    if (!m_state.enabled)
        return std::nullopt;
    if (m_state.activeRunId)
        stopRun(QStringLiteral("superseded"));
    const QDateTime started = now();
    RunMeta meta;
    meta.runId = makeRunId(started);
    meta.scenario = scenario;
    meta.label = label;
    meta.triggeredBy = triggeredBy;
    meta.buildNumber = m_options.buildNumber;
    meta.osVersion = m_options.osVersion;
    meta.startedAt = started;
    try {
        ensureDirectories();
        createFolderIfNeeded(runFolder(meta.runId));
        // Written before the id becomes active, because loadState discards an active id without
        // this file and stopRun reads it back.
        writePretty(runFolder(meta.runId) + QStringLiteral("/meta.json"), meta.toJson());
    } catch (const std::exception &e) {
        reportProfilerFailure(QStringLiteral("startRun"), errorDescription(e));
        return std::nullopt;
    }
    m_state.activeRunId = meta.runId;
    m_state.lastStartedAt = now();
    saveState();
    restartSampleTimer();
    // Comes after the id is stored in the state, so the new run is already protected from
    // deletion.
    enforceRetention();
    return meta.runId;
}

// Does nothing without an active run, so calling it twice is harmless.
void PerformanceProfiler::stopRun(const QString &reason)
{
    if (!m_state.activeRunId)
        return;
    const QString runId = *m_state.activeRunId;
    delete m_sampleTimer;
    m_sampleTimer = nullptr;
    ++m_refreshGeneration; // a refresh still running no longer counts as in flight
    m_refreshInFlight = false;
    try {
        const QString path = runFolder(runId) + QStringLiteral("/meta.json");
        // The description is read back so that the scenario, label and start time survive; only
        // the end time and the reason are added.
        std::optional<RunMeta> meta = RunMeta::fromJson(readObject(path));
        if (!meta)
            throw ProfilerError(QStringLiteral("\"%1\" lacks a field or holds a date of another form").arg(path));
        meta->endedAt = now();
        meta->stopReason = reason;
        createFolderIfNeeded(runFolder(runId));
        writePretty(path, meta->toJson());
    } catch (const std::exception &e) {
        log(u"PerformanceProfiler",
            QStringLiteral("stopRun failed for ") + runId + QStringLiteral(": ") + errorDescription(e));
    }
    // Cleared even if meta.json could not be updated, so a damaged run does not stay active and
    // block the next one.
    m_state.activeRunId.reset();
    saveState();
    enforceRetention();
}

void PerformanceProfiler::restartSampleTimer()
{
    // Removing the old timer first keeps it to one at most, and leaves none when there is no
    // active run or the options turn the timer off.
    delete m_sampleTimer;
    m_sampleTimer = nullptr;
    if (!m_state.activeRunId || !m_options.runTimer)
        return;
    m_sampleTimer = new QTimer(this);
    // The interval is at least 5 seconds: a setting of 2 gives 5000 ms, one of 30 gives 30000. The
    // first sample comes a full interval after the start.
    m_sampleTimer->setInterval(std::max(m_state.samplingIntervalSec, 5) * 1000);
    m_sampleTimer->setTimerType(Qt::CoarseTimer);
    connect(m_sampleTimer, &QTimer::timeout, this, [this] { recordSample(QStringLiteral("timer")); });
    m_sampleTimer->start();
}

// Keeps the newest runs up to the limit, never fewer than 2, and deletes older ones except the
// active run and the pinned baseline.
void PerformanceProfiler::enforceRetention()
{
    const int limit = std::max(m_state.retentionRunLimit, 2);
    const QDir runs(perfFolder() + QStringLiteral("/runs"));
    if (!runs.exists())
        return;
    QList<RunMeta> decoded;
    for (const QString &entry : runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        try {
            if (std::optional<RunMeta> meta = RunMeta::fromJson(readObject(runs.filePath(entry + "/meta.json"))))
                decoded.append(*meta);
        } catch (const std::exception &) {
            // A run without a readable description is neither counted nor deleted.
        }
    }
    if (decoded.size() <= limit)
        return;
    std::stable_sort(decoded.begin(), decoded.end(),
                     [](const RunMeta &a, const RunMeta &b) { return a.startedAt < b.startedAt; });
    // With five runs and a limit of 3 the two oldest are considered. If one of them is pinned,
    // only the other goes and four remain: no younger run is deleted in its place.
    for (qsizetype i = 0; i < decoded.size() - limit; ++i) {
        const QString &id = decoded[i].runId;
        // An unset id compares unequal to any text, so it protects nothing.
        if (id == m_state.activeRunId || id == m_state.pinnedBaselineRunId)
            continue;
        // The folder is found by the runId inside meta.json, so that has to match the folder's
        // name, as startRun makes it.
        QDir(runs.filePath(id)).removeRecursively();
    }
}

// Opens and closes the file for each line, so nothing is held open between samples, and creates
// the run's folder if it is missing. Throws on failure; callers catch.
void PerformanceProfiler::appendJsonLine(const QJsonObject &value, const QString &filePath)
{
    createFolderIfNeeded(QFileInfo(filePath).absolutePath());
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw ProfilerError(QStringLiteral("Could not open \"%1\": %2").arg(filePath, file.errorString()));
    // Compact JSON contains no line breaks, as those in strings are escaped, so one value is
    // exactly one line.
    const QByteArray line = QJsonDocument(value).toJson(QJsonDocument::Compact) + '\n';
    // The write is buffered, so a full disk may show only on the flush; both are checked.
    if (file.write(line) != line.size() || !file.flush())
        throw ProfilerError(QStringLiteral("Could not append to \"%1\": %2").arg(filePath, file.errorString()));
}

void PerformanceProfiler::recordSample(const QString &trigger)
{
    if (!m_state.enabled || !m_state.activeRunId)
        return;
    const QDateTime at = now();
    // Only starts a reading and does not wait for it. The counts below come from an earlier
    // reading, and the first samples may carry the values of a ProcessSnapshot not yet filled.
    refreshProcessSnapshotIfNeeded(at);
    QJsonObject metadata;
    if (m_snapshotProvider) {
        const QMap<QString, QString> values = m_snapshotProvider();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            metadata.insert(it.key(), it.value());
    }
    const ProcessSnapshot &s = m_lastSnapshot;
    const QJsonObject sample{
        {QStringLiteral("timestamp"), usageDateText(at)},
        {QStringLiteral("runId"), *m_state.activeRunId},
        {QStringLiteral("trigger"), trigger},
        {QStringLiteral("appResidentMB"), m_options.appResidentMB ? m_options.appResidentMB() : ownResidentMB()},
        {QStringLiteral("brambletCount"), s.brambletCount},
        {QStringLiteral("brambletRSSMB"), s.brambletRSSMB},
        {QStringLiteral("cefHelperCount"), s.cefHelperCount},
        {QStringLiteral("cefHelperRSSMB"), s.cefHelperRSSMB},
        {QStringLiteral("mcpCount"), s.mcpCount},
        {QStringLiteral("mcpRSSMB"), s.mcpRSSMB},
        {QStringLiteral("claudeCount"), s.claudeCount},
        {QStringLiteral("claudeRSSMB"), s.claudeRSSMB},
        {QStringLiteral("codexCount"), s.codexCount},
        {QStringLiteral("codexRSSMB"), s.codexRSSMB},
        {QStringLiteral("orphanMCPCount"), s.orphanMCPCount},
        {QStringLiteral("metadata"), metadata},
    };
    try {
        appendJsonLine(sample, runFolder(*m_state.activeRunId) + QStringLiteral("/samples.jsonl"));
    } catch (const std::exception &e) {
        reportProfilerFailure(QStringLiteral("recordSample"), errorDescription(e));
    }
}

void PerformanceProfiler::recordTiming(const QString &eventType, double seconds, std::optional<bool> success,
                                       const QMap<QString, QString> &metadata)
{
    if (!m_state.enabled || !m_state.activeRunId)
        return;
    // Fractions of a millisecond are cut off: 0.0129 seconds gives 12. Anything below 1, a
    // negative duration included, is written as 0.
    const double ms = std::trunc(seconds * 1000.0);
    QJsonObject details;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        details.insert(it.key(), it.value());
    QJsonObject event{{QStringLiteral("timestamp"), usageDateText(now())},
                      {QStringLiteral("runId"), *m_state.activeRunId},
                      {QStringLiteral("eventType"), eventType},
                      {QStringLiteral("durationMs"), ms < 1 ? qint64(0) : qint64(ms)},
                      {QStringLiteral("metadata"), details}};
    // The key is left out when the caller gave no outcome, which keeps "not stated" apart from
    // false.
    if (success)
        event.insert(QStringLiteral("success"), *success);
    try {
        appendJsonLine(event, runFolder(*m_state.activeRunId) + QStringLiteral("/events.jsonl"));
    } catch (const std::exception &e) {
        reportProfilerFailure(QStringLiteral("recordTiming"), errorDescription(e));
    }
}

void PerformanceProfiler::refreshProcessSnapshotIfNeeded(const QDateTime &at)
{
    // A snapshot is reused for 5 seconds, counted from when its reading finished: at 4999 ms it
    // still serves, at 5000 a new one is requested.
    if (m_lastSnapshotAt.isValid() && m_lastSnapshotAt.msecsTo(at) < 5000)
        return;
    if (m_refreshInFlight)
        return;
    m_refreshInFlight = true;
    const quint64 generation = ++m_refreshGeneration;
    // The worker gets copies of what it needs and touches no member, so it needs no lock and may
    // outlast the profiler. A readRows from the options must be able to run off the main thread.
    auto readRows = m_options.readRows;
    const qint32 ownPid = m_options.ownPid;
    QPointer<PerformanceProfiler> self(this);
    QFuture<ProcessSnapshot> reading = QtConcurrent::run([readRows, ownPid] {
        std::optional<QList<ProcessTableRow>> rows;
        if (readRows) {
            rows = readRows();
        } else {
            const ProcessTable::Reading reading = ProcessTable::system()->readRows();
            if (reading.isValid())
                rows = reading.rows;
        }
        // A failed reading is treated as an empty table, so its counts come out as zero.
        return makeProcessSnapshot(rows.value_or(QList<ProcessTableRow>()), ownPid);
    });
    // With this object as context the continuation runs on its thread, so the members are changed
    // only there and recordSample can read them without a lock.
    reading.then(this, [self, generation](const ProcessSnapshot &snapshot) {
        if (!self)
            return;
        self->m_lastSnapshot = snapshot;
        self->m_lastSnapshotAt = self->now();
        // Only the newest reading clears the flag. If reading 4 is running when stopRun raises the
        // number to 5 and the next run starts reading 6, the end of 4 must not mark 6 as finished.
        // Its snapshot is still stored.
        if (generation == self->m_refreshGeneration)
            self->m_refreshInFlight = false;
    });
}

PerformanceProfiler::ProcessSnapshot PerformanceProfiler::makeProcessSnapshot(const QList<ProcessTableRow> &rows,
                                                                              qint32 ownPid)
{
    // The whole map is built before any row is judged, because a child may be listed ahead of its
    // parent.
    QHash<qint32, qint32> parents;
    for (const ProcessTableRow &row : rows)
        parents.insert(row.pid, row.ppid);
    ProcessSnapshot s;
    // The tests are independent, so one process can count in several groups.
    // "/usr/bin/bramblet-mcp --for claude" adds to the mcp and claude figures, but not to
    // brambletCount, since its executable does not end in "/bramblet".
    for (const ProcessTableRow &row : rows) {
        const double mb = double(row.rssKB) / 1024.0;
        const QString &command = row.command;
        // The program itself: its executable, by whatever path it was started.
        const QString executable = command.section(u' ', 0, 0);
        if (executable == u"bramblet" || executable.endsWith(QStringLiteral("/bramblet"))) {
            ++s.brambletCount;
            s.brambletRSSMB += mb;
        }
        // The web engine's helper processes.
        if (command.contains(QStringLiteral("QtWebEngineProcess"), Qt::CaseInsensitive)) {
            ++s.cefHelperCount;
            s.cefHelperRSSMB += mb;
        }
        if (command.contains(QStringLiteral("bramblet-mcp"))) {
            ++s.mcpCount;
            s.mcpRSSMB += mb;
            // A server counts as an orphan when its chain of parents does not lead to ownPid,
            // which includes one started by another copy of the program.
            if (!descendsFrom(row.pid, ownPid, parents))
                ++s.orphanMCPCount;
        }
        if (command.contains(QStringLiteral("claude"), Qt::CaseInsensitive)) {
            ++s.claudeCount;
            s.claudeRSSMB += mb;
        }
        if (command.contains(QStringLiteral("codex"), Qt::CaseInsensitive)) {
            ++s.codexCount;
            s.codexRSSMB += mb;
        }
    }
    return s;
}

} // namespace bramblet
