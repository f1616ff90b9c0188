#pragma once

// The Android devices the pickers list (the pane's device menu, the service pane's Device menu),
// read through adb in the background and kept for a few seconds, so that opening a menu twice
// does not run adb twice. A read that finds a different list says so through changed(). GUI
// thread only.

#include "devices/AndroidDevice.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>

namespace bramblet {

class DeviceListCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kFreshSeconds = 5;

    static DeviceListCache &shared();

    const QList<AndroidDevice> &devices() const { return m_devices; }
    bool isLoaded() const { return m_loaded; }
    bool isReading() const { return m_reading; }
    // Reads the list again when it was never read or is older than kFreshSeconds.
    void refreshIfNeeded();
    void refresh();
    // Tests: what the list is read from, and the clock.
    void setSourceForTesting(std::function<QList<AndroidDevice>()> source);
    void setClockForTesting(std::function<QDateTime()> clock);
    void resetForTesting();

Q_SIGNALS:
    void changed();

private:
    void store(const QList<AndroidDevice> &devices);

    QList<AndroidDevice> m_devices;
    bool m_loaded = false;
    bool m_reading = false;
    QDateTime m_readAt;
    std::function<QList<AndroidDevice>()> m_source;
    std::function<QDateTime()> m_clock;
};

} // namespace bramblet
