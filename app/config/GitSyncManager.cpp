#include "config/GitSyncManager.h"

#include "config/BootTimeClock.h"
#include "model/Json.h"
#include "model/Log.h"
#include "processes/DeviceCommand.h"
#include "telemetry/Analytics.h"
#include "telemetry/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <cmath>

namespace bramblet {

namespace {

const QString kGitignoreHeader = QStringLiteral("# Bramblet profile gitignore (v7)");

QString isoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString errorLogText(const Error &error)
{
    if (const auto *git = dynamic_cast<const GitSyncError *>(&error)) {
        return git->logText();
    }
    return error.description();
}

QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) {
            lines.append(trimmed);
        }
    }
    return lines;
}

// "origin/main" from the lines of `git branch -r` ("origin/HEAD -> origin/main" included).
QStringList remoteBranchNames(const QString &listing)
{
    QStringList names;
    for (const QString &line : nonEmptyLines(listing)) {
        const QString name = line.section(QStringLiteral(" -> "), 0, 0).trimmed();
        if (name.startsWith(QStringLiteral("origin/")) && name != QStringLiteral("origin/HEAD")) {
            names.append(name.mid(7));
        }
    }
    return names;
}

// Argument lists are built without initializer lists: GCC 12 miscompiles those inside coroutines.
template<typename... Parts>
QStringList gitArgs(const Parts &...parts)
{
    QStringList list;
    list.reserve(sizeof...(parts));
    (list.append(QString(parts)), ...);
    return list;
}

// Unmerged paths in "status --porcelain" output (both sides' codes of a conflict).
bool hasUnmergedEntries(const QString &status)
{
    static const QStringList codes{QStringLiteral("DD"), QStringLiteral("AU"), QStringLiteral("UD"),
                                   QStringLiteral("UA"), QStringLiteral("DU"), QStringLiteral("AA"),
                                   QStringLiteral("UU")};
    for (const QString &line : status.split(u'\n')) {
        if (codes.contains(line.left(2))) {
            return true;
        }
    }
    return false;
}

std::optional<QString> trimmedRemote(const std::optional<QString> &remoteURL)
{
    if (!remoteURL) {
        return std::nullopt;
    }
    const QString trimmed = remoteURL->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

} // namespace

// Holding a turn means owning the git queue; it is passed on when the holder ends.
class GitSyncManager::GitTurn {
public:
    explicit GitTurn(GitSyncManager *manager)
        : m_manager(manager)
    {}
    GitTurn(GitTurn &&other) noexcept
        : m_manager(std::exchange(other.m_manager, nullptr))
    {}
    GitTurn(const GitTurn &) = delete;
    GitTurn &operator=(const GitTurn &) = delete;
    GitTurn &operator=(GitTurn &&) = delete;
    ~GitTurn()
    {
        if (m_manager != nullptr) {
            m_manager->releaseGitTurn();
        }
    }

private:
    GitSyncManager *m_manager;
};

class GitSyncManager::GitTurnAwaiter {
public:
    explicit GitTurnAwaiter(GitSyncManager *manager)
        : m_manager(manager)
    {}

    bool await_ready() const noexcept
    {
        if (!m_manager->m_gitTurnHeld) {
            m_manager->m_gitTurnHeld = true;
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> waiter) { m_manager->m_gitTurnWaiters.push_back(waiter); }
    GitTurn await_resume() const noexcept { return GitTurn(m_manager); }

private:
    GitSyncManager *m_manager;
};

GitSyncManager::GitTurnAwaiter GitSyncManager::nextGitTurn()
{
    return GitTurnAwaiter(this);
}

void GitSyncManager::releaseGitTurn()
{
    if (m_gitTurnWaiters.empty()) {
        m_gitTurnHeld = false;
        return;
    }
    // The turn passes straight to the next waiter; it resumes from the event loop, not inside
    // the coroutine that is just finishing. The waiter keeps the engine alive, and resuming it
    // outside the engine's own event handling lets it drop the last reference safely.
    const std::coroutine_handle<> next = m_gitTurnWaiters.front();
    m_gitTurnWaiters.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}

std::shared_ptr<GitSyncManager> GitSyncManager::create(const QString &configFolder, Options options)
{
    return std::make_shared<GitSyncManager>(Passkey{}, configFolder, std::move(options));
}

GitSyncManager::GitSyncManager(Passkey, const QString &configFolder, Options options)
    : m_configFolder(QDir::cleanPath(configFolder))
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : std::make_shared<BootTimeClock>())
{
    m_commitTimer.setSingleShot(true);
    connect(&m_commitTimer, &QTimer::timeout, this,
            [this] { runDebouncedCommit(m_commitMessage, m_commitGeneration); });
}

GitSyncManager::~GitSyncManager() = default;

QString GitSyncManager::gitProgramOnPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("git"));
}

QString GitSyncManager::gitProgram() const
{
    if (!m_options.gitProgram.isEmpty()) {
        return m_options.gitProgram;
    }
    const QString found = gitProgramOnPath();
    return found.isEmpty() ? QStringLiteral("git") : found;
}

