#pragma once

#include "model/Error.h"
#include "model/ProcessState.h"
#include "model/Service.h"
#include "processes/LogEntry.h"
#include "processes/ProcessExecutor.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

// How a failed run ended, in the words of the analytics events.
enum class ProcessExitKind { zero, nonzero, signal, unknown };
EnumNames<ProcessExitKind> enumNames(ProcessExitKind);

class ProcessManagerError : public Error {
public:
    enum class Kind { alreadyRunning, notRunning, failedToStart, invalidWorkingDirectory };
    ProcessManagerError(Kind kind, QUuid serviceId, QString detail = {});
    Kind kind() const { return m_kind; }
    QUuid serviceId() const { return m_serviceId; }
    QString domain() const override;
    qint64 code() const override { return qint64(m_kind); }

private:
    Kind m_kind;
    QUuid m_serviceId;
};

// The one owner of every running service command: at most one executor per service, the owner's
// three callbacks per service, a generation per start so that events of a replaced run are dropped,
// and output batched per service: the first line after a quiet spell opens a 100 ms window, and one
// delivery per window carries at most 220 lines (500 held) plus a line saying how many were left out.
//
// Threads: the manager lives on the GUI thread and every owner callback runs there. Output arrives on
// each process's own thread and is buffered under the manager's lock, so a flood never reaches the
// GUI thread line by line. Signals keep the application's remembered process groups current.
class ProcessManager : public QObject {
    Q_OBJECT

public:
    using OutputCallback = std::function<void(const LogEntry &)>;
    using PromptCallback = std::function<void(const QString &)>;
    using StateCallback = std::function<void(ProcessState)>;

    struct Options {
        ProcessExecutor::Timing executorTiming;
        int flushDelayMs = 100;
        qsizetype maxBufferedLines = 500;
        qsizetype maxLinesPerFlush = 220;
        // Runs `flush` after `delayMs` on the manager's thread; a timer when unset. Tests hold the
        // flush and run it themselves instead of waiting.
        std::function<void(int delayMs, std::function<void()> flush)> scheduleFlush;
    };

    explicit ProcessManager(QObject *parent = nullptr);
    ProcessManager(Options options, QObject *parent = nullptr);
    ~ProcessManager() override;

    // Starts the service's command in `service.workingDirectory`; returns the child's PID.
    // Throws ProcessManagerError.
    QCoro::Task<std::int32_t> startProcess(Service service, QString shellPath, OutputCallback onOutput,
                                           PromptCallback onPrompt, StateCallback onStateChange);
    // Returns when the run's graceful stop has finished; reports no state.
    QCoro::Task<> stopProcess(QUuid serviceId);
    // Ends the run at once, reporting nothing.
    void removeProcess(QUuid serviceId);
    void sendInput(QUuid serviceId, const QString &text);
    QList<QPair<QUuid, std::shared_ptr<ProcessExecutor>>> activeExecutors() const;
    void unregisterCallbacks(QUuid serviceId);
    // For the program's end: kills every run at once, forgets every generation.
    void stopAll();
    std::optional<ProcessExitKind> takeLastExitKind(QUuid serviceId);
    // How the last failed or crashed run of the service ended, once.
    std::optional<ProcessTermination> takeLastTermination(QUuid serviceId);

    std::optional<std::uint64_t> generation(QUuid serviceId) const;

    // Where the executors' events enter, tagged with the generation of the run they come from;
    // events of any other generation are dropped with a diagnostic line. Callable from any thread.
    void handleOutput(const LogEntry &entry, QUuid serviceId, std::uint64_t generation);
    // The lines of one read at once: one visit under the lock instead of one per line. Takes the
    // entries it keeps out of the list.
    void handleOutputBatch(QList<LogEntry> &entries, QUuid serviceId, std::uint64_t generation);
    void handlePrompt(const QString &prompt, QUuid serviceId, std::uint64_t generation);
    void handleStateChange(ProcessState newState, QUuid serviceId, std::uint64_t generation);
    // Crash-report breadcrumbs of the executors (message, data).
    std::function<void(const QString &, const QMap<QString, QString> &)> onBreadcrumb;

signals:
    // A run started with this PID (also its process group).
    void pidStarted(QUuid serviceId, qint32 pid);
    // The run ended, was stopped or removed.
    void pidForgotten(QUuid serviceId);
    void allPidsForgotten();

private:
    struct State;
    struct Buffer;
    static void handleOutput(const std::shared_ptr<State> &state, QList<LogEntry> &entries, QUuid id,
                             std::uint64_t gen);
    static void handlePrompt(const std::shared_ptr<State> &state, const QString &prompt, QUuid id, std::uint64_t gen);
    static void handleStateChange(const std::shared_ptr<State> &state, ProcessState newState, QUuid id,
                                  std::uint64_t gen);
    static void flushBufferedOutput(const std::shared_ptr<State> &state, QUuid id, std::uint64_t gen);
    // Forgets the service's run; what it returns is released by the caller outside the lock.
    std::shared_ptr<ProcessExecutor> forgetRun(QUuid serviceId);

    std::shared_ptr<State> m_state;
};

} // namespace bramblet
