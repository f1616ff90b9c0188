#pragma once

// The rules that filing a run's rows shares with the item views: cleaning a row, the limits on an
// item's fields, the checks of its link, path, paths and field values against its job, resolving
// paths inside a run's folders, the one rule for which links an agent wrote may be opened, and how
// a newer filing of a row changes an existing item (at once, held while the item runs, or kept
// aside for the user). Pure apart from the real-path resolution of paths; any thread.

#include "jobs/JobItem.h"
#include "jobs/JobResult.h"
#include "jobs/JobValidation.h"
#include "jobs/JobValueRules.h"
#include "model/JobFieldDeclaration.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet::JobItemFiling {

// A run of one of the job's actions on an item.
struct ActionRun {
    JobItem inputItem;
    QString actionName;
};

// What rows and items are tested against.
struct Context {
    QList<JobFieldDeclaration> fields;
    QStringList linkHosts;
    QStringList folders; // the run's folders; the first is the base of relative paths
    QStringList actionNames;
    std::optional<ActionRun> actionRun;
};

// The job's items keyed by item key: the runner's working table.
using ItemsByKey = QHash<QString, JobItem>;

struct KeptFields {
    QMap<QString, QString> fields;
    int leftOut = 0;
};

constexpr int maximumFields = 30;
constexpr int maximumFieldBytes = 32768;

// Every text of the row, its fields and its report blocks cleaned for storing; nothing trimmed.
JobResultItem sanitizedRow(const JobResultItem &row);
QString sanitizedText(const QString &text);

// The first value of each name while fewer than 30 fields and at most 32,768 bytes of names and
// values are taken; later smaller fields may still fit. Repeated names are skipped, not counted.
KeptFields keptFields(const QList<JobResultField> &fields);

JobItemChecks checks(const JobItem &item, const Context &context);
// A check row's result: passed when done, failed when failed; none for other rows and states.
std::optional<JobCheckResult> checkResultOf(const JobResultItem &row);
// Puts a row's content (texts, links, paths, fields, actions, a check's result) onto an item and
// computes its checks last.
void replaceContent(JobItem &item, const JobResultItem &row, const QMap<QString, QString> &fields,
                    const Context &context);
// "Doesn't match: <kind>" or "Doesn't match: pattern"; none when the value fits.
std::optional<QString> fieldValueProblem(const QString &value, JobFieldKind kind, const std::optional<QString> &pattern,
                                         const QStringList &linkHosts);
// One text per field problem of the item, in the order of the field names.
QStringList fieldProblemTexts(const JobItem &item);

// An http or https link whose host one of the job's link hosts names ("*.example.com": hosts under
// it, not the domain itself); entries that are IP addresses never match.
bool linkAllowed(const std::optional<QString> &text, const QStringList &linkHosts);
// An http or https link with a host.
bool isWebLink(const QString &text);
// The text itself when it may be opened as a link, else none. One rule for every link an agent
// wrote, whether a row filed it or not: with link hosts, only links to them (a filed row also needs
// its item's check to have passed); without, any http or https link with a host. The program's own
// scheme is never offered.
std::optional<QString> linkURL(const std::optional<QString> &text, bool filed, bool urlIsLink,
                               const QStringList &linkHosts);

// The path with links, "." and ".." resolved as far as it exists, the rest appended. A ".." in the
// part that does not exist is taken back to the disk once it lands in the part that does, so it
// can never step onto a link unresolved.
QString canonicalPath(const QString &path);
// The canonical path when it lies inside one of the folders (a relative path is taken inside the
// first), else none.
std::optional<QString> resolvePath(const std::optional<QString> &path, const QStringList &folders);

// Applies a newer filing of the item's key; true when the item's content was replaced.
bool applyUpdate(JobItem &item, const JobResultItem &row, const QMap<QString, QString> &keptFields, const QUuid &runId,
                 qint64 count, const ItemsByKey &items, const Context &context, const QDateTime &time);
// Takes the pending update the user accepted; false when there is none or the item can't take it.
bool applyPendingUpdate(JobItem &item, const Context &context, const QDateTime &time);
bool hasOpenActionChild(const QUuid &itemId, const ItemsByKey &items);
bool parentWouldCycle(const JobItem &item, const QUuid &parentId, const ItemsByKey &items);

} // namespace bramblet::JobItemFiling
