/*
 * Keeps a job's items as one JSON file each and turns the rows of a run's result into such items.
 * Loading, saving and pruning work on the disk and hold no cache, so each load reads the folder
 * again. Filing works on the caller's table of items by key: for each row it settles the key, then
 * the parent, then the fields, and updates the item under that key or makes a new one. The items
 * it returns reach the disk only when they are passed to saveItem.
 */
#include "jobs/JobItemStore.h"

#include "jobs/JobFileJson.h"
#include "jobs/JobFiles.h"
#include "jobs/JobValidation.h"
#include "model/CharacterCount.h"
#include "model/Json.h"
#include "model/Log.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace bramblet {

namespace {

// In seconds, the unit addSecs takes: 180 × 86,400.
constexpr qint64 closedItemLifetime = 15552000; // 180 days

void reportItemStoreFailure(const char *action, const std::exception &error)
{
    CrashReporter::shared().captureFailure(CrashFailureOperation::jobItemStore, failureInfo(error), CrashLevel::error,
                                           {{QStringLiteral("action"), QString::fromLatin1(action)}});
}

// Diffs, drafts and questions start out waiting for the user. Only a check gets past the switch,
// where its state decides: done closes it at once, failed makes it wait, and anything else leaves
// it new.
JobItemStatus newItemStatus(const JobResultItem &row)
{
    switch (row.type) {
    case JobItemType::diff:
    case JobItemType::draft:
    case JobItemType::question:
        return JobItemStatus::waiting;
    case JobItemType::note:
    case JobItemType::images:
        return JobItemStatus::new_;
    case JobItemType::check:
        break;
    }
    if (row.state == JobResultItemState::done)
        return JobItemStatus::done;
    if (row.state == JobResultItemState::failed)
        return JobItemStatus::waiting;
    return JobItemStatus::new_;
}

// The fields come separately from the row because the caller has already cut them to what an item
// keeps. Both run ids and both times start out equal.
JobItem newItem(const JobResultItem &row, const QString &key, const std::optional<QUuid> &parentId,
                const QMap<QString, QString> &fields, const QUuid &runId, const QUuid &jobId,
                const JobItemFiling::Context &context, const QDateTime &time)
{
    JobItem item;
    item.id = QUuid::createUuid();
    item.jobId = jobId;
    item.key = key;
    item.parentId = parentId;
    item.filedByActionRun = context.actionRun.has_value();
    item.type = row.type;
    item.status = newItemStatus(row);
    item.createdByRunId = runId;
    item.lastRunId = runId;
    item.createdAt = time;
    item.updatedAt = time;
    JobItemFiling::replaceContent(item, row, fields, context);
    return item;
}

QString quotedTitle(const JobResultItem &row)
{
    return u'"' + row.title + u'"';
}

// Keeps the row's declared actions once each; the others go to the dropped list once per run.
void reduceActions(JobResultItem &row, const JobItemFiling::Context &context, QStringList &dropped)
{
    QStringList kept;
    for (const QString &name : std::as_const(row.actions)) {
        if (context.actionNames.contains(name)) {
            if (!kept.contains(name))
                kept.append(name);
        } else if (!dropped.contains(name)) {
            dropped.append(name);
        }
    }
    // Assigned only here because the loop above walks `row.actions` itself.
    row.actions = kept;
}

} // namespace

JobItemStore::JobItemStore(QString rootPath)
    : m_root(std::move(rootPath))
{}

QString JobItemStore::itemsFolder(const QUuid &jobId) const
{
    return m_root + u'/' + json::uuidText(jobId) + QStringLiteral("/items");
}

QString JobItemStore::itemPath(const QUuid &jobId, const QUuid &itemId) const
{
    return itemsFolder(jobId) + u'/' + json::uuidText(itemId) + QStringLiteral(".json");
}

