/*
 * Turns git's NUL-separated output into a list of changed files. Status output is parsed in one
 * pass and carries no line counts. A diff needs two outputs: parseNumstat first collects the
 * counts by path, then walks the name-status fields and looks each path up. Output that is cut
 * short ends the walk instead of reading past the list.
 */
#include "model/GitFileChange.h"

#include <QHash>
#include <QHashFunctions>

namespace bramblet {

namespace {

// With -z git ends each field with NUL, so a plain split would leave an empty last piece. No piece
// returned here is empty, which the callers rely on.
QStringList nonEmptyPieces(const QString &output)
{
    return output.split(u'\0', Qt::SkipEmptyParts);
}

// Git writes "-" for a binary file; that fails to parse and gives none, which stays distinct from
// a count of 0.
std::optional<qint64> count(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

GitFileChange::Status GitFileChange::statusFromCode(QChar code)
{
    switch (code.unicode()) {
    case u'A':
        return Status::added;
    case u'D':
        return Status::deleted;
    case u'R':
        return Status::renamed;
    case u'C':
        return Status::copied;
    case u'T':
        return Status::typeChanged;
    case u'?':
        return Status::untracked;
    default:
        return Status::modified;
    }
}

QList<GitFileChange> GitFileChange::parseStatusPorcelain(const QString &output)
{
    QList<GitFileChange> result;
    const QStringList pieces = nonEmptyPieces(output);
    qsizetype i = 0;
    while (i < pieces.size()) {
        const QString &piece = pieces.at(i);
        // A usable entry is two status characters, a space and at least one character of path, so
        // four at the least.
        if (piece.size() <= 3) {
            ++i;
            continue;
        }
        const QString code = piece.left(2);
        GitFileChange change;
        change.path = piece.mid(3);
        // With -z the new path comes first and the old one is the next field: "R  new.txt", then
        // "old.txt". Both are consumed, or the old path would be read as an entry of its own.
        if ((code.contains(u'R') || code.contains(u'C')) && i + 1 < pieces.size()) {
            change.originalPath = pieces.at(i + 1);
            i += 2;
        } else {
            i += 1;
        }
        QChar status = u'M';
        for (const QChar c : code) {
            if (c != u' ') {
                status = c;
                break;
            }
        }
        change.status = statusFromCode(status);
        result.append(change);
    }
    return result;
}

QList<GitFileChange> GitFileChange::parseNumstat(const QString &nameStatus, const QString &numstat)
{
    using Counts = std::pair<std::optional<qint64>, std::optional<qint64>>;
    QHash<QString, Counts> counts;
    const QStringList stats = nonEmptyPieces(numstat);
    qsizetype i = 0;
    while (i < stats.size()) {
        const QString &piece = stats.at(i);
        const qsizetype tab1 = piece.indexOf(u'\t');
        // For "12, tab, 3, tab, a.cpp" the tabs are at 2 and 4, which gives 12 added, 3 removed
        // and the path from position 5.
        const qsizetype tab2 = tab1 < 0 ? -1 : piece.indexOf(u'\t', tab1 + 1);
        if (tab2 < 0) {
            ++i;
            continue;
        }
        const QString added = piece.left(tab1);
        const QString removed = piece.mid(tab1 + 1, tab2 - tab1 - 1);
        QString path = piece.mid(tab2 + 1);
        bool last = false;
        if (path.isEmpty()) {
            // Renames and copies: the old and the new path follow as two more fields.
            if (i + 2 < stats.size()) {
                path = stats.at(i + 2);
                i += 3;
            } else {
                last = true;
            }
        } else {
            i += 1;
        }
        // Keyed by the new path for renames, the same key the second loop looks up.
        counts.insert(path, {count(added), count(removed)});
        if (last)
            break;
    }

    QList<GitFileChange> result;
    const QStringList names = nonEmptyPieces(nameStatus);
    i = 0;
    while (i < names.size()) {
        // Only the first character counts: a rename comes as "R100", the letter and a similarity
        // score. at(0) exists because empty pieces were dropped.
        const Status status = statusFromCode(names.at(i).at(0));
        if (i + 1 >= names.size())
            break;
        GitFileChange change;
        change.status = status;
        bool last = false;
        if (status == Status::renamed || status == Status::copied) {
            // Here the old path comes before the new one, the reverse of the porcelain status
            // order.
            if (i + 2 < names.size()) {
                change.originalPath = names.at(i + 1);
                change.path = names.at(i + 2);
                i += 3;
            } else {
                change.originalPath = names.at(i + 1);
                change.path = names.at(i + 1);
                last = true;
            }
        } else {
            change.path = names.at(i + 1);
            i += 2;
        }
        const auto it = counts.constFind(change.path);
        if (it != counts.constEnd()) {
            change.addedLines = it->first;
            change.removedLines = it->second;
        }
        result.append(change);
        if (last)
            break;
    }
    return result;
}

// A missing count hashes as -1 and a missing original path as an empty string. Equal values still
// get equal hashes, which is all a hash must keep.
size_t qHash(const GitFileChange &c, size_t seed)
{
    return qHashMulti(seed, c.path, c.originalPath.value_or(QString()), int(c.status), c.addedLines.value_or(-1),
                      c.removedLines.value_or(-1), c.isUncounted);
}

EnumNames<GitFileChange::Status> enumNames(GitFileChange::Status)
{
    static constexpr EnumName<GitFileChange::Status> names[] = {
        {GitFileChange::Status::added, "added"},        {GitFileChange::Status::modified, "modified"},
        {GitFileChange::Status::deleted, "deleted"},    {GitFileChange::Status::renamed, "renamed"},
        {GitFileChange::Status::copied, "copied"},      {GitFileChange::Status::typeChanged, "typeChanged"},
        {GitFileChange::Status::untracked, "untracked"}};
    return names;
}

} // namespace bramblet
