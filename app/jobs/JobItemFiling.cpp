/*
 * Turns a filed row into changes on a stored item. applyUpdate picks by the item's status whether
 * the row replaces the content at once, is set aside, or is merely counted; applyPendingUpdate
 * later puts a set-aside row in place. Both write content through replaceContent, which ends by
 * running checks, so the stored link, path and field findings belong to the content beside them.
 * Those checks rest on linkAllowed for links and on resolvePath, which compares canonical paths,
 * for files. Nothing here is kept between calls; the item passed in carries the state.
 */
#include "jobs/JobItemFiling.h"

#include "jobs/JobReportBlock.h"
#include "model/SanitizedText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <limits.h>

namespace bramblet::JobItemFiling {

namespace {

// An absent text stays absent instead of turning into an empty one.
std::optional<QString> cleanedOptional(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return sanitizedMultilineText(*text);
}

// Expands "~" alone and a leading "~/"; a form such as "~name/x" comes back unchanged.
QString tildeExpanded(const QString &path)
{
    if (path == u'~')
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

std::optional<QString> realPath(const QString &path)
{
    // With a null buffer realpath allocates the result itself, so it must be freed, and not before
    // it has been decoded. It fails when a part of the path doesn't exist, which is what
    // canonicalPath probes for.
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty text. "/" gives
// itself, so a caller that climbs must also stop when the path no longer gets shorter.
QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// The first entry stands for the root and is replaced by the leading slash, so a list holding just
// the root gives "/".
QString joinedComponents(const QStringList &components)
{
    return QStringLiteral("/") + components.mid(1).join(u'/');
}

struct ParsedLink {
    QString scheme;
    QString host;
};

// The link's scheme and host in lower case; none when the text doesn't parse as URL components.
std::optional<ParsedLink> parsedLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return ParsedLink{url.scheme().toLower(), url.host().toLower()};
}

bool isHttpScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool hasHostEntry(const QStringList &linkHosts)
{
    return std::any_of(linkHosts.begin(), linkHosts.end(), [](const QString &h) { return !h.trimmed().isEmpty(); });
}

QList<JobResultField> fieldList(const QMap<QString, QString> &fields)
{
    QList<JobResultField> list;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

// The newest row, run and time win, while the counts add up: an earlier update with count 2 and a
// new filing of 1 leave a count of 3.
JobItemUpdate updateOf(const JobResultItem &row, const QUuid &runId, const QDateTime &time, qint64 count,
                       const std::optional<JobItemUpdate> &earlier)
{
    return JobItemUpdate{row, runId, time, count + (earlier ? earlier->count : 0)};
}

} // namespace

std::optional<JobCheckResult> checkResultOf(const JobResultItem &row)
{
    if (row.type != JobItemType::check)
        return std::nullopt;
    if (row.state == JobResultItemState::done)
        return JobCheckResult::passed;
    if (row.state == JobResultItemState::failed)
        return JobCheckResult::failed;
    return std::nullopt;
}

void replaceContent(JobItem &item, const JobResultItem &row, const QMap<QString, QString> &fields,
                    const Context &context)
{
    item.title = row.title;
    item.detail = row.detail;
    item.next = row.next;
    item.blocks = row.blocks;
    item.url = row.url;
    item.path = row.path;
    item.actions = row.actions;
    item.text = row.text;
    item.paths = row.paths;
    item.fields = fields;
    // The item's own type decides, as a row never changes it. A check item whose new row is
    // neither done nor failed loses its earlier result here.
    if (item.type == JobItemType::check)
        item.checkResult = checkResultOf(row);
    // Has to come last: it reads the url, path, paths and fields assigned above.
    item.checks = checks(item, context);
}

QString sanitizedText(const QString &text)
{
    return sanitizedMultilineText(text);
}

// Both key and parentKey get the same cleaning, so a child's parentKey that equalled its parent's
// key before still equals it afterwards. The url, path, paths and actions are carried over as
// filed.
JobResultItem sanitizedRow(const JobResultItem &row)
{
    JobResultItem clean = row;
    clean.title = sanitizedMultilineText(row.title);
    clean.detail = cleanedOptional(row.detail);
    clean.next = cleanedOptional(row.next);
    clean.key = cleanedOptional(row.key);
    clean.parentKey = cleanedOptional(row.parentKey);
    clean.text = cleanedOptional(row.text);
    for (JobResultField &field : clean.fields) {
        field.name = sanitizedMultilineText(field.name);
        field.value = sanitizedMultilineText(field.value);
    }
    if (clean.blocks)
        for (QJsonValue &block : *clean.blocks)
            block = JobReportBlock::sanitizedBlocks(block);
    return clean;
}

KeptFields keptFields(const QList<JobResultField> &fields)
{
    KeptFields kept;
    qint64 total = 0;
    for (const JobResultField &field : fields) {
        if (kept.fields.contains(field.name))
            continue;
        const qint64 size = field.name.toUtf8().size() + field.value.toUtf8().size();
        // A field that doesn't fit is passed over without ending the loop. At 32,000 bytes taken,
        // a field of 1,000 is left out, but a following one of 700 still goes in, for 32,700 of
        // 32,768. Sizes are UTF-8 bytes, not characters.
        if (kept.fields.size() < maximumFields && total + size <= maximumFieldBytes) {
            kept.fields.insert(field.name, field.value);
            total += size;
        } else {
            ++kept.leftOut;
        }
    }
    return kept;
}

JobItemChecks checks(const JobItem &item, const Context &context)
{
    JobItemChecks result;
    result.urlIsLink = linkAllowed(item.url, context.linkHosts);
    result.pathIsInside = resolvePath(item.path, context.folders).has_value();
    // An empty entry counts as outside. Entries are listed as filed, not resolved, so they can be
    // matched against item.paths again, as JobItemImages::sorted does.
    for (const QString &path : item.paths)
        if (path.isEmpty() || !resolvePath(path, context.folders))
            result.outsidePaths.append(path);
    for (const JobFieldDeclaration &declaration : context.fields) {
        const auto value = item.fields.constFind(declaration.name);
        // A declared field the item lacks is no problem here; just values that are present get
        // tested.
        if (value == item.fields.constEnd())
            continue;
        if (const std::optional<QString> problem =
                fieldValueProblem(*value, declaration.kind, declaration.pattern, context.linkHosts))
            result.fieldProblems.insert(declaration.name, *problem);
    }
    return result;
}

// The kind is tested before the pattern, so a value that fails both is reported by its kind. A
// number is 1 to 20 digits without a sign; an identifier has 1 to 200 characters and starts with a
// letter or digit.
std::optional<QString> fieldValueProblem(const QString &value, JobFieldKind kind, const std::optional<QString> &pattern,
                                         const QStringList &linkHosts)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,20}$"));
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._:/-]{0,199}$"));
    bool fits = false;
    switch (kind) {
    case JobFieldKind::number:
        fits = matchesWholeText(number, value);
        break;
    case JobFieldKind::identifier:
        fits = matchesWholeText(identifier, value);
        break;
    case JobFieldKind::url:
        fits = linkAllowed(value, linkHosts);
        break;
    case JobFieldKind::text:
        fits = value.toUtf8().size() <= 8192;
        break;
    }
    if (!fits)
        return QStringLiteral("Doesn't match: ") + enumText(kind);
    // An empty pattern counts as none, but one that isn't a valid expression fails every value
    // that reaches it, so a mistyped pattern shows up as a problem instead of being ignored.
    if (pattern && !pattern->isEmpty()) {
        const QRegularExpression expression(*pattern);
        if (!expression.isValid() || !matchesWholeText(expression, value))
            return QStringLiteral("Doesn't match: pattern");
    }
    return std::nullopt;
}

