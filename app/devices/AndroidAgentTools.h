#pragma once

// The Android device tools agents call through the HTTP API: screenshots scaled for the agent,
// taps and swipes in the screenshot's pixels, typing, keys and the home screen. Every tool drives
// the device through adb and answers a ToolResult; what adb cannot deliver is answered as an error
// with the reason, never as done. GUI thread only: the screen sizes live there.

#include "devices/AndroidDevice.h"

#include "model/SimulatorOrientation.h"
#include "model/ToolResult.h"

#include <QImage>
#include <QJsonObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bramblet::AndroidAgentTools {

struct TouchSpace {
    QSizeF screenSize; // device pixels
    QSizeF imageSize;  // pixels of the screenshot agents got
    bool operator==(const TouchSpace &) const = default;
};

// The whole factor that brings the longer side to at most 1000 pixels, and the image's size.
int imageScale(const QSizeF &screen);
QSizeF imageSize(const QSizeF &screen);
// Whole numbers without decimals, anything else with one.
QString formatDeviceCoordinate(double value);
// A point of the screenshot in device pixels; none outside the image.
std::optional<QPoint> devicePoint(double x, double y, const TouchSpace &space);
QString outsideMessage(double x, double y, const TouchSpace &space);
// A JSON number, or a text holding one.
std::optional<double> numberArgument(const QJsonObject &arguments, const QString &name);
// JPEG at quality 80 of the picture turned by quarter turns and scaled to the size.
std::optional<QByteArray> encodeDeviceScreenshot(const QImage &image, int quarterTurns, int width, int height);

void forgetScreenSize(const QString &serial);

// What the tools need of the program around them.
struct ToolContext {
    // Stores the new orientation in every pane of the views that shows the device (by id) and
    // shows it otherwise.
    std::function<void(const QString &deviceId, SimulatorOrientation)> orientPanes;
};

// The names agents call, without "device_", in the order the unknown-tool answer lists them.
const QStringList &toolNames();
// One tool call by its short name; a device without a serial answers that it isn't running.
QCoro::Task<ToolResult> run(QString tool, AndroidDevice device, QJsonObject arguments, ToolContext context);

QCoro::Task<ToolResult> screenshot(AndroidDevice device);
QCoro::Task<ToolResult> tap(AndroidDevice device, QJsonObject arguments);
QCoro::Task<ToolResult> swipe(AndroidDevice device, QJsonObject arguments);
QCoro::Task<ToolResult> type(AndroidDevice device, QJsonObject arguments);
QCoro::Task<ToolResult> pressKey(AndroidDevice device, QJsonObject arguments);
QCoro::Task<ToolResult> home(AndroidDevice device);
QCoro::Task<ToolResult> rotate(AndroidDevice device, QJsonObject arguments, ToolContext context);
QCoro::Task<ToolResult> openURL(AndroidDevice device, QJsonObject arguments);
// The element list of the screen, in screenshot pixels, from a uiautomator dump.
QCoro::Task<ToolResult> uiTree(AndroidDevice device, QJsonObject arguments);

} // namespace bramblet::AndroidAgentTools
