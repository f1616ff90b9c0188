/*
 * Runs the installation of the agent tools on worker threads and lets the caller await the end.
 * Each coroutine copies the shared operations into its worker's closure, so the work does not
 * depend on the set-up object staying alive. Failures are logged and swallowed there, so awaiting
 * shows that a step ended, not that it succeeded. The executable has to be in place before
 * runBackgroundSetup() starts, because that step gives up without it.
 */
#include "state/AgentToolSetup.h"

#include "agents/AgentSkills.h"
#include "agents/ClaudeHooks.h"
#include "model/Error.h"
#include "model/Log.h"
#include "state/RunToolInstall.h"
#include "telemetry/CrashReporter.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cstdio>

namespace bramblet {

namespace {

// Our own errors carry a description in a QString; for others what() is read in the local 8-bit
// encoding.
QString describe(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const Error *>(&error)) {
        return ours->description();
    }
    return QString::fromLocal8Bit(error.what());
}

// Runs `work` on a worker thread; a thrown error is logged as `prefix` + its description and
// reported as `operation`. (A plain function: coroutine parameters of this kind trip GCC 12.)
QFuture<void> runReported(std::function<void()> work, QString prefix, CrashFailureOperation operation)
{
    // The closure owns the work and the prefix, since this function returns before the worker is
    // done. A caught exception ends the future normally, so the awaiting coroutine does not throw.
    return QtConcurrent::run([work = std::move(work), prefix = std::move(prefix), operation] {
        try {
            work();
        } catch (const std::exception &error) {
            logLine(prefix + describe(error));
            CrashReporter::shared().captureFailure(operation, failureInfo(error), CrashLevel::error, {});
        }
    });
}

// Adapts the installer, the skills, the hooks and the run tool to the one interface. Its methods
// do blocking work and are called from the worker threads.
class MCPToolOperations final : public AgentToolOperations {
public:
    explicit MCPToolOperations(MCPInstaller::Options options)
        : m_bundled(options.bundledBinary)
        , m_skills(AgentSkills::shipped(options.home))
        , m_home(options.home)
        , m_installer(std::move(options))
    {}
    QString binaryPath() const override { return m_installer.binaryPath(); }
    void installBinary() override { m_installer.installBinary(); }
    std::optional<QString> bundledBinary() const override { return m_bundled; }
    void copyBinary(const QString &from, const QString &to) override { installFileAtomically(from, to); }
    bool anySkillsInstalled() override { return m_skills.anyInstalled(); }
    void installSkills() override
    {
        for (const QString &line : m_skills.install())
            logLine(QStringLiteral("[MCPInstaller] ") + line);
    }
    void registerWithAgents() override { m_installer.registerWithAgents(); }
    void installClaudeHooks() override { ClaudeHooks::installClaudeHooks(); }
    void installRunTool() override { runtool::install(runtool::bundledPath(), runtool::destination(m_home)); }

private:
    // The order of these members matters: they are initialised as declared, and m_installer moves
    // the options away, so whatever reads the options must stand before it.
    std::optional<QString> m_bundled;
    AgentSkills m_skills;
    QString m_home;
    MCPInstaller m_installer;
};

} // namespace

AgentToolOperations::~AgentToolOperations() = default;

std::shared_ptr<AgentToolOperations> makeAgentToolOperations(MCPInstaller::Options options)
{
    return std::make_shared<MCPToolOperations>(std::move(options));
}

AgentToolSetup::AgentToolSetup(std::shared_ptr<AgentToolOperations> operations)
    : m_operations(std::move(operations))
{}

QCoro::Task<> AgentToolSetup::installBinary() const
{
    // The coroutine starts at the call, so the work is under way even before the caller awaits the
    // task.
    const auto ops = m_operations;
    QFuture<void> done = runReported(
        [ops] {
            ops->installBinary();
            logLine(QStringLiteral("[MCPInstaller] Binary up to date at ") + ops->binaryPath());
        },
        QStringLiteral("[MCPInstaller] Binary install failed: "), CrashFailureOperation::mcpBinaryInstall);
    co_await done;
}

QCoro::Task<> AgentToolSetup::copyBinaryIfMissing() const
{
    const auto ops = m_operations;
    QFuture<void> done = runReported(
        [ops] {
            const std::optional<QString> bundled = ops->bundledBinary();
            // Does nothing if no executable ships, if the shipped one is not on disk, or if the
            // target exists. An outdated target is thus left alone; refreshing it is the job of
            // installBinary().
            if (!bundled || !QFileInfo::exists(*bundled) || QFileInfo::exists(ops->binaryPath())) {
                return;
            }
            ops->copyBinary(*bundled, ops->binaryPath());
        },
        QStringLiteral("[MCPInstaller] Binary install failed: "), CrashFailureOperation::mcpBinaryInstall);
    co_await done;
}

QCoro::Task<> AgentToolSetup::installRunTool() const
{
    const auto ops = m_operations;
    QFuture<void> done =
        runReported([ops] { ops->installRunTool(); }, QStringLiteral("[BrambletRunTool] Install failed: "),
                    CrashFailureOperation::runToolInstall);
    co_await done;
}

// Uses a plain worker instead of runReported() because one failing step must not end the others.
// If the skills update throws, for example, it is logged and reported, registration still runs,
// and the closing line still appears; that line means the end was reached, not that all went well.
QCoro::Task<> AgentToolSetup::runBackgroundSetup() const
{
    const auto ops = m_operations;
    QFuture<void> done = QtConcurrent::run([ops] {
        logLine(QStringLiteral("[MCPInstaller] Starting background MCP setup..."));
        const QString path = ops->binaryPath();
        // Hooks, skills and registration all wait on this check, so without the executable none of
        // them is touched.
        if (!QFileInfo::exists(path)) {
            logLine(QStringLiteral("[MCPInstaller] No binary at ") + path +
                    QStringLiteral(" \u2014 skipping registration"));
            return;
        }
        // The hooks first: registering with every agent program can take many seconds (a program
        // that waits for the network), and an agent started meanwhile must already report its
        // session and its idle state. Writing them throws nothing.
        ops->installClaudeHooks();
        // Skills are only refreshed where the user already has them; a failure stops nothing else.
        try {
            if (ops->anySkillsInstalled()) {
                ops->installSkills();
            }
        } catch (const std::exception &error) {
            logLine(QStringLiteral("[MCPInstaller] Skills update failed: ") + describe(error));
            CrashReporter::shared().captureFailure(CrashFailureOperation::mcpSkillsUpdate, failureInfo(error),
                                                   CrashLevel::error, {});
        }
        // Unlike a skills failure, one here is only logged and does not go to the crash reporter.
        try {
            ops->registerWithAgents();
        } catch (const std::exception &error) {
            // Not expected to throw; the set-up still ends with its line.
            logLine(QStringLiteral("[MCPInstaller] Registration failed: ") + describe(error));
        }
        logLine(QStringLiteral("[MCPInstaller] Background MCP setup complete"));
    });
    co_await done;
}

} // namespace bramblet
