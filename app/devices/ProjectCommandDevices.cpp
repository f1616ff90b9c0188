/*
 * Reads the shared Android list once, turns each device into the detector's entry, with its state
 * reduced to running or not, and lets Devices::choose pick, with the first list left empty.
 */
#include "devices/ProjectCommandDevices.h"

#include "devices/AndroidDevices.h"

namespace bramblet::ProjectCommandDetector {

Devices::Android androidEntry(const AndroidDevice &device)
{
    return {device.id, device.name, device.serial, device.state == AndroidDevice::State::running};
}

QCoro::Task<Devices> currentDevices()
{
    const QList<AndroidDevice> listed = co_await AndroidDevices::devices();
    QList<Devices::Android> androids;
    androids.reserve(listed.size());
    for (const AndroidDevice &device : listed)
        androids.append(androidEntry(device));
    co_return Devices::choose({}, androids);
}

} // namespace bramblet::ProjectCommandDetector
