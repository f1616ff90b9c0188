/*
 * Parses git's worktree list and finds the entry that a piece of typed text means. parsePorcelain
 * collects the fields of one record and endRecord turns them into a GitWorktree, then empties the
 * list for the next record. matching works on such a parsed list and relies on the paths having
 * been normalized there.
 */
#include "model/GitWorktree.h"

#include "model/Paths.h"

#include <QHashFunctions>

#include <utility>

namespace bramblet {

namespace {

using Field = std::pair<QString, std::optional<QString>>;

const Field *firstField(const QList<Field> &fields, const QString &key)
{
    for (const Field &f : fields) {
        if (f.first == key)
            return &f;
    }
    return nullptr;
}

void endRecord(QList<Field> &fields, QList<GitWorktree> &result)
{
    if (fields.isEmpty())
        return;
    // A record without a worktree path is dropped, but its fields are still cleared below so they
    // can't leak into the next record.
    const Field *worktree = firstField(fields, QStringLiteral("worktree"));
    if (worktree && worktree->second && !worktree->second->isEmpty()) {
        GitWorktree w;
        w.path = paths::normalize(*worktree->second);
        if (const Field *head = firstField(fields, QStringLiteral("HEAD")))
            w.head = head->second.value_or(QString());
        if (const Field *branch = firstField(fields, QStringLiteral("branch"))) {
            if (branch->second) {
                // 11 is the length of "refs/heads/": refs/heads/main becomes main. A detached
                // worktree has no branch line, so its branch stays none.
                QString b = *branch->second;
                if (b.startsWith(u"refs/heads/"))
                    b = b.mid(11);
                w.branch = b;
            }
        }
        w.isBare = firstField(fields, QStringLiteral("bare")) != nullptr;
        // The key alone means locked; the reason is optional text after it.
        if (const Field *locked = firstField(fields, QStringLiteral("locked"))) {
            w.isLocked = true;
            w.lockReason = locked->second;
        }
        w.isPrunable = firstField(fields, QStringLiteral("prunable")) != nullptr;
        result.append(w);
    }
    fields.clear();
}

} // namespace

QList<GitWorktree> GitWorktree::parsePorcelain(const QString &output)
{
    QList<GitWorktree> result;
    QList<Field> fields;
    // Empty pieces are kept on purpose: each field ends with NUL and a record with one more, so an
    // empty piece marks the end of a record.
    const QStringList pieces = output.split(u'\0');
    for (const QString &piece : pieces) {
        if (piece.isEmpty()) {
            endRecord(fields, result);
            continue;
        }
        // Only the first space separates key and value, so "worktree /a b" keeps the path "/a b".
        const qsizetype space = piece.indexOf(u' ');
        if (space < 0)
            fields.append({piece, std::nullopt});
        else
            fields.append({piece.left(space), piece.mid(space + 1)});
    }
    // Closes a last record that has no end mark; with no fields left it does nothing.
    endRecord(fields, result);
    return result;
}

std::optional<GitWorktree> GitWorktree::matching(const QString &text, const QList<GitWorktree> &worktrees)
{
    if (text.startsWith(u'/') || text.startsWith(u'~')) {
        const QString p = paths::normalize(text);
        std::optional<GitWorktree> best;
        for (const GitWorktree &w : worktrees) {
            // The added slash keeps /w/app from claiming /w/app2. Among several matches the
            // longest path wins: /w/a/x picks /w/a over /w.
            if (w.path == p || p.startsWith(w.path + u'/')) {
                if (!best || w.path.size() > best->path.size())
                    best = w;
            }
        }
        return best;
    }
    // Each pass covers the whole list before the next begins, so a branch name beats a folder name
    // found earlier in the list.
    for (const GitWorktree &w : worktrees) {
        if (w.branch == text)
            return w;
    }
    for (const GitWorktree &w : worktrees) {
        // A worktree without a branch answers to the first seven characters of its HEAD, compared
        // exactly.
        const QString key = w.branch ? *w.branch : w.head.left(7);
        if (key == text)
            return w;
    }
    for (const GitWorktree &w : worktrees) {
        if (paths::lastComponent(w.path) == text)
            return w;
    }
    return std::nullopt;
}

size_t qHash(const GitWorktree &w, size_t seed)
{
    return qHashMulti(seed, w.path, w.head, w.branch.value_or(QString()), w.isBare, w.isLocked,
                      w.lockReason.value_or(QString()), w.isPrunable);
}

} // namespace bramblet