QCoro::Task<bool> GitSyncManager::isGitAvailable(QString gitProgram)
{
    const QString program = gitProgram.isEmpty() ? gitProgramOnPath() : gitProgram;
    if (program.isEmpty()) {
        co_return false;
    }
    const QStringList arguments = gitArgs("--version");
    const DeviceCommand::Result result = co_await DeviceCommand::run(program, arguments, std::nullopt, 60);
    co_return result.status == 0 && !result.timedOut;
}

void GitSyncManager::log(const QString &message) const
{
    logLine(message);
}

QCoro::Task<QString> GitSyncManager::runGit(QStringList arguments)
{
    QStringList full = gitArgs("-C", m_configFolder);
    full += arguments;
    const DeviceCommand::Result result =
        co_await DeviceCommand::run(gitProgram(), full, std::nullopt, m_options.gitTimeoutSeconds);
    if (result.status != 0 || result.timedOut) {
        GitSyncError error = GitSyncError::commandFailed(QStringLiteral("git ") + arguments.join(u' '),
                                                         result.failureMessage(QStringLiteral("git failed")));
        // How git ended, when it did end; a time-out says so in the description.
        if (!result.timedOut && result.status >= 0) {
            error.setUnderlying(UnderlyingError::fromExitStatus(result.status));
        }
        throw error;
    }
    co_return result.outputText();
}

QString GitSyncManager::managedGitignore()
{
    static const QStringList body{
        QStringLiteral("# Auto-managed — updated on launch. Do not edit manually."),
        QString(),
        QStringLiteral("# Transient state"),
        QStringLiteral("state.json"),
        QStringLiteral("dev-profile-state.plist"),
        QString(),
        QStringLiteral("# Usage metrics, the memory log and perf runs, the session log and live agent status files"),
        QStringLiteral("# (machine-local: each machine writes its own, so syncing them only makes merge conflicts)"),
        QStringLiteral("/metrics/"),
        QStringLiteral("/session-log.jsonl"),
        QStringLiteral("/agent-metrics/"),
        QString(),
        QStringLiteral("# Screenshots (binary blobs)"),
        QStringLiteral("screenshots/"),
        QString(),
        QStringLiteral("# Voice input data (audio files, API keys, transcriptions)"),
        QStringLiteral("voice/"),
        QString(),
        QStringLiteral("# Backups made before migrations (local copies)"),
        QStringLiteral("backups/"),
        QString(),
        QStringLiteral("# Scheduled job runs, items, approvals, the jobs log and Pause Jobs (machine-local; job"),
        QStringLiteral("# definitions in workspaces/*/jobs/ sync)"),
        QStringLiteral("/jobs/"),
        QString(),
        QStringLiteral("# The local API token, and the temporary file it is written through (machine-local)"),
        QStringLiteral("/api-token"),
        QStringLiteral("/.api-token-*"),
        QString(),
        QStringLiteral("# The port this machine's API listens on, and the process groups its services started"),
        QStringLiteral("# (machine-local: another machine would send its token to that port or signal those groups)"),
        QStringLiteral("/api-port"),
        QStringLiteral("/.api-port-*"),
        QStringLiteral("/process-groups.json"),
        QStringLiteral("/process-groups.json.*"),
        QString(),
        QStringLiteral("# macOS"),
        QStringLiteral(".DS_Store"),
    };
    return kGitignoreHeader + u'\n' + body.join(u'\n');
}

