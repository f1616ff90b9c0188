#pragma once

// Git on job worktrees. Their files were written by an unattended agent and the repository may
// carry configuration that makes git start programs (hooks, a file-system monitor, clean and
// smudge filters, a pager, external diff and text conversion, a signing program, a credential
// prompt, automatic maintenance), so every git command the job code runs on them goes through
// here: a fixed environment, the protective options, and every filter driver the repository
// defines switched off. Also the shared helpers of the worktree code.
//
// Git before 2.42 cannot take a worktree's attributes from a commit ("--attr-source"). There the
// same protection comes from switching off, besides the drivers of the repository's configuration,
// every driver that an attributes file git reads names ("filter=<name>" in any .gitattributes of
// the worktree, in info/attributes, in macros): a driver of the user's global configuration is then
// off too for these commands, which is what an agent-written .gitattributes could otherwise start.

#include "jobs/JobItemWorktree.h"
#include "processes/DeviceCommand.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet::JobWorktree {

using GitEnvironment = QMap<QString, QString>;

// The whole environment of a git process: HOME, USER, LANG, a fixed PATH, no pager, no prompt, no
// optional locks, and GIT_DIR / GIT_WORK_TREE when given. Nothing else of ours passes.
GitEnvironment gitEnvironment(const std::optional<QString> &gitDirectory, const std::optional<QString> &worktree);
// The same from a given application environment (tests).
GitEnvironment gitEnvironment(const std::optional<QString> &gitDirectory, const std::optional<QString> &worktree,
                              const QMap<QString, QString> &application);

// The options before every git subcommand; with an attribute source, "--attr-source=<commit>" last.
QStringList safeGitOptions(const std::optional<QString> &attrSource);

// The eight arguments that switch each named filter driver off, in the order given.
QStringList filterOverrideArguments(const QStringList &drivers);
// The drivers of `git config --show-scope --name-only --get-regexp '^filter\.'` output, global and
// system ones left out, each once, in order of first appearance.
QStringList filterDriverNames(const QString &configListing);
// Lists the drivers with `prefix` before "config" and returns their overrides. Never fails: a failed
// listing yields fewer or none.
QCoro::Task<QStringList> filterDriverOverrides(QStringList prefix, GitEnvironment environment);

// The driver names that "filter=<name>" gives in the attributes files git reads for a worktree:
// every .gitattributes below it (links not followed, git folders not entered) and info/attributes
// of the given git folders; each once, in the order found.
QStringList attributeFilterNames(const QString &worktree, const QStringList &gitFolders);

// Whether this git takes "--attr-source" (2.42 and later); asked once per process, without
// blocking the caller.
QCoro::Task<bool> gitSupportsAttrSource();
// "git version 2.39.5" -> (2, 39).
std::optional<std::pair<int, int>> parseGitVersion(const QString &text);

// Git on a folder that is not a job worktree, or not one yet (the repository checkout).
QCoro::Task<DeviceCommand::Result> runGitInFolder(QString folder, QStringList arguments, double timeoutSeconds);
// Git on a made job worktree, through its git folder and work tree.
QCoro::Task<DeviceCommand::Result> runGit(JobItemWorktree worktree, QStringList arguments, double timeoutSeconds);

// A command failed: its exit status is not 0 or it hit its time limit.
bool failed(const DeviceCommand::Result &result);
// The fallback with " (timed out)", else with ": " and the last three lines git printed on one line.
QString gitFailureMessage(const DeviceCommand::Result &result, const QString &fallback);

// The worktree's own git folder inside <common>/worktrees, found through its gitdir file.
std::optional<QString> findWorktreeGitDirectory(const QString &worktree, const QString &commonDirectory);

// The path with links resolved; when it does not exist, "~" expanded and standardised.
QString canonicalPath(const QString &path);

// GIT_CONFIG_GLOBAL=/dev/null and the excludes and attributes files pointed at /dev/null: given to
// an agent that works in a worktree and to its sandboxed tests.
const QMap<QString, QString> &isolatedGitConfigEnvironment();

} // namespace bramblet::JobWorktree
