/*
 * Keeps a per-folder list of relative file paths, refreshed in the background. A request first
 * drops what it no longer names, then starts one pool task for each folder that is neither in
 * flight nor freshly listed. The task touches no members: it works on copied arguments and hands
 * its list back through a future watcher, whose slot stores it on the object's own thread. Git's
 * answer is used if there is one, even an empty one; the directory walk stands in when git gives
 * none.
 */
#include "drawer/FileIndex.h"

#include "model/Paths.h"
#include "processes/ProcessGroups.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <unistd.h>

namespace bramblet {

namespace {

// Lower case and without the dot, as isExcluded looks them up. Pool tasks may get here at the same
// time; the language guarantees that a function's static is built only once.
const QSet<QString> &excludedExtensions()
{
    static const QSet<QString> set = [] {
        QSet<QString> names;
        for (const char *name :
             {"png",   "jpg", "jpeg", "gif",   "webp",   "heic",    "ico",   "icns", "bmp",    "tiff",  "psd", "sketch",
              "pdf",   "zip", "gz",   "tgz",   "bz2",    "xz",      "7z",    "rar",  "jar",    "war",   "dmg", "pkg",
              "iso",   "mp3", "mp4",  "mov",   "m4a",    "wav",     "aiff",  "ogg",  "webm",   "avi",   "mkv", "flac",
              "ttf",   "otf", "woff", "woff2", "eot",    "car",     "a",     "o",    "so",     "dylib", "exe", "dll",
              "class", "pyc", "wasm", "db",    "sqlite", "sqlite3", "realm", "riv",  "lottie", "ipa",   "apk", "aab"})
            names.insert(QString::fromLatin1(name));
        return names;
    }();
    return set;
}

// Used by the walk alone, which knows no ignore rules. Names match exactly, case included, at any
// depth below the root.
const QSet<QString> &skippedDirectoryNames()
{
    static const QSet<QString> set{
        QStringLiteral("node_modules"), QStringLiteral("build"),       QStringLiteral("dist"),
        QStringLiteral("out"),          QStringLiteral("target"),      QStringLiteral("vendor"),
        QStringLiteral("Pods"),         QStringLiteral("DerivedData"), QStringLiteral(".build"),
        QStringLiteral("__pycache__"),  QStringLiteral("venv"),        QStringLiteral(".venv")};
    return set;
}

} // namespace

// Without a lookup from the caller an own one is made, so request can use m_jobs unchecked.
FileIndex::FileIndex(std::shared_ptr<JobWorktreeLookup> jobs, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs ? std::move(jobs) : std::make_shared<JobWorktreeLookup>())
{}

FileIndex::~FileIndex() = default;

// Only the last extension counts: "a/b.tar.gz" is judged by "gz" and "Photo.PNG" by "png". A name
// whose only dot comes first (".png") or last ("notes.") has no extension here and is kept.
bool FileIndex::isExcluded(const QString &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const QStringView name = QStringView(relativePath).mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    return excludedExtensions().contains(name.mid(dot + 1).toString().toLower());
}

void FileIndex::request(const QStringList &roots)
{
    m_requested = QSet<QString>(roots.cbegin(), roots.cend());
    const qsizetype before = m_filesByRoot.size();
    m_filesByRoot.removeIf([this](const auto &entry) { return !m_requested.contains(entry.key()); });
    if (m_filesByRoot.size() != before)
        emit filesChanged();
    // Forgetting the time as well means that a folder dropped and later named again is listed at
    // once.
    m_lastIndexed.removeIf([this](const auto &entry) { return !m_requested.contains(entry.key()); });
    const QDateTime now = clock();
    for (const QString &root : roots) {
        if (m_inFlight.contains(root))
            continue;
        // The age counts from when the last listing was stored: at 9,999 ms the folder is skipped,
        // at 10,000 ms it is listed again.
        if (const auto last = m_lastIndexed.constFind(root);
            last != m_lastIndexed.cend() && last->msecsTo(now) < relistAfterMs)
            continue;
        // Marked before the task starts, so a root named twice in one request, or again while it
        // runs, gets no second task.
        m_inFlight.insert(root);
        // The job worktree registry lives on this thread; it decides before the task starts.
        const bool useGit = m_jobs->lookupKnown(root).kind == JobWorktreeLookup::Kind::none;
        auto *watcher = new QFutureWatcher<QStringList>(this);
        // Connected before setFuture, so that a task that ends quickly cannot finish unnoticed.
        connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher, root] {
            storeListing(root, watcher->result());
            watcher->deleteLater();
        });
        watcher->setFuture(QtConcurrent::run(&FileIndex::listFiles, root, useGit, gitProgram, gitTimeoutMs));
    }
}

