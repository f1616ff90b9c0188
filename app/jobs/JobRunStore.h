#pragma once

// Runs and per-job state in the profile's "jobs" folder: {jobId}/runs/{runId}/run.json and
// {jobId}/state.json, in the job-file form, private to the user. Reads never throw: a missing or
// damaged file is the empty value, a run file that does not decode is reported and skipped. A
// state.json that does not decode is copied aside before a save replaces it, so nothing that was
// in it is lost unseen. Saves answer whether the file is on disk.

#include "jobs/JobRun.h"
#include "jobs/JobState.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>

namespace bramblet {

class JobRunStore {
public:
    explicit JobRunStore(QString rootPath);

    const QString &rootPath() const { return m_root; }

    // Makes every folder below the root 0700 and every file 0600; links are left alone. Answers
    // how many entries changed.
    int tightenPermissions() const;
    // The entries of the root whose names are identifiers.
    QList<QUuid> jobIds() const;
    // Every readable run of the job, newest first.
    QList<JobRun> readRuns(const QUuid &jobId) const;
    // Deletes run folders beyond the newest 200, except unfinished runs and those in `keep`.
    void pruneRuns(const QUuid &jobId, const QSet<QUuid> &keep) const;
    bool saveRun(const JobRun &run) const;
    // The cached or stored state; the empty state when there is none or it does not decode.
    JobState state(const QUuid &jobId) const;
    bool saveState(const JobState &state, const QUuid &jobId) const;
    void removeJob(const QUuid &jobId) const;
    // Allocated bytes of everything below the root.
    qint64 diskUsage() const;

    QString jobFolder(const QUuid &jobId) const;

private:
    struct StateCache {
        std::mutex lock;
        QHash<QUuid, JobState> states;
    };

    QString m_root;
    std::shared_ptr<StateCache> m_cache;
};

} // namespace bramblet
