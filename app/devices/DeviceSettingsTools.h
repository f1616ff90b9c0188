#pragma once

// The agents' device_settings and device_app tools on an Android device: the arguments are
// checked first, in a fixed order, and every refusal names what to send instead; then the
// commands run and each step answers one line. An unknown or missing app always comes with the
// list of the user's apps, so the agent can try again with a real package name.

#include "devices/DeviceSettings.h"

#include "model/ToolResult.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace bramblet::devicesettings {

// A text trimmed of white space; none for another type or an empty text.
std::optional<QString> stringArgument(const QJsonValue &value);
// A number, or a text that reads wholly as one.
std::optional<double> numberArgument(const QJsonValue &value);
// By id exactly, else by name ignoring case.
std::optional<DeviceApp> findApp(const QList<DeviceApp> &apps, const QString &text);

QCoro::Task<ToolResult> runSettingsTool(AndroidDeviceTarget target, QString deviceName, QJsonObject arguments);
QCoro::Task<ToolResult> runAppActionTool(AndroidDeviceTarget target, QString deviceName, QJsonObject arguments);

} // namespace bramblet::devicesettings
