#pragma once

// Learns which conversation of the codex program runs in one agent terminal. The program writes
// one session file per conversation somewhere below ~/.codex/sessions; the first line names the
// conversation id, its working directory and whether it was a one-off run. The watcher follows the
// whole tree, reads first lines of files from its start window (once each) and reports the newest
// one of its own working directory that nobody else holds.

#include "agents/SessionFileIndex.h"
#include "agents/SessionWatcher.h"

namespace bramblet {

class CodexSessionWatcher : public SessionWatcher {
public:
    struct SessionMeta {
        QString sessionId;
        std::optional<QString> cwd;
        bool isExec = false;
        bool operator==(const SessionMeta &) const = default;
    };

    CodexSessionWatcher(const QString &workingDirectory, const QUuid &agentSessionId,
                        std::optional<QString> preferredSessionId, std::optional<QString> excludeSessionId,
                        SessionWatcherContext context = {});

    static QString sessionsPath(const QString &home);
    // The first line's record; none until a whole first line is written.
    static std::optional<SessionMeta> readSessionMeta(const QString &path);
    // The session file of a conversation, trying files named after it first. Any thread.
    static std::optional<QString> findSessionFile(const QString &sessionId, const QString &home = QString());

private:
    void onStart() override { checkForSessionId(); }
    void onRecheck() override;
    void onRescanSubscribed() override { onRecheck(); }
    void handleChanges(const SessionFileWatcher::Changes &changes) override;
    void resetIndex() override { m_index.reset(); }
    void checkForSessionId();

    const QString m_canonicalWorkingDirectory;
    const QString m_sessionsPath;
    SessionFileIndex<SessionMeta> m_index;
};

} // namespace bramblet
