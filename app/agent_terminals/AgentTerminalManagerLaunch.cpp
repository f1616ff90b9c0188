// Launching an agent terminal's program: the request and its environment, the login-shell wrapper,
// the generated launch files, launch tokens and attempts, failure reports and the early-exit
// fallback.

#include "agent_terminals/AgentLaunchCommand.h"
#include "agent_terminals/AgentProcessExit.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agents/AgentLaunchFiles.h"
#include "agents/AgentLaunchPreparation.h"
#include "agents/ClaudeGlobalPermissionSettings.h"
#include "agents/CodexFeatures.h"
#include "agents/CodexSessionWatcher.h"
#include "model/Json.h"
#include "model/Log.h"
#include "processes/PTYProcess.h"
#include "terminal/process/TerminalSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

namespace bramblet {

namespace {

// An empty result means that launchAgent adds no settings flags, generated files or environment
// overrides for this agent type.
std::optional<AgentSettingsProvider> providerFor(const AgentType &type)
{
    if (type.id() == QLatin1String("claude"))
        return AgentSettingsProvider::claude;
    if (type.id() == QLatin1String("codex"))
        return AgentSettingsProvider::codex;
    return std::nullopt;
}

// Makes two spellings of one folder comparable, for instance a symbolic link and its target.
// canonicalFilePath() is empty for a path that does not exist, so such a path is only cleaned up
// textually.
QString canonicalFolder(const QString &path)
{
    const QString expanded = AgentLaunchCommand::expandTilde(path);
    const QString canonical = QFileInfo(expanded).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(expanded) : canonical;
}

std::vector<std::string> toStd(const QStringList &list)
{
    std::vector<std::string> out;
    out.reserve(size_t(list.size()));
    for (const auto &item : list)
        out.push_back(item.toStdString());
    return out;
}

} // namespace

// A host function, when given, replaces the default lookup. startLaunch calls this inside a try
// block and turns an exception into a launch failure.
QString AgentTerminalManager::launcherPath() const
{
    return m_options.host.launcherPath ? m_options.host.launcherPath() : PTYProcess::launcherPath();
}

// A launch is current only while its token is the registered one and the session still has the
// same terminal object. The null test is needed because value() returns a null id for a session
// without a launch, which a null token would otherwise match.
bool AgentTerminalManager::isCurrentLaunch(const QUuid &id, const Gossamvex::TerminalSession *terminal,
                                           const QUuid &token) const
{
    return m_launchTokens.value(id) == token && !token.isNull() && terminal != nullptr && session(id) == terminal;
}

// Ends the starting state once. An outdated launch returns early, so it cannot clear the starting
// state that belongs to a newer launch of the same session.
void AgentTerminalManager::finishLaunch(const QUuid &id, const Gossamvex::TerminalSession *terminal, const QUuid &token)
{
    if (!isCurrentLaunch(id, terminal, token))
        return;
    m_launchTokens.remove(id);
    panelState(id).setStarting(false);
}

// Nothing is interrupted here. A start already under way completes, and the callback in runLaunch
// then finds the token gone and terminates the process if it is running.
void AgentTerminalManager::cancelLaunch(const QUuid &id)
{
    // The pending launch's outcome is dropped: its token is no longer current.
    if (m_launchTokens.remove(id) > 0 || m_sessionPanelStates.contains(id))
        panelState(id).setStarting(false);
}

// Only prepares the launch; the program is started later in runLaunch, reached through the event
// loop on both paths below. Callers therefore get control back before any process exists, and
// failures arrive through reportLaunchFailure.
void AgentTerminalManager::startLaunch(const std::shared_ptr<Gossamvex::TerminalSession> &terminal,
                                       const AgentSession &session)
{
    const QUuid id = session.id;
    const QUuid token = QUuid::createUuid();
    // Overwriting the token of an earlier launch is what supersedes it: every later step compares
    // its own token with this entry.
    m_launchTokens.insert(id, token);

    QString launcher;
    try {
        launcher = launcherPath();
    } catch (const std::exception &) {
        finishLaunch(id, terminal.get(), token);
        QPointer<AgentTerminalManager> self(this);
        // Reported on the next turn of the event loop, so the host's exit handler does not run
        // inside the caller of startLaunch. No attempt is passed, since no command had been built
        // yet.
        QTimer::singleShot(0, this, [self, session] {
            if (self)
                self->reportLaunchFailure(session, QStringLiteral("PTY launcher not found in the app bundle"),
                                          std::nullopt);
        });
        return;
    }

    QPointer<AgentTerminalManager> self(this);
    std::weak_ptr<Gossamvex::TerminalSession> weakTerminal(terminal);
    // Only a launch that could resume a stored conversation needs the check. A fork or a planned
    // id already settles which conversation is used, so those skip the disk search.
    if (!session.forkSessionId && !m_plannedSessionIds.contains(id)) {
        // The resume check reads the agents' session folders: off the GUI thread, touching nothing
        // of the manager; its outcome is applied back on the GUI thread.
        // The application object outlives the manager, so the way back never targets a deleted one.
        QThreadPool::globalInstance()->start(
            [self, weakTerminal, session, token, launcher, folder = claudeProjectsFolder()] {
                // Works on copies alone: the session was captured by value and the projects folder
                // was read from the manager before the worker started.
                const ResumeCheck check = checkResumeId(session, folder);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, weakTerminal, session, token, launcher, check] {
                        if (!self)
                            return;
                        self->applyResumeCheck(session, check);
                        self->runLaunch(weakTerminal, session, token, launcher, check.resumeId);
                    },
                    Qt::QueuedConnection);
            });
        return;
    }
    // With nothing to check, the launch still waits for the next event loop turn, so both paths
    // behave alike for the caller.
    QTimer::singleShot(0, this, [self, weakTerminal, session, token, launcher] {
        if (self)
            self->runLaunch(weakTerminal, session, token, launcher, std::nullopt);
    });
}