QStringList fieldProblemTexts(const JobItem &item)
{
    QStringList texts;
    for (auto it = item.checks.fieldProblems.begin(); it != item.checks.fieldProblems.end(); ++it)
        texts.append(u'"' + item.title + QStringLiteral("\", field \"") + it.key() + QStringLiteral("\": ") +
                     it.value());
    return texts;
}

bool linkAllowed(const std::optional<QString> &text, const QStringList &linkHosts)
{
    if (!text)
        return false;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return false;
    const std::optional<ParsedLink> link = parsedLink(trimmed);
    if (!link || !isHttpScheme(link->scheme) || link->host.isEmpty())
        return false;
    for (const QString &raw : linkHosts) {
        const QString entry = raw.trimmed().toLower();
        // A blank or faulty entry is skipped on its own; the remaining entries can still match.
        if (entry.isEmpty() || linkHostProblem(entry))
            continue;
        if (entry.startsWith(QLatin1String("*.")) && entry.size() > 2) {
            // The dot stays in the compared ending: "*.example.com" becomes ".example.com", which
            // "a.example.com" ends with, but "example.com" and "badexample.com" don't.
            if (link->host.endsWith(entry.mid(1)))
                return true;
        } else if (link->host == entry) {
            return true;
        }
    }
    return false;
}

