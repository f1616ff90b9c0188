/*
 * Two things drive this code: file-system changes and rechecks, and both end in
 * checkForSessionId(). That step runs only after findProjectFolder() has found an existing folder
 * for the working directory. Until then handleChanges() uses incoming changes as occasions to
 * search again, and rechecks do nothing. Once the folder is known, m_index supplies its
 * transcripts, and their file dates, measured against m_startedAt, decide which conversation id
 * goes to reportDetectedSessionId(). At most one id is reported per check.
 */
#include "agents/ClaudeSessionWatcher.h"

#include "model/Json.h"
#include "model/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace bramblet {

namespace {

// Only "~" alone or a leading "~/" is expanded; "~bob/x" comes back unchanged. mid(1) keeps the
// slash, so with home "/home/me" the path "~/src" becomes "/home/me/src".
QString expandTilde(const QString &path, const QString &home)
{
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

// Replaces slashes only: "/home/me/my.app" gives "-home-me-my.app". Other special characters are
// left to the second spelling in findProjectFolder().
QString firstCandidateName(const QString &workingDirectory)
{
    QString name = workingDirectory;
    return name.replace(u'/', u'-');
}

} // namespace

// m_index is built from m_workingDirectory and m_projectsPath, so both must stay declared before
// it in the class. It starts on the first spelling, whether or not that folder exists;
// resolveProjectFolder() moves it later. Chopping 6 characters removes ".jsonl", so "abc.jsonl"
// yields the id "abc".
ClaudeSessionWatcher::ClaudeSessionWatcher(const QString &workingDirectory, const QUuid &agentSessionId,
                                           std::optional<QString> preferredSessionId,
                                           std::optional<QString> excludeSessionId, SessionWatcherContext context)
    : SessionWatcher(QStringLiteral("Claude"), projectsPath(context.homePath()), agentSessionId,
                     std::move(preferredSessionId), std::move(excludeSessionId), context,
                     context.queue ? nullptr : sharedWatcherQueue(QStringLiteral("bramblet.claude-session-watcher")))
    , m_workingDirectory(expandTilde(workingDirectory, m_context.homePath()))
    , m_projectsPath(projectsPath(m_context.homePath()))
    , m_index(
          normalizedDirectoryPath(m_projectsPath + u'/' + firstCandidateName(m_workingDirectory)), false,
          [](const QString &name) { return name.endsWith(QLatin1String(".jsonl")); },
          [](const QString &path) -> std::optional<QString> { return QFileInfo(path).fileName().chopped(6); })
    , m_lastResolveAttempt(QDateTime::fromSecsSinceEpoch(0, Qt::UTC))
{}

QString ClaudeSessionWatcher::projectsPath(const QString &home)
{
    return home + QStringLiteral("/.claude/projects");
}

// Tries the guesses from cheapest to dearest and stops at the first that exists. When none does,
// path stays the first spelling with exists false, and candidates holds everything tried, for the
// log line.
ClaudeSessionWatcher::ProjectFolder ClaudeSessionWatcher::findProjectFolder(const QString &workingDirectory,
                                                                            const QString &projectsPath)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9-]"));
    ProjectFolder result;
    const QString firstName = firstCandidateName(workingDirectory);
    const QString first = projectsPath + u'/' + firstName;
    result.path = first;
    result.candidates << first;
    if (QFileInfo::exists(first)) {
        result.exists = true;
        return result;
    }
    // The second spelling turns everything but ASCII letters, digits and hyphens into hyphens:
    // "/home/me/my.app_v2" is first "-home-me-my.app_v2", then "-home-me-my-app-v2". It is skipped
    // when it equals the first.
    QString secondName = firstName;
    secondName.replace(unsafe, QStringLiteral("-"));
    const QString second = projectsPath + u'/' + secondName;
    if (second != first) {
        result.candidates << second;
        if (QFileInfo::exists(second)) {
            result.path = second;
            result.exists = true;
            return result;
        }
    }
    // The remaining two searches need a listing of the projects folder, so they are pointless when
    // it is missing or unreadable.
    QDir projects(projectsPath);
    if (!projects.exists() || !QFileInfo(projectsPath).isReadable())
        return result;
    const QStringList names = projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    const QString key = slugifyPath(secondName);
    for (const QString &name : names) {
        if (slugifyPath(name) != key)
            continue;
        const QString third = projectsPath + u'/' + name;
        result.candidates << third;
        if (QFileInfo::exists(third)) {
            result.path = third;
            result.exists = true;
            return result;
        }
        // Only the first name with an equal slug is tried, in whatever order the unsorted listing
        // gave. If it has gone since the listing, the search moves on to the session indexes.
        break;
    }
    if (const auto indexed = findProjectFolderInSessionsIndex(workingDirectory, projectsPath, names)) {
        result.candidates << *indexed;
        if (QFileInfo::exists(*indexed)) {
            result.path = *indexed;
            result.exists = true;
        }
    }
    return result;
}

