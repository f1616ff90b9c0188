#pragma once

#include "model/Error.h"

#include <QString>
#include <QStringList>

namespace bramblet {

// Failures of the profile folder's git synchronisation. description() is the text users see and
// that the engine reports as its last error; logText() is the form written to the log.
class GitSyncError : public Error {
public:
    enum class Kind {
        commandFailed,  // a git command exited with a non-zero status or timed out
        notInitialized, // asked to sync while there is no engine
        remoteNotConfigured,
        pullConflict,        // the pull stopped on conflicting changes and was undone
        operationInProgress, // a rebase or merge is under way, so nothing may be committed
    };

    // "Git command failed: <command>\n<output>"
    static GitSyncError commandFailed(const QString &command, const QString &output);
    static GitSyncError notInitialized();
    static GitSyncError remoteNotConfigured();
    // "Git command failed: <command>\nConflicting files: a.json, b.json (the pull was undone)",
    // followed by the way out.
    static GitSyncError pullConflict(const QString &command, const QStringList &files, const QString &output);
    // A save made while the pull ran could not be put back over the pulled files: it is back in
    // each file, and the other machine's version is in the backups. Kind pullConflict.
    static GitSyncError localEditConflict(const QString &command, const QStringList &files);
    // `operation` is "rebase" or "merge" (or another git operation that holds the index).
    static GitSyncError operationInProgress(const QString &operation);

    Kind kind() const { return m_kind; }
    QString domain() const override;
    qint64 code() const override { return static_cast<qint64>(m_kind); }
    QString command() const { return m_command; }
    QString output() const { return m_output; }
    QStringList conflictingFiles() const { return m_files; }

    // The value's own form for log lines, e.g. commandFailed(command: "git push", output: "...").
    QString logText() const;

private:
    GitSyncError(Kind kind, QString description, QString command = {}, QString output = {}, QStringList files = {});

    Kind m_kind;
    QString m_command;
    QString m_output;
    QStringList m_files;
};

} // namespace bramblet
