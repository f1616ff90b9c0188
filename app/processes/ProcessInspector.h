#pragma once

// Watches the processes that belong to the program: itself and everything below it (services,
// agent programs, MCP servers, web engine helpers, shells), its leftovers outside its tree, and
// the emulators running on this computer (one entry each). While a window of the program is
// visible it samples the table every interval (10 s; 2 s while the Process Manager is open),
// publishes the entries and keeps a bounded history of totals for the charts. It also carries out
// the Terminate and Shut Down actions: a running service is stopped through its own controls, a
// device is shut down through the device code, any other process gets SIGTERM and, after a
// time-out, SIGKILL, through a pidfd checked against the start time of the sample.
//
// Lives on the GUI thread; the table is read and the sample built on worker threads. What it
// knows of services comes through `Environment`, which the state fills in; the device hooks are
// the shell's.

#include "processes/ProcessClassification.h"
#include "processes/ProcessHandle.h"
#include "processes/ProcessInspectorEntry.h"
#include "processes/ProcessTable.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace bramblet {

enum class TerminateOutcome { blocked, stoppedViaProjectControls, terminated, forceKilled, failed };

struct SignalTerminationResult {
    enum class Kind { failed, terminatedGracefully, forceKilled };
    Kind kind = Kind::failed;
    QString message; // for `failed`
    bool operator==(const SignalTerminationResult &) const = default;
};

class ProcessInspector : public QObject {
    Q_OBJECT
public:
    // Calls `fired` after the delay, unless the returned function is called first.
    using Schedule = std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)>;
    // Waits up to the seconds for the process to exit; true once it has.
    using ExitWait = std::function<bool(const ProcessHandle &, double)>;

    struct Environment {
        std::function<QHash<std::int32_t, QUuid>()> servicePids;
        std::function<QSet<QString>()> serviceWorkingDirectories; // as configured; canonicalised here
        std::function<QSet<QString>()> harnessBinaries;
        std::function<bool(const QUuid &)> isServiceActive; // starting or running
        std::function<QCoro::Task<void>(QUuid)> stopService;
        // The running emulators among the rows; called on a worker thread.
        std::function<QList<RunningDeviceProcesses>(const QList<ProcessTableRow> &)> findDevices;
        // The devices the program started, with their planned idle shut-downs; read at every sample.
        std::function<DeviceLifetimeSnapshot()> deviceSnapshot;
        // Shuts the device down: none once it is, else the sentence to show.
        std::function<QCoro::Task<std::optional<QString>>(DeviceProcess)> shutDownDevice;
        // The device is no longer one the program started.
        std::function<void(DevicePlatform, const QString &id)> forgetDevice;
    };

    struct Options {
        std::chrono::milliseconds samplingInterval{10000};
        qint64 historyLimit = 900;
        double terminateTimeoutSec = 3.0;
        std::shared_ptr<ProcessTable> table; // empty: the machine's
        std::int32_t appPid = 0;             // 0: this process
        std::function<QDateTime()> now;      // empty: the wall clock
        Schedule schedule;                   // empty: a timer on the event loop
        ExitWait waitForExit;                // empty: ProcessHandle::waitForExit
    };

    explicit ProcessInspector(Options options, QObject *parent = nullptr);
    ~ProcessInspector() override;

    void setEnvironment(Environment environment);

    const QList<ProcessInspectorEntry> &entries() const { return m_entries; }
    const QList<ProcessInspectorSamplePoint> &history() const { return m_history; }
    std::optional<QDateTime> sampledAt() const { return m_sampledAt; }
    bool isSampling() const { return m_isSampling; }
    bool isRefreshing() const { return m_isRefreshing; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool isLoopRunning() const { return m_loopRunning; }

    std::chrono::milliseconds samplingInterval() const { return m_samplingInterval; }
    void setSamplingInterval(std::chrono::milliseconds interval) { m_samplingInterval = interval; }
    qint64 historyLimit() const { return m_historyLimit; }

    // Sampling on (after the state is built) and off (at quit).
    void observeAppActivity();
    void stopObservingAppActivity();
    // Whether a window of the program is on screen: from window expose events and the
    // application's state. Sampling runs only while it is true.
    void setWindowsVisible(bool visible);

    // One sample now; returns at once when one is already being taken.
    QCoro::Task<void> refresh();
    QCoro::Task<std::pair<TerminateOutcome, QString>> terminate(ProcessInspectorEntry entry);

    // SIGTERM, then SIGKILL after the time-out; blocking, for a worker thread.
    static SignalTerminationResult signalTerminate(std::int32_t pid, std::optional<std::uint64_t> startTicks,
                                                   double timeoutSeconds, const ExitWait &waitForExit = {});

signals:
    void changed();

private:
    void updateSampling();
    QCoro::Task<void> loopPass(quint64 generation);
    QCoro::Task<std::pair<TerminateOutcome, QString>> shutDownDevice(DeviceProcess device);
    void appendHistoryPoint(const QList<ProcessInspectorEntry> &entries, const QDateTime &time);
    QDateTime now() const;

    Options m_options;
    Environment m_environment;
    QList<ProcessInspectorEntry> m_entries;
    QList<ProcessInspectorSamplePoint> m_history;
    std::optional<QDateTime> m_sampledAt;
    std::optional<QString> m_lastError;
    bool m_isSampling = false;
    bool m_isRefreshing = false;
    bool m_windowsVisible = false;
    bool m_loopRunning = false;
    quint64 m_loopGeneration = 0;
    std::function<void()> m_cancelPause;
    std::chrono::milliseconds m_samplingInterval;
    qint64 m_historyLimit = 900;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bramblet