// Builds the request, records the attempt and starts the process without blocking. The token
// travels along and is tested on entry and again when the start has finished, because the session
// can be closed or relaunched during either wait.
void AgentTerminalManager::runLaunch(std::weak_ptr<Gossamvex::TerminalSession> weakTerminal,
                                     const AgentSession &session, const QUuid &token, const QString &launcher,
                                     const std::optional<QString> &resumeId)
{
    const QUuid id = session.id;
    const std::shared_ptr<Gossamvex::TerminalSession> terminal = weakTerminal.lock();
    // Returns without a report: whoever cancelled or replaced this launch is responsible for the
    // panel's state now.
    if (!terminal || !isCurrentLaunch(id, terminal.get(), token))
        return;
    TerminalLaunchRequest request;
    try {
        request = launchAgent(session, resumeId);
    } catch (const Error &error) {
        // launchAgent failed before an attempt was recorded, so the report goes out without one.
        // The starting state ends first, so the panel no longer shows it when the host hears of
        // the failure.
        finishLaunch(id, terminal.get(), token);
        reportLaunchFailure(session, error.description(), std::nullopt);
        return;
    }
    // Recorded before the process starts, so that even a program that ends at once has its attempt
    // ready for applyEarlyExitFallback. A request without an attempt removes the old entry, which
    // would otherwise describe the wrong launch.
    if (request.launchAttempt)
        m_launchAttempts.insert(id, *request.launchAttempt);
    else
        m_launchAttempts.remove(id);

    Gossamvex::LocalProcess::Launch launch;
    launch.executable = request.executable.toStdString();
    launch.args = toStd(request.args);
    launch.environment = toStd(request.environment);
    // Set only for a plain shell. For an agent, launchAgent leaves it empty and hands the folder
    // to loginShellCommand.
    if (!request.workingDirectory.isEmpty())
        launch.currentDirectory = request.workingDirectory.toStdString();

    QPointer<AgentTerminalManager> self(this);
    const auto attempt = request.launchAttempt;
    // The program starts with the size the session has now: the shown view's, or the last one's.
    launch.initialWindowSize = terminal->getWindowSize();
    terminal->process().startProcessWithSpawnTrampolineAsync(
        launch, launcher.toStdString(),
        [self, weakTerminal, session, token, attempt](Gossamvex::LocalProcess::StartOutcome outcome) {
            const std::shared_ptr<Gossamvex::TerminalSession> started = weakTerminal.lock();
            if (!self || !started)
                return;
            const QUuid sid = session.id;
            // Must be read before finishLaunch, which removes the token and would make this launch
            // look outdated.
            const bool current = self->isCurrentLaunch(sid, started.get(), token);
            if (outcome.error) {
                if (!current) {
                    if (started->process().running())
                        started->process().terminate();
                    return;
                }
                QString description;
                try {
                    // The error arrives as an exception pointer, and rethrowing it is the way to
                    // get at its message.
                    std::rethrow_exception(outcome.error);
                } catch (const std::exception &error) {
                    description = QString::fromStdString(error.what());
                } catch (...) {
                    description = QStringLiteral("unknown error");
                }
                self->finishLaunch(sid, started.get(), token);
                self->reportLaunchFailure(session, description, attempt);
                return;
            }
            if (!current) {
                // Superseded by a newer launch or a new terminal: this process must not run on.
                if (started->process().running())
                    started->process().terminate();
                return;
            }
            self->finishLaunch(sid, started.get(), token);
            // The view may have been resized between filling initialWindowSize and this callback,
            // so the size is set again from the session's present value.
            started->process().setWindowSize(started->getWindowSize());
        });
}

