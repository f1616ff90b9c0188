/*
 * Picks the conversation id for one terminal from the session files that m_index lists. Start,
 * rechecks and reported changes all lead to checkForSessionId(), which filters by file date first
 * and reads a file's metadata only after that. The preferred id is considered first, then the
 * files from newest to oldest. Ids go out through reportDetectedSessionId(), at most one per
 * check. findSessionFile() stands apart: it searches the disk directly and uses no watcher state.
 */
#include "agents/CodexSessionWatcher.h"

#include "model/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace bramblet {

CodexSessionWatcher::CodexSessionWatcher(const QString &workingDirectory, const QUuid &agentSessionId,
                                         std::optional<QString> preferredSessionId,
                                         std::optional<QString> excludeSessionId, SessionWatcherContext context)
    : SessionWatcher(QStringLiteral("Codex"), sessionsPath(context.homePath()), agentSessionId,
                     std::move(preferredSessionId), std::move(excludeSessionId), context,
                     context.queue ? nullptr : sharedWatcherQueue(QStringLiteral("bramblet.codex-session-watcher")))
    , m_canonicalWorkingDirectory(canonicalPath(workingDirectory))
    , m_sessionsPath(sessionsPath(m_context.homePath()))
    , m_index(
          normalizedDirectoryPath(m_sessionsPath), true,
          [](const QString &name) { return name.endsWith(QLatin1String(".jsonl")); },
          [](const QString &path) { return readSessionMeta(path); })
{
    log(u"CodexSessionWatcher", QStringLiteral("Watching path: ") + m_sessionsPath);
}

QString CodexSessionWatcher::sessionsPath(const QString &home)
{
    return home + QStringLiteral("/.codex/sessions");
}

// Reads only as far as the first line feed, in chunks of 64 KiB. A line without its line feed may
// still be in the middle of being written, so it gives none, not a half-parsed record.
std::optional<CodexSessionWatcher::SessionMeta> CodexSessionWatcher::readSessionMeta(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray line;
    for (;;) {
        const QByteArray chunk = file.read(65536);
        if (chunk.isEmpty())
            return std::nullopt; // end of file (or an error) before the first line feed
        const qsizetype feed = chunk.indexOf('\n');
        if (feed >= 0) {
            line += chunk.left(feed);
            break;
        }
        line += chunk;
        // Bounds the memory spent on a file without line feeds: after 64 full chunks (64 x 65536
        // bytes = 4 MiB) the search is given up.
        if (line.size() >= 4 * 1024 * 1024)
            return std::nullopt;
    }
    file.close();
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue payload = document.object().value(QStringLiteral("payload"));
    if (!payload.isObject())
        return std::nullopt;
    const QJsonObject object = payload.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    // The id is the one required field. A missing or non-string cwd stays unset, and
    // checkForSessionId() then skips its folder test.
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    SessionMeta meta;
    meta.sessionId = id.toString();
    if (object.value(QStringLiteral("cwd")).isString())
        meta.cwd = object.value(QStringLiteral("cwd")).toString();
    meta.isExec = object.value(QStringLiteral("source")) == QJsonValue(QStringLiteral("exec"));
    return meta;
}

// The file name only sets the order: for id "abc", files ending in "-abc.jsonl" are read first,
// then all others. A match counts only when the id inside the file agrees, so a misleading name
// costs one read and no wrong result. An empty home means the current user's.
std::optional<QString> CodexSessionWatcher::findSessionFile(const QString &sessionId, const QString &home)
{
    const QString root = sessionsPath(home.isEmpty() ? QDir::homePath() : home);
    if (!QFileInfo(root).isDir())
        return std::nullopt;
    QStringList named;
    QStringList others;
    const QString suffix = u'-' + sessionId + QStringLiteral(".jsonl");
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (!path.endsWith(QLatin1String(".jsonl")))
            continue;
        (path.endsWith(suffix) ? named : others).append(path);
    }
    for (const QString &path : named + others) {
        const auto meta = readSessionMeta(path);
        if (meta && meta->sessionId == sessionId)
            return path;
    }
    return std::nullopt;
}

