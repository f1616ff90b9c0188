/*
 * Keeps a small list of keyed values for each job in a JSON file of its own and works out how a
 * batch of writes changes it. Loading and saving touch the disk and turn failures into a log line,
 * a report and a plain return value. The functions that validate, measure and apply writes work
 * only on the lists they are given, so nothing they compute is kept until the resulting entries
 * are passed to save. Applying writes also counts what was refused, in the form from which the
 * messages for the user are built.
 */
#include "jobs/JobMemoryStore.h"

#include "config/FileOps.h"
#include "config/StorageError.h"
#include "jobs/JobFileJson.h"
#include "jobs/JobFiles.h"
#include "jobs/JobValidation.h"
#include "model/Json.h"
#include "model/Log.h"
#include "model/SanitizedText.h"
#include "telemetry/CrashReporter.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace bramblet {

namespace {

void reportMemoryStoreFailure(const char *action, const std::exception &error)
{
    CrashReporter::shared().captureFailure(CrashFailureOperation::jobMemoryStore, failureInfo(error), CrashLevel::error,
                                           {{QStringLiteral("action"), QString::fromLatin1(action)}});
}

// All or nothing: one element that is not an object, or that fails to decode, throws, so callers
// don't get part of a memory. For a non-object the error names its position, "[2]" for the third
// element.
QList<JobMemoryEntry> decodeMemory(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonError(QStringLiteral("not valid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()));
    if (!document.isArray())
        throw JsonError(QStringLiteral("expected a JSON array at the top level"));
    QList<JobMemoryEntry> entries;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isObject())
            throw JsonError(QStringLiteral("expected an object"), QStringLiteral("[%1]").arg(i));
        entries.append(JobMemoryEntry::fromJson(array[i].toObject()));
    }
    return entries;
}

QByteArray encodeMemory(const QList<JobMemoryEntry> &entries)
{
    QJsonArray array;
    for (const JobMemoryEntry &entry : entries)
        array.append(entry.toJson());
    return jobfile::fileBytes(array);
}

QString trimmedOfLineBreaks(const QString &text)
{
    // QString::trimmed covers white space, line feeds and the Unicode line and paragraph separators.
    return text.trimmed();
}

QString writesWord(qsizetype count)
{
    return count == 1 ? QStringLiteral("write") : QStringLiteral("writes");
}

} // namespace

JobMemoryEntry JobMemoryEntry::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobMemoryEntry entry;
    entry.key = r.string("key");
    entry.value = r.string("value");
    entry.changedAt = jobfile::date(r, QStringLiteral("changedAt"));
    entry.runId = r.optionalUuid("runId");
    return entry;
}

QJsonObject JobMemoryEntry::toJson() const
{
    return json::Writer()
        .set("key", key)
        .set("value", value)
        .set("changedAt", jobfile::dateValue(changedAt))
        .set("runId", runId);
}

JobMemoryStore::JobMemoryStore(QString rootPath)
    : m_root(std::move(rootPath))
{}

QString JobMemoryStore::memoryPath(const QUuid &jobId) const
{
    return m_root + u'/' + json::uuidText(jobId) + QStringLiteral("/memory.json");
}

QList<JobMemoryEntry> JobMemoryStore::load(const QUuid &jobId) const
{
    QFile file(memoryPath(jobId));
    // A file that can't be opened reads as an empty memory without a report, which covers a job
    // that has not stored anything yet.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    try {
        return decodeMemory(file.readAll());
    } catch (const std::exception &error) {
        log(u"JobMemoryStore",
            QStringLiteral("Failed to read memory of job ") + json::uuidText(jobId) + QStringLiteral(": ") +
                errorDescription(error));
        reportMemoryStoreFailure("read", error);
        // The caller can't tell this from an empty memory. The damaged file stays where it is, and
        // save() sets a copy aside before it writes.
        return {};
    }
}

bool JobMemoryStore::save(const QList<JobMemoryEntry> &entries, const QUuid &jobId) const
{
    const QString path = memoryPath(jobId);
    try {
        // A file that does not decode is kept beside the new one, not overwritten or removed.
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = existing.readAll();
            existing.close();
            try {
                // Decoded only to find out whether it can be; the entries are discarded.
                decodeMemory(bytes);
            } catch (const std::exception &) {
                const std::optional<QString> copy = fileops::copyAside(path, QDateTime::currentDateTime(), true);
                // Throwing here ends the save before anything is replaced, so the unreadable
                // content isn't lost when no copy could be made.
                if (!copy)
                    throw StorageError(QStringLiteral("Could not keep a copy of the unreadable file ") + path);
                log(u"JobMemoryStore",
                    QStringLiteral("Kept the unreadable memory of job ") + json::uuidText(jobId) +
                        QStringLiteral(" as ") + *copy);
            }
        }
        // An empty memory is stored as no file at all, which load() reads back as an empty list.
        if (entries.isEmpty()) {
            QFile::remove(path);
            // The result of remove isn't used because it is also false when there was no file.
            // What counts is that none is left.
            return !QFile::exists(path);
        }
        jobfiles::createPrivateDirectory(QFileInfo(path).absolutePath());
        jobfiles::writePrivateFile(encodeMemory(entries), path);
        return true;
    } catch (const std::exception &error) {
        log(u"JobMemoryStore",
            QStringLiteral("Failed to save memory of job ") + json::uuidText(jobId) + QStringLiteral(": ") +
                errorDescription(error));
        reportMemoryStoreFailure("save", error);
        return false;
    }
}

