#pragma once

// The end of an agent terminal's process: its wait status decoded, and the launch diagnostic the
// session records, made from the launch attempt, the bytes the process wrote and its newest
// output lines. A clean exit after the early-failure window passes no diagnostic.
//
// AgentProcessExit::handle is the body of AgentTerminalManager::handleProcessTermination; the
// manager supplies the attempt, the output figures and the early-exit fallback.

#include "agents/AgentLaunchDiagnostic.h"
#include "model/AgentType.h"
#include "model/ProcessTermination.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace bramblet {

// The fields of a launch attempt the exit report reads.
struct AgentExitAttempt {
    AgentType agentType;
    QString commandAttempted;
    QString workingDirectory;
    QDateTime startedAt;
    bool isResumeAttempt = false;
};

struct AgentProcessExit {
    static constexpr double immediateLaunchFailureWindow = 8;
    // The shell's statuses for a command it could not find or could not execute.
    static constexpr std::int32_t kCommandNotFound = 127;
    static constexpr std::int32_t kCommandNotExecutable = 126;

    ProcessTermination termination;
    // What goes to AppState::agentProcessExited; none for a clean exit after the window, or when
    // the early-exit fallback already reported the exit.
    std::optional<AgentLaunchDiagnostic> diagnostic;
    bool handledByFallback = false;

    // The phase of an exit: runtime without an attempt; ended after the window; otherwise resume
    // for a resume attempt, runtime for the rest.
    static AgentLaunchPhase phase(const std::optional<AgentExitAttempt> &attempt, const QDateTime &now);

    // fallback: the early-exit fallback of the launch attempts, given the termination; true when it
    // took the exit over (it reports it itself and starts the session fresh). It is asked only
    // after an unclean exit (no exit code, a non-zero one, or a signal).
    static AgentProcessExit handle(const QUuid &session, std::optional<std::int32_t> waitStatus,
                                   const std::optional<AgentExitAttempt> &attempt, qint64 outputBytes,
                                   const QByteArray &recentOutput, const QDateTime &now,
                                   const std::function<bool(const ProcessTermination &)> &fallback = {});
};

} // namespace bramblet