void GitSyncManager::writeManagedGitignore()
{
    const QString path = QDir(m_configFolder).filePath(QStringLiteral(".gitignore"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
    file.write(managedGitignore().toUtf8());
    if (!file.commit()) {
        throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    }
}

QCoro::Task<void> GitSyncManager::ensureRepository()
{
    auto self = shared_from_this();
    auto turn = co_await nextGitTurn();
    co_await ensureRepositoryInTurn();
}

QCoro::Task<void> GitSyncManager::ensureRepositoryInTurn()
{
    if (!QFileInfo::exists(QDir(m_configFolder).filePath(QStringLiteral(".git")))) {
        co_await runGit(gitArgs("init"));
        writeManagedGitignore();
        co_await runGit(gitArgs("add", "-A"));
        co_await runGit(gitArgs("commit", "-m", "Initial configuration"));
        m_commitCount = 1;
        setInitialized(true);
        startSafetyNet();
        log(QStringLiteral("[GitSync] Repository initialized"));
        co_return;
    }

    m_commitCount = co_await countCommits();
    QFile existing(QDir(m_configFolder).filePath(QStringLiteral(".gitignore")));
    bool current = false;
    if (existing.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(existing.readAll());
        current = text.startsWith(kGitignoreHeader + u'\n') || text == kGitignoreHeader;
    }
    if (!current) {
        writeManagedGitignore();
        co_await untrackIgnoredFiles();
    }
    setInitialized(true);
    startSafetyNet();
    log(QStringLiteral("[GitSync] Repository ready"));
}

QCoro::Task<qint64> GitSyncManager::countCommits()
{
    try {
        const QString output = co_await runGit(gitArgs("rev-list", "--count", "HEAD"));
        bool ok = false;
        const qint64 count = output.trimmed().toLongLong(&ok);
        co_return ok ? count : 0;
    } catch (const Error &) {
        co_return 0;
    }
}

QCoro::Task<void> GitSyncManager::untrackIgnoredFiles()
{
    try {
        const QString listed = co_await runGit(gitArgs("ls-files", "-ci", "--exclude-standard"));
        if (listed.trimmed().isEmpty()) {
            co_return;
        }
        co_await runGit(gitArgs("rm", "-r", "--cached", "--ignore-unmatch", "state.json", "metrics/",
                                "session-log.jsonl", "agent-metrics/", "screenshots/", "voice/",
                                "dev-profile-state.plist", "jobs/", "api-token", "api-port", "process-groups.json"));
        // Part of the preparation itself, so no second preparation first.
        co_await commitChanges(QStringLiteral("Untrack files now covered by gitignore"), false);
        log(QStringLiteral("[GitSync] Untracked ignored files from index"));
    } catch (const Error &error) {
        log(QStringLiteral("[GitSync] Failed to untrack ignored files: ") + errorLogText(error));
        QMap<QString, QString> context;
        context.insert(QStringLiteral("action"), QStringLiteral("untrack_ignored"));
        CrashReporter::shared().captureFailure(CrashFailureOperation::gitCommit, failureInfo(error), CrashLevel::error,
                                               context);
    }
}

// A commit made now would capture a half-finished rebase or merge (conflict markers and all), so
// the commit paths ask this first. `status` is the output of "status --porcelain".
QCoro::Task<std::optional<QString>> GitSyncManager::operationInProgress(QString status)
{
    if (m_gitDir.isEmpty()) {
        const QString gitDir = co_await runGit(gitArgs("rev-parse", "--absolute-git-dir"));
        m_gitDir = gitDir.trimmed();
    }
    const QDir gitDir(m_gitDir);
    if (gitDir.exists(QStringLiteral("rebase-merge")) || gitDir.exists(QStringLiteral("rebase-apply"))) {
        co_return QStringLiteral("a rebase is in progress");
    }
    if (gitDir.exists(QStringLiteral("MERGE_HEAD"))) {
        co_return QStringLiteral("a merge is in progress");
    }
    if (gitDir.exists(QStringLiteral("CHERRY_PICK_HEAD")) || gitDir.exists(QStringLiteral("REVERT_HEAD"))) {
        co_return QStringLiteral("a cherry-pick or revert is in progress");
    }
    if (hasUnmergedEntries(status)) {
        co_return QStringLiteral("there are unresolved conflicts");
    }
    co_return std::nullopt;
}

QCoro::Task<void> GitSyncManager::commitChanges(QString message, bool prepareFirst)
{
    if (prepareFirst && !m_isInitialized) {
        co_await ensureRepositoryInTurn();
    }
    const QString status = co_await runGit(gitArgs("status", "--porcelain"));
    if (status.isEmpty()) {
        setPendingCommit(false);
        co_return;
    }
    if (const std::optional<QString> operation = co_await operationInProgress(status)) {
        throw GitSyncError::operationInProgress(*operation);
    }
    co_await runGit(gitArgs("add", "-A"));
    m_commitCount += 1;
    const QString numbered = QStringLiteral("[%1] ").arg(m_commitCount) + message;
    co_await runGit(gitArgs("commit", "-m", numbered));
    setPendingCommit(false);
    log(QStringLiteral("[GitSync] Committed: ") + numbered);
}

void GitSyncManager::scheduleCommit(const QString &message)
{
    setPendingCommit(true);
    m_commitMessage = message;
    ++m_commitGeneration;
    m_commitTimer.start(m_options.commitDebounce);
}

void GitSyncManager::cancelPendingCommit()
{
    m_commitTimer.stop();
    ++m_commitGeneration;
}

QCoro::Task<void> GitSyncManager::runDebouncedCommit(QString message, quint64 generation)
{
    auto self = shared_from_this();
    auto turn = co_await nextGitTurn();
    if (generation != m_commitGeneration) {
        co_return; // replaced by a newer request or taken over by a sync while waiting
    }
    std::optional<QString> failureLog;
    std::optional<FailureInfo> failure;
    std::optional<QString> description;
    try {
        co_await commitChanges(message);
    } catch (const Error &error) {
        failureLog = errorLogText(error);
        failure = failureInfo(error);
        description = error.description();
    }
    if (!failureLog || generation != m_commitGeneration) {
        co_return;
    }
    setLastError(description);
    log(QStringLiteral("[GitSync] Commit scheduling error: ") + *failureLog);
    CrashReporter::shared().captureFailure(CrashFailureOperation::gitCommit, failure, CrashLevel::error);
}

void GitSyncManager::restoreStatus(std::optional<QDateTime> lastSyncDate)
{
    setLastSyncDate(std::move(lastSyncDate));
}

QCoro::Task<void> GitSyncManager::sync(std::optional<QString> remoteURL)
{
    auto self = shared_from_this();
    const QString syncId = json::uuidText(QUuid::createUuid()).left(8);
    const std::optional<QString> url = trimmedRemote(remoteURL);
    log(QStringLiteral("[GitSync][%1] Sync started at %2 remoteConfigured=%3")
            .arg(syncId, isoTime(m_clock->now()), url ? QStringLiteral("true") : QStringLiteral("false")));
    auto turn = co_await nextGitTurn();
    co_await syncInTurn(url, syncId);
}

void GitSyncManager::reportSyncFailure(const QString &prefix, const Error &error)
{
    const QString description = error.description();
    const FailureInfo failure = failureInfo(error);
    setLastError(description);
    if (m_onSyncResult) {
        m_onSyncResult(std::nullopt, description);
    }
    Analytics::shared().trackFeatureUse(AnalyticsFeature::gitSyncFailed, AnalyticsFeatureSource::automatic);
    log(prefix + QStringLiteral("Sync error: ") + errorLogText(error));
    if (CrashReporter::shared().isEnabled()) {
        QMap<QString, QString> data;
        data.insert(QStringLiteral("error_domain"), failure.domain);
        data.insert(QStringLiteral("error_code"), QString::number(failure.code));
        CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::gitSync, CrashLevel::warning,
                                              QStringLiteral("Sync failed"), data);
    }
    setSyncing(false);
}

void GitSyncManager::reportSyncSuccess(const QString &prefix, const QString &line)
{
    const QDateTime date = m_clock->now();
    setLastSyncDate(date);
    setLastError(std::nullopt);
    setConflictedFiles({});
    if (m_onSyncResult) {
        m_onSyncResult(date, std::nullopt);
    }
    Analytics::shared().trackFeatureUse(AnalyticsFeature::gitSyncSucceeded, AnalyticsFeatureSource::automatic);
    if (CrashReporter::shared().isEnabled()) {
        CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::gitSync, CrashLevel::info,
                                              QStringLiteral("Sync finished"));
    }
    log(prefix + line + isoTime(date));
    setSyncing(false);
}