// Folders whose index cannot be opened, is not a JSON object or has no "entries" array are passed
// over, so plain files among the names do no harm. Both sides of the comparison go through
// canonicalPath(), and the first matching folder wins.
std::optional<QString> ClaudeSessionWatcher::findProjectFolderInSessionsIndex(const QString &workingDirectory,
                                                                              const QString &projectsPath,
                                                                              const std::optional<QStringList> &names)
{
    const QString wanted = canonicalPath(workingDirectory);
    const QStringList folders =
        names ? *names : QDir(projectsPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : folders) {
        QFile file(projectsPath + u'/' + name + QStringLiteral("/sessions-index.json"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            continue;
        const QJsonValue entries = document.object().value(QStringLiteral("entries"));
        if (!entries.isArray())
            continue;
        for (const QJsonValue &entry : entries.toArray()) {
            // An entry that is not an object turns into an empty one here, so its projectPath is
            // no string and it is skipped.
            const QJsonValue projectPath = entry.toObject().value(QStringLiteral("projectPath"));
            if (projectPath.isString() && canonicalPath(projectPath.toString()) == wanted)
                return projectsPath + u'/' + name;
        }
    }
    return std::nullopt;
}

// The index gets the folder even when it does not exist, so projectFolder() then names the first
// spelling. An unresolved folder is logged once; the next success arms the message again.
bool ClaudeSessionWatcher::resolveProjectFolder(bool logIfUnresolved)
{
    const ProjectFolder found = findProjectFolder(m_workingDirectory, m_projectsPath);
    m_index.setFolder(found.path);
    m_isProjectPathResolved = found.exists;
    if (found.exists) {
        m_unresolvedPathLogged = false;
        return true;
    }
    if (logIfUnresolved && !m_unresolvedPathLogged) {
        m_unresolvedPathLogged = true;
        log(u"ClaudeSessionWatcher",
            QStringLiteral("unresolved project path agent=") + json::uuidText(m_agentSessionId) +
                QStringLiteral(" workingDirectory=") + m_workingDirectory + QStringLiteral(" candidates=[") +
                found.candidates.join(QStringLiteral(", ")) + u']');
    }
    return false;
}

void ClaudeSessionWatcher::onStart()
{
    m_lastResolveAttempt = m_context.currentTime();
    if (resolveProjectFolder(true))
        checkForSessionId();
}

// Does not search for a missing folder; that is left to handleChanges(). With a known folder the
// index is invalidated first, so the check does not rest on changes reported earlier.
void ClaudeSessionWatcher::onRecheck()
{
    if (!m_isProjectPathResolved)
        return;
    m_index.invalidate();
    checkForSessionId();
}

void ClaudeSessionWatcher::onRescanSubscribed()
{
    onRecheck();
}

void ClaudeSessionWatcher::handleChanges(const SessionFileWatcher::Changes &changes)
{
    if (!m_subscription)
        return;
    if (m_isProjectPathResolved) {
        if (m_index.apply(changes))
            checkForSessionId();
        return;
    }
    // An unresolved folder is searched for again at most every 30 seconds, unless a rescan is
    // asked for or an entry directly in the projects folder changed. After an attempt at 12:00:00,
    // a change deeper down at 12:00:10 is ignored, one at 12:00:30 is not.
    bool lookAgain = changes.rescan || m_lastResolveAttempt.msecsTo(m_context.currentTime()) >= 30000;
    for (const QString &path : changes.paths) {
        if (lookAgain)
            break;
        // Dropping the last path component leaves the parent: ".../projects/-home-me-app" matches,
        // ".../projects/-home-me-app/a.jsonl" does not.
        lookAgain = path.section(u'/', 0, -2) == m_projectsPath;
    }
    if (!lookAgain)
        return;
    m_lastResolveAttempt = m_context.currentTime();
    if (resolveProjectFolder(false))
        checkForSessionId();
}

void ClaudeSessionWatcher::checkForSessionId()
{
    const auto files = m_index.files();
    if (!files) {
        logLine(QStringLiteral("checkForSessionId: directory not readable at ") + m_index.folder());
        return;
    }
    QMap<QString, SessionFile> byId;
    for (const SessionFile &file : *files) {
        if (const auto id = m_index.metadata(file.path))
            byId.insert(*id, file);
    }
    // The preferred conversation wins if its transcript exists and no other one, apart from the
    // excluded, was created at or after the start. Otherwise the general selection below decides.
    if (m_preferredSessionId && !byId.isEmpty() && byId.contains(*m_preferredSessionId)) {
        bool newerStarted = false;
        for (auto it = byId.cbegin(); it != byId.cend() && !newerStarted; ++it) {
            if (it.key() == *m_preferredSessionId || it.key() == m_excludeSessionId)
                continue;
            newerStarted = it->creationDate >= m_startedAt;
        }
        if (!newerStarted) {
            reportDetectedSessionId(*m_preferredSessionId, SessionIdSource::watcherPreferred);
            return;
        }
    }
    // Files created up to two seconds before the recorded start still count: with a start at
    // 12:00:00, 11:59:58 is in and 11:59:57 is out.
    const QDateTime cutoff = m_startedAt.addMSecs(-2000);
    QList<std::pair<QString, SessionFile>> candidates;
    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        if (it.key() == m_excludeSessionId)
            continue;
        // Without a last id, a transcript must have been created in the window. With one, being
        // modified since the start is enough, so an older conversation that is written to again
        // can be picked.
        const bool passes = m_lastSessionId ? it->modificationDate >= m_startedAt : it->creationDate >= cutoff;
        if (passes)
            candidates.append({it.key(), *it});
    }
    // Newest first; transcripts with equal times keep the id order in which the map was walked.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        return a.second.modificationDate > b.second.modificationDate;
    });
    // A claimed id passes the turn to the next newest. If all are claimed, nothing is reported.
    for (const auto &[id, file] : candidates) {
        if (isClaimedElsewhere(id))
            continue;
        reportDetectedSessionId(id, SessionIdSource::watcherDetected);
        return;
    }
    if (candidates.isEmpty() && !m_lastSessionId) {
        logLine(QStringLiteral("checkForSessionId: no files in window (total=%1, cutoff=%2)")
                    .arg(byId.size())
                    .arg(defaultDateText(cutoff)));
    }
}

} // namespace bramblet
