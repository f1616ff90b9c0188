#pragma once

// Reads the agent programs' own files into one budget snapshot per program (agents/AgentBudget.h).
// For the first program it prefers the live status documents a status-line wrapper leaves in the
// profile's "agent-metrics/claude" folder, then the conversation transcripts under
// ~/.claude/projects; for the second it reads the session files under ~/.codex/sessions. It never
// writes, moves or deletes any of them, and a missing, unreadable or malformed file only means no
// reading from it.
//
// Not thread-safe: the store runs every call on one worker thread of its own, which also keeps the
// caches consistent. Reads are cheap when repeated: each file's result is kept by path and
// modification time, transcripts are read from the end in growing windows (1, 4, 16 MiB ...), the
// scan for the newest session file is reused for a minute, and each conversation's file is found
// once.

#include "agents/AgentBudget.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace bramblet {

class AgentBudgetReader {
public:
    using Parser = std::optional<AgentBudgetSnapshot> (*)(const QByteArray &bytes);

    // `home` empty: the user's home folder. `now` is the clock of the newest-file scan's reuse.
    explicit AgentBudgetReader(QString configFolder, QString home = QString(), std::function<QDateTime()> now = {});

    // Always holds "claude" and "codex"; contexts of other programs are ignored.
    QHash<QString, AgentBudgetSnapshot> snapshots(const QList<AgentBudgetSessionContext> &contexts);
    AgentBudgetSnapshot claudeSnapshot(const QList<AgentBudgetSessionContext> &contexts);
    AgentBudgetSnapshot codexSnapshot(const QList<AgentBudgetSessionContext> &contexts, bool allowNewestFallback);
    std::optional<AgentBudgetSnapshot> latestCodexSessionFile();
    std::optional<AgentBudgetSnapshot> snapshotFromFile(const QString &path, bool fromTail, Parser parser);

    static std::optional<AgentBudgetSnapshot> applyLiveClaudeStatus(const QList<AgentBudgetSnapshot> &live,
                                                                    qint64 activeSessions);
    static std::optional<AgentBudgetSnapshot> aggregateSnapshots(const AgentType &provider,
                                                                 const QList<AgentBudgetSnapshot> &snapshots,
                                                                 qint64 activeSessions, const QString &source);
    // By program id, the input order kept in each group.
    static QHash<QString, QList<AgentBudgetSessionContext>> groupByProvider(
        const QList<AgentBudgetSessionContext> &contexts);
    // Runs the parser over the file's last MiB, then 4, 16 ... MiB, dropping the first (cut) line
    // of a window that does not start the file, until it gives a result or the file is read whole.
    static std::optional<AgentBudgetSnapshot> readFileTail(const QString &path, Parser parser);

    // The three file formats. Each takes one file's bytes.
    static std::optional<AgentBudgetSnapshot> parseLiveClaudeStatus(const QByteArray &bytes);
    static std::optional<AgentBudgetSnapshot> parseClaudeTranscript(const QByteArray &bytes);
    static std::optional<AgentBudgetSnapshot> parseCodexSession(const QByteArray &bytes);

    // Tolerant readers: an integer, a fraction rounded (halves away from zero) or decimal digits in
    // text; a number or text holding one. Anything else: none.
    static std::optional<qint64> intValue(const QJsonValue &value);
    static std::optional<double> doubleValue(const QJsonValue &value);
    // An internet date-time with a zone, with or without fractional seconds.
    static std::optional<QDateTime> dateValue(const QJsonValue &value);

    // Where the transcripts of a working folder are: the folder to look in, and whether it exists.
    struct ProjectFolder {
        QString path;
        bool exists = false;
    };
    static ProjectFolder claudeProjectFolder(const QString &workingDirectory, const QString &home = QString());
    static std::optional<QString> claudeProjectFolderFromIndex(const QString &directory, const QString &projectsRoot);

private:
    struct CachedSnapshot {
        QDateTime modified;
        std::optional<AgentBudgetSnapshot> snapshot;
    };
    struct LatestCodexFallback {
        QDateTime checkedAt;
        std::optional<QString> path;
    };

    QString homePath() const;

    QString m_configFolder;
    QString m_home;
    std::function<QDateTime()> m_now;
    QHash<QString, CachedSnapshot> m_cachedSnapshotsByPath;
    QHash<QString, QString> m_codexPathBySessionId;
    std::optional<LatestCodexFallback> m_cachedLatestCodexFallback;
};

} // namespace bramblet
