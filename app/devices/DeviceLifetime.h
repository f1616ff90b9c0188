#pragma once

// The devices the program started, and making sure they do not keep running for nothing: a check
// every minute shuts one down once no pane, service, process or agent has used it for the set
// time, and says so in a notification; the list lives in a file a watchdog reads after the
// program is gone. Emulators that one of the program's own processes booted, and those other
// programs hand over, are taken over too. Only devices the program started are ever shut down.
//
// Everything around it is handed in (clock, process table, the services' run commands,
// shutdown, notifications), so tests drive it on an injected clock.

#include "devices/MobileRunCommand.h"
#include "devices/RunningDevice.h"
#include "devices/StartedDevices.h"

#include "model/UnusedDeviceStopSettings.h"
#include "processes/ProcessTableRow.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bramblet {

class DeviceLifetime : public QObject {
    Q_OBJECT

public:
    using Device = StartedDevices::Device;

    struct Environment {
        std::function<QDateTime()> now;
        // A reading at most that many seconds old; none when the table could not be read.
        std::function<QCoro::Task<std::optional<QList<ProcessTableRow>>>(double maxAge)> rows;
        std::function<QList<RunningDevice>(const QList<ProcessTableRow> &)> findDevices;
        // The parsed run commands of the services whose process runs.
        std::function<QList<MobileRunCommand>()> runCommands;
        std::function<UnusedDeviceStopSettings()> settings;
        std::function<QCoro::Task<std::optional<QString>>(RunningDevice)> shutDown;
        std::function<void(const QString &title, const QString &body)> notify;
        std::function<void(const QList<Device> &)> persist; // the list file and the watchdog
        // Takes the hand-off file: the devices other programs booted for us (none: no file).
        std::function<QList<Device>()> takeHandOff;
        qint64 ownPid = 0;
    };

    static constexpr int kCheckIntervalMs = 60 * 1000;

    explicit DeviceLifetime(Environment environment, QObject *parent = nullptr);

    static QString key(DevicePlatform platform, const QString &id);

    // The program's one lifetime, while the shell keeps it; none before and after. The agents'
    // device tools and the device panes reach it here.
    static DeviceLifetime *shared();
    static void setShared(DeviceLifetime *lifetime);

    // At launch: takes over the devices the list file names, takes the hand-off file and starts
    // the check every minute.
    void start(const QList<Device> &fromFile);
    bool isChecking() const { return m_checks.isActive(); }

    const QList<Device> &started() const { return m_started; }
    std::optional<QDateTime> lastUsed(const QString &key) const;
    bool isKept(const QString &key) const { return m_kept.contains(key); }

    // Takes over the devices a list file names (the same instant for all).
    void takeOver(const QList<Device> &devices);
    void recordStarted(DevicePlatform platform, const QString &id);
    void forget(DevicePlatform platform, const QString &id);
    void keep(DevicePlatform platform, const QString &id);
    void paneOpened(DevicePlatform platform, const QString &id);
    void paneClosed(DevicePlatform platform, const QString &id);
    // An agent's device tool addressed the device (by id or serial); kept only while any device is
    // tracked.
    void agentUsed(const QString &identifier);
    // When each tracked device will be shut down for not being used; none: it will not. Takes the
    // hand-off file first.
    QHash<QString, std::optional<QDateTime>> snapshot();

    QCoro::Task<> check();

private:
    bool usedByPaneServiceOrProcess(const RunningDevice &device, const QList<ProcessTableRow> &rows,
                                    const QList<MobileRunCommand> &commands) const;
    std::optional<QDateTime> agentTime(const RunningDevice &device) const;
    void adoptStartedByApp(const QList<RunningDevice> &running, const QList<ProcessTableRow> &rows);
    QCoro::Task<bool> confirmIdle(RunningDevice device, UnusedDeviceStopSettings settings);
    void persist();
    void takeHandOff();

    Environment m_env;
    QTimer m_checks;
    bool m_checking = false;
    QList<Device> m_started;
    QHash<QString, QDateTime> m_startedAt;
    QHash<QString, QDateTime> m_lastUsed;
    QHash<QString, int> m_paneCounts;
    QHash<QString, QDateTime> m_agentUse;
    QSet<QString> m_kept;
};

} // namespace bramblet
