#pragma once

// A job's items in the profile's "jobs" folder, one file each: {jobId}/items/{itemId}.json in the
// job-file form, private to the user. Reading never throws: a missing folder is no items, a file
// that does not decode is reported and skipped. Saving answers whether the file is on disk, so the
// runner can refuse what depends on a record that is not. Filing a run's rows works on the
// runner's in-memory table only and touches no file.

#include "jobs/JobItem.h"
#include "jobs/JobItemFiling.h"
#include "jobs/JobResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace bramblet {

class JobItemStore {
public:
    explicit JobItemStore(QString rootPath);

    const QString &rootPath() const { return m_root; }
    QString itemsFolder(const QUuid &jobId) const;
    QString itemPath(const QUuid &jobId, const QUuid &itemId) const;

    // The job's readable items in listing order; hidden files and names not ending in ".json" are
    // left alone.
    QList<JobItem> loadItems(const QUuid &jobId) const;
    // Deletes done and dismissed items last updated more than 180 days before `now`.
    void pruneClosedItems(const QUuid &jobId, const QDateTime &now) const;
    // True when the item is on disk; a failure is logged and reported.
    bool saveItem(const JobItem &item) const;

    struct Filing {
        QList<JobResultItem> rows;  // the rows as the run keeps them
        QList<JobItem> items;       // the items made or changed, to be saved
        QStringList droppedActions; // action names the job doesn't have, in the order first met
        QStringList problems;       // why rows were not kept or were changed
    };

    static constexpr int maximumKeyCharacters = 200;
    static constexpr int maximumKeyedRows = 50;

    // Files a run's rows into `items`, the job's items by key, which is changed in place so that
    // later rows of the run see earlier ones.
    static Filing fileRows(const QList<JobResultItem> &rows, const QUuid &runId, const QUuid &jobId,
                           JobItemFiling::ItemsByKey &items, const JobItemFiling::Context &context,
                           const QDateTime &time);

private:
    QString m_root;
};

} // namespace bramblet
