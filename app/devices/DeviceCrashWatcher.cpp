/*
 * Counts the panes watching each device and turns app crashes into user notifications. The first
 * watcher of an Android device creates its crash stream, whose batches come back through
 * notifyCrashes, and the last one to leave destroys it. Watch counts are keyed by platform and id,
 * streams by serial alone. stopAll is the end of the life cycle and blocks the calling thread
 * while it ends the remote logcats.
 */
#include "devices/DeviceCrashWatcher.h"

#include "devices/AndroidDevices.h"

#include "model/EnumText.h"
#include "processes/DeviceCommand.h"

#include <QPointer>

#include <future>

namespace bramblet {

DeviceCrashWatcher &DeviceCrashWatcher::shared()
{
    // Allocated once and never deleted, so no destructor runs at program exit; stopAll has to end
    // the streams.
    static DeviceCrashWatcher *watcher = new DeviceCrashWatcher;
    return *watcher;
}

QString DeviceCrashWatcher::deviceKey(const Device &device)
{
    return enumText(device.platform) + u':' + device.id;
}

int DeviceCrashWatcher::watchCount(const Device &device) const
{
    const auto found = m_watchCounts.find(deviceKey(device));
    return found == m_watchCounts.end() ? 0 : found->second.second;
}

AndroidCrashStream *DeviceCrashWatcher::stream(const QString &serial) const
{
    const auto found = m_androidStreams.find(serial);
    return found == m_androidStreams.end() ? nullptr : found->second.get();
}

void DeviceCrashWatcher::startWatching(const Device &device)
{
    // try_emplace leaves an existing entry alone, so a second pane only raises the count; just the
    // step from 0 to 1 goes on to create a stream.
    auto [entry, inserted] = m_watchCounts.try_emplace(deviceKey(device), device, 0);
    if (++entry->second.second != 1)
        return;
    if (device.platform != DevicePlatform::android)
        return;
    const Device watched = entry->second.first; // the first pane's name stays
    auto stream = std::make_unique<AndroidCrashStream>(
        device.id,
        [self = QPointer(this), watched](const QList<DeviceCrash> &crashes) {
            if (self)
                self->notifyCrashes(crashes, watched);
        },
        m_streamLater);
    AndroidCrashStream *started = stream.get();
    // The map owns the stream before it starts, so stream() already finds it while start() runs.
    m_androidStreams[device.id] = std::move(stream);
    started->start();
}

void DeviceCrashWatcher::stopWatching(const Device &device)
{
    const auto found = m_watchCounts.find(deviceKey(device));
    if (found == m_watchCounts.end())
        return;
    // With two watchers the count drops to 1 and the stream lives on; the next call erases both
    // the entry and the stream.
    if (found->second.second >= 2) {
        --found->second.second;
        return;
    }
    m_watchCounts.erase(found);
    if (device.platform == DevicePlatform::android)
        m_androidStreams.erase(device.id);
}

void DeviceCrashWatcher::stopAll()
{
    const std::optional<QString> adb = AndroidDevices::adbPath();
    for (auto &[serial, stream] : m_androidStreams) {
        // The pid is taken before stop(), as it is needed afterwards to build the kill command for
        // the device's shell.
        const std::optional<QString> pid = stream->takeRemotePid();
        stream->stop();
        const std::optional<QString> command = pid ? AndroidCrashStream::killCommand(*pid) : std::nullopt;
        if (!command || !adb)
            continue;
        // The program is ending: wait here, bounded by the time-out, so no logcat stays behind.
        std::promise<void> done;
        DeviceCommand::launch(*adb, {QStringLiteral("-s"), serial, QStringLiteral("shell"), *command}, std::nullopt, 3,
                              std::nullopt, [&done](DeviceCommand::Result) { done.set_value(); });
        done.get_future().wait();
    }
    m_androidStreams.clear();
    m_watchCounts.clear();
}

void DeviceCrashWatcher::notifyCrashes(const QList<DeviceCrash> &crashes, const Device &device)
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    for (const DeviceCrash &crash : crashes) {
        if (!crash.isApp)
            continue;
        QString shortName = crash.process;
        // Takes the part before the first colon, so "com.example.app:remote" is reported as
        // "com.example.app" and an app's processes share one repeat limit. A name without any
        // non-empty part stays as it is.
        for (const QString &piece : crash.process.split(u':', Qt::SkipEmptyParts)) {
            shortName = piece;
            break;
        }
        const QString key = deviceKey(device) + u':' + shortName;
        const auto last = m_lastNotified.constFind(key);
        // A crash 29 s after the last notification is dropped, one 30 s after it is shown. Dropped
        // crashes don't move the stored time, so an app that keeps crashing is reported again. If
        // the clock was set back, the stored time lies in the future and doesn't suppress
        // anything.
        if (last != m_lastNotified.constEnd() && *last <= now && last->msecsTo(now) < kRepeatSeconds * 1000)
            continue;
        m_lastNotified.insert(key, now);
        if (m_notifier)
            m_notifier(QStringLiteral("❌ App Crashed: ") + shortName,
                       device.name + QStringLiteral(": ") + crash.reason);
    }
}

} // namespace bramblet