namespace {

// What the launch knows of the Codex program it starts: the feature list the program gave, once
// asked. The question runs on a worker; until it is answered launches pass only chosen features.
AgentLaunchPreparation::InstalledCodex installedCodex(const HarnessDefinition &harness,
                                                      const QMap<QString, QString> &environment)
{
    AgentLaunchPreparation::InstalledCodex installed;
    // Searched along the PATH of the environment being prepared for the agent, so the program
    // asked about its features is the one that PATH leads to.
    const QString program =
        QStandardPaths::findExecutable(harness.binary.isEmpty() ? QStringLiteral("codex") : harness.binary,
                                       environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts));
    if (program.isEmpty())
        return installed;
    // An empty answer means the program has not replied yet. This launch goes on without waiting,
    // and a later one can use the reply.
    installed.knownFeatures = CodexFeatures::known(program);
    if (!installed.knownFeatures)
        CodexFeatures::askInBackground(program);
    return installed;
}

} // namespace

// Assembles environment, settings flags and command words into one request. It is not a pure
// function: it writes the generated launch files, resets the output counters and, for an agent,
// marks the session as started in the store. An agent type without a binary takes the short path
// to a plain login shell.
AgentTerminalManager::TerminalLaunchRequest AgentTerminalManager::launchAgent(
    const AgentSession &session, const std::optional<QString> &resumeSessionId)
{
    const QUuid id = session.id;
    const QString shell = AgentLaunchCommand::loginShell();
    const QString workingDirectory = AgentLaunchCommand::expandTilde(session.workingDirectory);
    const HarnessDefinition harness = definitionFor(session.agentType);

    // Filled in layers where a later insert replaces an earlier one: the inherited environment,
    // the fixed terminal values, the host's API values and finally the overrides from the launch
    // settings.
    QMap<QString, QString> environment;
    const auto system = QProcessEnvironment::systemEnvironment();
    for (const auto &key : system.keys())
        environment.insert(key, system.value(key));
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    environment.insert(QStringLiteral("HOME"), QDir::homePath());
    environment.insert(QStringLiteral("BRAMBLET_AGENT_SESSION_ID"), json::uuidText(id));
    // What the application inherited never reaches the agent: only this run's API is named.
    environment.remove(QStringLiteral("BRAMBLET_API_TOKEN_FILE"));
    environment.remove(QStringLiteral("BRAMBLET_API_PORT"));
    if (m_options.host.apiEnvironment) {
        const auto api = m_options.host.apiEnvironment();
        for (auto it = api.begin(); it != api.end(); ++it)
            environment.insert(it.key(), it.value());
    }

    // The first prompt is given only until the session has started once. Without the hasStarted
    // test every relaunch would send the same prompt again.
    const std::optional<QString> pendingPrompt =
        session.initialPrompt && !session.hasStarted ? session.initialPrompt : std::nullopt;

    // The launch settings hold the safety rules (deny lists, sandbox); they apply to every launch,
    // also one that carries a first prompt.
    QStringList flagArguments;
    // Host-wide settings, the session's service overrides and the global Claude permission lists
    // are resolved into one set, which is then turned into flags, files and environment values for
    // the agent.
    if (const auto provider = providerFor(session.agentType)) {
        const AgentLaunchSettings global =
            m_options.host.globalLaunchSettings ? m_options.host.globalLaunchSettings() : AgentLaunchSettings{};
        const std::optional<AgentLaunchSettings> service =
            m_options.host.serviceLaunchOverrides ? m_options.host.serviceLaunchOverrides(session) : std::nullopt;
        const auto snapshot = ClaudeGlobalPermissionSettingsSnapshot::load();
        const auto resolved =
            ResolvedAgentSetting::resolveAll(*provider, global, service, snapshot.allow, snapshot.deny);
        const QString advanced = AgentLaunchSettings::effectiveAdvancedOverride(*provider, global, service);
        const auto preparation = *provider == AgentSettingsProvider::codex
            ? AgentLaunchPreparation::forCodex(resolved, advanced, installedCodex(harness, environment))
            : AgentLaunchPreparation::forClaude(resolved, advanced, false);
        const auto paths = AgentLaunchFiles::write(preparation.generatedFiles, json::uuidText(id));
        flagArguments = preparation.flagArguments;
        QMap<QString, QString> overrides = preparation.environmentOverrides;
        // The files must be written first, since their paths are known only then. This call
        // changes both the flags and the overrides in place, so the overrides may be merged into
        // the environment only after it.
        AgentLaunchFiles::applyPaths(paths, flagArguments, overrides);
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            environment.insert(it.key(), it.value());
    }
    // Built after the last change to the map, as both the shell and the agent request below use
    // this list.
    const QStringList environmentList = PTYProcess::environmentList(environment);

    // No binary means that the session is a plain shell: it has no conversation, prompt or resume
    // handling, and markHasStarted is not called for it.
    if (harness.binary.isEmpty()) {
        resetOutputCounters(id);
        TerminalLaunchRequest request;
        request.executable = shell;
        // An interactive login shell, so that it reads the user's own startup files.
        request.args = {QStringLiteral("-il")};
        request.environment = environmentList;
        // The shell starts in its folder: nothing is typed for it, so what the user types first is
        // neither run elsewhere nor cleared.
        request.workingDirectory = AgentLaunchCommand::shellStartDirectory(session);
        // The shell's start is an attempt like any agent's, so an `exit` after minutes of use reads
        // as an ended session, not as a shell that failed to start.
        LaunchAttempt attempt;
        attempt.sessionId = id;
        attempt.agentType = session.agentType;
        attempt.commandAttempted =
            AgentLaunchCommand::attemptedCommandLine({shell, QStringLiteral("-il")}, std::nullopt);
        attempt.workingDirectory = request.workingDirectory;
        attempt.startedAt = currentTime();
        request.launchAttempt = attempt;
        return request;
    }

    const std::optional<QString> planned = plannedSessionId(id);
    const std::optional<QString> fork = session.forkSessionId;
    std::optional<QString> resumeUsed;
    bool continueLatest = false;
    // The empty branch is deliberate: a fork, a planned id or a waiting first prompt rules out
    // resuming. Otherwise a verified id is preferred, and continuing the latest conversation is
    // the last choice.
    if (fork || planned || pendingPrompt) {
    } else if (resumeSessionId) {
        resumeUsed = resumeSessionId;
    } else {
        continueLatest = continueLatestAllowed(session);
    }

    QStringList words{harness.binary};
    words << flagArguments;
    const auto &s = harness.session;
    // Stays true while the command begins a new conversation, with or without an assigned id.
    // Fork, resume and continue set it to false, which keeps the first prompt from being added to
    // them.
    bool assignRowOrNone = true;
    // A choice takes effect only if the agent's definition has arguments for it, and at most one
    // group is added. For example, a planned id with an assign row adds those arguments and may
    // still be followed by the prompt, while a resume row ends the matter.
    if (fork && s && s->fork) {
        words << HarnessDefinition::substitutePlaceholders(*s->fork, QString(), fork, workingDirectory);
        assignRowOrNone = false;
    } else if (planned && s && s->assign) {
        words << HarnessDefinition::substitutePlaceholders(*s->assign, planned, QString(), workingDirectory);
    } else if (resumeUsed && s && s->resume) {
        words << HarnessDefinition::substitutePlaceholders(*s->resume, resumeUsed, QString(), workingDirectory);
        assignRowOrNone = false;
    } else if (continueLatest && s && s->continueLatest) {
        words << HarnessDefinition::substitutePlaceholders(*s->continueLatest, QString(), QString(), workingDirectory);
        assignRowOrNone = false;
    }
    if (pendingPrompt && !fork && assignRowOrNone && s && s->prompt)
        words << HarnessDefinition::Session::promptArguments(*s->prompt, *pendingPrompt);

    // Comes after pendingPrompt was worked out. From the next launch on, a session read from the
    // store counts as started and its prompt is not sent again.
    if (m_options.store)
        m_options.store->markHasStarted(id);
    // The prompt counts as sent only if it really is the last word. If the definition has no
    // prompt row, or wraps the prompt in other text, this stays empty and the code below treats
    // the words as an ordinary command. words is never empty here, as it begins with the binary.
    const std::optional<QString> firstPrompt =
        pendingPrompt && words.last() == *pendingPrompt ? pendingPrompt : std::nullopt;
    resetOutputCounters(id);

    LaunchAttempt attempt;
    attempt.sessionId = id;
    attempt.agentType = session.agentType;
    attempt.commandAttempted = AgentLaunchCommand::attemptedCommandLine(words, firstPrompt);
    attempt.workingDirectory = workingDirectory;
    attempt.startedAt = currentTime();
    // Covers both ways of picking up an old conversation. When the latest one is continued, no id
    // is known and resumeSessionId stays empty.
    attempt.isResumeAttempt = resumeUsed.has_value() || continueLatest;
    attempt.resumeSessionId = resumeUsed;
    attempt.plannedNewSessionId = planned;
    attempt.firstPrompt = firstPrompt;

    // The last argument tells the wrapper whether the final word is the first prompt, matching
    // what was recorded in the attempt.
    const auto command = AgentLaunchCommand::loginShellCommand(shell, workingDirectory, words, firstPrompt.has_value());
    TerminalLaunchRequest request;
    request.executable = command.executable;
    request.args = command.arguments;
    request.environment = environmentList;
    request.launchAttempt = attempt;
    return request;
}

