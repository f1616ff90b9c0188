#pragma once

#include "model/Error.h"
#include "model/ProcessState.h"
#include "model/ProcessTermination.h"
#include "processes/LogEntry.h"
#include "processes/PTYLineSplitter.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

class PTYProcess;

// Why a run of a service could not start.
class ProcessExecutorError : public Error {
public:
    enum class Kind { failedToStart, alreadyRunning, invalidWorkingDirectory, commandNotFound };
    explicit ProcessExecutorError(Kind kind);
    // failedToStart around the error that stopped the start.
    static ProcessExecutorError failedToStart(const std::exception &cause);

    Kind kind() const { return m_kind; }
    QString domain() const override;
    qint64 code() const override { return qint64(m_kind); }
    // Set-up mistakes (a missing folder or command) rather than real failures.
    static bool isExpectedStartFailure(const std::exception &error);

private:
    Kind m_kind;
    std::exception_ptr m_cause;
};

// The waits of a run's stop and end. Only tests shorten them.
struct ProcessExecutorTiming {
    double interruptWaitSeconds = 2;
    double terminateWaitSeconds = 3;
    int sweepChecks = 10;
    double sweepIntervalSeconds = 0.1;
    double earlyExitWindowSeconds = 5;
};

// One run of one service's command: starts its PTYProcess, turns every output line into a LogEntry,
// passes prompts on, stops the child in stages (SIGINT, SIGTERM, SIGKILL, then a sweep of what the
// child started) and decides from the way the child ended whether the run stopped, failed or
// crashed. Knows nothing of generations or throttling; its owner (the process manager) does.
//
// Threads: output and prompts are reported on the process's own thread, the final state on the
// thread of the context given at construction (the GUI thread), running and stopping on the thread
// that called start() or stop(). A mutex guards the run's state; no callback runs under it.
class ProcessExecutor : public std::enable_shared_from_this<ProcessExecutor> {
public:
    using Timing = ProcessExecutorTiming;

    struct RenderSafeLine {
        QString content;
        bool wasTruncated = false;
        std::optional<qsizetype> originalLength;
    };

    static constexpr qsizetype maxLineLength = 8192;
    static constexpr qsizetype keptLineLength = 8144;

    struct Callbacks {
        std::function<void(const LogEntry &)> onOutput;
        std::function<void(const QString &)> onPrompt;
        std::function<void(ProcessState)> onStateChange;
    };

    // The entries of one read of the child's output, in order; the callee may take them out.
    using OutputBatchCallback = std::function<void(QList<LogEntry> &entries)>;

    // `context` is the object whose thread hears the final state.
    ProcessExecutor(QUuid projectId, QObject *context, Timing timing = {});
    ~ProcessExecutor();

    QUuid projectId() const { return m_projectId; }
    // With `onOutputBatch` set, output goes there a read at a time instead of to onOutput.
    void setCallbacks(Callbacks callbacks, OutputBatchCallback onOutputBatch = {});
    void clearCallbacks();
    // Crash-report breadcrumbs of failed and crashed runs (message, data); none when unset.
    std::function<void(const QString &message, const QMap<QString, QString> &data)> onBreadcrumb;

    QCoro::Task<std::int32_t> start(QString command, QString workingDirectory, QMap<QString, QString> environment,
                                    QString shell);
    QCoro::Task<> stop();
    // True when the run's end was recorded within the time (at once when nothing runs).
    QCoro::Task<bool> waitForTermination(double timeoutSeconds);
    void forceTerminate();

    bool isRunning() const;
    bool isStopping() const;
    std::optional<ProcessTermination> lastTermination() const;
    std::optional<std::int32_t> exitCode() const;
    std::int32_t pid() const;
    // Writes typed input to the child; false when there is no pseudo-terminal process.
    bool sendInput(const QByteArray &bytes);

    static RenderSafeLine renderSafeLine(const QString &line);
    // The final state of a run that ended by itself (not stopped by its owner).
    static ProcessState classify(const ProcessTermination &termination, bool hadErrors,
                                 std::optional<double> secondsRun, double earlyExitWindowSeconds = 5);

private:
    struct Waiter;
    struct Listeners {
        Callbacks callbacks;
        OutputBatchCallback onOutputBatch;
    };
    // Read once per event (per read of output), not copied per line.
    std::shared_ptr<const Listeners> listeners() const;
    void handleOutputLines(QList<PTYLineSplitter::Line> &lines);
    void handleTermination(const ProcessTermination &termination);
    void reportTermination(const ProcessTermination &termination);
    void killNow(); // m_lock held
    std::shared_ptr<PTYProcess> takeProcess();
    void releaseProcess();

    const QUuid m_projectId;
    QPointer<QObject> m_context;
    const Timing m_timing;

    mutable QMutex m_callbackLock;
    std::shared_ptr<const Listeners> m_listeners = std::make_shared<const Listeners>();

    mutable QMutex m_lock;
    std::shared_ptr<PTYProcess> m_ptyProcess;
    bool m_isRunning = false;
    bool m_isStopping = false;
    std::optional<std::int32_t> m_exitCode;
    std::optional<ProcessTermination> m_lastTermination;
    bool m_hadErrors = false;
    std::optional<QDateTime> m_startTime;
    std::shared_ptr<std::atomic<bool>> m_finalizationCancelled; // the pending final report's token
    QList<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace bramblet
