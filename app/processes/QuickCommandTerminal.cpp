/*
 * Runs a command on a pseudo-terminal without a window and translates between the application's
 * launch and outcome types and those of Gossamvex::LocalProcess. HeadlessFactory makes the
 * terminals; start() hands processLaunch()'s request to the process and passes the result through
 * outcomeOf() to the caller. Output bytes are dropped, and just the fact that some arrived goes to
 * onOutputReceived.
 */
#include "processes/QuickCommandTerminal.h"

#include "processes/ProcessExecutor.h"
#include "processes/QtTerminalScheduler.h"
#include "terminal/process/LocalProcess.h"

#include <QObject>

#include <exception>

namespace bramblet {

namespace {

std::vector<std::string> toStd(const QStringList &list)
{
    std::vector<std::string> out;
    out.reserve(size_t(list.size()));
    for (const QString &s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

// The child on a pseudo-terminal of its own, output read and dropped: what a run is without a window.
class HeadlessQuickCommandTerminal : public QuickCommandTerminal, public Gossamvex::LocalProcessDelegate {
public:
    HeadlessQuickCommandTerminal()
        : m_scheduler(&m_context)
        , m_process(this, &m_scheduler)
    {}
    ~HeadlessQuickCommandTerminal() override
    {
        // Callbacks and flag are cleared first, so nothing the process reports while the members
        // are torn down reaches the owner.
        onOutputReceived = nullptr;
        onProcessExit = nullptr;
        *m_alive = false;
    }

    void start(const Launch &launch, std::function<void(StartOutcome)> done) override
    {
        m_process.startProcessWithSpawnTrampolineAsync(
            processLaunch(launch), launch.launcherPath.toStdString(),
            [alive = m_alive, done = std::move(done)](Gossamvex::LocalProcess::StartOutcome outcome) {
                // The lambda holds its own reference to the flag, so an outcome that arrives after
                // destruction finds it false and `done` stays uncalled.
                if (*alive) {
                    done(outcomeOf(outcome));
                }
            });
    }
    void sendCurrentSizeToProcess() override { m_process.setWindowSize(getWindowSize()); }
    bool isRunning() const override { return m_process.running(); }
    void terminate() override { m_process.terminate(); }

    void processTerminated(Gossamvex::LocalProcess &, std::optional<int32_t> status) override
    {
        if (onProcessExit) {
            onProcessExit(status);
        }
    }
    void dataReceived(std::span<const uint8_t>) override
    {
        if (onOutputReceived) {
            onOutputReceived();
        }
    }
    // A fixed size of 24 rows by 120 columns takes the place of a screen; the two zeros leave the
    // pixel size unset.
    winsize getWindowSize() override { return winsize{24, 120, 0, 0}; }

private:
    QObject m_context;
    QtTerminalScheduler m_scheduler;
    Gossamvex::LocalProcess m_process;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class HeadlessFactory : public QuickCommandTerminalFactory {
public:
    std::unique_ptr<QuickCommandTerminal> create() override { return std::make_unique<HeadlessQuickCommandTerminal>(); }
};

} // namespace

Gossamvex::LocalProcess::Launch QuickCommandTerminal::processLaunch(const Launch &launch)
{
    Gossamvex::LocalProcess::Launch request;
    request.executable = launch.executable.toStdString();
    request.args = toStd(launch.arguments);
    request.environment = toStd(launch.environment);
    // An empty folder leaves currentDirectory at its default instead of passing an empty path.
    if (!launch.workingDirectory.isEmpty()) {
        request.currentDirectory = launch.workingDirectory.toStdString();
    }
    return request;
}

QuickCommandTerminal::StartOutcome QuickCommandTerminal::outcomeOf(const Gossamvex::LocalProcess::StartOutcome &outcome)
{
    StartOutcome result;
    if (!outcome.error) {
        result.pid = outcome.pid;
        return result;
    }
    // Rethrowing gives the stored exception its type back: a std::exception yields its text and
    // the expected-failure check, anything else a fixed text with expectedFailure left false.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const std::exception &error) {
        result.error = QString::fromLocal8Bit(error.what());
        result.expectedFailure = ProcessExecutorError::isExpectedStartFailure(error);
    } catch (...) {
        result.error = QStringLiteral("unknown error");
    }
    return result;
}

QuickCommandTerminalFactory &QuickCommandTerminalFactory::headless()
{
    static HeadlessFactory factory;
    return factory;
}

} // namespace bramblet
