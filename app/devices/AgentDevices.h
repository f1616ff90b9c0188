#pragma once

// The devices agents address through the HTTP API: the list they see, the "platform" argument,
// which devices the views show in panes, and the choice of the one device a call means. Only
// Android devices exist on this computer: the iOS simulators are never installed, so asking for
// them answers that they aren't, and the lists hold Android devices alone.

#include "devices/AndroidDevice.h"

#include "model/DevicePlatform.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace bramblet {

struct Layout;

namespace AgentDevices {

using PlatformFilter = std::optional<DevicePlatform>;

inline constexpr QStringView kNothingInstalled = u"Neither Xcode's iOS simulators nor the Android SDK is installed.";
inline constexpr QStringView kNoSimulators = u"Xcode's iOS simulators aren't installed.";
inline constexpr QStringView kNoAndroidSdk = u"Bramblet can't find the Android SDK.";

bool simulatorsInstalled();
bool androidInstalled();

// No text (absent, or not a text in a JSON body) and blank text: no filter. Anything but ios or
// android: the message to answer.
std::variant<PlatformFilter, QString> parsePlatform(const std::optional<QString> &text);

// "android:" + the device's id for every device pane of every view, minimised panes included.
QSet<QString> paneDeviceKeys(const QList<Layout> &layouts);
QString paneKey(const AndroidDevice &device);

// Running means booted and reachable: the running state with an adb serial.
bool isRunning(const AndroidDevice &device);
QString stateText(const AndroidDevice &device);
// "<name> isn't running (<state>)."
QString notRunningMessage(const AndroidDevice &device);
QJsonObject jsonObject(const AndroidDevice &device, const QSet<QString> &paneKeys);

// Every device of the wanted platforms, in the device list's order. Never fails.
QCoro::Task<QList<AndroidDevice>> all(PlatformFilter filter);

// The tie-break among candidates: one candidate, else the only running one, else the only one
// shown in a pane (among the running ones when any run).
std::variant<AndroidDevice, QString> pick(const QList<AndroidDevice> &candidates, const QString &noneMessage,
                                          const QSet<QString> &paneKeys);
// The device a call means among the listed ones: an identifier first (id, then serial, ignoring
// case), then a name; without a device text, the running ones.
std::variant<AndroidDevice, QString> resolveAmong(const QList<AndroidDevice> &devices,
                                                  const std::optional<QString> &deviceText, PlatformFilter filter,
                                                  const QSet<QString> &paneKeys);
// Checks that the platform's tools exist, lists the devices and resolves among them.
QCoro::Task<std::variant<AndroidDevice, QString>> resolve(std::optional<QString> deviceText, PlatformFilter filter,
                                                          QSet<QString> paneKeys);

} // namespace AgentDevices

} // namespace bramblet
