/*
 * Scores indexed files against typed words, orders the matches and turns files into palette items.
 * matchFiles runs fileMatchScore over the list, sorts positions instead of file copies, and copies
 * out just the best entries. fileMatchScore compares the words with searchPath and searchName as
 * they stand, so both sides have to be normalised alike beforehand. standardisedRoot gives project
 * folders the spelling that makeFileItem compares with a file's root, and resolveRememberedFile
 * turns a stored path back into an indexed file.
 */
#include "palette/PaletteFileSearch.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace bramblet::palette {

QString nameWithoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Zero is excluded as well as -1, so ".env" stays whole; "a.tar.gz" loses just ".gz".
    if (dot <= 0) {
        return name;
    }
    return name.left(dot);
}

namespace {

// Text in which every code unit is a character of its own: no surrogate pairs and nothing that
// combines with what precedes it (combining marks start at U+0300).
bool isSimpleText(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isSubsequence(const QString &query, const QString &name)
{
    if (query.isEmpty()) {
        return true;
    }
    if (isSimpleText(query) && isSimpleText(name)) {
        qsizetype at = 0;
        for (const QChar c : name) {
            // The index stays below the query's size: the step that reaches it returns at once,
            // and an empty query has left above. "pfs" against "palettefilesearch" advances at
            // "p", "f" and "s".
            if (c == query[at] && ++at == query.size()) {
                return true;
            }
        }
        return false;
    }
    // Whole characters on both sides: a grapheme of the query matches an equal grapheme of the name.
    QTextBoundaryFinder queryFinder(QTextBoundaryFinder::Grapheme, query);
    QTextBoundaryFinder nameFinder(QTextBoundaryFinder::Grapheme, name);
    qsizetype queryStart = 0;
    qsizetype queryEnd = queryFinder.toNextBoundary();
    qsizetype nameStart = 0;
    for (qsizetype nameEnd = nameFinder.toNextBoundary(); nameEnd >= 0; nameEnd = nameFinder.toNextBoundary()) {
        const QStringView nameChar = QStringView(name).mid(nameStart, nameEnd - nameStart);
        const QStringView queryChar = QStringView(query).mid(queryStart, queryEnd - queryStart);
        if (nameChar == queryChar) {
            queryStart = queryEnd;
            queryEnd = queryFinder.toNextBoundary();
            // toNextBoundary gives -1 past the end, so having no further query grapheme means the
            // whole query has been found.
            if (queryEnd < 0) {
                return true;
            }
        }
        nameStart = nameEnd;
    }
    return false;
}

std::optional<int> fileMatchScore(const IndexedFile &file, const QString &query, const QStringList &words)
{
    const QString &deciding = words.isEmpty() ? query : words.last();
    for (const QString &word : words) {
        if (!file.searchPath.contains(word)) {
            // The fallback is for a one-word query: "pfs" is not in the path
            // app/palettefilesearch.cpp but occurs in order in the name, so it scores 4. With two
            // words, a missing one rules the file out.
            if (words.size() == 1 && isSubsequence(query, file.searchName)) {
                return 4;
            }
            return std::nullopt;
        }
    }
    // For the words "app" and "main", app/main.cpp scores 0, since "main" is the name without its
    // extension.
    if (file.searchName == deciding || nameWithoutExtension(file.searchName) == deciding) {
        return 0;
    }
    if (file.searchName.startsWith(deciding)) {
        return 1;
    }
    if (file.searchName.contains(deciding)) {
        return 2;
    }
    return 3;
}

void sortFileResults(QList<QPair<IndexedFile, int>> &results)
{
    // Keep these keys in step with the comparator in matchFiles, so that both give the same order;
    // here stability settles complete ties.
    std::stable_sort(results.begin(), results.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second) {
            return a.second < b.second;
        }
        if (a.first.relativePath.size() != b.first.relativePath.size()) {
            return a.first.relativePath.size() < b.first.relativePath.size();
        }
        return a.first.relativePath < b.first.relativePath;
    });
}

QList<IndexedFile> matchFiles(const QList<IndexedFile> &files, const QString &query, const QStringList &words)
{
    struct Scored {
        qsizetype position;
        int score;
    };
    QList<Scored> scored;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (const auto score = fileMatchScore(files[i], query, words)) {
            scored.append({i, *score});
        }
    }
    // std::partial_sort is not stable, so the position serves as the last key and makes the order
    // complete.
    const auto better = [&files](const Scored &a, const Scored &b) {
        if (a.score != b.score) {
            return a.score < b.score;
        }
        const QString &left = files[a.position].relativePath;
        const QString &right = files[b.position].relativePath;
        if (left.size() != right.size()) {
            return left.size() < right.size();
        }
        if (left != right) {
            return left < right;
        }
        return a.position < b.position; // equal on every key: the incoming order
    };
    // Only the best few are shown: order just those.
    const qsizetype kept = std::min<qsizetype>(scored.size(), kMaxFileResults);
    std::partial_sort(scored.begin(), scored.begin() + kept, scored.end(), better);
    QList<IndexedFile> result;
    result.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i) {
        result.append(files[scored[i].position]);
    }
    return result;
}

QString standardisedRoot(const QString &rootPath)
{
    QString path = rootPath;
    // Just "~" and "~/..." are expanded; "~name/x" keeps its tilde. mid(1) leaves the slash, so
    // "~/src" becomes the home path plus "/src".
    if (path == u"~" || path.startsWith(QLatin1String("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

CommandPaletteItem makeFileItem(const IndexedFile &file, const QList<Project> &projects,
                                const std::optional<QUuid> &focusedProjectId)
{
    std::optional<Project> owner;
    for (const Project &project : projects) {
        if (standardisedRoot(project.rootPath) == file.root) {
            owner = project;
            break;
        }
    }
    CommandPaletteItem item;
    item.id = QStringLiteral("file:") + file.path;
    item.kind = CommandPaletteItem::Kind::file;
    item.title = file.name;
    QStringList parts;
    if (owner) {
        parts.append(owner->name);
    }
    if (const QString folder = file.folder(); !folder.isEmpty()) {
        parts.append(folder);
    }
    item.subtitle = parts.join(QStringLiteral(" \u00B7 "));
    const std::optional<QUuid> ownerId = owner ? std::optional<QUuid>(owner->id) : std::nullopt;
    item.isInFocusedProject = ownerId == focusedProjectId;
    item.file = file;
    item.project = owner;
    return item;
}

std::optional<IndexedFile> resolveRememberedFile(const QString &path, const QStringList &roots)
{
    for (const QString &root : roots) {
        // The added slash keeps root "/w/app" from claiming "/w/app2/a.cpp".
        if (!path.startsWith(root + u'/')) {
            continue;
        }
        if (!QFileInfo::exists(path)) {
            // The first root that holds the path decides; later roots are not tried for a file
            // that is gone.
            return std::nullopt;
        }
        return IndexedFile::make(root, path.mid(root.size() + 1));
    }
    return std::nullopt;
}

} // namespace bramblet::palette
