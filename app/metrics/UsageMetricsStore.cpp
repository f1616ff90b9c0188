#include "metrics/UsageMetricsStore.h"

#include "config/StorageError.h"
#include "model/Error.h"
#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace bramblet {

namespace {

const QString kNotes = QStringLiteral("events.jsonl is append-only raw events; rollups.json includes unlimited "
                                      "historical daily rollups with dimensional breakdowns and active/background "
                                      "durations");

// Indented with sorted keys (QJsonObject keeps its keys sorted).
QByteArray indentedJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StorageError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

void makeFolder(const QString &path)
{
    if (QFileInfo::exists(path))
        return;
    if (!QDir().mkpath(path))
        throw StorageError(QStringLiteral("Could not create the folder %1").arg(path));
}

} // namespace

UsageMetricsStore::UsageMetricsStore(const QString &configFolder, QObject *parent)
    : UsageMetricsStore(configFolder, Options{}, parent)
{}

UsageMetricsStore::UsageMetricsStore(const QString &configFolder, Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_configFolder(configFolder)
    , m_saveTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(m_options.saveDelay);
    connect(m_saveTimer, &QTimer::timeout, this, [this] { saveRollups(); });
    m_rollups = UsageMetricsRollups::make(now());
    loadRollups();
}

UsageMetricsStore::~UsageMetricsStore() = default;

QDateTime UsageMetricsStore::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QString UsageMetricsStore::metricsFolder() const
{
    return m_configFolder + QStringLiteral("/metrics");
}

QString UsageMetricsStore::eventsPath() const
{
    return metricsFolder() + QStringLiteral("/events.jsonl");
}

QString UsageMetricsStore::rollupsPath() const
{
    return metricsFolder() + QStringLiteral("/rollups.json");
}

QString UsageMetricsStore::schemaPath() const
{
    return metricsFolder() + QStringLiteral("/schema.json");
}

void UsageMetricsStore::logFailure(const std::exception &error, const QString &step)
{
    log(u"UsageMetricsStore", step + QStringLiteral(" failed: ") + errorDescription(error));
    CrashReporter::shared().captureFailure(QStringLiteral("metrics_store"), failureInfo(error), CrashLevel::error,
                                           {{QStringLiteral("step"), step}});
}

void UsageMetricsStore::ensureStorage()
{
    makeFolder(m_configFolder);
    makeFolder(metricsFolder());
    if (!QFileInfo::exists(eventsPath())) {
        QFile journal(eventsPath());
        journal.open(QIODevice::WriteOnly | QIODevice::Append);
    }
}

void UsageMetricsStore::appendEvent(const UsageMetricEvent &event)
{
    QByteArray line = QJsonDocument(event.toJson()).toJson(QJsonDocument::Compact);
    line.append('\n');
    QFile journal(eventsPath());
    // One write with O_APPEND: a line is never split by another writer.
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append) || journal.write(line) != line.size())
        throw StorageError(QStringLiteral("Could not append to %1: %2").arg(eventsPath(), journal.errorString()));
}

void UsageMetricsStore::scheduleSave()
{
    m_saveTimer->start();
}

bool UsageMetricsStore::isSavePending() const
{
    return m_saveTimer->isActive();
}

void UsageMetricsStore::cancelPendingSave()
{
    m_saveTimer->stop();
}

bool UsageMetricsStore::saveRollups()
{
    m_saveTimer->stop();
    try {
        ensureStorage();
        if (m_keepUnreadableFile && QFileInfo::exists(rollupsPath()))
            throw StorageError(
                QStringLiteral("%1 could not be read or moved aside; it is kept as it is").arg(rollupsPath()));
        m_keepUnreadableFile = false;
        writeAtomically(rollupsPath(), indentedJson(m_rollups.toJson()));
        const QJsonObject schema{
            {QStringLiteral("schemaVersion"), UsageMetricsRollups::kSchemaVersion},
            {QStringLiteral("generatedAt"), usageDateText(now())},
            {QStringLiteral("files"), QJsonArray{QStringLiteral("events.jsonl"), QStringLiteral("rollups.json")}},
            {QStringLiteral("notes"), kNotes}};
        writeAtomically(schemaPath(), indentedJson(schema));
    } catch (const std::exception &error) {
        logFailure(error, QStringLiteral("metrics_save_rollups"));
        return false;
    }
    // Every event in the journal is now in the saved rollups.
    QFile journal(eventsPath());
    if (journal.exists())
        journal.resize(0);
    return true;
}

void UsageMetricsStore::startFresh()
{
    m_rollups = UsageMetricsRollups::make(now());
}

void UsageMetricsStore::loadRollups()
{
    try {
        ensureStorage();
    } catch (const std::exception &error) {
        startFresh();
        logFailure(error, QStringLiteral("metrics_load_rollups"));
        return;
    }
    QFile file(rollupsPath());
    if (!file.exists()) {
        startFresh();
    } else {
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw StorageError(QStringLiteral("Could not read %1: %2").arg(rollupsPath(), file.errorString()));
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
            file.close();
            if (!document.isObject())
                throw JsonError(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                             : QStringLiteral("not an object"));
            m_rollups = UsageMetricsRollups::fromJson(document.object());
        } catch (const std::exception &error) {
            file.close();
            logFailure(error, QStringLiteral("metrics_load_rollups"));
            // Set the unreadable file aside before anything can be saved in its place.
            const QString aside = rollupsPath() + QStringLiteral(".unreadable-") +
                now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            m_keepUnreadableFile = !QFile::rename(rollupsPath(), aside);
            startFresh();
        }
    }
    replayJournal();
    m_rollups.trimDailyBuckets(now().toLocalTime().date());
    saveRollups();
}

void UsageMetricsStore::updateConfigFolder(const QString &configFolder)
{
    if (configFolder == m_configFolder)
        return;
    m_saveTimer->stop();
    saveRollups();
    m_configFolder = configFolder;
    m_keepUnreadableFile = false;
    loadRollups();
}

void UsageMetricsStore::replayJournal()
{
    QFile journal(eventsPath());
    if (!journal.open(QIODevice::ReadOnly))
        return;
    const QDateTime savedUpTo = m_rollups.updatedAt;
    const bool fresh = m_rollups.totals.totalEvents == 0 && !m_rollups.firstEventAt;
    while (!journal.atEnd()) {
        const QByteArray line = journal.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            continue; // a line a crash cut short
        try {
            const UsageMetricEvent event = UsageMetricEvent::fromJson(document.object());
            if (fresh || event.timestamp > savedUpTo)
                m_rollups.apply(event);
        } catch (const JsonError &) {
            continue;
        }
    }
}

} // namespace bramblet