// Points "origin" at `url` and fetches it; answers the branch this folder syncs with.
QCoro::Task<QString> GitSyncManager::prepareRemote(QString url)
{
    const QString remotes = co_await runGit(gitArgs("remote"));
    bool remoteChanged = true;
    if (nonEmptyLines(remotes).contains(QStringLiteral("origin"))) {
        const QString previous = co_await runGit(gitArgs("remote", "get-url", "origin"));
        remoteChanged = previous.trimmed() != url;
        if (remoteChanged) {
            co_await runGit(gitArgs("remote", "set-url", "origin", url));
        }
    } else {
        co_await runGit(gitArgs("remote", "add", "origin", url));
    }
    co_await runGit(gitArgs("fetch", "origin"));
    const QStringList remoteBranches = remoteBranchNames(co_await runGit(gitArgs("branch", "-r")));
    co_return co_await chooseSyncBranch(remoteChanged, remoteBranches);
}

QCoro::Task<void> GitSyncManager::syncInTurn(std::optional<QString> url, QString syncId)
{
    const QString prefix = QStringLiteral("[GitSync][%1] ").arg(syncId);
    setSyncing(true);
    setLastError(std::nullopt);
    m_lastSyncPulledChanges = false;
    // The sync's own commit takes over a pending debounced one.
    cancelPendingCommit();

    // Every failure, the first commit's included, is recorded and reported before it is thrown.
    std::exception_ptr thrown;
    try {
        if (!m_isInitialized) {
            co_await ensureRepositoryInTurn();
        }
        co_await commitChanges(QStringLiteral("Pending changes"));
        if (url) {
            if (CrashReporter::shared().isEnabled()) {
                CrashReporter::shared().addBreadcrumb(CrashBreadcrumbCategory::gitSync, CrashLevel::info,
                                                      QStringLiteral("Sync started"));
            }
            const QString branch = co_await prepareRemote(*url);
            if (m_options.onStep) {
                m_options.onStep(GitSyncStep::fetched);
            }
            const QStringList remoteBranches = remoteBranchNames(co_await runGit(gitArgs("branch", "-r")));
            if (remoteBranches.contains(branch)) {
                // Saves that landed while git ran are committed too: the pull starts from a clean
                // commit, so the autostash is only there for a save racing the pull itself.
                co_await commitChanges(QStringLiteral("Pending changes"));
                if (m_options.onStep) {
                    m_options.onStep(GitSyncStep::pulling);
                }
                const QString before = co_await runGit(gitArgs("rev-parse", "HEAD"));
                co_await pullAndAbortOnConflict(branch);
                m_lastSyncPulledChanges = (co_await runGit(gitArgs("rev-parse", "HEAD"))) != before;
            }
            co_await runGit(gitArgs("push", "-u", "origin", branch));
        }
    } catch (const Error &error) {
        reportSyncFailure(prefix, error);
        thrown = std::current_exception();
    }
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    reportSyncSuccess(prefix,
                      url ? QStringLiteral("Sync completed successfully at ")
                          : QStringLiteral("Local-only sync completed at "));
}

