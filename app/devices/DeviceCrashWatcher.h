#pragma once

// Tells the user of every new app crash on a device a pane shows: a notification titled
// "❌ App Crashed: " and the app, at most once per 30 seconds for one app on one device. Panes
// count as watchers; an Android device gets its live crash stream while any pane watches it.
// There are no simulators on this computer, so a watched iOS device is counted and nothing more.
// GUI thread only.

#include "devices/AndroidCrashStream.h"
#include "devices/DeviceCrash.h"

#include "model/DevicePlatform.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace bramblet {

class DeviceCrashWatcher : public QObject {
    Q_OBJECT
public:
    struct Device {
        DevicePlatform platform = DevicePlatform::android;
        QString id;   // the adb serial
        QString name; // for the notification's text only
        bool operator==(const Device &other) const { return platform == other.platform && id == other.id; }
    };

    // Posts one user notification (kind 7: an app crashed).
    using Notifier = std::function<void(const QString &title, const QString &body)>;
    static constexpr int kNotificationKind = 7;
    static constexpr int kRepeatSeconds = 30;

    static DeviceCrashWatcher &shared();

    void setNotifier(Notifier notifier) { m_notifier = std::move(notifier); }
    // Tests: the clock of the repeat rule and the streams' timers.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setStreamLater(AndroidCrashStream::Later later) { m_streamLater = std::move(later); }

    void startWatching(const Device &device);
    void stopWatching(const Device &device);
    // At quit: ends every stream and the logcats on the devices, waiting up to 3 s for each.
    void stopAll();

    void notifyCrashes(const QList<DeviceCrash> &crashes, const Device &device);

    int watchCount(const Device &device) const;
    AndroidCrashStream *stream(const QString &serial) const;

private:
    static QString deviceKey(const Device &device);

    std::map<QString, std::pair<Device, int>> m_watchCounts;
    std::map<QString, std::unique_ptr<AndroidCrashStream>> m_androidStreams;
    QHash<QString, QDateTime> m_lastNotified;
    Notifier m_notifier;
    std::function<QDateTime()> m_clock;
    AndroidCrashStream::Later m_streamLater;
};

} // namespace bramblet
