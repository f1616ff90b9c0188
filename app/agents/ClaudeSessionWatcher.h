#pragma once

// Learns which conversation of the claude program runs in one agent terminal. The program keeps
// one transcript per conversation, "<id>.jsonl", in a project folder under ~/.claude/projects named
// after the working directory; the watcher finds that folder (several spellings, a slug match, the
// folders' sessions indexes), follows ~/.claude/projects, and reports the transcript that belongs
// to this terminal: the preferred conversation when nothing newer started, else the newest
// transcript of the start window that no other session or job holds. No transcript is opened.

#include "agents/SessionFileIndex.h"
#include "agents/SessionWatcher.h"

#include <QStringList>

namespace bramblet {

class ClaudeSessionWatcher : public SessionWatcher {
public:
    struct ProjectFolder {
        QString path;
        bool exists = false;
        QStringList candidates;
    };

    ClaudeSessionWatcher(const QString &workingDirectory, const QUuid &agentSessionId,
                         std::optional<QString> preferredSessionId, std::optional<QString> excludeSessionId,
                         SessionWatcherContext context = {});

    static QString projectsPath(const QString &home);
    static ProjectFolder findProjectFolder(const QString &workingDirectory, const QString &projectsPath);
    // The folder whose sessions-index.json lists the working directory; `names` null: list the
    // projects folder.
    static std::optional<QString> findProjectFolderInSessionsIndex(const QString &workingDirectory,
                                                                   const QString &projectsPath,
                                                                   const std::optional<QStringList> &names);

    bool isProjectPathResolved() const { return m_isProjectPathResolved; }
    QString projectFolder() const { return m_index.folder(); }

private:
    void onStart() override;
    void onRecheck() override;
    void onRescanSubscribed() override;
    void handleChanges(const SessionFileWatcher::Changes &changes) override;
    void resetIndex() override { m_index.reset(); }

    bool resolveProjectFolder(bool logIfUnresolved);
    void checkForSessionId();

    const QString m_workingDirectory;
    const QString m_projectsPath;
    bool m_isProjectPathResolved = false;
    SessionFileIndex<QString> m_index;
    bool m_unresolvedPathLogged = false;
    QDateTime m_lastResolveAttempt;
};

} // namespace bramblet
