#include "metrics/UsageMetricsStore.h"

#include "config/StorageError.h"
#include "model/Error.h"
#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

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
        throw StorageError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()),
                           UnderlyingError::fromFileError(file.error()));
}

// One thread writes the rollups of every store, in the order the saves were asked for.
QThreadPool &rollupsWriter()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

QJsonObject schemaJson(const QDateTime &generatedAt);

// Both files, from values only: safe on the writer thread.
void writeRollupsFiles(const QString &rollupsPath, const QString &schemaPath, const UsageMetricsRollups &rollups,
                       const QDateTime &generatedAt)
{
    writeAtomically(rollupsPath, indentedJson(rollups.toJson()));
    writeAtomically(schemaPath, indentedJson(schemaJson(generatedAt)));
}

void makeFolder(const QString &path)
{
    if (QFileInfo::exists(path))
        return;
    if (!QDir().mkpath(path))
        throw StorageError(QStringLiteral("Could not create the folder %1").arg(path));
}

QJsonObject schemaJson(const QDateTime &generatedAt)
{
    return QJsonObject{
        {QStringLiteral("schemaVersion"), UsageMetricsRollups::kSchemaVersion},
        {QStringLiteral("generatedAt"), usageDateText(generatedAt)},
        {QStringLiteral("files"), QJsonArray{QStringLiteral("events.jsonl"), QStringLiteral("rollups.json")}},
        {QStringLiteral("notes"), kNotes}};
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
    connect(m_saveTimer, &QTimer::timeout, this, [this] { saveInBackground(); });
    m_rollups = UsageMetricsRollups::make(now());
    loadRollups();
}

UsageMetricsStore::~UsageMetricsStore()
{
    // What was handed to the writer reaches the disk before the store is gone.
    m_lastWrite.waitForFinished();
}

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
    CrashReporter::shared().captureFailure(CrashFailureOperation::metricsStore, failureInfo(error), CrashLevel::error,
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
        throw StorageError(QStringLiteral("Could not append to %1: %2").arg(eventsPath(), journal.errorString()),
                           UnderlyingError::fromFileError(journal.error()));
}

void UsageMetricsStore::scheduleSave()
{
    m_saveTimer->start();
}

bool UsageMetricsStore::isSavePending() const
{
    return m_saveTimer->isActive() || m_writesInFlight > 0;
}

void UsageMetricsStore::cancelPendingSave()
{
    m_saveTimer->stop();
}

void UsageMetricsStore::prepareSave()
{
    ensureStorage();
    if (m_keepUnreadableFile && QFileInfo::exists(rollupsPath()))
        throw StorageError(
            QStringLiteral("%1 could not be read or moved aside; it is kept as it is").arg(rollupsPath()));
    m_keepUnreadableFile = false;
}

void UsageMetricsStore::emptyJournal()
{
    QFile journal(eventsPath());
    if (journal.exists())
        journal.resize(0);
    ++m_journalGeneration;
}

bool UsageMetricsStore::saveRollups()
{
    m_saveTimer->stop();
    // A save handed to the writer earlier lands first, so this one is the last word.
    m_lastWrite.waitForFinished();
    try {
        prepareSave();
        writeRollupsFiles(rollupsPath(), schemaPath(), m_rollups, now());
    } catch (const std::exception &error) {
        logFailure(error, QStringLiteral("metrics_save_rollups"));
        return false;
    }
    // Every event in the journal is now in the saved rollups.
    emptyJournal();
    return true;
}

void UsageMetricsStore::saveInBackground()
{
    m_saveTimer->stop();
    try {
        prepareSave();
    } catch (const std::exception &error) {
        logFailure(error, QStringLiteral("metrics_save_rollups"));
        return;
    }
    // The rollups are copied as they are now (their containers are shared, so the copy is cheap);
    // the journal's length says which of its events they hold.
    const UsageMetricsRollups rollups = m_rollups;
    const qint64 journalBytes = QFileInfo(eventsPath()).size();
    const quint64 generation = m_journalGeneration;
    const QString rollupsFile = rollupsPath();
    const QString schemaFile = schemaPath();
    const QDateTime generatedAt = now();
    ++m_writesInFlight;
    m_lastWrite = QtConcurrent::run(&rollupsWriter(), [rollups, rollupsFile, schemaFile, generatedAt]() -> QString {
        try {
            writeRollupsFiles(rollupsFile, schemaFile, rollups, generatedAt);
            return {};
        } catch (const std::exception &error) {
            return errorDescription(error);
        }
    });
    m_lastWrite.then(this, [this, journalBytes, generation](const QString &failure) {
        --m_writesInFlight;
        if (!failure.isEmpty()) {
            logFailure(StorageError(failure), QStringLiteral("metrics_save_rollups"));
            return;
        }
        if (generation == m_journalGeneration)
            dropSavedEvents(journalBytes);
    });
}

void UsageMetricsStore::dropSavedEvents(qint64 savedBytes)
{
    QFile journal(eventsPath());
    const qint64 size = journal.size();
    if (size == savedBytes) {
        emptyJournal();
        return;
    }
    if (size < savedBytes || !journal.open(QIODevice::ReadOnly))
        return; // not the journal the saved rollups came from: leave it to the next save
    // Events came after the copy was taken: keep them, and only them.
    journal.seek(savedBytes);
    const QByteArray later = journal.readAll();
    journal.close();
    try {
        writeAtomically(eventsPath(), later);
        ++m_journalGeneration;
    } catch (const std::exception &error) {
        logFailure(error, QStringLiteral("metrics_save_rollups"));
    }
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
    bool write = false;
    if (!file.exists()) {
        startFresh();
        write = true;
    } else {
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw StorageError(QStringLiteral("Could not read %1: %2").arg(rollupsPath(), file.errorString()),
                                   UnderlyingError::fromFileError(file.error()));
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
            write = true;
        }
    }
    if (replayJournal())
        write = true;
    m_rollups.trimDailyBuckets();
    // Saving empties the journal; without anything new the loaded rollups hold all it has.
    if (write)
        saveRollups();
    else
        emptyJournal();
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

bool UsageMetricsStore::replayJournal()
{
    QFile journal(eventsPath());
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    bool folded = false;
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
            if (fresh || event.timestamp > savedUpTo) {
                m_rollups.apply(event);
                folded = true;
            }
        } catch (const JsonError &) {
            continue;
        }
    }
    return folded;
}

} // namespace bramblet
