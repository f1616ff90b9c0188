/*
 * Tracks the devices the program started and shuts down those left idle too long. Devices enter
 * the tracked list from the list file, the hand-off, a direct record or adoption through the
 * process table; changes to its membership are passed to the persist hook. Panes and agents leave
 * their traces in maps under the device key or identifier, and the timed check combines them with
 * a process reading into a last-used time. A device past its limit is confirmed idle on a fresh
 * reading before the shutdown. The check is a coroutine, so this state can change at each of its
 * waits.
 */
#include "devices/DeviceLifetime.h"

#include <QPointer>

namespace bramblet {

namespace {

constexpr qint64 kForgetAfterSeconds = 30;
constexpr qint64 kTakeOverYoungerThanSeconds = 180;
constexpr int kParentWalkLimit = 128;

QPointer<DeviceLifetime> &sharedLifetime()
{
    // A QPointer, so shared() returns null once the lifetime is destroyed, even if nobody called
    // setShared(nullptr).
    static QPointer<DeviceLifetime> lifetime;
    return lifetime;
}

} // namespace

DeviceLifetime::DeviceLifetime(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    m_checks.setInterval(kCheckIntervalMs);
    connect(&m_checks, &QTimer::timeout, this, [this] {
        // A check that is still waiting (a shutdown takes up to a minute) is not started twice.
        if (m_checking)
            return;
        m_checking = true;
        // The flag is cleared when the coroutine finishes, not when this call returns. It holds
        // back only the timer; a direct call of check() doesn't look at it.
        QCoro::connect(check(), this, [this] { m_checking = false; });
    });
}

DeviceLifetime *DeviceLifetime::shared()
{
    return sharedLifetime().data();
}

void DeviceLifetime::setShared(DeviceLifetime *lifetime)
{
    sharedLifetime() = lifetime;
}

void DeviceLifetime::start(const QList<Device> &fromFile)
{
    takeOver(fromFile);
    takeHandOff();
    if (!m_checks.isActive())
        m_checks.start();
}

void DeviceLifetime::takeHandOff()
{
    if (!m_env.takeHandOff)
        return;
    for (const Device &device : m_env.takeHandOff())
        recordStarted(device.platform, device.id);
}

QString DeviceLifetime::key(DevicePlatform platform, const QString &id)
{
    return DeviceChoice::key(platform, id);
}

std::optional<QDateTime> DeviceLifetime::lastUsed(const QString &deviceKey) const
{
    if (!m_lastUsed.contains(deviceKey))
        return std::nullopt;
    return m_lastUsed.value(deviceKey);
}

void DeviceLifetime::persist()
{
    if (m_env.persist)
        m_env.persist(m_started);
}

void DeviceLifetime::takeOver(const QList<Device> &devices)
{
    const QDateTime now = m_env.now();
    for (const Device &device : devices) {
        if (!m_started.contains(device))
            m_started << device;
        // Devices from the list file count as used now, so each gets the full idle time again
        // after a relaunch.
        m_startedAt.insert(key(device.platform, device.id), now);
        m_lastUsed.insert(key(device.platform, device.id), now);
    }
    if (!m_started.isEmpty())
        persist();
}

void DeviceLifetime::recordStarted(DevicePlatform platform, const QString &id)
{
    const QString k = key(platform, id);
    // An explicit start ends an earlier keep(). A device that is already tracked gets new times
    // but isn't persisted again, since the list itself is unchanged.
    m_kept.remove(k);
    const QDateTime now = m_env.now();
    m_startedAt.insert(k, now);
    m_lastUsed.insert(k, now);
    const Device device{platform, id};
    if (m_started.contains(device))
        return;
    m_started << device;
    persist();
}

void DeviceLifetime::forget(DevicePlatform platform, const QString &id)
{
    const QString k = key(platform, id);
    m_startedAt.remove(k);
    m_lastUsed.remove(k);
    if (m_started.removeAll(Device{platform, id}) > 0)
        persist();
}

void DeviceLifetime::keep(DevicePlatform platform, const QString &id)
{
    // The mark stops adoptStartedByApp from taking the device over again at the next check; it
    // lasts until the device stops running or is recorded as started.
    m_kept.insert(key(platform, id));
    forget(platform, id);
}

void DeviceLifetime::paneOpened(DevicePlatform platform, const QString &id)
{
    ++m_paneCounts[key(platform, id)];
}

void DeviceLifetime::paneClosed(DevicePlatform platform, const QString &id)
{
    const QString k = key(platform, id);
    const auto it = m_paneCounts.find(k);
    if (it == m_paneCounts.end())
        return;
    if (*it > 1) {
        --*it;
        return;
    }
    m_paneCounts.erase(it);
    // Only a tracked device has a last-used time, so closing a pane on a foreign device adds no
    // entry.
    if (m_lastUsed.contains(k))
        m_lastUsed.insert(k, m_env.now()); // idle time starts when the last pane goes
}

void DeviceLifetime::agentUsed(const QString &identifier)
{
    if (!m_started.isEmpty())
        m_agentUse.insert(identifier, m_env.now());
}

QHash<QString, std::optional<QDateTime>> DeviceLifetime::snapshot()
{
    takeHandOff();
    const UnusedDeviceStopSettings settings = m_env.settings ? m_env.settings() : UnusedDeviceStopSettings{};
    QHash<QString, std::optional<QDateTime>> planned;
    // A device last used at 10:00 with a limit of 30 minutes is planned for 10:30. An open pane or
    // a disabled setting gives no time at all.
    for (const Device &device : m_started) {
        const QString k = key(device.platform, device.id);
        if (m_paneCounts.contains(k) || !settings.enabled || !m_lastUsed.contains(k))
            planned.insert(k, std::nullopt);
        else
            planned.insert(k, m_lastUsed.value(k).addSecs(settings.afterMinutes * 60));
    }
    return planned;
}

bool DeviceLifetime::usedByPaneServiceOrProcess(const RunningDevice &device, const QList<ProcessTableRow> &rows,
                                                const QList<MobileRunCommand> &commands) const
{
    if (m_paneCounts.contains(key(device.platform, device.id)))
        return true;
    for (const MobileRunCommand &run : commands) {
        if (!run.runsApp)
            continue;
        // A run command that names a platform but no device may be using whichever one runs, so it
        // keeps all devices of that platform in use.
        if (run.platform == device.platform && !run.device)
            return true;
        if (run.device && (!run.platform || run.platform == device.platform)) {
            const QString wanted = run.device->toLower();
            for (const QString &identifier : device.identifiers()) {
                if (identifier.toLower() == wanted)
                    return true;
            }
            // A command may give just the start of the display name: "pixel" matches a device
            // called "Pixel 8".
            if (device.name.toLower().startsWith(wanted))
                return true;
        }
    }
    return device.isInUse(rows);
}

std::optional<QDateTime> DeviceLifetime::agentTime(const RunningDevice &device) const
{
    std::optional<QDateTime> latest;
    // An agent may have used the id one time and the serial another; the newest use under either
    // counts.
    for (const QString &identifier : device.identifiers()) {
        if (m_agentUse.contains(identifier) && (!latest || m_agentUse.value(identifier) > *latest))
            latest = m_agentUse.value(identifier);
    }
    return latest;
}

void DeviceLifetime::adoptStartedByApp(const QList<RunningDevice> &running, const QList<ProcessTableRow> &rows)
{
    // Without rows there are no parent links, so no device can be traced to the program.
    if (rows.isEmpty())
        return;
    QHash<std::int32_t, std::int32_t> parents;
    QHash<std::int32_t, const ProcessTableRow *> byPid;
    for (const ProcessTableRow &row : rows) {
        parents.insert(row.pid, row.ppid);
        byPid.insert(row.pid, &row);
    }
    const auto descendsFromApp = [&](std::int32_t pid) {
        if (pid == m_env.ownPid)
            return true;
        QSet<std::int32_t> seen;
        std::int32_t current = pid;
        // Climbs from parent to parent until it meets the program's own pid. Table rows can be
        // inconsistent, so a missing row, a pid seen before or 128 steps end the walk with no.
        for (int step = 0; step < kParentWalkLimit; ++step) {
            if (!parents.contains(current))
                return false;
            const std::int32_t parent = parents.value(current);
            if (parent <= 0 || parent == current || seen.contains(parent))
                return false;
            if (parent == m_env.ownPid)
                return true;
            seen.insert(parent);
            current = parent;
        }
        return false;
    };
    for (const RunningDevice &device : running) {
        const Device tracked{device.platform, device.id};
        if (m_started.contains(tracked) || m_kept.contains(key(device.platform, device.id)))
            continue;
        const ProcessTableRow *root = byPid.value(device.rootPid, nullptr);
        // A device whose root process has run for 180 s or longer is not adopted, so a command
        // that merely mentions a long-running emulator doesn't claim it.
        if (!root || root->elapsedSeconds >= kTakeOverYoungerThanSeconds)
            continue;
        for (const ProcessTableRow &row : rows) {
            // A direct child of the program named the device itself; only what it started counts.
            if (row.ppid == m_env.ownPid || row.ppid == 1 || row.isDefunct || device.pids.contains(row.pid) ||
                row.command.contains(u"bramblet-duo-helper"))
                continue;
            bool named = RunningDevice::mentions(device.id, row.command);
            if (!named && device.serial)
                named = RunningDevice::mentions(*device.serial, row.command);
            // One process that names the device by id or serial and descends from the program is
            // enough. Recording it gives it fresh times and makes it part of this same check.
            if (named && descendsFromApp(row.pid)) {
                recordStarted(device.platform, device.id);
                break;
            }
        }
    }
}

QCoro::Task<> DeviceLifetime::check()
{
    QPointer<DeviceLifetime> self(this);
    takeHandOff();
    const auto reading = co_await m_env.rows(5);
    // Without a reading nothing can be said about any device, so the check ends and leaves the
    // tracked list as it is.
    if (!self || !reading)
        co_return;
    const QList<ProcessTableRow> rows = *reading;
    const QList<RunningDevice> running = m_env.findDevices(rows);
    QSet<QString> runningKeys;
    for (const RunningDevice &device : running)
        runningKeys.insert(key(device.platform, device.id));
    // Drops the keep marks of devices that no longer run, so a later boot of the same device can
    // be adopted again.
    m_kept.intersect(runningKeys);
    adoptStartedByApp(running, rows);
    if (m_started.isEmpty())
        co_return;
    const QList<MobileRunCommand> commands = m_env.runCommands ? m_env.runCommands() : QList<MobileRunCommand>{};
    const QDateTime now = m_env.now();
    // Loops over a copy, because forget() and calls arriving during the waits below change
    // m_started.
    const QList<Device> handled = m_started;
    for (const Device &device : handled) {
        const QString k = key(device.platform, device.id);
        const auto found = std::find_if(running.begin(), running.end(), [&](const RunningDevice &r) {
            return r.platform == device.platform && r.id == device.id;
        });
        if (found == running.end()) {
            // A device that was just started may not show up among the processes yet: missing
            // after 20 s it stays tracked, after 31 s it is forgotten.
            if (!m_startedAt.contains(k) || m_startedAt.value(k).secsTo(now) > kForgetAfterSeconds)
                forget(device.platform, device.id);
            continue;
        }
        if (usedByPaneServiceOrProcess(*found, rows, commands)) {
            m_lastUsed.insert(k, now);
        } else if (const auto agent = agentTime(*found);
                   agent && (!m_lastUsed.contains(k) || *agent > m_lastUsed.value(k))) {
            m_lastUsed.insert(k, *agent);
        }
        const UnusedDeviceStopSettings settings = m_env.settings ? m_env.settings() : UnusedDeviceStopSettings{};
        if (!settings.enabled)
            continue;
        // Without a last-used time the device counts as idle for 0 s.
        const qint64 idle = m_lastUsed.contains(k) ? m_lastUsed.value(k).secsTo(now) : 0;
        if (idle < settings.afterMinutes * 60)
            continue;
        const RunningDevice candidate = *found;
        // The first reading may be up to 5 s old and earlier shutdowns in this loop may have taken
        // long, so idleness is tested again right before stopping the device.
        if (!co_await confirmIdle(candidate, settings) || !self)
            continue;
        // Remembered for comparison after the wait: recordStarted() during the shutdown sets a new
        // start time, which shows that the device was booted again.
        const std::optional<QDateTime> noted =
            m_startedAt.contains(k) ? std::optional<QDateTime>(m_startedAt.value(k)) : std::nullopt;
        const std::optional<QString> failure = co_await m_env.shutDown(candidate);
        if (!self)
            co_return;
        // The device stays tracked after a failed shutdown, so the next check tries again.
        if (failure)
            continue;
        const std::optional<QDateTime> nowStarted =
            m_startedAt.contains(k) ? std::optional<QDateTime>(m_startedAt.value(k)) : std::nullopt;
        if (nowStarted != noted)
            continue; // started again meanwhile: left alone
        forget(device.platform, device.id);
        if (m_env.notify)
            m_env.notify(
                candidate.name + QStringLiteral(" shut down"),
                QStringLiteral("Bramblet started it and nothing used it for %1 minutes.").arg(settings.afterMinutes));
    }
}

// Takes its arguments by value, since the coroutine still uses them after its wait. Anything
// uncertain, such as an unreadable table or a device no longer found, answers false and so
// prevents the shutdown.
QCoro::Task<bool> DeviceLifetime::confirmIdle(RunningDevice device, UnusedDeviceStopSettings settings)
{
    QPointer<DeviceLifetime> self(this);
    // An age of 0 asks for a new reading instead of the one the check began with.
    const auto reading = co_await m_env.rows(0);
    if (!self || !reading)
        co_return false;
    const QList<RunningDevice> running = m_env.findDevices(*reading);
    const auto found = std::find_if(running.begin(), running.end(), [&](const RunningDevice &r) {
        return r.platform == device.platform && r.id == device.id;
    });
    if (found == running.end())
        co_return false;
    const QList<MobileRunCommand> commands = m_env.runCommands ? m_env.runCommands() : QList<MobileRunCommand>{};
    if (usedByPaneServiceOrProcess(*found, *reading, commands))
        co_return false;
    // Agent use is looked up again because a tool may have addressed the device since the check
    // read it; with a limit of 30 minutes, a use 29 minutes ago still blocks the shutdown.
    if (const auto agent = agentTime(*found); agent && agent->secsTo(m_env.now()) < settings.afterMinutes * 60)
        co_return false;
    co_return true;
}

} // namespace bramblet
