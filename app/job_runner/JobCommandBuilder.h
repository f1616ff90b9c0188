#pragma once

// What a job run hands to its agent program: the prompt, the headless command line and the schema
// of the result object. Pure functions over the job, the harness definition and what the caller
// gathered (memory, dismissed items, the output of the job's commands); nothing here starts a
// process or writes a file. Text from outside the computer that goes into a prompt is fenced
// between marker lines carrying a tag unique to the prompt, after marker-like lines are removed
// from it, so an e-mail or a web page can't close a block early and pose as instructions.

#include "job_runner/JobEventFormat.h"
#include "job_runner/JobReportTexts.h"
#include "jobs/JobRun.h"
#include "model/Error.h"
#include "model/Job.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bramblet {

class HarnessRegistry;
struct JobItem;
struct JobMemoryEntry;

// What a run executes: the agent's argument vector and what the run needs around it.
struct JobCommand {
    QStringList arguments; // the first is the harness's program name, found on the login PATH
    std::optional<QString> assignedSessionId;
    QString schemaText;
    std::optional<QString> resultFilePath;
    JobEventFormat format = JobEventFormat::text;
    QStringList requiredMCPServers; // normalised names the agent must report connected
    std::optional<QList<JobMCPServer>> mcpServers;
    std::optional<QString> mcpConfigPath;

    // The arguments as one line for a POSIX shell.
    QString shellQuotedCommandLine() const;

    bool operator==(const JobCommand &) const = default;
};

class JobCommandBuilder {
public:
    // The fence around an agent that works in a job worktree: where it works, and what it must
    // neither read nor write. All paths are absolute.
    struct WorktreeSandbox {
        QString worktree;
        QString commonDirectory;
        QString tokenFile;
        QString profileFolder;
        QString checkout;
        QString home;
        QStringList networkHosts;
        bool operator==(const WorktreeSandbox &) const = default;
    };

    class BuildError : public Error {
    public:
        enum class Kind { noHeadless, invalidDataSchema, cantResume, noSandbox };
        static BuildError noHeadless(const QString &name);
        static BuildError invalidDataSchema(const QString &message);
        static BuildError cantResume(const QString &name);
        static BuildError noSandbox();
        Kind kind() const { return m_kind; }
        QString domain() const override;
        qint64 code() const override { return qint64(m_kind); }

    private:
        BuildError(Kind kind, QString description);
        Kind m_kind;
    };

    struct BuildInput {
        Job job;
        AgentProviderLaunchSettings launch;
        QStringList extraArguments;
        QString prompt;
        QString runTitle;
        QString workingDirectory;
        QString runFolder;
        std::optional<WorktreeSandbox> sandbox;
        bool hasMemory = false;
        std::optional<JobReportLayout> reportLayout;
        std::optional<QString> resumeSessionId;
        std::optional<QList<JobMCPServer>> mcpServers;
    };

    // Throws BuildError.
    static JobCommand build(const BuildInput &input, const HarnessRegistry &registry, const JobReportTexts &reports);

    // The sandboxed agent's permission and settings arguments (Claude only; any other format
    // throws noSandbox).
    static QStringList sandboxArguments(const WorktreeSandbox &sandbox, const AgentProviderLaunchSettings &launch,
                                        JobEventFormat format, const QList<JobMCPServer> &mcpServers,
                                        const std::optional<QString> &mcpConfigPath);
    static QString sandboxSettingsJSON(const WorktreeSandbox &sandbox);
    // Every path the sandboxed agent may neither read nor edit, in the order the settings list them.
    static QStringList deniedPaths(const WorktreeSandbox &sandbox);
    // "--strict-mcp-config", "--mcp-config" and the file, or an empty server set without one.
    static QStringList strictMCPConfigArguments(const std::optional<QString> &mcpConfigPath);

    // The result object's JSON Schema as compact text; throws BuildError::invalidDataSchema.
    static QString resultSchema(const std::optional<QString> &dataSchema, const QStringList &actionNames,
                                bool includeMemory, const std::optional<JobReportLayout> &layout,
                                const JobReportTexts &reports);

    // Prompts.
    struct DismissedKey {
        QString key;
        QString title;
        bool rejected = false;
        std::optional<QString> reason;
        bool operator==(const DismissedKey &) const = default;
    };
    struct CommandOutput {
        JobCommandResult result;
        QString stdoutText;
        std::optional<QString> stdoutFile; // the whole output, when stdoutText was cut
        QString stderrText;
        std::optional<QString> stderrFile;
        bool operator==(const CommandOutput &) const = default;
    };
    struct RunPromptInput {
        std::optional<QString> input;
        bool inputFromAPI = false;
        QList<JobMemoryEntry> memory;
        QList<CommandOutput> commandOutputs;
        QList<DismissedKey> dismissedKeys;
    };

    // Eight lower-case hexadecimal digits, new for every prompt.
    static QString markerTag();
    static QString runPrompt(const Job &job, const RunPromptInput &input, const QString &tag,
                             const JobReportTexts &reports);
    static std::optional<QString> fieldsSection(const QList<JobFieldDeclaration> &fields);
    static QList<DismissedKey> dismissedKeys(const QList<JobItem> &items, const QDateTime &now);
    static QStringList commandOutputFiles(const QList<CommandOutput> &outputs, const QString &harnessId,
                                          const HarnessRegistry &registry);
    static QString neutralizeMarkers(const QString &text);
    static QString stripMarkerBrackets(const QString &text);
    static QString collapseWhiteSpace(const QString &text);
    static QString actionsSection(const QList<JobAction> &actions);
    static QString resultInstructions(const JobReportTexts &reports);
    static QString resultInstructionsWithKeys(const JobReportTexts &reports);
    static QString resultInstructionsWithoutActions(const JobReportTexts &reports);
    static QString block(const QString &name, const QString &tag, const QString &content);
    static QString commandOutputText(const CommandOutput &output);
    static QString memoryKeysSection(const QList<JobMemoryKeyDeclaration> &keys, bool hasMemoryBlock);

    // Prompts that concern one item.
    static QString itemSection(const QString &jobName);
    static QString startNoteSection(const QString &note, bool fromAPI, const QString &tag);
    static QString resultRowsSection(const QList<JobAction> &actions, const JobReportTexts &reports);
    static QString answerSection(const Job &job, const JobAnswerInput &answer, const QString &tag,
                                 const JobReportTexts &reports);
    static QString itemPanePrompt(const Job &job, const JobActionInput &input, const QString &tag);
    // The action-run prompt: the action's prompt, worktree instructions when given, the item,
    // the note, and the result rows' instructions.
    struct ActionNote {
        QString text;
        bool fromAPI = false;
    };
    static QString actionRunPrompt(const Job &job, const JobAction &action, const JobActionInput &input,
                                   const std::optional<QString> &worktreeInstructions,
                                   const std::optional<ActionNote> &note, const QString &tag,
                                   const JobReportTexts &reports);
};

// Whether a harness's conversation can be continued with an answer.
bool harnessCanContinueJobConversation(const QString &harnessId, const HarnessRegistry &registry);
// The job editor's label of a permission or sandbox mode.
QString jobPermissionModeLabel(const QString &mode);
// "<name> · <day and short month in the user's locale>"
QString jobRunTitle(const QString &name, const QDateTime &date);

} // namespace bramblet
