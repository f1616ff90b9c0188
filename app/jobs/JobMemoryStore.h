#pragma once

// A job's memory: a few named values that survive from one run to the next, kept in
// {jobId}/memory.json of the profile's "jobs" folder. Only declared keys are stored and every value
// must fit its key's kind; the memory holds at most 200 entries and 32,768 bytes of keys and values.
// Applying a run's writes reports what was dropped and why. Reading never throws; saving answers
// whether the change is on disk, and a memory.json that does not decode is kept beside the new one
// instead of being overwritten.

#include "jobs/JobResult.h"
#include "model/JobMemoryKeyDeclaration.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

struct JobMemoryEntry {
    QString key;
    QString value;              // cleaned
    QDateTime changedAt;        // when the value last became different
    std::optional<QUuid> runId; // none when set from the job editor

    static JobMemoryEntry fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobMemoryEntry &) const = default;
};

class JobMemoryStore {
public:
    static constexpr int maximumEntries = 200;
    static constexpr qint64 maximumBytes = 32768;

    struct WriteOutcome {
        QList<JobMemoryEntry> entries; // the memory after the writes
        int undeclaredCount = 0;
        QStringList mismatchedKeys; // once per refused write, in write order
        int fullCount = 0;
        bool changed = false;

        // How many writes were not kept.
        int droppedCount() const { return undeclaredCount + int(mismatchedKeys.size()) + fullCount; }
    };

    explicit JobMemoryStore(QString rootPath);

    const QString &rootPath() const { return m_root; }
    QString memoryPath(const QUuid &jobId) const;

    // The stored entries; empty when there is no file or it does not decode (then logged and reported).
    QList<JobMemoryEntry> load(const QUuid &jobId) const;
    // Writes the entries, or removes the file for an empty list. False when the change is not on
    // disk (logged and reported); the earlier file then stays.
    bool save(const QList<JobMemoryEntry> &entries, const QUuid &jobId) const;

    // For each declaration in order, its first entry whose value still fits the declared kind.
    static QList<JobMemoryEntry> validatedEntries(const QList<JobMemoryEntry> &entries,
                                                  const QList<JobMemoryKeyDeclaration> &declarations);
    // UTF-8 bytes of every key and value.
    static qint64 byteSize(const QList<JobMemoryEntry> &entries);
    static WriteOutcome applyWrites(const QList<JobMemoryWrite> &writes, const QList<JobMemoryEntry> &entries,
                                    const QList<JobMemoryKeyDeclaration> &declarations,
                                    const std::optional<QUuid> &runId, const QDateTime &date);
    // The lines that tell the user which writes were dropped; none when nothing was.
    static QStringList problemText(int undeclaredCount, const QStringList &mismatchedKeys, int fullCount);

private:
    QString m_root;
};

} // namespace bramblet