// Starts both consumers of the output afresh, so that the byte count and snippet in a later
// diagnostic, and the search for a session id, do not pick up output of the previous launch.
void AgentTerminalManager::resetOutputCounters(const QUuid &id)
{
    m_output->resetForLaunch(id);
    m_idCapture.resetTail(id);
}

QString AgentTerminalManager::claudeProjectsFolder() const
{
    return m_options.host.claudeProjectsFolder.isEmpty() ? QDir::homePath() + QStringLiteral("/.claude/projects")
                                                         : m_options.host.claudeProjectsFolder;
}

// Looks exactly one level down: for the id abc, projects/p1/abc.jsonl is found but
// projects/abc.jsonl is not. Which project folder holds the file does not matter. A missing
// projects folder lists no entries and gives false.
bool AgentTerminalManager::transcriptExists(const QString &projectsFolder, const QString &conversationId)
{
    const QString name = conversationId + QStringLiteral(".jsonl");
    const auto entries = QDir(projectsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const auto &entry : entries) {
        if (QFileInfo::exists(projectsFolder + u'/' + entry + u'/' + name))
            return true;
    }
    return false;
}

bool AgentTerminalManager::claudeTranscriptExists(const QString &conversationId) const
{
    return transcriptExists(claudeProjectsFolder(), conversationId);
}