// The result follows the order of the declarations, not that of the entries. An entry without a
// declaration is dropped, and so is one whose value doesn't fit the declared kind, as can happen
// after a kind was changed.
QList<JobMemoryEntry> JobMemoryStore::validatedEntries(const QList<JobMemoryEntry> &entries,
                                                       const QList<JobMemoryKeyDeclaration> &declarations)
{
    QList<JobMemoryEntry> valid;
    for (const JobMemoryKeyDeclaration &declaration : declarations) {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const JobMemoryEntry &entry) {
            return entry.key == declaration.key && isValidMemoryValue(entry.value, declaration.kind);
        });
        if (found != entries.end())
            valid.append(*found);
    }
    return valid;
}

// Counts the UTF-8 bytes of keys and values, not characters and not the JSON around them. The key
// "état" with the value "ok" counts as 5 + 2 = 7.
qint64 JobMemoryStore::byteSize(const QList<JobMemoryEntry> &entries)
{
    qint64 total = 0;
    for (const JobMemoryEntry &entry : entries)
        total += entry.key.toUtf8().size() + entry.value.toUtf8().size();
    return total;
}

// Takes the writes in order, each seeing the result of those before it, so a removal can make room
// for a later write. The list passed in stays unchanged; the outcome holds the new one.
JobMemoryStore::WriteOutcome JobMemoryStore::applyWrites(const QList<JobMemoryWrite> &writes,
                                                         const QList<JobMemoryEntry> &entries,
                                                         const QList<JobMemoryKeyDeclaration> &declarations,
                                                         const std::optional<QUuid> &runId, const QDateTime &date)
{
    QHash<QString, JobMemoryKind> kinds;
    for (const JobMemoryKeyDeclaration &declaration : declarations)
        if (!kinds.contains(declaration.key))
            kinds.insert(declaration.key, declaration.kind);

    WriteOutcome outcome;
    outcome.entries = entries;
    const auto indexOf = [&](const QString &key) {
        const auto it = std::find_if(outcome.entries.begin(), outcome.entries.end(),
                                     [&](const JobMemoryEntry &entry) { return entry.key == key; });
        return it == outcome.entries.end() ? qsizetype(-1) : qsizetype(it - outcome.entries.begin());
    };
    for (const JobMemoryWrite &write : writes) {
        // The key is cleaned before any lookup, so stray white space around it neither creates a
        // second entry nor makes a declared key look undeclared.
        const QString key = trimmedOfLineBreaks(sanitizedMultilineText(write.key));
        const qsizetype index = indexOf(key);
        // A write without a value removes the entry. This comes before the check of declarations,
        // so an entry whose key is no longer declared can still be removed. Removing a key that
        // isn't there is not counted as a change.
        if (!write.value) {
            if (index >= 0) {
                outcome.entries.removeAt(index);
                outcome.changed = true;
            }
            continue;
        }
        const auto kind = kinds.constFind(key);
        if (kind == kinds.constEnd()) {
            ++outcome.undeclaredCount;
            continue;
        }
        // Text keeps the white space around it as part of the value. For the other kinds it is
        // trimmed before the check, so "42" followed by a line feed is judged and stored as "42".
        QString value = sanitizedMultilineText(*write.value);
        if (*kind != JobMemoryKind::text)
            value = trimmedOfLineBreaks(value);
        if (!isValidMemoryValue(value, *kind)) {
            outcome.mismatchedKeys.append(key);
            continue;
        }
        // Writing the same value again keeps the old date and run and doesn't mark the memory as
        // changed, so the date tells when the value last became different.
        if (index >= 0 && outcome.entries[index].value == value)
            continue;
        // The write is tried on a copy, so one that breaks a limit leaves the entries as they
        // were. A replacement keeps its position, and a new key goes to the end.
        QList<JobMemoryEntry> next = outcome.entries;
        const JobMemoryEntry entry{key, value, date, runId};
        if (index >= 0)
            next[index] = entry;
        else
            next.append(entry);
        // Both limits may be reached but not passed. A replacement can be refused too, when its
        // longer value passes the byte limit, and the old value then stays. The loop goes on, as a
        // smaller write may still fit.
        if (next.size() > maximumEntries || byteSize(next) > maximumBytes) {
            ++outcome.fullCount;
            continue;
        }
        outcome.entries = std::move(next);
        outcome.changed = true;
    }
    return outcome;
}

QStringList JobMemoryStore::problemText(int undeclaredCount, const QStringList &mismatchedKeys, int fullCount)
{
    QStringList lines;
    if (fullCount >= 1)
        lines.append(QStringLiteral("Memory full: %1 %2 dropped").arg(fullCount).arg(writesWord(fullCount)));
    if (undeclaredCount > 0)
        lines.append(
            QStringLiteral("%1 %2 to undeclared keys dropped").arg(undeclaredCount).arg(writesWord(undeclaredCount)));
    // Each rejected write added its key once, so repeats are folded into one line with a count, in
    // first-seen order. The keys a, b, a give "2 writes to a dropped" and then "1 write to b
    // dropped", each followed by the reason.
    QStringList seen;
    for (const QString &key : mismatchedKeys) {
        if (seen.contains(key))
            continue;
        seen.append(key);
        const qsizetype count = mismatchedKeys.count(key);
        lines.append(QString::number(count) + u' ' + writesWord(count) + QStringLiteral(" to ") + key +
                     QStringLiteral(" dropped: the value doesn't match its kind"));
    }
    return lines;
}

} // namespace bramblet
