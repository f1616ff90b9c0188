#pragma once

// The checks a job passes before it is saved, by the editor and by the API. Each answers with the
// first problem it finds as one sentence in the user's words without a final period, or none. Also
// the rules they share: network and link host names, branch names, control characters, the check of
// a memory value against its kind, and the matching of a folder reference to a project folder.
// Names compare by canonical equivalence with case significant; character limits count graphemes.

#include "model/Job.h"
#include "model/Project.h"
#include "model/Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace bramblet {

inline constexpr int maxJobCommands = 20;
inline constexpr int maxJobActionNameCharacters = 40;
inline constexpr int maxJobMemoryKeys = 200;
inline constexpr int maxJobMemoryKeyCharacters = 100;

// The editor's order: commands, MCP servers, actions, fields, memory keys, link hosts.
std::optional<QString> jobProblem(const Job &job);

std::optional<QString> validateCommands(const QList<JobShellCommand> &commands);
std::optional<QString> jobMCPServersProblem(const Job &job);
std::optional<QString> validateActions(const QList<JobAction> &actions, const std::optional<QString> &harnessId,
                                       const QList<JobFieldDeclaration> &fields);
// The closing call and environment names of one action.
std::optional<QString> actionCallProblem(const JobAction &action, const QString &name,
                                         const QList<JobFieldDeclaration> &fields);
std::optional<QString> validateFields(const QList<JobFieldDeclaration> &fields);
std::optional<QString> validateMemoryKeys(const QList<JobMemoryKeyDeclaration> &keys);
std::optional<QString> validateLinkHosts(const QStringList &hosts);

// A link host must be a name, never an IP address; item filing applies the same rule.
std::optional<QString> linkHostProblem(const QString &host);
// A host a worktree action's sandbox may reach: lower-cased, an optional leading "*.", at least two
// labels of letters, digits and "-", the last one starting with a letter and not "localhost".
bool isValidNetworkHost(const QString &host);
bool isValidBranchName(const QString &name);
// A scalar of general category Cc (U+0000-U+001F, U+007F-U+009F), tab and line feed included.
bool hasControlCharacter(const QString &text);
// Whether the value is acceptable for a memory key of that kind (length first, then the form).
bool isValidMemoryValue(const QString &value, JobMemoryKind kind);

// Whether a worktree action may run under the harness: its headless output is the Claude event
// stream, which lets the sandbox keep the agent's commands inside the worktree.
bool worktreeSupportsHarness(const QString &harnessId);
// The project folder an action's folder reference names.
struct JobActionFolderMatch {
    enum class Kind { found, several, notFound };
    Kind kind = Kind::notFound;
    std::optional<Project> project;                // found
    QList<std::pair<Project, QString>> candidates; // several: the project and its workspace's name
};
JobActionFolderMatch matchActionFolder(const QString &reference, const Workspace &jobWorkspace,
                                       const QList<Workspace> &workspaces);

} // namespace bramblet