// Answers in one of three ways: an id to resume, a log line saying that the stored id is stale, or
// neither when there is nothing to resume. It changes nothing itself, which is why startLaunch may
// run it on a worker thread; applyResumeCheck acts on the result.
AgentTerminalManager::ResumeCheck AgentTerminalManager::checkResumeId(const AgentSession &session,
                                                                      const QString &claudeProjectsFolder)
{
    if (!session.sessionId || session.sessionId->isEmpty())
        return {};
    const QString id = *session.sessionId;
    const QString type = session.agentType.id();
    if (type == QLatin1String("codex")) {
        if (!CodexSessionWatcher::findSessionFile(id))
            return {std::nullopt,
                    QStringLiteral("[SessionID][Codex] Resume id no longer exists, starting fresh: ") + id};
        return {id, {}};
    }
    if (type == QLatin1String("claude")) {
        if (!transcriptExists(claudeProjectsFolder, id))
            return {std::nullopt,
                    QStringLiteral("[SessionID][Claude] Resume id no longer exists, starting fresh: ") + id};
        return {id, {}};
    }
    if (type == QLatin1String("shell"))
        return {};
    // For the other agent types no place to look is known here, so the stored id is passed on
    // unchecked.
    return {id, {}};
}

void AgentTerminalManager::applyResumeCheck(const AgentSession &session, const ResumeCheck &check)
{
    // The log line doubles as the flag: it is filled only when a stored id had no session file,
    // and only then is the id cleared from the store.
    if (check.staleLine.isEmpty())
        return;
    logLine(check.staleLine);
    if (m_options.store)
        m_options.store->clearAgentSessionId(session.id);
}

