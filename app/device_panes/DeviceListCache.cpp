/*
 * Keeps one shared device list and decides when to read it again. Both refresh paths end in
 * store(), which replaces the list and signals when it differs.
 */
#include "device_panes/DeviceListCache.h"

#include "devices/AndroidDevices.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace bramblet {

DeviceListCache &DeviceListCache::shared()
{
    static DeviceListCache *cache = new DeviceListCache;
    return *cache;
}

void DeviceListCache::setSourceForTesting(std::function<QList<AndroidDevice>()> source)
{
    m_source = std::move(source);
}

void DeviceListCache::setClockForTesting(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void DeviceListCache::resetForTesting()
{
    m_devices.clear();
    m_loaded = false;
    m_reading = false;
    m_readAt = {};
    m_source = {};
    m_clock = {};
}

void DeviceListCache::refreshIfNeeded()
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    if (m_loaded && m_readAt.isValid() && m_readAt.secsTo(now) < kFreshSeconds) {
        return;
    }
    refresh();
}

void DeviceListCache::refresh()
{
    if (m_reading) {
        return;
    }
    // Age counts from the start of a read, so a slow one is already partly stale when it arrives.
    m_readAt = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    if (m_source) {
        store(m_source());
        return;
    }
    // Set until the answer comes, so further refreshes in between start no second read.
    m_reading = true;
    QPointer<DeviceListCache> self(this);
    QCoro::connect(AndroidDevices::devices(), this, [self](const QList<AndroidDevice> &devices) {
        if (self) {
            self->m_reading = false;
            self->store(devices);
        }
    });
}

void DeviceListCache::store(const QList<AndroidDevice> &devices)
{
    // The first read counts as a difference even when it finds no devices, so listeners learn that
    // loading has ended.
    const bool differs = !m_loaded || devices != m_devices;
    m_devices = devices;
    m_loaded = true;
    if (differs) {
        Q_EMIT changed();
    }
}

} // namespace bramblet