void FileIndex::storeListing(const QString &root, const QStringList &files)
{
    m_inFlight.remove(root);
    // The request may have changed while the task ran; a late result for a dropped root must not
    // bring it back.
    if (!m_requested.contains(root))
        return;
    m_filesByRoot.insert(root, files);
    m_lastIndexed.insert(root, clock());
    emit filesChanged();
}

QStringList FileIndex::listFiles(const QString &root, bool useGit, const QString &gitProgram, int gitTimeoutMs)
{
    std::optional<QStringList> listed;
    if (useGit)
        listed = gitListing(root, gitProgram, gitTimeoutMs);
    QStringList paths = listed ? *listed : walkListing(root);
    paths.removeIf(&FileIndex::isExcluded);
    if (paths.size() > maximumFiles)
        paths.resize(maximumFiles);
    return paths;
}

std::optional<QStringList> FileIndex::gitListing(const QString &root, const QString &gitProgram, int timeoutMs)
{
    const QString program = gitProgram.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("git")) : gitProgram;
    if (program.isEmpty())
        return std::nullopt;
    QProcess git;
    git.setProgram(program);
    // The -z option ends each path with a zero byte and leaves it unquoted, so spaces, newlines
    // and non-ASCII letters come through as they are.
    git.setArguments({QStringLiteral("-C"), root, QStringLiteral("ls-files"), QStringLiteral("--cached"),
                      QStringLiteral("--others"), QStringLiteral("--exclude-standard"), QStringLiteral("-z")});
    git.setStandardErrorFile(QProcess::nullDevice());
    git.setStandardInputFile(QProcess::nullDevice());
    // Its own process group, so a git that hangs is stopped with every helper it started.
    git.setChildProcessModifier([] { ::setpgid(0, 0); });
    git.start();
    if (!git.waitForStarted())
        return std::nullopt;
    if (!git.waitForFinished(timeoutMs)) {
        // The group carries git's own pid because the child made itself its leader. The pid is 0
        // once the process is gone, and then nothing is signalled.
        if (const qint64 pid = git.processId(); pid > 0)
            ProcessGroups::machine()->signalGroup(std::int32_t(pid), SIGKILL);
        git.waitForFinished(5000);
        return std::nullopt;
    }
    if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return std::nullopt;
    const QByteArray output = git.readAllStandardOutput();
    QStringList paths;
    QSet<QString> seen;
    for (const QByteArray &piece : output.split('\0')) {
        if (piece.isEmpty())
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(piece);
        // Names that are not valid UTF-8 are left out. Git prints an unmerged path once per stage,
        // hence the check for repeats.
        if (decoder.hasError() || seen.contains(text))
            continue;
        seen.insert(text);
        const QString full = paths::join(root, text);
        // The index still names files deleted from disk, which are dropped here. A dangling link
        // does not "exist" but is an entry of the folder, so it is kept.
        if (QFileInfo::exists(full) || QFileInfo(full).isSymLink())
            paths.append(text);
    }
    return paths;
}

QStringList FileIndex::walkListing(const QString &root)
{
    QStringList result;
    const QString base = paths::standardize(root);
    // Length to cut from each path: "/home/a/p" has 9 characters, plus 1 for the slash, so
    // "/home/a/p/src/x.c" becomes "src/x.c". The root "/" already ends in its slash.
    const qsizetype prefix = base.size() + (base.endsWith(u'/') ? 0 : 1);
    QStringList pending{base};
    while (!pending.isEmpty() && result.size() < maximumFiles) {
        const QString folder = pending.takeLast();
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                                 QDir::Name | QDir::DirsLast);
        QStringList subfolders;
        for (const QFileInfo &entry : entries) {
            // Links to folders are not entered, which keeps a link to a parent from looping the
            // walk; they are listed like files instead.
            if (entry.isDir() && !entry.isSymLink()) {
                if (!skippedDirectoryNames().contains(entry.fileName()))
                    subfolders.append(entry.filePath());
                continue;
            }
            const QString path = paths::standardize(entry.filePath());
            if (path.size() > prefix)
                result.append(path.mid(prefix));
            if (result.size() >= maximumFiles)
                break;
        }
        // Depth first, in name order.
        for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
            pending.append(*it);
    }
    return result;
}

} // namespace bramblet
