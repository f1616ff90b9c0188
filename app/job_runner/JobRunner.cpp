/*
 * Keeps the runner's state that its other operations build on: the maps of runs, items and memory,
 * the settings, and the application's callbacks. A saved run or item goes to its store first and
 * then into its map; worktrees are registered from the map, and the change signal comes last, so a
 * directly connected slot already finds the new state. Lookups hand out copies, so a changed
 * record counts only once it is passed to saveRun or storeItem. Starts get their job from
 * confirmedJobForStart, which throws unless the definition is approved.
 */
#include "job_runner/JobRunner.h"

#include "agents/HarnessRegistry.h"
#include "job_runner/JobCommandRunner.h"
#include "job_runner/JobConversationCheck.h"
#include "job_runner/JobIdleInhibitor.h"
#include "job_runner/JobProcess.h"
#include "job_runner/JobProcessEnvironment.h"
#include "job_runner/JobSandbox.h"
#include "job_runner/JobWorktreeChecks.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace bramblet {

namespace {

// notConfirmed and unverified share the closing sentence, and jobGone ignores the name, which its
// caller leaves empty.
QString startRefusalText(JobStartRefusal::Kind kind, const QString &jobName)
{
    switch (kind) {
    case JobStartRefusal::Kind::jobGone:
        return QStringLiteral("This job no longer exists.");
    case JobStartRefusal::Kind::changed:
        return QStringLiteral("Bramblet doesn't run ") + jobName +
            QStringLiteral(" until you confirm its change on this computer.");
    case JobStartRefusal::Kind::notConfirmed:
    case JobStartRefusal::Kind::unverified:
        break;
    }
    return QStringLiteral("Bramblet doesn't run ") + jobName +
        QStringLiteral(" until you confirm the job on this computer.");
}

// Newest first by start; a stable sort keeps the run put in last ahead of its equals.
void sortNewestFirst(QList<JobRun> &runs)
{
    std::stable_sort(runs.begin(), runs.end(),
                     [](const JobRun &a, const JobRun &b) { return a.startedAt > b.startedAt; });
}

} // namespace

// The sentence goes to Error, while the kind is kept for callers that tell refusals apart. code()
// is the kind's position in the enum, so reordering Kind changes the codes.
JobStartRefusal::JobStartRefusal(Kind kind, const QString &jobName)
    : Error(startRefusalText(kind, jobName))
    , m_kind(kind)
{}

// Built on the first call and kept until the program ends, so the reference stays valid. The list
// is only the starting value: configure replaces it and does not merge, so a caller that wants
// these patterns kept must pass them along.
const QStringList &JobRunner::builtInCodeFilePatterns()
{
    static const QStringList patterns = {
        QStringLiteral(".claude/"),        QStringLiteral(".mcp.json"),    QStringLiteral("CLAUDE.md"),
        QStringLiteral("CLAUDE.local.md"), QStringLiteral("AGENTS.md"),    QStringLiteral(".codex/"),
        QStringLiteral(".agents/"),        QStringLiteral(".cursor/"),     QStringLiteral(".husky/"),
        QStringLiteral(".githooks/"),      QStringLiteral("lefthook.yml"), QStringLiteral(".pre-commit-config.yaml"),
        QStringLiteral(".gitattributes"),  QStringLiteral(".gitmodules"),  QStringLiteral(".github/workflows/"),
        QStringLiteral("package.json"),    QStringLiteral(".npmrc"),       QStringLiteral(".yarnrc.yml"),
        QStringLiteral(".envrc"),          QStringLiteral(".vscode/"),     QStringLiteral(".devcontainer/"),
    };
    return patterns;
}