QString GitSyncManager::makeConflictBackupFolder() const
{
    const QString name = QLocale::c().toString(m_clock->now().toLocalTime(), QStringLiteral("yyyy-MM-dd-HHmmss")) +
        QStringLiteral("-sync-conflict");
    QString folder = QDir(m_configFolder).filePath(QStringLiteral("backups/") + name);
    for (int n = 2; QFileInfo::exists(folder); ++n) {
        folder = QDir(m_configFolder).filePath(QStringLiteral("backups/") + name + u'-' + QString::number(n));
    }
    if (!QDir().mkpath(folder)) {
        throw Error(QStringLiteral("Could not create the folder %1").arg(folder));
    }
    return folder;
}

// A save that raced the pull was stashed and could not be put back over the pulled files. The
// user's edit goes back into each file; the other machine's version of it is kept in the backups.
QCoro::Task<void> GitSyncManager::restoreStashedEdits(QStringList files, QString upstream)
{
    const QString backup = makeConflictBackupFolder();
    for (const QString &file : files) {
        co_await runGit(gitArgs("--work-tree=" + backup, "checkout", upstream, "--", file));
        co_await runGit(gitArgs("checkout", "stash@{0}", "--", file));
    }
    co_await runGit(gitArgs("reset", "-q"));
    co_await runGit(gitArgs("stash", "drop", "-q"));
    log(QStringLiteral("[GitSync] Put the edits to %1 back; the other version is in %2")
            .arg(files.join(QStringLiteral(", ")), backup));
}

QCoro::Task<void> GitSyncManager::resolveConflict(std::optional<QString> remoteURL, ConflictResolution resolution)
{
    auto self = shared_from_this();
    const std::optional<QString> url = trimmedRemote(remoteURL);
    if (!url) {
        throw GitSyncError::remoteNotConfigured();
    }
    auto turn = co_await nextGitTurn();
    co_await resolveConflictInTurn(*url, resolution);
}

QCoro::Task<bool> GitSyncManager::hasObject(QString revision, QString path)
{
    try {
        co_await runGit(gitArgs("cat-file", "-e", revision + u':' + path));
    } catch (const GitSyncError &) {
        co_return false;
    }
    co_return true;
}

QString GitSyncManager::workspaceFolderOf(const QString &file)
{
    const QStringList parts = file.split(u'/');
    if (parts.size() < 3 || parts[0] != QStringLiteral("workspaces")) {
        return {};
    }
    return parts[0] + u'/' + parts[1];
}

