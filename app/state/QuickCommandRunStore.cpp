// Running quick commands, each in a runner of its own that is never stored.

#include "state/QuickCommandRunStore.h"

#include "model/Json.h"
#include "state/AppState.h"
#include "state/CommandPaletteRecency.h"
#include "state/SelectionStore.h"

#include <algorithm>

namespace bramblet {

namespace {

constexpr double kRunLogFlushSeconds = 0.12;

} // namespace

QuickCommandRunStore::QuickCommandRunStore(AppState &state, QObject *parent)
    : QObject(parent)
    , m_state(state)
{}

QuickCommandRunStore::~QuickCommandRunStore() = default;

void QuickCommandRunStore::retire(std::unique_ptr<QObject> object)
{
    // Later, but never after the store: a runner whose terminal is still starting reports to the
    // state once the start lands, and when the state goes first (the program quitting, a test's
    // end) that report would reach a state that is gone. As a child it goes with the store at the
    // latest.
    QObject *released = object.release();
    released->setParent(this);
    released->deleteLater();
}

ServiceViewModel *QuickCommandRunStore::runner(const QUuid &commandId) const
{
    const auto it = m_runners.find(commandId);
    return it == m_runners.end() ? nullptr : it->second.get();
}

QList<QUuid> QuickCommandRunStore::activeCommandIds() const
{
    QList<QUuid> ids;
    for (const auto &[id, runner] : m_runners) {
        ids.append(id);
    }
    return ids;
}

void QuickCommandRunStore::closeRun(const QUuid &commandId)
{
    const auto it = m_runners.find(commandId);
    if (it == m_runners.end()) {
        return;
    }
    // Closing a run that still goes ends its command.
    it->second->detachManagedTerminal();
    // A finishing run may still hold its runner; both go once control is back in the event loop.
    retire(std::move(it->second));
    m_runners.erase(it);
    if (auto log = m_logs.find(commandId); log != m_logs.end()) {
        retire(std::move(log->second));
        m_logs.erase(log);
    }
    m_state.neighbours().drawer->removeRun(commandId);
    Q_EMIT runsChanged();
}

int QuickCommandRunStore::runningCount(const QuickCommandOwner &owner) const
{
    int count = 0;
    for (const QuickCommand &command : owner.commands()) {
        ServiceViewModel *runner = this->runner(command.id);
        if (runner && runner->project().state.isRunningOrStarting()) {
            ++count;
        }
    }
    return count;
}

QCoro::Task<QuickCommandRunStore::RunResult> QuickCommandRunStore::run(QuickCommand command, QuickCommandOwner owner,
                                                                       QString source, bool revealInDrawer)
{
    // Nothing below suspends before the runner is registered, so two requests cannot both pass the
    // limit.
    ServiceViewModel *previous = runner(command.id);
    if (previous && previous->project().state.isRunningOrStarting()) {
        co_return RunResult{RunResult::Kind::alreadyRunning, 0, 0};
    }
    // The limit is checked before the previous run goes, so a refused re-run keeps its output.
    const int active = runningCount(owner);
    if (active >= parallelLimit) {
        m_state.neighbours().desktop->sendNotification(
            QStringLiteral("⚠️ Action Limit Reached: ") + owner.name(),
            QStringLiteral("Only %1 quick actions can run in parallel for one project.").arg(parallelLimit),
            ServiceHost::quickActionFailed, owner.service() ? std::optional<QUuid>(owner.service()->id) : std::nullopt);
        co_return RunResult{RunResult::Kind::limitReached, active, parallelLimit};
    }
    if (previous) {
        // The drawer keeps its entry: the new run replaces it in place.
        previous->logBuffer()->clear();
        retire(std::move(m_runners.find(command.id)->second));
        m_runners.erase(command.id);
        if (auto log = m_logs.find(command.id); log != m_logs.end()) {
            retire(std::move(log->second));
            m_logs.erase(log);
        }
    }

    QString baseFolder;
    QMap<QString, QString> environment;
    std::optional<Workspace> workspace;
    if (const Service *service = owner.service()) {
        baseFolder = m_state.effectiveWorkingDirectory(*service);
        environment = service->environment;
        for (const Workspace &w : m_state.workspaces()) {
            if (std::any_of(w.projects.cbegin(), w.projects.cend(),
                            [&](const Service &s) { return s.id == service->id; })) {
                workspace = w;
                break;
            }
        }
    } else {
        baseFolder = owner.project()->rootPath;
        workspace = m_state.workspaceOfProject(owner.project()->id);
    }

    Service run;
    run.id = QUuid::createUuid();
    run.name = command.name;
    run.command = command.command;
    run.workingDirectory = command.resolvedWorkingDirectory(baseFolder);
    run.environment = environment;
    run.createdAt = QDateTime::currentDateTimeUtc();
    run.updatedAt = run.createdAt;

    std::optional<QString> viewName;
    if (const std::optional<QUuid> selected = m_state.selectionStore().selectedLayoutId()) {
        if (const std::optional<Layout> layout = m_state.layoutWithId(*selected)) {
            viewName = layout->name;
        }
    }
    auto buffer = std::make_unique<LogBuffer>(m_state.settings().maxLogsPerProject, kRunLogFlushSeconds);
    auto runner = std::make_unique<ServiceViewModel>(run, &m_state.processManager(), buffer.get(), &m_state);
    runner->isQuickCommand = true;
    runner->workspaceNameOverride = workspace ? std::optional<QString>(workspace->name) : std::nullopt;
    runner->layoutNameOverride = viewName.value_or(QStringLiteral("Dashboard"));
    runner->setQuickCommandTimings(m_timings);
    if (m_terminals) {
        runner->setTerminalFactory(m_terminals);
    }
    ServiceViewModel *started = runner.get();
    m_logs[command.id] = std::move(buffer);
    m_runners[command.id] = std::move(runner);
    Q_EMIT runsChanged();

    m_state.neighbours().drawer->addRun(command.id, owner.name(), started, revealInDrawer);
    // The palette ranks quick commands by their last run, wherever they were started.
    paletteRecency::recordUse(m_state.configManager(), QStringLiteral("command:") + json::uuidText(command.id));
    m_state.neighbours().telemetry->breadcrumb(CrashBreadcrumbCategory::service, QStringLiteral("info"),
                                               QStringLiteral("Starting quick command"),
                                               {{QStringLiteral("source"), source}});
    // The run goes on by itself in its terminal; its state is starting before this returns.
    started->runQuickCommand();
    m_state.neighbours().metrics->recordQuickActionExecuted(
        owner.id(), workspace ? std::optional<QUuid>(workspace->id) : std::nullopt, source);
    m_state.neighbours().telemetry->track(QStringLiteral("quick_command_executed"));
    co_return RunResult{RunResult::Kind::started, 0, 0};
}

} // namespace bramblet