// The stores read the folder from m_options because `options` has been moved from by then. This
// relies on m_options being declared before the stores in the class.
JobRunner::JobRunner(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_store(m_options.jobsFolder)
    , m_itemStore(m_options.jobsFolder)
    , m_memoryStore(m_options.jobsFolder)
    , m_codeFilePatterns(builtInCodeFilePatterns())
{
    // A worktree action is fenced twice: its tests run under bwrap, and the agent's own command
    // sandbox, which needs socat beside a working bwrap, keeps the agent inside the worktree. The
    // check covers both; turning Run automatically on asks the same one.
    sandboxIsAvailable = [] { return JobWorktree::agentSandboxAvailability().available; };
    // The agent keeps its conversations under the home folder it runs with, the account's. Menus
    // and rows ask for every run they show; the files are read on a worker thread.
    const QString home = jobHomeFolder();
    // The runner is the parent and deletes this object. The lookup captures the home folder by
    // value and no pointer to the runner, so it touches no runner state from the worker thread.
    m_conversationAnswers = new JobConversationAnswers(
        [home](const QString &harnessId, const QString &sessionId) {
            return jobConversationExists(harnessId, sessionId, home);
        },
        this);
    if (m_options.clock)
        m_conversationAnswers->setClock(m_options.clock);
    // This function can be copied out and outlive the runner. The QPointer turns null when the
    // answers object is deleted, and the reply is then false.
    isConversationAvailable = [answers = QPointer<JobConversationAnswers>(m_conversationAnswers)](
                                  const QString &harnessId, const QString &sessionId) {
        return answers && answers->isAvailable(harnessId, sessionId);
    };
}

// Timers are held by shared pointers, so dropping a record need not end its timer; each is stopped
// explicitly. Runs are not ended here, which is the job of stopAllRuns.
JobRunner::~JobRunner()
{
    // Timers of live records belong to this thread's event loop; they go with the runner.
    for (ActiveRun &active : m_activeRuns) {
        if (active.timeoutWork) {
            active.timeoutWork->stop();
        }
        if (active.killWork) {
            active.killWork->stop();
        }
    }
    // Released only when this runner holds it, because the inhibitor is shared and may have other
    // owners.
    if (m_holdsInhibitor && m_options.inhibitor) {
        m_options.inhibitor->release();
    }
}

void JobRunner::setApplication(Application application)
{
    m_app = std::move(application);
}

// Empties every callback at once. hasApplication then gives false, and confirmedJobForStart
// refuses each start as jobGone.
void JobRunner::clearApplication()
{
    m_app = Application();
}

// Keeps the limit between 1 and 4: 0 becomes 1 and 9 becomes 4. Raising it starts no queued run by
// itself.
void JobRunner::setMaxConcurrentRuns(qint64 count)
{
    m_maxConcurrentRuns = std::clamp<qint64>(count, 1, 4);
}

// The daily limit is held between 1 and 200, so 0 becomes 1 and can't serve as a way to turn
// automatic runs off.
void JobRunner::configure(bool worktreesEnabled, const QStringList &codeFilePatterns, qint64 dailyAutomaticLimit)
{
    m_worktreesEnabled = worktreesEnabled;
    m_codeFilePatterns = codeFilePatterns;
    m_dailyAutomaticLimit = std::clamp<qint64>(dailyAutomaticLimit, 1, 200);
}

// The fallback is UTC; an injected clock's time is returned as it comes, without conversion.
QDateTime JobRunner::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

JobEnvironment JobRunner::baseEnvironment() const
{
    return m_options.environment ? *m_options.environment : currentEnvironment();
}

// A registry given in the options is not owned and must outlive the runner.
const HarnessRegistry &JobRunner::harnesses() const
{
    return m_options.harnesses ? *m_options.harnesses : HarnessRegistry::shared();
}

// For a root of /data/app/jobs this gives /data/app. The root must not end in a slash, or
// QFileInfo would give the jobs folder itself.
QString JobRunner::profileFolder() const
{
    return QFileInfo(m_store.rootPath()).absolutePath();
}

QString JobRunner::runFolder(const QUuid &jobId, const QUuid &runId) const
{
    return m_store.jobFolder(jobId) + QStringLiteral("/runs/") + jobIdText(runId);
}

// Lookups.

QList<JobRun> JobRunner::runsForJob(const QUuid &jobId) const
{
    // An unknown job gives an empty list, just like a job without runs.
    return m_runsByJob.value(jobId);
}

QList<JobMemoryEntry> JobRunner::memoryForJob(const QUuid &jobId) const
{
    return m_memoryByJob.value(jobId);
}

// Runs are grouped by job, so without a job id every list is searched.
std::optional<JobRun> JobRunner::runWithId(const QUuid &runId) const
{
    for (const QList<JobRun> &runs : m_runsByJob) {
        for (const JobRun &run : runs) {
            if (run.id == runId) {
                return run;
            }
        }
    }
    return std::nullopt;
}

// Items are stored by key, not by id, hence the scan within the job.
std::optional<JobItem> JobRunner::itemWithId(const QUuid &jobId, const QUuid &itemId) const
{
    const auto items = m_itemsByJob.constFind(jobId);
    if (items == m_itemsByJob.constEnd()) {
        return std::nullopt;
    }
    for (const JobItem &item : *items) {
        if (item.id == itemId) {
            return item;
        }
    }
    return std::nullopt;
}

// For callers that know only the item's id; it searches all jobs, so itemWithId is cheaper when
// the job is known.
std::optional<JobItem> JobRunner::findItem(const QUuid &itemId) const
{
    for (const JobItemFiling::ItemsByKey &items : m_itemsByJob) {
        for (const JobItem &item : items) {
            if (item.id == itemId) {
                return item;
            }
        }
    }
    return std::nullopt;
}

QList<JobItem> JobRunner::itemsForJob(const QUuid &jobId) const
{
    return m_itemsByJob.value(jobId).values();
}

// Goes by the state in the published runs, not by m_activeRuns, so a run without a live record
// counts too.
QList<JobRun> JobRunner::unfinishedRuns() const
{
    QList<JobRun> runs;
    for (const QList<JobRun> &list : m_runsByJob) {
        for (const JobRun &run : list) {
            if (run.state == JobRunState::queued || run.state == JobRunState::running) {
                runs.append(run);
            }
        }
    }
    return runs;
}

// Queued counts as active here. The two states match those in unfinishedRuns, and the two checks
// must change together.
bool JobRunner::hasActiveRun(const QUuid &jobId) const
{
    const QList<JobRun> runs = m_runsByJob.value(jobId);
    return std::any_of(runs.begin(), runs.end(), [](const JobRun &run) {
        return run.state == JobRunState::queued || run.state == JobRunState::running;
    });
}

QSet<QString> JobRunner::runSessionIds() const
{
    QSet<QString> ids;
    for (const JobRun &run : unfinishedRuns()) {
        if (run.sessionId) {
            ids.insert(*run.sessionId);
        }
    }
    return ids;
}

QList<JobCommandBuilder::DismissedKey> JobRunner::dismissedKeysForJob(const QUuid &jobId, const QDateTime &now) const
{
    return JobCommandBuilder::dismissedKeys(itemsForJob(jobId), now);
}

// Saving.

void JobRunner::setRunsForJob(const QUuid &jobId, QList<JobRun> runs)
{
    // The map must be replaced first, because registerRunWorktrees reads it and slots may look the
    // runs up.
    m_runsByJob.insert(jobId, std::move(runs));
    registerRunWorktrees();
    emit runsChanged(jobId);
}

bool JobRunner::saveRun(const JobRun &run)
{
    const bool saved = m_store.saveRun(run);
    QList<JobRun> runs = m_runsByJob.value(run.jobId);
    const auto existing =
        std::find_if(runs.begin(), runs.end(), [&run](const JobRun &other) { return other.id == run.id; });
    // A known run is replaced where it stands and the list isn't sorted again, so it keeps its
    // place.
    if (existing != runs.end()) {
        *existing = run;
    } else {
        // With runs started at 10:05 and 10:00, a new one from 10:02 lands between them, and a new
        // one from 10:05 comes first.
        runs.prepend(run);
        sortNewestFirst(runs);
    }
    setRunsForJob(run.jobId, std::move(runs));
    return saved;
}

bool JobRunner::storeItem(const JobItem &item)
{
    const bool saved = m_itemStore.saveItem(item);
    // An item with the same key is replaced even if its id differs, so a job holds one item per
    // key.
    m_itemsByJob[item.jobId].insert(item.key, item);
    registerItemWorktrees();
    emit itemsChanged(item.jobId);
    return saved;
}

// Writes nothing to disk. An empty list removes the job's entry, and the signal is sent in that
// case as well.
void JobRunner::publishMemory(const QUuid &jobId, const QList<JobMemoryEntry> &entries)
{
    if (entries.isEmpty()) {
        m_memoryByJob.remove(jobId);
    } else {
        m_memoryByJob.insert(jobId, entries);
    }
    emit memoryChanged(jobId);
}

// Goes through the runs of all jobs, finished ones included, on every save.
void JobRunner::registerRunWorktrees() const
{
    QList<JobItemWorktree> records;
    for (const QList<JobRun> &runs : m_runsByJob) {
        for (const JobRun &run : runs) {
            if (run.worktree) {
                records.append(*run.worktree);
            }
        }
    }
    if (!records.isEmpty()) {
        JobWorktree::registerKnownWorktrees(records, false);
    }
}

// Closed items are included as well, since the status isn't checked.
void JobRunner::registerItemWorktrees() const
{
    QList<JobItemWorktree> records;
    for (const JobItemFiling::ItemsByKey &items : m_itemsByJob) {
        for (const JobItem &item : items) {
            if (item.worktree) {
                records.append(*item.worktree);
            }
        }
    }
    if (!records.isEmpty()) {
        JobWorktree::registerKnownWorktrees(records, false);
    }
}

// Without the callback, as after clearApplication, the path falls back to the file beside the jobs
// folder.
QString JobRunner::apiTokenPath() const
{
    if (m_app.apiTokenPath) {
        return m_app.apiTokenPath();
    }
    return profileFolder() + QStringLiteral("/api-token");
}

// The one confirmation check.

Job JobRunner::confirmedJobForStart(const QUuid &jobId) const
{
    const std::optional<Job> job = m_app.jobWithId ? m_app.jobWithId(jobId) : std::nullopt;
    if (!job) {
        throw JobStartRefusal(JobStartRefusal::Kind::jobGone, QString());
    }
    const JobApprovalStatus status = m_app.approvalStatus ? m_app.approvalStatus(*job) : JobApprovalStatus();
    // Only approved returns the job. notApproved, and any kind without a case of its own, reaches
    // the last throw, so a kind added later refuses the start until it is handled here.
    switch (status.kind()) {
    case JobApprovalStatus::Kind::approved:
        return *job;
    case JobApprovalStatus::Kind::changed:
        throw JobStartRefusal(JobStartRefusal::Kind::changed, job->name);
    case JobApprovalStatus::Kind::unverified:
        throw JobStartRefusal(JobStartRefusal::Kind::unverified, job->name);
    case JobApprovalStatus::Kind::notApproved:
        break;
    }
    throw JobStartRefusal(JobStartRefusal::Kind::notConfirmed, job->name);
}

// The timer's existence is the state, not whether it is ticking, so whatever ends the tailing must
// also reset m_tailTimer to null.
bool JobRunner::isTailing() const
{
    return m_tailTimer != nullptr;
}

} // namespace bramblet
