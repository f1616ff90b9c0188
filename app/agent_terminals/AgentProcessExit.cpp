#include "agent_terminals/AgentProcessExit.h"

#include "agent_terminals/AgentSessionIdCapture.h"

namespace bramblet {

AgentLaunchPhase AgentProcessExit::phase(const std::optional<AgentExitAttempt> &attempt, const QDateTime &now)
{
    if (!attempt)
        return AgentLaunchPhase::runtime;
    const double elapsed = double(attempt->startedAt.msecsTo(now)) / 1000.0;
    if (elapsed > immediateLaunchFailureWindow)
        return AgentLaunchPhase::ended;
    return attempt->isResumeAttempt ? AgentLaunchPhase::resume : AgentLaunchPhase::runtime;
}

AgentProcessExit AgentProcessExit::handle(const QUuid &session, std::optional<std::int32_t> waitStatus,
                                          const std::optional<AgentExitAttempt> &attempt, qint64 outputBytes,
                                          const QByteArray &recentOutput, const QDateTime &now,
                                          const std::function<bool(const ProcessTermination &)> &fallback)
{
    AgentProcessExit exit;
    exit.termination = ProcessTermination::fromWaitStatus(waitStatus);
    // Only an unclean exit may fall back to a fresh conversation: an agent that ends cleanly right
    // after a resume (the user quit it) keeps its conversation and is not restarted unasked. Nor
    // does a program the shell could not find (127) or run (126): no conversation was refused,
    // and once the program is back a retry resumes it.
    const std::optional<std::int32_t> code = exit.termination.normalizedExitCode;
    const bool clean = code == 0;
    const bool programMissing = code == kCommandNotFound || code == kCommandNotExecutable;
    if (!clean && !programMissing && fallback && fallback(exit.termination)) {
        exit.handledByFallback = true;
        return exit;
    }
    AgentLaunchDiagnostic diagnostic;
    diagnostic.id = QUuid::createUuid();
    diagnostic.sessionId = session;
    diagnostic.phase = phase(attempt, now);
    diagnostic.agentType = attempt ? attempt->agentType : AgentType(QStringLiteral("shell"));
    diagnostic.commandAttempted = attempt ? attempt->commandAttempted : QStringLiteral("unknown");
    diagnostic.workingDirectory = attempt ? attempt->workingDirectory : QStringLiteral("~");
    diagnostic.isResumeAttempt = attempt && attempt->isResumeAttempt;
    diagnostic.termination = exit.termination;
    diagnostic.outputBytes = outputBytes;
    const QString snippet = outputSnippet(recentOutput);
    if (!snippet.isEmpty())
        diagnostic.recentOutputSnippet = snippet;
    diagnostic.hadOutput = !snippet.isEmpty();
    diagnostic.fallbackApplied = false;
    diagnostic.timestamp = now;
    const bool cleanLateExit = diagnostic.phase == AgentLaunchPhase::ended && exit.termination.normalizedExitCode == 0;
    if (!cleanLateExit)
        exit.diagnostic = diagnostic;
    return exit;
}

} // namespace bramblet
