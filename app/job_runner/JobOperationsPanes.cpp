// A run's agent conversation reopened in an agent pane, and an interactive agent pane on one result
// item, placed in the view where the job's services show.

#include "job_runner/JobOperations.h"

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "config/ConfigurationManager.h"
#include "job_runner/JobAnswerTarget.h"
#include "job_runner/JobCommandBuilder.h"
#include "job_runner/JobRunner.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/StateAccess.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceStore.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace bramblet {

namespace {

// The harness name is used only by the text for a missing prompt template.
QString itemPaneErrorText(ItemPaneError::Kind kind, const QString &harnessName)
{
    switch (kind) {
    case ItemPaneError::Kind::noPromptTemplate:
        return harnessName + QStringLiteral(" panes can't start with a message.");
    case ItemPaneError::Kind::running:
        return QStringLiteral("An action is running on this item. Stop the run first.");
    case ItemPaneError::Kind::codeFilesNotReviewed:
        return QStringLiteral("This worktree changes files that run code. Review them first.");
    case ItemPaneError::Kind::noFolder:
        return QStringLiteral("The job's folder was removed from the workspace.");
    // Leaves the switch so that the return below gives this text, and the function has a result on
    // every path.
    case ItemPaneError::Kind::testsRunning:
        break;
    }
    return QStringLiteral("Tests are running in this item's worktree. Wait until they end.");
}

// Falls back to the id when the registry has no definition, so messages and metrics still have
// something to name.
QString harnessNameOrId(const AgentType &harness)
{
    if (const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(harness.id()))
        return definition->name;
    return harness.id();
}

} // namespace

// The text is fixed at construction; the kind is kept beside it so a caller can tell the cases
// apart without reading the message.
ItemPaneError::ItemPaneError(Kind kind, QString harnessName)
    : Error(itemPaneErrorText(kind, harnessName))
    , m_kind(kind)
{}

bool JobOperations::hasAgentSessionWithSessionId(const QString &sessionId) const
{
    const QMap<QUuid, AgentSession> &sessions = neighboursOf(m_state).sessions->agentSessions;
    return std::any_of(sessions.cbegin(), sessions.cend(),
                       [&](const AgentSession &session) { return session.sessionId == sessionId; });
}

// A run qualifies once it is neither queued nor running, has a session id, and that id is not
// among those the runner lists for its runs. The availability check is optional, and without one
// the conversation counts as available.
bool JobOperations::canOpenRunConversation(const JobRun &run) const
{
    if (run.state == JobRunState::queued || run.state == JobRunState::running)
        return false;
    if (!run.sessionId || run.sessionId->isEmpty())
        return false;
    const JobRunner &runner = *m_parts.runner;
    if (runner.runSessionIds().contains(*run.sessionId))
        return false;
    return !runner.isConversationAvailable || runner.isConversationAvailable(run.harness.id(), *run.sessionId);
}

// Reveals the conversation if a layout already shows it; otherwise makes a new agent session that
// carries the run's session id. A run that can't be opened is ignored without a message, so
// callers that want to explain it must ask canOpenRunConversation first.
void JobOperations::openRunConversation(const JobRun &run, bool floating)
{
    if (!canOpenRunConversation(run))
        return;
    PanelUIStore &panes = panelUIStoreOf(m_state);
    panes.hideDashboard();
    panes.restoreKeyboardFocusAfterDashboard();

    SessionStorePort &sessions = *neighboursOf(m_state).sessions;
    for (const AgentSession &existing : sessions.agentSessions) {
        if (existing.sessionId != run.sessionId)
            continue;
        const bool shown =
            std::any_of(layoutStoreOf(m_state).layouts().cbegin(), layoutStoreOf(m_state).layouts().cend(),
                        [&](const Layout &layout) { return layout.root.agentSessionIds().contains(existing.id); });
        // A session that is already in a layout is only revealed. No second pane is made for the
        // conversation, and the floating flag has no effect here.
        if (shown) {
            if (m_hooks.revealAgentSession)
                m_hooks.revealAgentSession(existing.id);
            return;
        }
        break;
    }

    // The job may have been deleted since the run. The harness and folder therefore come from the
    // run itself, and the job serves only for the name and the choice of layout.
    const std::optional<Job> job = jobWithId(run.jobId);
    AgentSession session;
    session.id = QUuid::createUuid();
    session.agentType = run.harness;
    session.workingDirectory = run.folder;
    if (job)
        session.name = job->name;
    session.sessionId = run.sessionId;
    // Together with the session id, these flags describe a conversation that has already begun,
    // unlike the session from itemPanePrompt, which has not started and carries a first message.
    session.wasRunning = true;
    session.hasStarted = true;
    session.createdAt = QDateTime::currentDateTimeUtc();
    // The session is in the store and has its terminal before showJobAgentSession opens a panel
    // that refers to it.
    sessions.insertAgentSession(session);
    neighboursOf(m_state).terminals->createTerminal(session);
    neighboursOf(m_state).terminals->requestFocusWhenShown(session.id);
    configManagerOf(m_state).saveAgentSession(session);
    neighboursOf(m_state).metrics->recordAgentSessionResumed(harnessNameOrId(run.harness), std::nullopt, std::nullopt);
    showJobAgentSession(session, job, floating);
}

