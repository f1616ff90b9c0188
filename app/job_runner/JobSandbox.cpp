/*
 * Runs a worktree's tests under bwrap with a time limit and a cap on their output, and reports how
 * they ended. It first checks that a sandbox can be made, then turns the paths into mount
 * arguments, starts the login shell inside, polls it and cleans up what is left over. The blocking
 * call does the work, and a coroutine moves it to another thread. The availability answers are
 * worked out once and kept for the life of the process; the check for worktree agents builds on
 * the one for tests and also asks for socat.
 */
#include "job_runner/JobSandbox.h"

#include "job_runner/JobFolderProcesses.h"

#include "agents/AgentLaunchPreparation.h"
#include "job_runner/JobPrivatePlaces.h"
#include "job_runner/JobProcess.h"
#include "job_runner/JobWorktreeGit.h"
#include "jobs/JobFiles.h"
#include "processes/DeviceCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace bramblet::JobWorktree {
namespace {

// agentSandboxAvailability cuts this prefix off by its length, so reasons made by probeSandbox
// must start with exactly this text.
const QString sandboxReasonPrefix = QStringLiteral("Bramblet can't run the tests in a sandbox: ");

// Accepts absolute paths without quotes, backslashes or line breaks. The least length of two
// rejects "/" itself, which would otherwise be mounted as a writable or masked place.
bool isSafeSandboxPath(const QString &path)
{
    return path.size() >= 2 && path.startsWith(u'/') && !path.contains(u'"') && !path.contains(u'\\') &&
        !path.contains(u'\n');
}

// The canonical path is empty for a place that doesn't exist, and the path is then kept as given.
QString canonicalOrGiven(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

// An empty folder over a folder, an empty file over anything else; nothing for a missing place.
void appendMask(QStringList &arguments, const QString &path)
{
    struct stat info {};
    // lstat looks at the entry itself, so a link counts as present even when its target is gone.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return;
    // The mask goes over the real place. For a link, covering only the link's own path would leave
    // the target readable under its other name.
    const QString target = canonicalOrGiven(path);
    if (QFileInfo(target).isDir())
        arguments << QStringLiteral("--tmpfs") << target;
    else
        arguments << QStringLiteral("--ro-bind") << QStringLiteral("/dev/null") << target;
}

// A "0" in either setting means that the kernel refuses new user namespaces to ordinary users. The
// second file exists only on some kernels, and one that can't be opened says nothing either way.
bool userNamespacesAreOff()
{
    for (const char *setting : {"/proc/sys/user/max_user_namespaces", "/proc/sys/kernel/unprivileged_userns_clone"}) {
        QFile file(QString::fromLatin1(setting));
        if (file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == "0")
            return true;
    }
    return false;
}

// For failures before the tests have begun, so there is no exit code, no output path and no
// survivors.
TestOutcome testsCouldNotRun()
{
    return TestOutcome{JobWorktreeTests::couldNotRun, std::nullopt, std::nullopt, {}, {}};
}

} // namespace

const QStringList &maskedHomeEntries()
{
    // The one table of places job code never reads, shared with the fence of a worktree agent's
    // commands.
    static const QStringList entries = jobPrivateHomeEntries();
    return entries;
}

// Places relative to the home folder that sandboxArguments mounts again, read-only, after the
// masks have hidden what is around them.
const QStringList &readableHomeEntries()
{
    static const QStringList entries{QStringLiteral(".config/yarn")};
    return entries;
}

// Builds the mounts from the widest to the narrowest, because bwrap applies them in the order
// given and a later one covers an earlier one. The order is the read-only root, the masks, the
// places readable again and last the writable ones. Moving the masks to the end would hide the
// worktree wherever it lies inside a masked folder. Returns nullopt when a path isn't acceptable.
std::optional<QStringList> sandboxArguments(const TestPaths &paths)
{
    for (const QString &path : {paths.worktree, paths.tmpFolder, paths.outputFile, paths.tokenFile, paths.profileFolder,
                                paths.home, paths.checkout, paths.commonDirectory})
        if (!isSafeSandboxPath(path))
            return std::nullopt;
    // These two may be empty, which means there is nothing to mask. When given, they must meet the
    // same rules as the others.
    for (const QString &optional : {paths.runtimeFolder, paths.privateFolder})
        if (!optional.isEmpty() && !isSafeSandboxPath(optional))
            return std::nullopt;
    // The entries are joined with a slash, so "/home/a/" becomes "/home/a" and no double slash
    // appears in the paths.
    QString home = paths.home;
    if (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);

    // The whole file system is visible but read-only, with its own /dev and /proc. The tests get
    // no network and see only their own processes, and the sandbox ends when its parent does.
    QStringList arguments{QStringLiteral("--ro-bind"),
                          QStringLiteral("/"),
                          QStringLiteral("/"),
                          QStringLiteral("--dev"),
                          QStringLiteral("/dev"),
                          QStringLiteral("--proc"),
                          QStringLiteral("/proc"),
                          QStringLiteral("--unshare-net"),
                          QStringLiteral("--unshare-pid"),
                          QStringLiteral("--unshare-ipc"),
                          QStringLiteral("--new-session"),
                          QStringLiteral("--die-with-parent")};
    // Masks for places that don't exist are left out, as bwrap can't create a mount point on the
    // read-only root.
    for (const QString &entry : maskedHomeEntries())
        appendMask(arguments, home + u'/' + entry);
    appendMask(arguments, paths.tokenFile);
    appendMask(arguments, paths.profileFolder);
    appendMask(arguments, paths.checkout);
    appendMask(arguments, paths.runtimeFolder);
    appendMask(arguments, paths.privateFolder);
    // Readable again inside the masked places, then the only writable ones.
    for (const QString &entry : readableHomeEntries()) {
        const QString path = home + u'/' + entry;
        // bwrap fails on a bind whose source is missing, so an absent entry is skipped.
        if (QFileInfo::exists(path))
            arguments << QStringLiteral("--ro-bind") << canonicalOrGiven(path) << canonicalOrGiven(path);
    }
    // Git in a worktree reads its objects and refs from the common directory, which usually lies
    // inside the checkout that was just masked. It comes back read-only, so the tests can't change
    // the repository.
    arguments << QStringLiteral("--ro-bind") << paths.commonDirectory << paths.commonDirectory;
    // The only places from outside that the tests can write to: their worktree, their temporary
    // folder and the output file.
    for (const QString &writable : {paths.worktree, paths.tmpFolder, paths.outputFile})
        arguments << QStringLiteral("--bind") << writable << writable;
    arguments << QStringLiteral("--chdir") << paths.worktree;
    return arguments;
}

// Finds out whether bwrap works here by running /bin/true with the same isolation flags as
// sandboxArguments. Being installed isn't enough, since the kernel can refuse the namespaces.
SandboxAvailability probeSandbox(const std::optional<QString> &bwrapPath)
{
    SandboxAvailability availability;
    if (!bwrapPath || bwrapPath->isEmpty()) {
        availability.reason = sandboxReasonPrefix + QStringLiteral("bwrap isn't on this computer");
        return availability;
    }
    availability.bwrapPath = *bwrapPath;
    const QStringList probe{QStringLiteral("--ro-bind"),
                            QStringLiteral("/"),
                            QStringLiteral("/"),
                            QStringLiteral("--dev"),
                            QStringLiteral("/dev"),
                            QStringLiteral("--proc"),
                            QStringLiteral("/proc"),
                            QStringLiteral("--unshare-net"),
                            QStringLiteral("--unshare-pid"),
                            QStringLiteral("--unshare-ipc"),
                            QStringLiteral("--new-session"),
                            QStringLiteral("--die-with-parent"),
                            QStringLiteral("/bin/true")};
    const DeviceCommand::Result result = DeviceCommand::runBlocking(*bwrapPath, probe, std::nullopt, 15);
    if (result.status == 0 && !result.timedOut) {
        availability.available = true;
        return availability;
    }
    // Asked only after the probe failed, to replace bwrap's own message with a plainer reason.
    if (userNamespacesAreOff()) {
        availability.reason = sandboxReasonPrefix + QStringLiteral("user namespaces are off");
        return availability;
    }
    // Only the last line that isn't empty goes into the reason: an error of "first" and then
    // "second" ends it with " (second)". Without any error text the brackets are left out.
    const QStringList lines = result.error.trimmed().split(u'\n', Qt::SkipEmptyParts);
    availability.reason = sandboxReasonPrefix + QStringLiteral("bwrap couldn't make one") +
        (lines.isEmpty() ? QString() : QStringLiteral(" (") + lines.last().trimmed() + u')');
    return availability;
}

// The probe starts a process, so it runs once, on first use, and the answer is kept. A bwrap
// installed later is noticed only after a restart.
const SandboxAvailability &sandboxAvailability()
{
    static const SandboxAvailability availability = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
        return probeSandbox(found.isEmpty() ? std::nullopt : std::optional(found));
    }();
    return availability;
}