// Invalidates the index first, so the check does not depend on changes having been reported.
void CodexSessionWatcher::onRecheck()
{
    m_index.invalidate();
    checkForSessionId();
}

// Changes that arrive without a subscription are dropped. The check is skipped when the index says
// they did not matter to it.
void CodexSessionWatcher::handleChanges(const SessionFileWatcher::Changes &changes)
{
    if (m_subscription && m_index.apply(changes))
        checkForSessionId();
}

void CodexSessionWatcher::checkForSessionId()
{
    auto files = m_index.files();
    if (!files) {
        logLine(QStringLiteral("checkForSessionId: sessions path does not exist at ") + m_sessionsPath);
        return;
    }
    // The loop at the end reports the first file that passes, so this order is what makes it the
    // newest.
    std::stable_sort(files->begin(), files->end(), [](const SessionFile &a, const SessionFile &b) {
        return a.modificationDate > b.modificationDate;
    });
    // Two seconds of leeway: with a start at 12:00:00, a file dated 11:59:58 still counts.
    const QDateTime cutoff = m_startedAt.addMSecs(-2000);
    // The preferred conversation is looked for only among files modified since the cutoff. One
    // that has not been written to since then is not reported here, and the general search takes
    // over.
    if (m_preferredSessionId) {
        QList<SessionFile> recent;
        for (const SessionFile &file : std::as_const(*files)) {
            if (file.modificationDate >= cutoff)
                recent.append(file);
        }
        const bool found = std::any_of(recent.cbegin(), recent.cend(), [&](const SessionFile &file) {
            const auto meta = m_index.metadata(file.path);
            return meta && meta->sessionId == *m_preferredSessionId;
        });
        if (found) {
            // A rival must have been created at or after the start itself, without the two seconds
            // of leeway. One-off runs, the excluded id and files without readable metadata do not
            // count as rivals.
            const bool newerStarted = std::any_of(recent.cbegin(), recent.cend(), [&](const SessionFile &file) {
                if (file.creationDate < m_startedAt)
                    return false;
                const auto meta = m_index.metadata(file.path);
                return meta && !meta->isExec && meta->sessionId != *m_preferredSessionId &&
                    meta->sessionId != m_excludeSessionId;
            });
            if (!newerStarted) {
                reportDetectedSessionId(*m_preferredSessionId, SessionIdSource::watcherPreferred);
                return;
            }
        }
    }
    bool anyCandidate = false;
    for (const SessionFile &file : std::as_const(*files)) {
        // With no last id, the creation date decides. Once there is one, a modification since the
        // start is enough, so a switch to an older conversation is noticed too.
        const bool passes = m_lastSessionId ? file.modificationDate >= m_startedAt : file.creationDate >= cutoff;
        if (!passes)
            continue;
        // Set before the metadata tests, so the message at the end appears only when no file at
        // all passed the date test, not when files were rejected for other reasons.
        anyCandidate = true;
        const auto meta = m_index.metadata(file.path);
        if (!meta || meta->isExec || meta->sessionId == m_excludeSessionId)
            continue;
        // A file that names no working directory passes; only a different one rules it out.
        if (meta->cwd && canonicalPath(*meta->cwd) != m_canonicalWorkingDirectory)
            continue;
        // A conversation held elsewhere is skipped, and the next newest file gets its turn.
        if (isClaimedElsewhere(meta->sessionId))
            continue;
        reportDetectedSessionId(meta->sessionId, SessionIdSource::watcherDetected);
        return;
    }
    if (!anyCandidate && !m_lastSessionId) {
        logLine(QStringLiteral("checkForSessionId: no files in window (total=%1, cutoff=%2)")
                    .arg(files->size())
                    .arg(defaultDateText(cutoff)));
    }
}

} // namespace bramblet