// The order is whatever the file system gives, so a caller that needs one has to sort. A file that
// cannot be opened, such as one deleted since the listing, is skipped without a log entry; only a
// failed decode is logged and reported.
QList<JobItem> JobItemStore::loadItems(const QUuid &jobId) const
{
    const QDir folder(itemsFolder(jobId));
    QList<JobItem> items;
    for (const QString &name : folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // The test for a leading dot matters where such a name does not make a file hidden, as on
        // Windows, since the listing would include it there.
        if (!name.endsWith(QLatin1String(".json")) || name.startsWith(u'.'))
            continue;
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The try block sits inside the loop, so one damaged file does not cost the job its other
        // items.
        try {
            items.append(JobItem::fromJson(jobfile::parse(file.readAll())));
        } catch (const std::exception &error) {
            log(u"JobItemStore",
                QStringLiteral("Failed to read ") + path + QStringLiteral(": ") + errorDescription(error));
            reportItemStoreFailure("read", error);
        }
    }
    return items;
}

// Age counts from the last update, and an item updated exactly at the cut-off stays. Files that do
// not decode are absent from loadItems and so are not deleted here. A failed removal is ignored;
// the item is still there for the next call.
void JobItemStore::pruneClosedItems(const QUuid &jobId, const QDateTime &now) const
{
    const QDateTime cutOff = now.addSecs(-closedItemLifetime);
    for (const JobItem &item : loadItems(jobId)) {
        const bool closed = item.status == JobItemStatus::done || item.status == JobItemStatus::dismissed;
        if (closed && item.updatedAt < cutOff)
            QFile::remove(itemPath(jobId, item.id));
    }
}

// The folder is created on each save because a job's first item has none yet. Both steps are
// inside the try block, so a throw from either gives false.
bool JobItemStore::saveItem(const JobItem &item) const
{
    try {
        jobfiles::createPrivateDirectory(itemsFolder(item.jobId));
        jobfiles::writePrivateFile(jobfile::fileBytes(item.toJson()), itemPath(item.jobId, item.id));
        return true;
    } catch (const std::exception &error) {
        log(u"JobItemStore",
            QStringLiteral("Failed to save item ") + json::uuidText(item.id) + QStringLiteral(": ") +
                errorDescription(error));
        reportItemStoreFailure("save", error);
        return false;
    }
}

