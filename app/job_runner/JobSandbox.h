#pragma once

// An action's test command run in its worktree under bubblewrap: the whole file system read-only,
// the user's secrets, Bramblet's profile and token, the repository checkout and the session's
// runtime folder (keyring, ssh-agent) masked, writes allowed only in the worktree, a private
// temporary folder and the output file, no network, its own process and IPC namespaces, output and
// time limited, and every process it started killed through its keeper afterwards.
//
// Without bwrap, or where bwrap can't make a sandbox (user namespaces off, as in many containers),
// the tests never run outside one: the outcome is `noSandbox` and the reason is one of the
// sentences below.

#include "jobs/JobItemWorktree.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace bramblet {

// The job runner's handle of a running test: the keeper's process id, read by its stop.
struct JobTestProcess {
    QString worktreePath;
    std::mutex lock;
    std::optional<std::int32_t> storedPid; // under `lock`
};

namespace JobWorktree {

// What a sandbox may not read, relative to the home folder: folders are hidden behind an empty
// one, files behind an empty file. Besides these, the token file, the profile folder, the checkout
// and the session's runtime folder are masked.
const QStringList &maskedHomeEntries();
// What stays readable inside a masked place.
const QStringList &readableHomeEntries();

// The eight places of one run, each canonical.
struct TestPaths {
    QString worktree;
    QString tmpFolder;
    QString outputFile;
    QString tokenFile;
    QString profileFolder;
    QString home;
    QString checkout;
    QString commonDirectory;
    QString runtimeFolder; // $XDG_RUNTIME_DIR; may be empty
    QString privateFolder; // Bramblet's own runtime folder; may be empty
};

// bwrap's arguments up to and without the command; none when a path is unsafe (not absolute, too
// short, or holding a double quote, a backslash or a line feed). Only places that exist are
// masked.
std::optional<QStringList> sandboxArguments(const TestPaths &paths);

struct SandboxAvailability {
    bool available = false;
    QString bwrapPath;
    QString reason; // why not, as the run says it
};
// Whether bwrap is on PATH and can make a sandbox here (a probe run). Asked once per process.
const SandboxAvailability &sandboxAvailability();
// The same for a given bwrap (none: not on this computer), asked afresh.
SandboxAvailability probeSandbox(const std::optional<QString> &bwrapPath);
// Whether an agent may work in a worktree here: its own command sandbox uses the bwrap of the
// same probe, and socat for its network proxy. Asked once per process.
const SandboxAvailability &agentSandboxAvailability();
// The same from a probe's answer and the socat found (none: not on this computer).
SandboxAvailability agentSandboxAvailability(const SandboxAvailability &bwrap, const std::optional<QString> &socatPath);

struct TestOutcome {
    JobWorktreeTests tests = JobWorktreeTests::couldNotRun;
    std::optional<std::int32_t> exitCode;
    std::optional<QString> outputPath;
    QStringList survivors;
    QString noSandboxReason;

    bool operator==(const TestOutcome &) const = default;
};

struct SandboxedTestRun {
    QString testCommand;
    JobItemWorktree worktree; // path, runFolder, checkout and commonDirectory
    QString tokenFile;
    QString profileFolder;
    QString home;
    QString runtimeFolder;
    QString privateFolder;
    QMap<QString, QString> environment; // the job process environment of the run
    QString loginShell;
    double timeLimitSeconds = 600;
    // None: asked (once per process) when the run starts, off the caller's thread.
    std::optional<SandboxAvailability> sandbox;
    JobTestProcess *process = nullptr;
};

inline constexpr qint64 maxTestOutputBytes = 1048576;

// Runs the tests and waits for them, polling every 0.2 seconds. Blocking: call it off the GUI
// thread, or through the coroutine form.
TestOutcome runSandboxedTestsBlocking(const SandboxedTestRun &run);
QCoro::Task<TestOutcome> runSandboxedTests(SandboxedTestRun run);

// Cuts the output file to 1 MiB and appends the stop note when it is longer or when `force` is set.
void capTestOutput(const QString &outputFile, bool force);

// Writes the outcome into the worktree record; survivors become its problem.
void applyTestOutcome(JobItemWorktree &worktree, const TestOutcome &outcome);

} // namespace JobWorktree
} // namespace bramblet
