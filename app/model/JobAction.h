#pragma once

#include "model/AgentProviderLaunchSettings.h"
#include "model/EnumText.h"
#include "model/JobCall.h"
#include "model/JobMCPServer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace bramblet {

enum class JobActionKind { run, call };
EnumNames<JobActionKind> enumNames(JobActionKind);

// The branch a worktree action's new worktree starts from: "default", "current" or
// "branch:<name>".
class JobWorktreeBase {
public:
    enum class Kind { defaultBranch, currentBranch, branch };

    JobWorktreeBase() = default;
    static JobWorktreeBase defaultBranch() { return {}; }
    static JobWorktreeBase currentBranch() { return JobWorktreeBase(Kind::currentBranch, {}); }
    static JobWorktreeBase branch(const QString &name) { return JobWorktreeBase(Kind::branch, name); }

    Kind kind() const { return m_kind; }
    const QString &branchName() const { return m_branchName; }

    // "default", "current" or "branch:" followed by the name.
    QString text() const;
    // The picker's label, given the checkout's current and default branch names when known.
    QString label(const std::optional<QString> &currentBranch, const std::optional<QString> &defaultBranchName) const;
    // "branch:" alone, a bare branch name or anything else gives none.
    static std::optional<JobWorktreeBase> fromText(const QString &text);
    // Stored as its text; any other string throws.
    static JobWorktreeBase fromJson(const QJsonValue &value);

    bool operator==(const JobWorktreeBase &other) const { return text() == other.text(); }

private:
    JobWorktreeBase(Kind kind, QString name)
        : m_kind(kind)
        , m_branchName(std::move(name))
    {}

    Kind m_kind = Kind::defaultBranch;
    QString m_branchName;
};

// What can be run on a job's items afterwards: an agent run (optionally in a worktree) or only a
// closing call.
struct JobAction {
    QUuid id;
    QString name;
    QString description;
    JobActionKind kind = JobActionKind::run;
    QString prompt;
    std::optional<QUuid> projectId;
    AgentProviderLaunchSettings launch;
    bool runsAutomatically = false;
    bool usesWorktree = false;
    QString testCommand;
    QStringList networkHosts;
    bool testFirst = true;
    QStringList copyIgnoredPaths;
    JobWorktreeBase worktreeBase;
    std::optional<JobCall> call;
    QStringList environment;
    std::optional<QList<JobMCPServer>> mcpServers;

    // The id an action written without one gets: stable for as long as its name stays the same.
    static QUuid derivedId(const QString &name);

    // Hosts trimmed and lower-cased, blank entries dropped, repeats kept.
    QStringList normalizedNetworkHosts() const;
    // The trimmed test command of a worktree action, when there is one.
    std::optional<QString> effectiveTestCommand() const;
    // Ignored paths as an action keeps them: trimmed of spaces and tabs, trailing "/" removed (a lone
    // "/" stays), empty entries dropped; order and repeats kept.
    static QStringList normalizedIgnoredPaths(const QStringList &paths);

    static JobAction fromJson(const QJsonValue &value);
    // Keys that hold their reading default are left out (except the seven always written).
    QJsonObject toJson() const;

    bool operator==(const JobAction &) const = default;
};

} // namespace bramblet
