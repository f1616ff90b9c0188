#pragma once

// Keeping the agent tools that live outside the application current, in the background after
// start-up: the MCP server executable in ~/.bramblet/bin, the skills shipped for agent programs,
// the run tool service commands call, and the registration of the MCP server and of our hooks
// with the agent programs. Each body runs its blocking work on a worker thread and reports only
// in "[MCPInstaller] "/"[BrambletRunTool] " lines and, for failures, to the crash reporter. The
// start-up load decides which bodies run and whether it waits for them.

#include "agents/MCPInstaller.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bramblet {

// The operations the bodies use. Each may throw; none touches the application state.
class AgentToolOperations {
public:
    virtual ~AgentToolOperations();
    virtual QString binaryPath() const = 0;
    virtual void installBinary() = 0;
    // The executable that ships with the application; none when it ships without one.
    virtual std::optional<QString> bundledBinary() const = 0;
    virtual void copyBinary(const QString &from, const QString &to) = 0;
    // Whether some skill we ship already sits in an agent program's skills folder.
    virtual bool anySkillsInstalled() = 0;
    virtual void installSkills() = 0;
    // Registers the MCP server with every installed agent program (it writes its own lines).
    virtual void registerWithAgents() = 0;
    virtual void installClaudeHooks() = 0;
    virtual void installRunTool() = 0;
};

// The real operations over the MCP installer and the hooks writer. Skills and the run tool come
// with later parts of the application; until then they do nothing and say so once.
std::shared_ptr<AgentToolOperations> makeAgentToolOperations(MCPInstaller::Options options);

class AgentToolSetup {
public:
    explicit AgentToolSetup(std::shared_ptr<AgentToolOperations> operations);

    // Installs or refreshes the executable ("Binary up to date at <path>").
    QCoro::Task<> installBinary() const;
    // Copies the shipped executable into place when none is there (silent on success).
    QCoro::Task<> copyBinaryIfMissing() const;
    QCoro::Task<> installRunTool() const;
    // Skills (only where some are already installed), registration, hooks; stops before any of it
    // when the executable is missing.
    QCoro::Task<> runBackgroundSetup() const;

private:
    std::shared_ptr<AgentToolOperations> m_operations;
};

} // namespace bramblet
