#pragma once

// How the worktree code runs git: the `git` found on PATH, through DeviceCommand (its own process
// group, a time-out, never on the GUI thread's time), and how a failed run becomes the sentence the
// user reads. Reading commands pass "--no-optional-locks" themselves, so a look at a repository
// never rewrites its index; commands that change the repository never do.

#include "model/GitWorktree.h"
#include "processes/DeviceCommand.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet::WorktreeGit {

// Time-outs in seconds.
inline constexpr double readTimeout = 20;
inline constexpr double reviewTimeout = 30;
inline constexpr double removeTimeout = 120;
inline constexpr double addTimeout = 300;

// The git program on PATH ("git" when none is found: the start then fails with a clear error).
QString executable();

// Runs git with `arguments` and resumes the caller on its thread when it ended.
QCoro::Task<DeviceCommand::Result> run(QStringList arguments, double timeoutSeconds,
                                       std::optional<QByteArray> input = std::nullopt);

// The same, blocking: for background threads only.
DeviceCommand::Result runBlocking(const QStringList &arguments, double timeoutSeconds,
                                  const std::optional<QByteArray> &input = std::nullopt);

bool succeeded(const DeviceCommand::Result &result);

// The text for a failed run: git's own "fatal: " and "error: " lines without that prefix, else the
// run's failure message (the fallback, with " (timed out)" after a time-out).
QString failureMessage(const DeviceCommand::Result &result, const QString &fallback);

// A count git printed: optional sign and digits, white space around it; anything else is none.
std::optional<qint64> parseCount(const QString &text);

// The worktree's branch, or the first seven characters of its head commit when it has none.
QString label(const GitWorktree &worktree);

// The folder resolved through symbolic links; the standardised folder when it does not exist.
QString resolved(const QString &path);

} // namespace bramblet::WorktreeGit