bool isWebLink(const QString &text)
{
    const std::optional<ParsedLink> link = parsedLink(text);
    return link && isHttpScheme(link->scheme) && !link->host.isEmpty();
}

std::optional<QString> linkURL(const std::optional<QString> &text, bool filed, bool urlIsLink,
                               const QStringList &linkHosts)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // A host list of nothing but blanks counts as no list. With real hosts a filed link must pass
    // twice, at filing (urlIsLink) and now against the given hosts, so a host taken off the list
    // since then no longer lets it through.
    const bool shown =
        hasHostEntry(linkHosts) ? (!filed || urlIsLink) && linkAllowed(text, linkHosts) : isWebLink(*text);
    if (!shown)
        return std::nullopt;
    return text;
}

// Climbs from the full path to the longest leading part that exists, remembering the names it
// drops, then puts those back one by one. If "/a" exists and "/a/missing" doesn't,
// "/a/missing/../link/x" climbs to "/a", adds "missing", drops it at "..", and starts over with
// "/a/link/x", so that "link" is followed on disk.
QString canonicalPath(const QString &path)
{
    QString rest = path;
    QStringList remembered;
    std::optional<QString> resolved;
    while (!rest.isEmpty()) {
        resolved = realPath(rest);
        if (resolved)
            break;
        const QString shorter = parentPath(rest);
        if (shorter.isEmpty() || shorter.size() >= rest.size())
            break;
        // For "/x" the parent "/" is itself the separator, so one character is skipped; for "/a/x"
        // the parent "/a" and the slash after it make three.
        remembered.prepend(rest.mid(shorter.size() == 1 ? 1 : shorter.size() + 1));
        rest = shorter;
    }
    // No leading part could be resolved, as with a relative name that doesn't exist. The path is
    // then tidied as text, without following links.
    if (!resolved)
        return QDir::cleanPath(tildeExpanded(path));
    QStringList components{QStringLiteral("/")};
    components.append(resolved->split(u'/', Qt::SkipEmptyParts));
    for (qsizetype i = 0; i < remembered.size(); ++i) {
        const QString &component = remembered[i];
        if (component.isEmpty() || component == u'.')
            continue;
        if (component != QLatin1String("..")) {
            components.append(component);
            continue;
        }
        // The root entry is never removed, so ".." at the top stays at "/".
        if (components.size() > 1)
            components.removeLast();
        // Back in a part of the tree that exists: whatever follows is resolved on the disk again,
        // so a link it names is followed rather than taken at its name.
        const QString here = joinedComponents(components);
        if (const std::optional<QString> real = realPath(here); real && i + 1 < remembered.size())
            return canonicalPath(*real + u'/' + remembered.mid(i + 1).join(u'/'));
    }
    return joinedComponents(components);
}

std::optional<QString> resolvePath(const std::optional<QString> &path, const QStringList &folders)
{
    if (!path || path->isEmpty() || folders.isEmpty())
        return std::nullopt;
    QString full = tildeExpanded(*path);
    if (!full.startsWith(u'/'))
        full = folders.first() + (folders.first().endsWith(u'/') ? QString() : QStringLiteral("/")) + full;
    // Path and folder are both made canonical before comparing, so a link inside a folder that
    // leads elsewhere is judged by its target.
    const QString candidate = canonicalPath(full);
    for (const QString &folder : folders) {
        const QString base = canonicalPath(tildeExpanded(folder));
        if (candidate == base)
            return candidate;
        // The slash closes the folder's name: "/work/app2" must not count as inside "/work/app".
        // The root already ends in one, and a second would match nothing.
        const QString prefix = base == u'/' ? base : base + u'/';
        if (candidate.startsWith(prefix))
            return candidate;
    }
    return std::nullopt;
}

