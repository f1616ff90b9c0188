#pragma once

// Changing a running Android device's settings and acting on its apps: appearance, text size, the
// emulator's location, a clean demo status bar; listing, launching, stopping, permissions, data
// and uninstalling. Each operation runs one device shell line (or emulator console command)
// through adb and ends with none on success or the one sentence to show. The device pane's
// settings menu and the agents' device_settings and device_app tools call them.
//
// Package names come from the device's own list, but they are still checked as package names
// before any line is built from them: a name outside letters, digits, '_' and '.' is refused.

#include "devices/SimulatorError.h"
#include "model/EnumText.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <variant>

namespace bramblet {

struct DeviceApp {
    QString id;   // the package name
    QString name; // the package name again on Android
    bool operator==(const DeviceApp &) const = default;
};

// The names the agents' device tools take and answer with.
enum class DeviceAppearance { light, dark };
enum class DeviceTextSize { small, standard, large, extraLarge, largest };
EnumNames<DeviceAppearance> enumNames(DeviceAppearance);
EnumNames<DeviceTextSize> enumNames(DeviceTextSize);

struct DeviceLocationPreset {
    QString title;
    double latitude = 0;
    double longitude = 0;
    static const QList<DeviceLocationPreset> &all();
};

enum class DeviceAppAction {
    launch,
    terminate,
    restart,
    grantPermission,
    revokePermission,
    resetPermissions,
    clearData,
    uninstall,
    push
};
EnumNames<DeviceAppAction> enumNames(DeviceAppAction);

namespace devicesettings {

double fontScale(DeviceTextSize size);
// The shortest decimal that reads back as the same number, a whole number keeping ".0".
QString shortestDecimal(double value);

QString title(DeviceAppAction action);
QString confirmationTitle(DeviceAppAction action, const QString &appName);
bool isAvailable(DeviceAppAction action, bool android);
bool needsConfirmation(DeviceAppAction action);
QString successMessage(DeviceAppAction action, const QString &appId, const std::optional<QString> &permission);
QList<DeviceAppAction> menuActions(bool android);

// Letters, digits, '_' and '.', not empty.
bool isPackageName(const QString &text);
// "camera" -> "android.permission.CAMERA"; a name with a full stop is kept.
QString androidPermissionName(const QString &permission);
// The text after "Exception: ", else a line holding Error/Exception/Failure without "Error: ".
std::optional<QString> adbErrorLine(const QString &output);

// The device shell lines.
QString launchScript(const QString &package);
QString permissionScript(const QString &verb, const QString &package, const QString &permission);
QString resetPermissionsScript(const QString &package);
QString cleanStatusBarScript();

} // namespace devicesettings

// One running Android device, by its adb serial.
class AndroidDeviceTarget {
public:
    explicit AndroidDeviceTarget(QString serial)
        : m_serial(std::move(serial))
    {}
    const QString &serial() const { return m_serial; }
    bool operator==(const AndroidDeviceTarget &) const = default;

    QCoro::Task<std::optional<QString>> setAppearance(DeviceAppearance appearance) const;
    QCoro::Task<std::optional<QString>> setTextSize(DeviceTextSize size) const;
    QCoro::Task<std::optional<QString>> setLocation(double latitude, double longitude) const;
    QCoro::Task<std::optional<QString>> clearLocation() const;
    QCoro::Task<std::optional<QString>> setStatusBar(bool clean) const;
    QCoro::Task<std::optional<DeviceAppearance>> currentAppearance() const;
    QCoro::Task<std::optional<DeviceTextSize>> currentTextSize() const;

    QCoro::Task<std::variant<QList<DeviceApp>, SimulatorError>> listApps(bool includeSystem) const;
    QCoro::Task<std::optional<QString>> launchApp(QString package) const;
    QCoro::Task<std::optional<QString>> terminateApp(QString package) const;
    // "grant" or "revoke"; no permission: all of them.
    QCoro::Task<std::optional<QString>> changePermission(QString verb, QString package,
                                                         std::optional<QString> permission) const;
    QCoro::Task<std::optional<QString>> resetPermissions(QString package) const;
    QCoro::Task<std::optional<QString>> clearAppData(QString package) const;
    QCoro::Task<std::optional<QString>> uninstallApp(QString package) const;
    QCoro::Task<std::optional<QString>> pushNotification(QByteArray payload, QString package) const;

private:
    QString m_serial;
};

} // namespace bramblet
