#pragma once

// Prepares the machine so agent programs can use our MCP server: installs bramblet-mcp into
// ~/.bramblet/bin atomically, registers it with every installed agent program through that
// program's own "mcp list"/"mcp add" commands (from its harness definition), writes the Claude
// Code hooks, and lists the same work as manual steps. Set-up reports the outcome of every step.
// Registration blocks while the agent programs run: call it from a background thread.

#include "agents/ClaudeHooks.h"
#include "model/Error.h"
#include "model/HarnessDefinition.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace bramblet {

class AgentSkills;

class MCPInstallerError : public Error {
public:
    enum class Kind { registrationFailed, notBundled, skillsNotBundled };
    MCPInstallerError(Kind kind, QString message = {});
    Kind kind() const { return m_kind; }
    QString domain() const override;

private:
    Kind m_kind;
};

// Returns true when it replaced or created `destination`, false when it already held the bytes.
bool installFileAtomically(const QString &source, const QString &destination);
bool filesHaveSameContents(const QString &first, const QString &second);

class MCPInstaller {
public:
    static constexpr double kCommandTimeoutSeconds = 30;

    struct SetupStep {
        QString id;
        QString title;
        QString detail;
        QString text;
        bool operator==(const SetupStep &) const = default;
    };

    struct StepOutcome {
        QString step; // "binary", "agent-<id>", "hooks"
        bool ok = false;
        QString message; // what happened, or why it failed
        bool operator==(const StepOutcome &) const = default;
    };

    struct Options {
        QString home;                                        // the user's home folder
        std::optional<QString> bundledBinary;                // the shipped bramblet-mcp
        std::function<QList<HarnessDefinition>()> harnesses; // registered harnesses, in order
        double commandTimeoutSeconds = kCommandTimeoutSeconds;
    };

    explicit MCPInstaller(Options options);

    QString installDir() const;
    QString binaryPath() const;

    bool isBinaryUpToDate() const;
    // Throws MCPInstallerError(notBundled) or a file-system error.
    void installBinary() const;

    // The executable of a harness's program on the command PATH; none when not found.
    std::optional<QString> executablePath(const HarnessDefinition &harness) const;
    bool isInstalled(const HarnessDefinition &harness) const;

    QMap<QString, QString> commandEnvironment() const;
    // The combined output; throws MCPInstallerError(registrationFailed) for a failing status or a
    // command that ran past the time-out (its process group is killed).
    QString runAgentCommand(const QString &executable, const QStringList &arguments,
                            const HarnessDefinition &harness) const;
    void registerWithAgent(const HarnessDefinition &harness) const;
    // One outcome per installed agent program with an mcp section, in registry order; runs them at
    // the same time.
    QList<StepOutcome> registerWithAgents() const;

    // Installs the binary, registers, writes the hooks; every step's outcome, in order. A failed
    // binary install ends the run.
    QList<StepOutcome> runSetup(const QString &claudeSettingsPath) const;

    QList<SetupStep> setupSteps() const;

private:
    Options m_options;
};

// The manual step that puts the shipped skills into every skills folder of `skills` ("skills"),
// none when no shipped skill folder holds a SKILL.md. Skills shipped on disk are copied with
// cp -R; skills inside the program's resources are written out file by file.
std::optional<MCPInstaller::SetupStep> skillsSetupStep(const AgentSkills &skills);

// Quoting for the copyable manual commands: bare for "A-Za-z0-9/._-+=:@," (not a word starting with
// "="), else single-quoted.
QString setupShellQuote(const QString &word);

} // namespace bramblet
