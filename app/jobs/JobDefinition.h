#pragma once

// The comparable, signable snapshot of the settings of a job that a person confirms on this
// computer before it may run on its schedule or automatically. A job counts as confirmed while the
// definition built from its current settings equals the confirmed one; its canonical text (compact,
// keys sorted by code point, "/" unescaped) and that text's SHA-256 are what an approval signs.

#include "model/Job.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace bramblet {

// The folder of a project: the job's own when no identifier is given; empty when not found.
using JobFolderLookup = std::function<QString(const std::optional<QUuid> &projectId)>;

struct JobDefinition {
    struct Action {
        QUuid id;
        QString name;
        QString description;
        JobActionKind kind = JobActionKind::run;
        QString prompt;
        std::optional<QUuid> projectId;
        QString folderPath;
        AgentProviderLaunchSettings launch;
        std::optional<bool> usesWorktree; // true or none, never false
        std::optional<QString> testCommand;
        std::optional<QStringList> networkHosts;
        std::optional<bool> testFirst; // false or none, never true
        std::optional<QStringList> copyIgnoredPaths;
        std::optional<QString> worktreeBase; // "current" or "branch:<name>"; none for the default
        std::optional<JobCall> call;
        std::optional<QStringList> environment;
        std::optional<QList<JobMCPServer>> mcpServers;

        static Action of(const JobAction &action, const JobFolderLookup &folder);
        // Back into an action; `runsAutomatically` comes from the caller.
        JobAction jobAction(bool runsAutomatically) const;

        static Action fromJson(const QJsonObject &object);
        QJsonObject toJson() const;
        bool operator==(const Action &) const = default;
    };

    AgentType harness = AgentType::claude();
    QUuid projectId;
    QString folderPath;
    QString prompt;
    AgentProviderLaunchSettings launch;
    QStringList extraArguments;
    std::optional<QString> dataSchema;
    QList<JobFieldDeclaration> fields;
    QStringList linkHosts;
    std::optional<QList<JobMemoryKeyDeclaration>> memoryKeys;
    QList<Action> actions;
    std::optional<QList<JobMCPServer>> mcpServers;
    std::optional<QList<JobShellCommand>> commands;
    std::optional<JobAgentStart> agentStart;
    std::optional<JobCommandFailure> commandFailure;
    std::optional<JobReportLayout> reportLayout;

    static JobDefinition of(const Job &job, const JobFolderLookup &folder);
    // The job with this definition's settings put back; everything else stays as it is.
    Job revertedJob(const Job &current) const;

    // Compact text with sorted keys; empty when a value cannot be written.
    QByteArray canonicalText() const;
    // SHA-256 of the canonical text in hexadecimal; empty when there is no canonical text.
    QString hash() const;

    static JobDefinition fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    bool operator==(const JobDefinition &) const = default;
};

} // namespace bramblet
