#pragma once

// How a job's processes are started: the login shell they run in, the environment built for them
// from scratch (nothing of the application's own environment passes except the few values named
// below), and the shell line that starts an agent in its run folder. Every function here may run
// on any thread.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace bramblet {

using JobEnvironment = QMap<QString, QString>;

// The shell job processes run in: $SHELL when it is an absolute path, else the account's shell
// from the user database, else "/bin/sh".
QString loginShellPath(const JobEnvironment &environment);

// HOME, USER, LOGNAME, SHELL, LANG, TMPDIR, PATH, BRAMBLET_JOB_ID and BRAMBLET_JOB_RUN_ID; with
// `isolateGit` also the six variables that cut git off from the user's global configuration.
// `environment` is the application's own, read fresh by the caller; it lends USER, LOGNAME, LANG and
// TMPDIR when they are set and not empty.
JobEnvironment jobProcessEnvironment(const QUuid &jobId, const QUuid &runId, const QString &shell, bool isolateGit,
                                     const JobEnvironment &environment);

// "cd <folder> && exec <command> < /dev/null": the agent replaces the shell, starts in its run
// folder and reads end of file; a failed cd ends the shell before the agent starts.
QString agentShellCommand(const QString &folder, const QStringList &command);

// The home folder of job processes: this program's own HOME when it is an absolute path (where it
// keeps its profile and reads the agents' settings), else the account's from the user database.
QString jobHomeFolder();
// The logged-in user's name from the user database.
QString systemUserName();

// The application's own environment as a map.
JobEnvironment currentEnvironment();

// A job's identifiers as the environment carries them: upper-case, with hyphens, no braces.
QString jobIdText(const QUuid &id);

} // namespace bramblet