// Opens the panel in the job's layout if there is one, otherwise wherever the view operations put
// it by default. A floating pane is first placed in a layout like any other and then detached from
// it.
void JobOperations::showJobAgentSession(const AgentSession &session, const std::optional<Job> &job, bool floating)
{
    const std::optional<Layout> target = job ? layoutForJob(*job) : std::nullopt;
    if (target) {
        viewops::revealLayout(m_state, *target);
        viewops::openAgentSessionPanel(m_state, session, std::nullopt, target->id);
    } else {
        viewops::openAgentSessionPanel(m_state, session, std::nullopt);
    }
    if (floating) {
        const std::optional<QUuid> layoutId =
            target ? std::optional<QUuid>(target->id) : selectionStoreOf(m_state).selectedLayoutId();
        // The layout is read again by id because target is a copy taken before the panel was
        // added, so the new panel would not be found in it.
        const std::optional<Layout> layout = layoutId ? layoutStoreOf(m_state).layoutWithId(*layoutId) : std::nullopt;
        if (layout) {
            if (const std::optional<QUuid> panel = layout->root.panelIdForAgentSession(session.id)) {
                viewops::detachPanel(m_state, layout->id, *panel);
                return;
            }
        }
    }
    // Reached for docked panes, and also for floating ones when no layout or panel was found to
    // detach; those stay where they were opened.
    if (m_hooks.revealAgentSession)
        m_hooks.revealAgentSession(session.id);
}

// Prefers the selected layout if it shows a service of the job's project, then the most recently
// used layout in the workspace that shows one, then the most recently used of all. The result is
// empty if the workspace is gone or has no layouts.
std::optional<Layout> JobOperations::layoutForJob(const Job &job) const
{
    const qsizetype index = workspaceIndex(job.workspaceId);
    if (index < 0)
        return std::nullopt;
    const Workspace workspace = workspaceStoreOf(m_state).workspaces()[index];
    QSet<QUuid> services;
    for (const Project &project : workspace.folders) {
        if (project.id != job.projectId)
            continue;
        for (const Service &service : workspace.servicesInProject(project.id))
            services.insert(service.id);
    }
    QList<Layout> layouts = layoutStoreOf(m_state).layoutsInWorkspace(workspace.id);
    const QMap<QUuid, QDateTime> &lastUsed = configManagerOf(m_state).transientState().layoutLastUsedAt;
    // Newest use first. A layout without a recorded use gets an invalid date, which sorts behind
    // every valid one: uses at 09:00, none and 11:00 become 11:00, 09:00, none. The stable sort
    // keeps ties in the store's order.
    std::stable_sort(layouts.begin(), layouts.end(),
                     [&](const Layout &a, const Layout &b) { return lastUsed.value(a.id) > lastUsed.value(b.id); });
    const auto showsService = [&](const Layout &layout) {
        const QList<QUuid> shown = layout.root.projectIds();
        return std::any_of(shown.cbegin(), shown.cend(), [&](const QUuid &id) { return services.contains(id); });
    };
    if (const std::optional<QUuid> selected = selectionStoreOf(m_state).selectedLayoutId()) {
        if (const std::optional<Layout> layout = layoutStoreOf(m_state).layoutWithId(*selected);
            layout && showsService(*layout))
            return layout;
    }
    if (!services.isEmpty()) {
        for (const Layout &layout : layouts) {
            if (showsService(layout))
                return layout;
        }
    }
    if (layouts.isEmpty())
        return std::nullopt;
    return layouts.first();
}