// The blocking form of the check in startLaunch: it searches the disk on the calling thread and
// applies the result at once.
std::optional<QString> AgentTerminalManager::validatedResumeSessionId(const AgentSession &session)
{
    const auto check = checkResumeId(session, claudeProjectsFolder());
    applyResumeCheck(session, check);
    return check.resumeId;
}

// Decides whether "continue the latest conversation" would hit this session's own conversation. It
// needs a session that has run before and an agent whose definition offers the option.
bool AgentTerminalManager::continueLatestAllowed(const AgentSession &session) const
{
    // A session that never started has no conversation of its own; the latest one in the folder
    // would belong to something else.
    if (!session.hasStarted)
        return false;
    const HarnessDefinition harness = definitionFor(session.agentType);
    if (!harness.session || !harness.session->continueLatest)
        return false;
    // Without a store there are no other sessions to compare with, so nothing speaks against
    // continuing.
    if (!m_options.store)
        return true;
    // Two running sessions of one agent in one folder would both continue the same conversation.
    const QString folder = canonicalFolder(session.workingDirectory);
    // Folders are compared in canonical form, so a session opened through a symbolic link to the
    // same folder is also recognised as a rival.
    for (const auto &other : m_options.store->agentSessions()) {
        if (other.id != session.id && other.agentType.id() == session.agentType.id() && other.wasRunning &&
            canonicalFolder(other.workingDirectory) == folder)
            return false;
    }
    return true;
}

// Sends a failed start through the same reportExit path as an ended process, with an empty
// termination because no exit status exists. Without an attempt the command shown is just the
// agent's binary, or a general text for a plain shell.
void AgentTerminalManager::reportLaunchFailure(const AgentSession &session, const QString &description,
                                               const std::optional<LaunchAttempt> &attempt)
{
    AgentLaunchDiagnostic diagnostic;
    diagnostic.id = QUuid::createUuid();
    diagnostic.sessionId = session.id;
    diagnostic.agentType = session.agentType;
    // Any failure that was not a resume is filed as preflight, also when an attempt exists and the
    // process start itself failed.
    diagnostic.phase = attempt && attempt->isResumeAttempt ? AgentLaunchPhase::resume : AgentLaunchPhase::preflight;
    if (attempt) {
        diagnostic.commandAttempted = attempt->commandAttempted;
    } else {
        const QString binary = definitionFor(session.agentType).binary;
        diagnostic.commandAttempted = binary.isEmpty() ? QStringLiteral("interactive shell") : binary;
    }
    diagnostic.workingDirectory = AgentLaunchCommand::expandTilde(session.workingDirectory);
    diagnostic.outputBytes = m_output->outputBytes(session.id);
    diagnostic.recentOutputSnippet = QStringLiteral("Launch error: ") + description;
    diagnostic.isResumeAttempt = attempt && attempt->isResumeAttempt;
    diagnostic.timestamp = currentTime();
    // joined with the crash reporter ("agent_terminal_start") when it reaches this layer.
    reportExit(session.id, ProcessTermination{}, diagnostic);
}

// The host's handler replaces the store's handling: exactly one of them gets the exit, and the
// store is used only when the host gave no handler.
void AgentTerminalManager::reportExit(const QUuid &id, const ProcessTermination &termination,
                                      const std::optional<AgentLaunchDiagnostic> &diagnostic)
{
    if (m_options.host.agentProcessExited)
        m_options.host.agentProcessExited(id, termination, diagnostic);
    else if (m_options.store)
        m_options.store->handleAgentExit(id, termination, diagnostic);
}

AgentLaunchPhase AgentTerminalManager::phaseFor(const std::optional<LaunchAttempt> &attempt) const
{
    std::optional<AgentExitAttempt> exitAttempt;
    if (attempt)
        exitAttempt = AgentExitAttempt{attempt->agentType, attempt->commandAttempted, attempt->workingDirectory,
                                       attempt->startedAt, attempt->isResumeAttempt};
    return AgentProcessExit::phase(exitAttempt, currentTime());
}

QString AgentTerminalManager::outputSnippet(const QUuid &id) const
{
    // The namespace is required: inside this method the plain name would find the member itself
    // and hide the free function that shortens the text.
    return bramblet::outputSnippet(m_output->recentOutput(id));
}