QCoro::Task<void> GitSyncManager::resolveConflictInTurn(QString url, ConflictResolution resolution)
{
    const QString prefix = QStringLiteral("[GitSync] ");
    const bool keepMine = resolution == ConflictResolution::keepThisMachine;
    setSyncing(true);
    setLastError(std::nullopt);
    cancelPendingCommit();
    std::exception_ptr thrown;
    bool merging = false;
    try {
        if (!m_isInitialized) {
            co_await ensureRepositoryInTurn();
        }
        co_await commitChanges(QStringLiteral("Pending changes"));
        const QString branch = co_await prepareRemote(url);
        const QString upstream = QStringLiteral("origin/") + branch;
        const QStringList remoteBranches = remoteBranchNames(co_await runGit(gitArgs("branch", "-r")));
        if (remoteBranches.contains(branch)) {
            std::optional<GitSyncError> mergeFailure;
            merging = true;
            try {
                co_await runGit(gitArgs("merge", "--no-edit", "--no-ff", upstream));
            } catch (const GitSyncError &error) {
                mergeFailure = error;
            }
            const QStringList files = nonEmptyLines(co_await runGit(gitArgs("diff", "--name-only", "--diff-filter=U")));
            if (mergeFailure && files.isEmpty()) {
                throw *mergeFailure;
            }
            if (!files.isEmpty()) {
                const QString chosen = keepMine ? QStringLiteral("HEAD") : upstream;
                const QString other = keepMine ? upstream : QStringLiteral("HEAD");
                const QString backup = makeConflictBackupFolder();
                QSet<QString> wholeFolders;
                for (const QString &file : files) {
                    const bool otherHasIt = co_await hasObject(other, file);
                    const bool chosenHasIt = co_await hasObject(chosen, file);
                    // One side deleted a workspace the other edited. Its records merged cleanly
                    // (deleted on one side, untouched on the other), so a file-by-file choice
                    // would leave a workspace without its records or records without their
                    // workspace: the chosen side's whole folder is kept, and the other side's
                    // whole folder goes to the backups first.
                    const QString folder = workspaceFolderOf(file);
                    if (!folder.isEmpty() && otherHasIt != chosenHasIt) {
                        if (wholeFolders.contains(folder)) {
                            continue;
                        }
                        wholeFolders.insert(folder);
                        if (co_await hasObject(other, folder)) {
                            co_await runGit(gitArgs("--work-tree=" + backup, "checkout", other, "--", folder));
                        }
                        co_await runGit(gitArgs("rm", "-r", "-q", "-f", "--ignore-unmatch", "--", folder));
                        if (co_await hasObject(chosen, folder)) {
                            co_await runGit(gitArgs("checkout", chosen, "--", folder));
                        }
                        continue;
                    }
                    if (!folder.isEmpty() && wholeFolders.contains(folder)) {
                        continue;
                    }
                    if (otherHasIt) {
                        co_await runGit(gitArgs("--work-tree=" + backup, "checkout", other, "--", file));
                    }
                    if (chosenHasIt) {
                        co_await runGit(gitArgs("checkout", chosen, "--", file));
                    } else {
                        co_await runGit(gitArgs("rm", "-q", "--", file));
                    }
                }
                co_await runGit(gitArgs("add", "-A"));
                m_commitCount += 1;
                const QString message = QStringLiteral("[%1] ").arg(m_commitCount) +
                    (keepMine ? QStringLiteral("Resolve sync conflict: keep this computer's version")
                              : QStringLiteral("Resolve sync conflict: take the other version"));
                co_await runGit(gitArgs("commit", "--no-edit", "-m", message));
                log(prefix +
                    QStringLiteral("Resolved the conflict in %1; the version not kept is in %2")
                        .arg(files.join(QStringLiteral(", ")), backup));
            }
            merging = false;
        }
        co_await runGit(gitArgs("push", "-u", "origin", branch));
    } catch (const Error &error) {
        thrown = std::current_exception();
        reportSyncFailure(prefix, error);
    }
    if (thrown) {
        if (merging) {
            try {
                co_await runGit(gitArgs("merge", "--abort"));
            } catch (const Error &) {}
        }
        std::rethrow_exception(thrown);
    }
    reportSyncSuccess(prefix, QStringLiteral("Conflict resolved and synced at "));
}

// Pull and push always use one branch: the one this folder already syncs with, or, when the
// folder first connects to this remote, the remote's default branch (the local branch is renamed
// to match), so two machines can never push to different branches while both report success.
QCoro::Task<QString> GitSyncManager::chooseSyncBranch(bool remoteChanged, QStringList remoteBranches)
{
    const QString local = (co_await runGit(gitArgs("rev-parse", "--abbrev-ref", "HEAD"))).trimmed();

    std::optional<QString> chosen;
    if (!remoteChanged) {
        // Empty when the branch has no upstream yet: this is the first connection.
        const QString upstream = (co_await runGit(gitArgs("for-each-ref", "--format=%(upstream:short)",
                                                          QStringLiteral("refs/heads/") + local)))
                                     .trimmed();
        if (upstream.startsWith(QStringLiteral("origin/")) && upstream.size() > 7) {
            chosen = upstream.mid(7);
        }
    }
    if (!chosen && !remoteBranches.isEmpty()) {
        try {
            const QString head = co_await runGit(gitArgs("ls-remote", "--symref", "origin", "HEAD"));
            for (const QString &line : nonEmptyLines(head)) {
                if (line.startsWith(QStringLiteral("ref: refs/heads/"))) {
                    const QString name = line.mid(16).section(u'\t', 0, 0).trimmed();
                    if (remoteBranches.contains(name)) {
                        chosen = name;
                    }
                    break;
                }
            }
        } catch (const Error &) {
            // Fall back to the branch list below.
        }
        if (!chosen) {
            if (remoteBranches.contains(local)) {
                chosen = local;
            } else if (remoteBranches.contains(QStringLiteral("main"))) {
                chosen = QStringLiteral("main");
            } else if (remoteBranches.contains(QStringLiteral("master"))) {
                chosen = QStringLiteral("master");
            } else if (remoteBranches.size() == 1) {
                chosen = remoteBranches.first();
            }
        }
    }
    const QString branch = chosen.value_or(local);
    if (branch != local) {
        const QString existing = co_await runGit(gitArgs("branch", "--list", branch));
        if (existing.trimmed().isEmpty()) {
            co_await runGit(gitArgs("branch", "-m", branch));
        } else {
            co_await runGit(gitArgs("checkout", branch));
        }
        log(QStringLiteral("[GitSync] Following the remote's branch %1 (was %2)").arg(branch, local));
    }
    co_return branch;
}

