/*
 * Builds the errors that the git sync code throws, each through a static factory that pairs a kind
 * with a finished message for the user. The command, the raw git output and the file list travel
 * beside that message, so a caller can read them without parsing text. logText() turns the same
 * fields into a single-line form chosen by kind.
 */
#include "config/GitSyncError.h"

namespace bramblet {

// Private, so the factories below decide which fields a kind carries; those they leave out stay
// empty.
GitSyncError::GitSyncError(Kind kind, QString description, QString command, QString output, QStringList files)
    : Error(std::move(description))
    , m_kind(kind)
    , m_command(std::move(command))
    , m_output(std::move(output))
    , m_files(std::move(files))
{}

// Identifies the failure together with code(), the numeric value of the kind, so inserting or
// reordering Kind values shifts the codes.
QString GitSyncError::domain() const
{
    return QStringLiteral("GitSyncError");
}

GitSyncError GitSyncError::commandFailed(const QString &command, const QString &output)
{
    // A commit without a name and email for git: what to do instead of git's page of text (which
    // stays in the log through output()).
    if (output.contains(QLatin1String("Author identity unknown")) ||
        output.contains(QLatin1String("Please tell me who you are"))) {
        return GitSyncError(Kind::commandFailed,
                            QStringLiteral("Git command failed: ") + command +
                                QStringLiteral("\nGit needs your name and email to save changes. Set them in a "
                                               "terminal with git config --global user.name \"Your Name\" and "
                                               "git config --global user.email you@example.com, then sync again."),
                            command, output);
    }
    return GitSyncError(Kind::commandFailed, QStringLiteral("Git command failed: ") + command + u'\n' + output, command,
                        output);
}

GitSyncError GitSyncError::notInitialized()
{
    return GitSyncError(Kind::notInitialized, QStringLiteral("Git repository not initialized"));
}

GitSyncError GitSyncError::remoteNotConfigured()
{
    return GitSyncError(Kind::remoteNotConfigured, QStringLiteral("Remote repository not configured"));
}

GitSyncError GitSyncError::pullConflict(const QString &command, const QStringList &files, const QString &output)
{
    // The list can be empty because pullAndAbortOnConflict() still reports the conflict when
    // listing the files fails.
    const QString named = files.isEmpty() ? QStringLiteral("(not listed by git)") : files.join(QStringLiteral(", "));
    return GitSyncError(Kind::pullConflict,
                        QStringLiteral("Git command failed: ") + command + QStringLiteral("\nConflicting files: ") +
                            named +
                            QStringLiteral(" (the pull was undone)\nKeep this computer's version or take the "
                                           "other one; the version not kept is saved in the profile's backups."),
                        command, output, files);
}

// Shares its kind with pullConflict(), so kind() cannot tell the two apart. No git output is
// stored, and logText() prints an empty pair of quotes for it.
GitSyncError GitSyncError::localEditConflict(const QString &command, const QStringList &files)
{
    const QString named = files.join(QStringLiteral(", "));
    return GitSyncError(Kind::pullConflict,
                        QStringLiteral("Changes saved during the sync collided with the other computer's changes in ") +
                            named +
                            QStringLiteral(". Your changes are kept in the files; the other version is saved in the "
                                           "profile's backups."),
                        command, {}, files);
}

GitSyncError GitSyncError::operationInProgress(const QString &operation)
{
    // The operation is a clause: "a rebase is in progress" gives "Cannot commit while a rebase is
    // in progress in the profile folder". It is kept in the output field, where logText() reads it
    // back.
    return GitSyncError(Kind::operationInProgress,
                        QStringLiteral("Cannot commit while %1 in the profile folder").arg(operation), {}, operation);
}

QString GitSyncError::logText() const
{
    // Backslashes are doubled first; done later, the ones added before quotes would be doubled
    // too. Escaping line breaks keeps multi-line git output on one log line.
    const auto quoted = [](const QString &text) {
        QString escaped = text;
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        escaped.replace(u'\n', QStringLiteral("\\n"));
        return u'"' + escaped + u'"';
    };
    switch (m_kind) {
    case Kind::commandFailed:
        // Passing both texts to one arg() call keeps a "%2" inside the command from being taken as
        // a placeholder.
        return QStringLiteral("commandFailed(command: %1, output: %2)").arg(quoted(m_command), quoted(m_output));
    case Kind::notInitialized:
        return QStringLiteral("notInitialized");
    case Kind::remoteNotConfigured:
        return QStringLiteral("remoteNotConfigured");
    case Kind::pullConflict:
        return QStringLiteral("pullConflict(command: %1, files: %2, output: %3)")
            .arg(quoted(m_command), quoted(m_files.join(QStringLiteral(", "))), quoted(m_output));
    case Kind::operationInProgress:
        return QStringLiteral("operationInProgress(%1)").arg(quoted(m_output));
    }
    return description();
}

} // namespace bramblet