// Handles the end of a session's process in a fixed order: drop a pending launch, take in the
// remaining output, then classify the exit. The diagnostic reads the byte count and the recent
// output, so flushing later would lose the final lines from it.
void AgentTerminalManager::handleProcessTermination(const QUuid &id, std::optional<int32_t> exitStatus)
{
    cancelLaunch(id);
    // The last output (often the reason it ended) may still wait for the next flush.
    if (auto pending = m_aggregator->takePendingOutput(id))
        m_output->applyFlushedOutput(OutputBatch{{id, std::move(*pending)}});
    std::optional<AgentExitAttempt> exitAttempt;
    if (const auto attempt = launchAttempt(id))
        exitAttempt = AgentExitAttempt{attempt->agentType, attempt->commandAttempted, attempt->workingDirectory,
                                       attempt->startedAt, attempt->isResumeAttempt};
    const auto exit = AgentProcessExit::handle(
        id, exitStatus, exitAttempt, m_output->outputBytes(id), m_output->recentOutput(id), currentTime(),
        [this, id](const ProcessTermination &termination) { return applyEarlyExitFallback(id, termination); });
    // The fallback has already reported this exit with its own diagnostic; going on would report
    // it twice.
    if (exit.handledByFallback)
        return;
    reportExit(id, exit.termination, exit.diagnostic);
}

// Replaces a resumed or id-assigned launch that died almost at once with a fresh session. True
// means that the exit was reported here. It declines when no attempt is recorded, the attempt was
// already used for a fallback, too much time has passed, or the launch was a plain new start with
// nothing to leave out.
bool AgentTerminalManager::applyEarlyExitFallback(const QUuid &id, const ProcessTermination &termination)
{
    const auto found = m_launchAttempts.find(id);
    if (found == m_launchAttempts.end() || found->fallbackAttempted)
        return false;
    LaunchAttempt &attempt = *found;
    // Asked only after an unclean exit (AgentProcessExit::handle): a clean one keeps its conversation.
    const double elapsed = double(attempt.startedAt.msecsTo(currentTime())) / 1000.0;
    // An exit exactly at the limit still qualifies; only a longer run is treated as a normal
    // session that ended.
    if (elapsed > immediateLaunchFailureWindow)
        return false;
    const bool resume = attempt.isResumeAttempt;
    // A launch with neither a resumed conversation nor a planned id would be repeated unchanged,
    // so retrying could only fail the same way in a loop.
    if (!resume && !attempt.plannedNewSessionId)
        return false;

    // Marked before anything is reported, so a second exit notice for the same attempt cannot
    // trigger another fallback.
    attempt.fallbackAttempted = true;
    // A copy, because reporting and restarting below can lead to a new launch that overwrites the
    // map entry attempt refers to.
    const LaunchAttempt snapshot = attempt;
    // The assigned id is suspected of causing the failure. It is forgotten and the session is
    // marked, so the fresh start does not pass the same id again.
    if (!resume) {
        m_launchAssignedIdDisabled.insert(id);
        m_plannedSessionIds.remove(id);
    }
    AgentLaunchDiagnostic diagnostic;
    diagnostic.id = QUuid::createUuid();
    diagnostic.sessionId = id;
    diagnostic.agentType = snapshot.agentType;
    diagnostic.phase = phaseFor(snapshot);
    diagnostic.commandAttempted = snapshot.commandAttempted;
    diagnostic.workingDirectory = snapshot.workingDirectory;
    diagnostic.termination = termination;
    diagnostic.outputBytes = m_output->outputBytes(id);
    const QString snippet = outputSnippet(id);
    if (!snippet.isEmpty())
        diagnostic.recentOutputSnippet = snippet;
    diagnostic.hadOutput = !snippet.isEmpty();
    diagnostic.isResumeAttempt = snapshot.isResumeAttempt;
    diagnostic.fallbackApplied = true;
    diagnostic.timestamp = currentTime();
    // The failed launch is reported before the fresh session starts, so its diagnostic still shows
    // the old launch's output and not counters already reset for the new one.
    reportExit(id, termination, diagnostic);
    // A resumed launch carried no first prompt, so none is passed. In the planned case the prompt
    // went down with the failed process and is handed over again, if there was one.
    if (m_options.store)
        m_options.store->startFreshAgentSession(id, resume ? std::nullopt : snapshot.firstPrompt,
                                                AgentStartOrigin::relaunch);
    return true;
}

} // namespace bramblet