// A pull that stops on a conflict is undone at once, so the folder is never left mid-rebase with
// conflict markers that a later commit would capture.
QCoro::Task<void> GitSyncManager::pullAndAbortOnConflict(QString branch)
{
    const QStringList arguments = gitArgs("pull", "--rebase", "--autostash", "origin", branch);
    const QString command = QStringLiteral("git ") + arguments.join(u' ');
    std::optional<GitSyncError> failure;
    try {
        co_await runGit(arguments);
    } catch (const GitSyncError &error) {
        failure = error;
    }

    if (!failure) {
        // Git reports success when the autostash could not be put back; the user's edit is
        // then only in the stash and the files hold conflict markers.
        const QString status = co_await runGit(gitArgs("status", "--porcelain"));
        if (!hasUnmergedEntries(status)) {
            co_return;
        }
        const QStringList files = nonEmptyLines(co_await runGit(gitArgs("diff", "--name-only", "--diff-filter=U")));
        co_await restoreStashedEdits(files, QStringLiteral("HEAD"));
        setConflictedFiles(files);
        throw GitSyncError::localEditConflict(command, files);
    }

    std::optional<QString> operation;
    try {
        const QString status = co_await runGit(gitArgs("status", "--porcelain"));
        operation = co_await operationInProgress(status);
    } catch (const Error &) {}
    if (!operation) {
        throw *failure;
    }
    QStringList files;
    try {
        files = nonEmptyLines(co_await runGit(gitArgs("diff", "--name-only", "--diff-filter=U")));
    } catch (const Error &) {}
    std::optional<QString> abortFailure;
    try {
        co_await runGit(gitArgs("rebase", "--abort"));
    } catch (const Error &error) {
        abortFailure = errorLogText(error);
    }
    if (abortFailure) {
        log(QStringLiteral("[GitSync] Could not undo the stopped pull: ") + *abortFailure);
    }
    setConflictedFiles(files);
    throw GitSyncError::pullConflict(command, files, failure->output());
}

// ---- Schedule ------------------------------------------------------------------------------

double GitSyncManager::secondsUntilNextScheduledSync(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    QDateTime target;
    if (local.time().hour() < 12) {
        target = QDateTime(local.date(), QTime(12, 0));
    } else {
        target = QDateTime(local.date().addDays(1), QTime(0, 0));
    }
    if (!target.isValid()) {
        return 3600;
    }
    return std::max(60.0, static_cast<double>(local.msecsTo(target)) / 1000.0);
}

QDateTime GitSyncManager::latestScheduledSlot(const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    return QDateTime(local.date(), local.time().hour() < 12 ? QTime(0, 0) : QTime(12, 0));
}

QString GitSyncManager::describeWait(double seconds)
{
    const auto hours = static_cast<long long>(seconds / 3600);
    const auto minutes = static_cast<long long>(std::fmod(seconds, 3600) / 60);
    return QStringLiteral("(in %1h %2m)").arg(hours).arg(minutes);
}

void GitSyncManager::startPeriodicSync(std::optional<QString> remoteURL)
{
    stopPeriodicSync();
    setPeriodicSyncActive(true);
    log(QStringLiteral("[GitSync] Periodic auto-sync scheduler started at ") + isoTime(m_clock->now()));
    m_periodicRemoteURL = std::move(remoteURL);
    ++m_periodicGeneration;
    armPeriodicWait();
}

void GitSyncManager::armPeriodicWait()
{
    const QDateTime now = m_clock->now();
    const double wait = secondsUntilNextScheduledSync(now);
    const QDateTime next = now.addMSecs(static_cast<qint64>(wait * 1000));
    setNextScheduledSyncDate(next);
    log(QStringLiteral("[GitSync] Next auto-sync at ") + isoTime(next) + u' ' + describeWait(wait));
    const quint64 generation = m_periodicGeneration;
    m_periodicWait = m_clock->startWait(std::chrono::milliseconds(static_cast<qint64>(wait * 1000)),
                                        [this, generation] { runScheduledSync(generation); });
}

QCoro::Task<void> GitSyncManager::runScheduledSync(quint64 generation)
{
    auto self = shared_from_this();
    m_periodicWait.reset();
    if (generation != m_periodicGeneration) {
        co_return;
    }
    log(QStringLiteral("[GitSync] Periodic auto-sync wake at ") + isoTime(m_clock->now()));
    std::optional<QString> failure;
    try {
        co_await sync(m_periodicRemoteURL);
    } catch (const Error &error) {
        failure = errorLogText(error);
    }
    log(failure ? QStringLiteral("[GitSync] Auto-sync failed: ") + *failure
                : QStringLiteral("[GitSync] Auto-sync completed"));
    if (generation != m_periodicGeneration) {
        // Stopped or restarted while syncing: this loop ends, and leaves a newer scheduler's
        // published state alone.
        log(QStringLiteral("[GitSync] Periodic auto-sync scheduler stopped at ") + isoTime(m_clock->now()));
        co_return;
    }
    armPeriodicWait();
}

void GitSyncManager::markSchedulerStopped()
{
    setPeriodicSyncActive(false);
    setNextScheduledSyncDate(std::nullopt);
    log(QStringLiteral("[GitSync] Periodic auto-sync scheduler stopped at ") + isoTime(m_clock->now()));
}