// A running item returns early with just heldUpdate set; its counters, lastRunId and updatedAt
// stay as they were. The other statuses reach the shared lines at the end, so timesFiledAgain
// grows even where the content stays.
bool applyUpdate(JobItem &item, const JobResultItem &row, const QMap<QString, QString> &kept, const QUuid &runId,
                 qint64 count, const ItemsByKey &items, const Context &context, const QDateTime &time)
{
    JobResultItem updateRow = row;
    // The row set aside carries the kept fields instead of the filed ones, so a later
    // applyPendingUpdate works from the same set.
    updateRow.fields = fieldList(kept);
    bool replaced = false;
    switch (item.status) {
    case JobItemStatus::running:
        item.heldUpdate = updateOf(updateRow, runId, time, count, item.heldUpdate);
        return false;
    case JobItemStatus::dismissed:
        item.timesFiledSinceDismissed += count;
        break;
    case JobItemStatus::done:
        // While a child filed by an action run is still open, the done item keeps its content and
        // status, and the filing is only counted.
        if (hasOpenActionChild(item.id, items))
            break;
        replaceContent(item, updateRow, kept, context);
        // Reads the checkResult that replaceContent has just set, so it can't move above that
        // call.
        item.status = item.checkResult == JobCheckResult::failed ? JobItemStatus::waiting : JobItemStatus::new_;
        item.note = QStringLiteral("Filed again after it was done");
        item.seenAt.reset();
        replaced = true;
        break;
    case JobItemStatus::new_:
    case JobItemStatus::waiting:
        if (item.isPrepared()) {
            // Only a filing that would change what the user prepared waits as a newer version. One
            // that brings back exactly what the item shows leaves nothing newer to take, also when an
            // earlier filing was waiting: taking that one now would undo the source's return.
            JobItem refiled = item;
            replaceContent(refiled, updateRow, kept, context);
            if (refiled == item)
                item.pendingUpdate.reset();
            else
                item.pendingUpdate = updateOf(updateRow, runId, time, count, item.pendingUpdate);
            break;
        }
        replaceContent(item, updateRow, kept, context);
        // Only a new item moves to waiting on a failed check. A waiting one keeps its status, also
        // when the check now passes.
        if (item.status == JobItemStatus::new_ && item.checkResult == JobCheckResult::failed) {
            item.status = JobItemStatus::waiting;
            item.seenAt.reset();
        }
        replaced = true;
        break;
    }
    item.timesFiledAgain += count;
    item.lastRunId = runId;
    item.updatedAt = time;
    return replaced;
}

bool applyPendingUpdate(JobItem &item, const Context &context, const QDateTime &time)
{
    if (!item.pendingUpdate)
        return false;
    // A running or closed item can't take the update; it stays pending.
    if (item.status != JobItemStatus::new_ && item.status != JobItemStatus::waiting)
        return false;
    // The content must not change under a closing call that is being made.
    if (item.closingCall && item.closingCall->state == JobCallRecord::State::calling)
        return false;
    // A copy, because the row lives in pendingUpdate, which is cleared below.
    const JobResultItem row = item.pendingUpdate->row;
    replaceContent(item, row, keptFields(row.fields).fields, context);
    item.pendingUpdate.reset();
    // The edited text and the prepared call were made for the content just replaced, so they go
    // with it. timesFiledAgain isn't raised, since applyUpdate counted the filing when it arrived.
    item.editedText.reset();
    item.preparedCallActionId.reset();
    if (item.checkResult == JobCheckResult::failed && item.status != JobItemStatus::waiting) {
        item.status = JobItemStatus::waiting;
        item.seenAt.reset();
    }
    item.updatedAt = time;
    return true;
}

// Scans the whole table, because it is keyed by item key and not by parent. Children that weren't
// filed by an action run don't count.
bool hasOpenActionChild(const QUuid &itemId, const ItemsByKey &items)
{
    return std::any_of(items.begin(), items.end(), [&](const JobItem &child) {
        return child.parentId == itemId && child.filedByActionRun &&
            (child.status == JobItemStatus::new_ || child.status == JobItemStatus::running ||
             child.status == JobItemStatus::waiting);
    });
}

// Walks up from the proposed parent: with C under B and B under A, giving A the parent C meets C,
// B, then A, and is refused. An item proposed as its own parent is caught on the first step.
bool parentWouldCycle(const JobItem &item, const QUuid &parentId, const ItemsByKey &items)
{
    // Holds pointers into items, which stays unchanged for the whole walk.
    QHash<QUuid, const JobItem *> byId;
    for (const JobItem &each : items)
        if (!byId.contains(each.id))
            byId.insert(each.id, &each);
    QSet<QUuid> met;
    QUuid current = parentId;
    while (true) {
        if (current == item.id)
            return true;
        // Ends the walk on a loop among the ancestors that doesn't include this item; without it
        // the walk would never finish.
        if (met.contains(current))
            return false;
        met.insert(current);
        const JobItem *next = byId.value(current);
        if (!next || !next->parentId)
            return false;
        current = *next->parentId;
    }
}

} // namespace bramblet::JobItemFiling