// A first message can be passed only if the harness's prompt text has the {prompt} placeholder; a
// missing definition, session or prompt counts as no.
bool JobOperations::harnessPromptTemplate(const Job &job) const
{
    const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(job.harness.id());
    if (!definition || !definition->session || !definition->session->prompt)
        return false;
    return definition->session->prompt->contains(QStringLiteral("{prompt}"));
}

// The item's worktree comes first, provided it has a git directory and its folder still exists on
// disk. After that comes the project of the first of the item's actions that resolves to one, then
// the job's own project. An empty result becomes the noFolder error in itemPanePrompt.
std::optional<QString> JobOperations::itemPaneFolder(const JobItem &item, const Job &job) const
{
    if (item.worktree && !item.worktree->gitDirectory.isEmpty() && QFileInfo(item.worktree->path).isDir())
        return item.worktree->path;
    std::optional<Project> project;
    for (const QString &name : item.actions) {
        if (const std::optional<JobAction> action = job.actionNamed(name)) {
            // The assignment inside the condition is intended: it keeps the project found and ends
            // the search at the first match.
            if ((project = actionProject(*action, job)))
                break;
        }
    }
    if (!project)
        project = jobProject(job);
    if (!project)
        return std::nullopt;
    return project->rootPath;
}

// Builds the session for a pane without storing or showing it, and throws ItemPaneError when the
// pane may not open. The checks run before anything is built, so a refusal leaves no state to
// undo.
AgentSession JobOperations::itemPanePrompt(const JobItem &given, const Job &job) const
{
    if (!harnessPromptTemplate(job))
        throw ItemPaneError(ItemPaneError::Kind::noPromptTemplate, harnessNameOrId(job.harness));
    const JobRunner &runner = *m_parts.runner;
    // The caller's copy may be out of date, so status, code files and tests are checked on the
    // runner's current item. The given one is used only if the runner no longer has it.
    const JobItem item = runner.itemWithId(job.id, given.id).value_or(given);
    if (item.status == JobItemStatus::running)
        throw ItemPaneError(ItemPaneError::Kind::running);
    if (item.hasUnreviewedCodeFiles())
        throw ItemPaneError(ItemPaneError::Kind::codeFilesNotReviewed);
    // Ending the tests stops every process of the worktree's tree; a pane opened there meanwhile
    // would be among them.
    if (item.worktree && item.worktree->tests == JobWorktreeTests::running)
        throw ItemPaneError(ItemPaneError::Kind::testsRunning);
    const std::optional<QString> folder = itemPaneFolder(item, job);
    if (!folder)
        throw ItemPaneError(ItemPaneError::Kind::noFolder);
    const std::optional<JobItem> parent = item.parentId ? runner.itemWithId(job.id, *item.parentId) : std::nullopt;
    const JobActionInput input = jobActionInputFor(item, parent);
    // The Id128 form is 32 hex digits without braces or hyphens; the first eight give each prompt
    // its own short token.
    const QString token = QUuid::createUuid().toString(QUuid::Id128).toLower().left(8);

    AgentSession session;
    session.id = QUuid::createUuid();
    session.agentType = job.harness;
    session.workingDirectory = *folder;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Runs of white space, line breaks included, become single spaces, so a title of several lines
    // still gives a name on one line.
    session.name = item.title.simplified().replace(whiteSpace, QStringLiteral(" "));
    session.wasRunning = true;
    session.hasStarted = false;
    session.initialPrompt = JobCommandBuilder::itemPanePrompt(job, input, token);
    session.createdAt = QDateTime::currentDateTimeUtc();
    return session;
}

void JobOperations::openItemInAgentPane(const JobItem &item, const Job &job, bool floating)
{
    // This call comes first because it can throw; the dashboard then stays open and no session is
    // stored.
    const AgentSession session = itemPanePrompt(item, job);
    PanelUIStore &panes = panelUIStoreOf(m_state);
    panes.hideDashboard();
    panes.restoreKeyboardFocusAfterDashboard();
    neighboursOf(m_state).sessions->insertAgentSession(session);
    configManagerOf(m_state).saveAgentSession(session);
    neighboursOf(m_state).terminals->createTerminal(session);
    neighboursOf(m_state).terminals->requestFocusWhenShown(session.id);
    neighboursOf(m_state).telemetry->track(QStringLiteral("agentSessionStarted"),
                                           {{QStringLiteral("harness"), AgentTypeInfo::analyticsKind(job.harness)},
                                            {QStringLiteral("origin"), QStringLiteral("job")}});
    showJobAgentSession(session, job, floating);
}

} // namespace bramblet