// A worktree agent needs what the tests need and socat as well. The result starts as a copy of the
// bwrap answer, so the path to bwrap is carried over.
SandboxAvailability agentSandboxAvailability(const SandboxAvailability &bwrap, const std::optional<QString> &socatPath)
{
    static const QString agentPrefix = QStringLiteral("Bramblet can't fence the agent in a worktree: ");
    SandboxAvailability availability = bwrap;
    if (!bwrap.available) {
        // Swaps the opening of the sentence and keeps the cause, so "Bramblet can't run the tests
        // in a sandbox: user namespaces are off" becomes "Bramblet can't fence the agent in a
        // worktree: user namespaces are off". The reason is copied first because remove changes
        // the string it is called on.
        availability.reason = agentPrefix + QString(bwrap.reason).remove(0, sandboxReasonPrefix.size());
        return availability;
    }
    if (!socatPath || socatPath->isEmpty()) {
        availability.available = false;
        availability.reason = agentPrefix + QStringLiteral("socat isn't on this computer");
    }
    return availability;
}

const SandboxAvailability &agentSandboxAvailability()
{
    static const SandboxAvailability availability = [] {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        return agentSandboxAvailability(sandboxAvailability(), socat.isEmpty() ? std::nullopt : std::optional(socat));
    }();
    return availability;
}

