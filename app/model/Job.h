#pragma once

#include "model/AgentProviderLaunchSettings.h"
#include "model/AgentType.h"
#include "model/EnumText.h"
#include "model/JobAction.h"
#include "model/JobFieldDeclaration.h"
#include "model/JobMCPServer.h"
#include "model/JobMemoryKeyDeclaration.h"
#include "model/JobReportLayout.h"
#include "model/JobSchedule.h"
#include "model/JobShellCommand.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

// The computer whose scheduler runs a job: its hashed identity and the name it had.
struct JobMachine {
    QString id;
    QString name;

    static JobMachine fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const JobMachine &) const = default;
};

// Result schema and saved report layout of a job.
struct JobOutput {
    std::optional<QString> dataSchema;
    std::optional<JobReportLayout> reportLayout;

    // An unreadable layout is dropped rather than failing the job.
    static JobOutput fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const JobOutput &) const = default;
};

// Time limit (1...240 minutes) and budget of a run.
struct JobLimits {
    qint64 timeoutMinutes = 30;
    std::optional<double> maxBudgetUSD;

    static JobLimits fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const JobLimits &) const = default;
};

enum class JobNotify { attentionOrFailure, always, never };
EnumNames<JobNotify> enumNames(JobNotify);
enum class JobAgentStart { always, whenOutput, manually, never };
EnumNames<JobAgentStart> enumNames(JobAgentStart);
enum class JobCommandFailure { stop, passToAgent };
EnumNames<JobCommandFailure> enumNames(JobCommandFailure);

// A scheduled, unattended agent run on one project folder of a workspace, with the actions that
// can be run on its items. Stored one file per job in the workspace's "jobs" folder.
struct Job {
    QUuid id;
    QString name;
    QUuid workspaceId;
    QUuid projectId;
    AgentType harness = AgentType::claude();
    QString prompt;
    JobSchedule schedule;
    bool isScheduleOn = false;
    std::optional<JobMachine> runsOn;
    AgentProviderLaunchSettings launch;
    JobOutput output;
    JobLimits limits;
    bool runsMissedSlot = true;
    JobNotify notify = JobNotify::attentionOrFailure;
    QStringList extraArguments;
    std::optional<qint64> acceptedDenialCount;
    QList<JobFieldDeclaration> fields;
    QStringList linkHosts;
    QList<JobMemoryKeyDeclaration> memoryKeys;
    QList<JobAction> actions;
    std::optional<QList<JobMCPServer>> mcpServers; // absent: every server; empty: none
    QList<JobShellCommand> commands;
    JobAgentStart agentStart = JobAgentStart::always;
    JobCommandFailure commandFailure = JobCommandFailure::stop;
    qint64 dailyAutomaticLimit = 20; // 1...200
    QDateTime createdAt;
    QDateTime updatedAt;

    std::optional<JobAction> actionWithId(const QUuid &actionId) const;
    // Exact name: case and spaces matter.
    std::optional<JobAction> actionNamed(const QString &actionName) const;
    QSet<QUuid> automaticActionIds() const;

    // Lenient reading with defaults and clamped limits; a bad action or schedule fails the job.
    static Job fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    bool operator==(const Job &) const = default;
};

} // namespace bramblet