void GitSyncManager::stopPeriodicSync()
{
    const bool wasWaiting = m_periodicWait != nullptr;
    if (wasWaiting || m_isPeriodicSyncActive) {
        log(QStringLiteral("[GitSync] Periodic auto-sync stop requested at ") + isoTime(m_clock->now()));
    }
    ++m_periodicGeneration;
    m_periodicWait.reset();
    setPeriodicSyncActive(false);
    setNextScheduledSyncDate(std::nullopt);
    if (wasWaiting) {
        log(QStringLiteral("[GitSync] Periodic auto-sync sleep cancelled"));
        markSchedulerStopped();
    }
    m_safetyNetActive = false;
    ++m_safetyNetGeneration;
    m_safetyNetWait.reset();
}

QCoro::Task<void> GitSyncManager::checkOverdueSync(std::optional<QString> remoteURL)
{
    auto self = shared_from_this();
    if (m_isSyncing) {
        co_return;
    }
    const QDateTime now = m_clock->now();
    const QDateTime slot = latestScheduledSlot(now);
    if (!slot.isValid()) {
        co_return;
    }
    const QDateTime last = m_lastSyncDate.value_or(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    if (!(last < slot)) {
        co_return;
    }
    log(QStringLiteral("[GitSync] Overdue sync detected: last sync %1, missed window %2")
            .arg(isoTime(last), isoTime(slot)));
    std::optional<QString> failure;
    try {
        co_await sync(remoteURL);
    } catch (const Error &error) {
        failure = errorLogText(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    log(failure ? QStringLiteral("[GitSync] Overdue sync failed: ") + *failure
                : QStringLiteral("[GitSync] Overdue sync completed"));
}

void GitSyncManager::startSafetyNet()
{
    m_safetyNetWait.reset();
    m_safetyNetActive = true;
    ++m_safetyNetGeneration;
    armSafetyNet();
}

void GitSyncManager::armSafetyNet()
{
    const quint64 generation = m_safetyNetGeneration;
    m_safetyNetWait = m_clock->startWait(m_options.safetyNetPeriod, [this, generation] {
        if (generation == m_safetyNetGeneration) {
            runSafetyNetCheck();
        }
    });
}

QCoro::Task<void> GitSyncManager::runSafetyNetCheck()
{
    auto self = shared_from_this();
    const quint64 generation = m_safetyNetGeneration;
    m_safetyNetWait.reset();
    {
        auto turn = co_await nextGitTurn();
        if (generation != m_safetyNetGeneration) {
            co_return;
        }
        std::optional<QString> failure;
        bool committed = false;
        try {
            const QString status = co_await runGit(gitArgs("status", "--porcelain"));
            if (!status.isEmpty()) {
                co_await commitChanges(QStringLiteral("Auto-commit pending changes"));
                committed = true;
            }
        } catch (const Error &error) {
            failure = errorLogText(error);
        }
        if (failure) {
            log(QStringLiteral("[GitSync] Safety net commit failed: ") + *failure);
        } else if (committed) {
            log(QStringLiteral("[GitSync] Safety net: committed pending changes"));
        }
    }
    if (generation == m_safetyNetGeneration && m_safetyNetActive) {
        armSafetyNet();
    }
}

// ---- Published properties ------------------------------------------------------------------

void GitSyncManager::setInitialized(bool value)
{
    if (m_isInitialized != value) {
        m_isInitialized = value;
        emit isInitializedChanged();
    }
}

void GitSyncManager::setSyncing(bool value)
{
    if (m_isSyncing != value) {
        m_isSyncing = value;
        emit isSyncingChanged();
    }
}

void GitSyncManager::setLastSyncDate(std::optional<QDateTime> value)
{
    if (m_lastSyncDate != value) {
        m_lastSyncDate = std::move(value);
        emit lastSyncDateChanged();
    }
}

void GitSyncManager::setLastError(std::optional<QString> value)
{
    if (m_lastError != value) {
        m_lastError = std::move(value);
        emit lastErrorChanged();
    }
}

void GitSyncManager::setPendingCommit(bool value)
{
    if (m_pendingCommit != value) {
        m_pendingCommit = value;
        emit pendingCommitChanged();
    }
}

void GitSyncManager::setPeriodicSyncActive(bool value)
{
    if (m_isPeriodicSyncActive != value) {
        m_isPeriodicSyncActive = value;
        emit isPeriodicSyncActiveChanged();
    }
}

void GitSyncManager::setConflictedFiles(QStringList files)
{
    if (m_conflictedFiles != files) {
        m_conflictedFiles = std::move(files);
        emit conflictedFilesChanged();
    }
}

void GitSyncManager::setNextScheduledSyncDate(std::optional<QDateTime> value)
{
    if (m_nextScheduledSyncDate != value) {
        m_nextScheduledSyncDate = std::move(value);
        emit nextScheduledSyncDateChanged();
    }
}

} // namespace bramblet