// Cuts the output to the limit and adds a line saying so. With force the line is added even to a
// file below the limit, which matters when the tests were stopped for their output.
void capTestOutput(const QString &outputFile, bool force)
{
    QFile file(outputFile);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const qint64 size = file.size();
    if (size <= maxTestOutputBytes && !force)
        return;
    // Taking the smaller value keeps resize from lengthening a short file, which it would
    // otherwise do.
    file.resize(qMin(size, maxTestOutputBytes));
    // The file was opened at its start, so without this the line would overwrite the first bytes
    // of the output.
    file.seek(file.size());
    file.write("\n[Bramblet stopped the tests: their output passed 1 MB.]\n");
}

// Blocks its thread until the tests end or are stopped, so it belongs on a worker thread. A
// missing sandbox gives noSandbox with a reason, and a failure to prepare or start gives
// couldNotRun; the tests are never run outside the sandbox instead.
TestOutcome runSandboxedTestsBlocking(const SandboxedTestRun &run)
{
    // A caller can pass its own answer; otherwise the one kept for the process is used.
    const SandboxAvailability sandboxInUse = run.sandbox ? *run.sandbox : sandboxAvailability();
    if (!sandboxInUse.available) {
        TestOutcome outcome;
        outcome.tests = JobWorktreeTests::noSandbox;
        outcome.noSandboxReason = sandboxInUse.reason;
        return outcome;
    }
    const QString runFolder = run.worktree.runFolder;
    const QString tmp = runFolder + QStringLiteral("/tmp");
    const QString output = runFolder + QStringLiteral("/tests.txt");
    const QString exitFile = runFolder + QStringLiteral("/tests-exit");
    try {
        // The folder and files must exist before the paths are resolved and mounted, since
        // canonicalOrGiven can resolve only existing places and bwrap can bind only existing ones.
        // Writing the output file empty also clears what an earlier run left.
        jobfiles::createPrivateDirectory(tmp);
        jobfiles::writePrivateFile({}, output);
        // An empty npm configuration, named in the environment below, takes the place of the one
        // in the user's home.
        jobfiles::writePrivateFile({}, tmp + QStringLiteral("/npmrc"));
    } catch (const std::exception &) {
        return testsCouldNotRun();
    }
    TestPaths paths;
    // Links are resolved here so that the masks and the writable mounts name the same real places.
    paths.worktree = canonicalOrGiven(run.worktree.path);
    paths.tmpFolder = canonicalOrGiven(tmp);
    paths.outputFile = canonicalOrGiven(output);
    paths.tokenFile = canonicalOrGiven(run.tokenFile);
    paths.profileFolder = canonicalOrGiven(run.profileFolder);
    paths.home = canonicalOrGiven(run.home);
    paths.checkout = canonicalOrGiven(run.worktree.checkout);
    paths.commonDirectory = canonicalOrGiven(run.worktree.commonDirectory);
    // An empty path stays empty, which sandboxArguments takes as not given.
    paths.runtimeFolder = run.runtimeFolder.isEmpty() ? QString() : canonicalOrGiven(run.runtimeFolder);
    paths.privateFolder = run.privateFolder.isEmpty() ? QString() : canonicalOrGiven(run.privateFolder);
    const std::optional<QStringList> sandbox = sandboxArguments(paths);
    if (!sandbox)
        return testsCouldNotRun();

    // With the command "npm test", the shell changes to the worktree and then runs "npm test <
    // /dev/null". The empty input lets a command that asks a question read the end of its input
    // and not wait for an answer.
    const QString script = QStringLiteral("cd ") + shellQuoteArgument(paths.worktree) + QStringLiteral(" && ") +
        run.testCommand + QStringLiteral(" < /dev/null");
    // The shell is an interactive login shell, so the user's startup files set up PATH and tools
    // as in a terminal. What follows "--" is the program for bwrap to run.
    const QStringList arguments =
        *sandbox + QStringList{QStringLiteral("--"), run.loginShell, QStringLiteral("-ilc"), script};
    // The arguments are kept beside the output, so what fenced the tests can be read afterwards.
    try {
        jobfiles::writePrivateFile((QStringList{sandboxInUse.bwrapPath} + arguments).join(u'\n').toUtf8() + '\n',
                                   runFolder + QStringLiteral("/test-sandbox.txt"));
    } catch (const std::exception &) {
        return testsCouldNotRun();
    }

    QMap<QString, QString> environment = run.environment;
    // Inserted after the caller's environment was copied, so these values win over ones with the
    // same name. The same goes for the isolated Git settings below.
    environment.insert(QStringLiteral("TMPDIR"), paths.tmpFolder + u'/');
    environment.insert(QStringLiteral("npm_config_userconfig"), paths.tmpFolder + QStringLiteral("/npmrc"));
    const QMap<QString, QString> &isolated = isolatedGitConfigEnvironment();
    for (auto it = isolated.cbegin(); it != isolated.cend(); ++it)
        environment.insert(it.key(), it.value());

    // A status file left by an earlier run could otherwise be taken for the result of this one.
    QFile::remove(exitFile);
    // Taken before the start, so the search for leftover processes can tell those of this run from
    // older ones.
    const QDateTime testsStarted = QDateTime::currentDateTimeUtc();
    JobProcessSpec spec;
    spec.program = sandboxInUse.bwrapPath;
    spec.arguments = arguments;
    spec.environment = environment;
    spec.workingFolder = paths.worktree;
    spec.statusFile = exitFile;
    spec.outputFile = paths.outputFile;
    spec.hold = true;
    std::unique_ptr<JobProcess> process = JobProcess::start(spec);
    if (!process)
        return testsCouldNotRun();
    // Makes the process id known to whoever shares this object while this thread is busy. The lock
    // is needed because the two sides are on different threads.
    if (run.process) {
        const std::lock_guard guard(run.process->lock);
        run.process->storedPid = process->pid();
    }

    enum class StopReason { none, timeLimit, output };
    StopReason reason = StopReason::none;
    QStringList survivors;
    bool killed = false;
    // A steady clock isn't moved by changes to the system time, so the limit measures time that
    // really passed.
    const auto started = std::chrono::steady_clock::now();
    JobProcess::State state = JobProcess::State::running;
    for (;;) {
        state = process->poll();
        if (state != JobProcess::State::running)
            break;
        const bool tooMuch = QFileInfo(paths.outputFile).size() > maxTestOutputBytes;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The reason is set once, so the tree is killed only once from here even if the process
        // takes a few more polls to end.
        if (reason == StopReason::none && (elapsed > run.timeLimitSeconds || tooMuch)) {
            // When both limits are passed in the same poll, the time limit is the one reported.
            reason = elapsed > run.timeLimitSeconds ? StopReason::timeLimit : StopReason::output;
            survivors = process->killTree();
            killed = true;
            // Goes straight back to poll, without the pause, to pick up the state after the kill.
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const bool endedNormally = state == JobProcess::State::programEnded;
    const std::optional<int> status = process->programStatus();
    // Also done after a normal end, because the tests may have left children running in the
    // background. After a stop the tree has already been killed, and its survivors are known.
    if (!killed)
        survivors = process->killTree();
    // What the tests handed to a process outside the sandbox's tree and still works in the
    // worktree or the tests' temporary folder.
    survivors =
        mergedJobSurvivors(survivors, processesInsideFolders({paths.worktree, paths.tmpFolder}, testsStarted, 2));
    if (run.process) {
        const std::lock_guard guard(run.process->lock);
        // The process has ended and the system may give its id to another one, so it must not stay
        // on offer.
        run.process->storedPid.reset();
    }

    TestOutcome outcome;
    outcome.survivors = survivors;
    outcome.outputPath = paths.outputFile;
    // Runs after the last kill, so that the tests don't add to the file once it is cut. A burst
    // between the final poll and the end is cut here too, even when the tests weren't stopped.
    capTestOutput(paths.outputFile, reason == StopReason::output);
    // A held keeper reports the shell's status; a keeper that was killed or stopped wrote the
    // status the kill gave the sandbox ("137"), else its own ending is all there is.
    outcome.exitCode = status ? status : (endedNormally ? std::nullopt : process->keeperStatus());
    QFile::remove(exitFile);
    QFile::remove(exitFile + QStringLiteral(".survivors"));
    switch (reason) {
    case StopReason::none:
        // Passing takes both a normal end and a known status of 0. An ending without any status
        // isn't equal to 0, so it counts as failed.
        outcome.tests = endedNormally && outcome.exitCode == 0 ? JobWorktreeTests::passed : JobWorktreeTests::failed;
        break;
    case StopReason::timeLimit:
        outcome.tests = JobWorktreeTests::timedOut;
        break;
    case StopReason::output:
        outcome.tests = JobWorktreeTests::failed;
        break;
    }
    return outcome;
}

QCoro::Task<TestOutcome> runSandboxedTests(SandboxedTestRun run)
{
    // The lambda holds its own copy of the run, so the worker thread doesn't depend on the
    // coroutine's parameter.
    QFuture<TestOutcome> running = QtConcurrent::run([run] { return runSandboxedTestsBlocking(run); });
    co_return co_await running;
}

// Copies the result onto the item's worktree record. The problem text is set only when processes
// survived; otherwise one that is already there stays.
void applyTestOutcome(JobItemWorktree &worktree, const TestOutcome &outcome)
{
    worktree.tests = outcome.tests;
    worktree.testExitCode = outcome.exitCode;
    worktree.testsPath = outcome.outputPath;
    if (!outcome.survivors.isEmpty())
        worktree.problem = survivorProblemText(outcome.survivors);
}

} // namespace bramblet::JobWorktree
