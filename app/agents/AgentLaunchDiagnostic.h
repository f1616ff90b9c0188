#pragma once

// What went wrong when an agent's process ended or could not launch: the record the terminal
// manager makes, the one-line banner text, and the report the banner's copy action hands out.
// Not stored; the session store keeps the latest one per session for the rest of the run.

#include "agents/HarnessRegistry.h"
#include "model/AgentType.h"
#include "model/ProcessTermination.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class AgentLaunchPhase { preflight, resume, runtime, ended };
QString agentLaunchPhaseText(AgentLaunchPhase phase);

// "exit 137 · signal 9", "signal 15", "no exit code".
QString terminationSummary(const ProcessTermination &termination);

struct AgentLaunchDiagnostic {
    QUuid id;
    QUuid sessionId;
    AgentType agentType;
    AgentLaunchPhase phase = AgentLaunchPhase::runtime;
    QString commandAttempted;
    QString workingDirectory;
    ProcessTermination termination;
    qint64 outputBytes = 0;
    bool hadOutput = false;
    std::optional<QString> recentOutputSnippet;
    bool isResumeAttempt = false;
    bool fallbackApplied = false;
    QDateTime timestamp;

    QString summary(const HarnessRegistry &registry = HarnessRegistry::shared()) const;
    // The line of the recent output that says why the program failed (the last one that reads
    // "Error: ...", "error: ..." or "fatal: ..."); none when no line does. Warnings printed before it
    // say nothing about the failure.
    std::optional<QString> failureLine() const;
    QString reportText(const HarnessRegistry &registry = HarnessRegistry::shared()) const;

    bool operator==(const AgentLaunchDiagnostic &) const = default;
};

} // namespace bramblet