// Every row comes back in `filing.rows`, including those that were not filed; a row without an
// `itemId` has no item.
JobItemStore::Filing JobItemStore::fileRows(const QList<JobResultItem> &rows, const QUuid &runId, const QUuid &jobId,
                                            JobItemFiling::ItemsByKey &items, const JobItemFiling::Context &context,
                                            const QDateTime &time)
{
    Filing filing;
    filing.rows.reserve(rows.size());
    for (const JobResultItem &row : rows)
        filing.rows.append(JobItemFiling::sanitizedRow(row));

    QSet<QString> takenKeys;
    QStringList filedKeys; // each key is filed once per run, so keys stand for the items
    const JobItemFiling::ActionRun *actionRun = context.actionRun ? &*context.actionRun : nullptr;
    for (qsizetype index = 0; index < filing.rows.size(); ++index) {
        // A reference into the result, so the changes to key, actions and item id below show in
        // the returned rows while the caller's `rows` stay as they were.
        JobResultItem &row = filing.rows[index];
        row.itemId.reset();
        reduceActions(row, context, filing.droppedActions);

        const QString trimmedKey = row.key ? row.key->trimmed() : QString();
        QString key;
        // Rows of an action run without a key, or with the key of the item the run works on, get a
        // derived one, so the run cannot overwrite its input item. With input key "inbox" and
        // action "Reply", the third row gets "inbox/Reply/3"; the number is the row's position,
        // counting skipped rows too.
        if (actionRun && (trimmedKey.isEmpty() || trimmedKey == actionRun->inputItem.key)) {
            key = actionRun->inputItem.key + u'/' + actionRun->actionName + u'/' + QString::number(index + 1);
            if (!trimmedKey.isEmpty())
                row.key.reset();
        } else {
            // Outside an action run, a row without a key is normal: it stays in the run's rows,
            // makes no item and is not listed as a problem.
            if (trimmedKey.isEmpty())
                continue;
            // Only keys given by the agent are measured: 200 characters pass and 201 do not.
            // Derived keys skip this test.
            if (characterCount(trimmedKey) > maximumKeyCharacters) {
                filing.problems.append(QStringLiteral("The key of ") + quotedTitle(row) +
                                       QStringLiteral(" is longer than %1 characters, so the row was not kept after "
                                                      "this run.")
                                           .arg(maximumKeyCharacters));
                continue;
            }
            key = trimmedKey;
        }
        // `takenKeys` covers this run only. A key known from an earlier run is not a duplicate but
        // an update of that item.
        if (takenKeys.contains(key)) {
            filing.problems.append(QStringLiteral("Two rows have the key \"") + key +
                                   QStringLiteral("\". The first was kept; ") + quotedTitle(row) +
                                   QStringLiteral(" was not kept after this run."));
            continue;
        }
        // Tested after the duplicates, so repeated keys use up no places. The 51st distinct key is
        // the first to be refused.
        if (takenKeys.size() >= maximumKeyedRows) {
            filing.problems.append(
                quotedTitle(row) +
                QStringLiteral(" was not kept after this run: a run keeps at most %1 rows with a key.")
                    .arg(maximumKeyedRows));
            continue;
        }
        takenKeys.insert(key);

        std::optional<QUuid> parentId;
        // In an action run the input item is the parent, whatever parent key the row names.
        if (actionRun) {
            parentId = actionRun->inputItem.id;
        } else if (const QString parentKey = row.parentKey ? row.parentKey->trimmed() : QString();
                   !parentKey.isEmpty()) {
            if (parentKey == key) {
                // The lookup sees items filed earlier in this loop, so a new parent has to come
                // before its children. A bad parent key costs the row only its parent; the row is
                // still filed.
                filing.problems.append(quotedTitle(row) +
                                       QStringLiteral(" names its own key as its parent. The parent was left out."));
            } else if (const auto parent = items.constFind(parentKey); parent != items.constEnd()) {
                parentId = parent->id;
            } else {
                filing.problems.append(QStringLiteral("The agent named a parent key this job doesn't have: '") +
                                       parentKey + u'\'');
            }
        }

        const JobItemFiling::KeptFields kept = JobItemFiling::keptFields(row.fields);
        if (kept.leftOut > 0)
            filing.problems.append(
                quotedTitle(row) +
                QStringLiteral(" has more fields than an item keeps (%1 fields, %2 KB). %3 %4 left out.")
                    .arg(JobItemFiling::maximumFields)
                    .arg(JobItemFiling::maximumFieldBytes / 1024)
                    .arg(kept.leftOut)
                    .arg(kept.leftOut == 1 ? QStringLiteral("field was") : QStringLiteral("fields were")));

        if (const auto existing = items.find(key); existing != items.end()) {
            JobItem &item = *existing;
            // Only an item without a parent is given one, so filing again does not move it, and a
            // parent that would close a loop is left out.
            if (!item.parentId && parentId && !JobItemFiling::parentWouldCycle(item, *parentId, items))
                item.parentId = parentId;
            // Tested after the line above, so an item that has just gained this parent is marked
            // as well.
            if (actionRun && item.parentId == actionRun->inputItem.id)
                item.filedByActionRun = true;
            if (JobItemFiling::applyUpdate(item, row, kept.fields, runId, 1, items, context, time))
                filing.problems.append(JobItemFiling::fieldProblemTexts(item));
            // Set whatever applyUpdate answered, so the row still leads to its item.
            row.itemId = item.id;
        } else {
            JobItem item = newItem(row, key, parentId, kept.fields, runId, jobId, context, time);
            filing.problems.append(JobItemFiling::fieldProblemTexts(item));
            row.itemId = item.id;
            // The insert comes last because the move leaves `item` unusable. From here on, later
            // rows can name this key as their parent.
            items.insert(key, std::move(item));
        }
        filedKeys.append(key);
    }
    // Copied after the loop, so each item is returned as it stands once all rows are filed.
    for (const QString &key : std::as_const(filedKeys))
        filing.items.append(items.value(key));
    return filing;
}

} // namespace bramblet
