/*
 * Finds which conversation an agent program is using by looking through the session files of one
 * folder. make() turns the harness settings into parsed locations and an expanded folder path; the
 * constructor builds an index that picks files by extension and reads id and working directory
 * from each path. Start, rechecks and relevant file changes all lead to checkForSessionId(), which
 * reports at most one id per call. It tries the preferred id first and otherwise takes the newest
 * file that passes its filters.
 */
#include "agents/HarnessSessionWatcher.h"

#include "model/Log.h"

#include <QFileInfo>

#include <algorithm>

namespace bramblet {

namespace {

// Only a leading "~" that stands alone or is followed by a slash is replaced: with home "/home/u",
// "~/logs" gives "/home/u/logs", while "~bob/logs" stays as it is.
QString expandTilde(const QString &path, const QString &home)
{
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return home + path.mid(1);
    return path;
}

} // namespace

std::shared_ptr<HarnessSessionWatcher> HarnessSessionWatcher::make(
    const QUuid &agentSessionId, const QString &workingDirectory, std::optional<QString> preferredSessionId,
    std::optional<QString> excludeSessionId, const QString &harnessName, const HarnessDefinition::Session::Files &files,
    SessionWatcherContext context)
{
    const auto idLocation = HarnessFieldLocation::parse(files.id);
    if (!idLocation)
        return nullptr;
    const auto wdLocation =
        files.workingDirectory ? HarnessFieldLocation::parse(*files.workingDirectory) : std::nullopt;
    const QString home = context.homePath();
    // The extension is lowered here because the index's name filter lowers only the file's side
    // before comparing.
    return std::make_shared<HarnessSessionWatcher>(
        agentSessionId, workingDirectory, std::move(preferredSessionId), std::move(excludeSessionId), harnessName,
        expandTilde(files.directory, home), files.extension.toLower(), *idLocation, wdLocation, std::move(context));
}

// m_index is built from m_directoryPath and m_workingDirectoryLocation, so both must stay declared
// before it in the class. The context is copied to the base, not moved, since context.queue is
// read in the same argument list.
HarnessSessionWatcher::HarnessSessionWatcher(const QUuid &agentSessionId, const QString &workingDirectory,
                                             std::optional<QString> preferredSessionId,
                                             std::optional<QString> excludeSessionId, const QString &harnessName,
                                             const QString &directoryPath, const QString &fileExtension,
                                             HarnessFieldLocation idLocation,
                                             std::optional<HarnessFieldLocation> workingDirectoryLocation,
                                             SessionWatcherContext context)
    : SessionWatcher(harnessName, directoryPath, agentSessionId, std::move(preferredSessionId),
                     std::move(excludeSessionId), context,
                     context.queue ? nullptr : sharedWatcherQueue(QStringLiteral("bramblet.harness-session-watcher")))
    , m_workingDirectoryLocation(std::move(workingDirectoryLocation))
    , m_directoryPath(directoryPath)
    , m_fileExtension(fileExtension)
    , m_canonicalWorkingDirectory(canonicalPath(workingDirectory))
    , m_index(
          m_directoryPath, true,
          [extension = fileExtension](const QString &name) {
              // Only the part after the last dot counts: "a.b.JSONL" gives "jsonl", and a name
              // without a dot never matches.
              const qsizetype dot = name.lastIndexOf(u'.');
              return dot >= 0 && name.mid(dot + 1).toLower() == extension;
          },
          [idLocation, wdLocation = m_workingDirectoryLocation](const QString &path) -> std::optional<SessionMeta> {
              // A file without a readable id yields no metadata at all, whereas a missing working
              // directory leaves only that field empty.
              auto id = idLocation.value(path);
              if (!id)
                  return std::nullopt;
              SessionMeta meta{*id, std::nullopt};
              if (wdLocation)
                  meta.workingDirectory = wdLocation->value(path);
              return meta;
          })
{
    m_detectedLineNamesTheCall = false;
}

void HarnessSessionWatcher::startWatching()
{
    bramblet::logLine(QStringLiteral("[SessionID][") + m_programName + QStringLiteral("] Watching ") + m_directoryPath +
                      QStringLiteral(" for *.") + m_fileExtension);
    start();
}

void HarnessSessionWatcher::onRecheck()
{
    m_index.invalidate();
    checkForSessionId();
}

void HarnessSessionWatcher::handleChanges(const SessionFileWatcher::Changes &changes)
{
    if (m_subscription && m_index.apply(changes))
        checkForSessionId();
}

void HarnessSessionWatcher::checkForSessionId()
{
    if (m_isStopped)
        return;
    const auto files = m_index.files();
    if (!files)
        return;
    // Files touched up to two seconds before the start still count: with a start at 12:00:00, one
    // modified at 11:59:58 is kept.
    const QDateTime cutoff = m_startedAt.addMSecs(-2000);
    QList<SessionFile> recent;
    for (const SessionFile &file : *files) {
        if (file.modificationDate >= cutoff)
            recent.append(file);
    }
    // Newest first, because the loop at the end reports the first file that passes.
    std::stable_sort(recent.begin(), recent.end(), [](const SessionFile &a, const SessionFile &b) {
        return a.modificationDate > b.modificationDate;
    });
    // The preferred id is confirmed only if a recent file carries it and no recent file created
    // since the start carries another id. If there is such a file, the general search below
    // decides.
    if (m_preferredSessionId && !recent.isEmpty()) {
        const bool found = std::any_of(recent.cbegin(), recent.cend(), [&](const SessionFile &file) {
            const auto meta = m_index.metadata(file.path);
            return meta && meta->id == *m_preferredSessionId;
        });
        if (found) {
            const bool newer = std::any_of(recent.cbegin(), recent.cend(), [&](const SessionFile &file) {
                if (file.creationDate < m_startedAt)
                    return false;
                const auto meta = m_index.metadata(file.path);
                // An unset m_excludeSessionId compares unequal to every id, so nothing is excluded
                // then.
                return meta && meta->id != *m_preferredSessionId && meta->id != m_excludeSessionId;
            });
            if (!newer) {
                reportDetectedSessionId(*m_preferredSessionId, SessionIdSource::watcherPreferred);
                return;
            }
        }
    }
    for (const SessionFile &file : std::as_const(recent)) {
        // Before an id is known, a file must be newly created; afterwards a modification is
        // enough, so a switch to an older conversation is noticed. With a start at 12:00, a file
        // created at 11:00 and written at 12:05 is passed over at first but considered once
        // m_lastSessionId is set.
        const bool inWindow = m_lastSessionId ? file.modificationDate >= m_startedAt : file.creationDate >= cutoff;
        if (!inWindow)
            continue;
        const auto meta = m_index.metadata(file.path);
        if (!meta || meta->id == m_excludeSessionId)
            continue;
        // Once a location is configured, a file that names no directory is skipped too. Both paths
        // go through canonicalPath() before they are compared.
        if (m_workingDirectoryLocation &&
            (!meta->workingDirectory || canonicalPath(*meta->workingDirectory) != m_canonicalWorkingDirectory))
            continue;
        // Moves on to the next older file instead of ending the search.
        if (isClaimedElsewhere(meta->id))
            continue;
        reportDetectedSessionId(meta->id, SessionIdSource::watcherDetected);
        return;
    }
}

} // namespace bramblet
