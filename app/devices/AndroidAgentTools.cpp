/*
 * Carries out an agent's calls on one Android device and turns each outcome into a ToolResult.
 * run() refuses a device without a serial, then picks the coroutine by tool name. Agents speak in
 * pixels of a scaled-down screenshot: screenshot() stores the real screen size under the device's
 * serial, touchSpace() reads it back or measures it from a fresh picture, and devicePoint() turns
 * image pixels into device pixels for tap() and swipe(). uiTree() takes the same two sizes to list
 * views in image pixels. rotate() drops the stored size, since coordinates from before the turn no
 * longer fit.
 */
#include "devices/AndroidAgentTools.h"

#include "devices/AndroidDeviceInput.h"
#include "devices/AndroidDevices.h"
#include "devices/AndroidKeyCodes.h"
#include "devices/DeviceSettingsTools.h"
#include "devices/DeviceText.h"
#include "devices/DeviceUIElement.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QTransform>
#include <QUrl>

#include <cmath>
#include <cstdio>

namespace bramblet::AndroidAgentTools {

namespace {

// Screen sizes in device pixels by serial, shared by the tools here. screenshot() overwrites an
// entry, touchSpace() fills a missing one and forgetScreenSize() removes it. There is no lock, so
// callers must stay on one thread.
QHash<QString, QSizeF> &screenSizes()
{
    static QHash<QString, QSizeF> sizes;
    return sizes;
}

// Halves go away from zero, so 500.5 becomes 501. The value must be finite and fit 64 bits;
// llround gives no usable result otherwise, so callers check doubtful input first.
qint64 roundAway(double value)
{
    return qint64(std::llround(value));
}

// A command that timed out counts as failed even if its status reads 0.
bool succeeded(const DeviceCommand::Result &result)
{
    return result.status == 0 && !result.timedOut;
}

// Gives the two sizes needed to convert coordinates, or an error text. A stored size is used
// without asking the device, so it holds until a new screenshot or a rotation changes the entry.
// The serial is taken by value because the coroutine still needs it after it has been suspended.
QCoro::Task<std::variant<TouchSpace, QString>> touchSpace(QString serial)
{
    if (const auto stored = screenSizes().constFind(serial); stored != screenSizes().constEnd())
        co_return TouchSpace{*stored, imageSize(*stored)};
    const auto shot = co_await AndroidDevices::screenshot(serial);
    if (const auto *error = std::get_if<SimulatorError>(&shot))
        co_return error->message;
    QByteArray png = std::get<QByteArray>(shot);
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "PNG");
    // Takes the size from the image reader without decoding the whole picture, as the pixels
    // aren't needed here.
    const QSize size = reader.size();
    if (!size.isValid())
        co_return QStringLiteral("Couldn't read the device's screen size.");
    // Later taps then reuse this size instead of taking another screenshot. Failures above store
    // nothing, so the next call tries again.
    screenSizes().insert(serial, QSizeF(size));
    co_return TouchSpace{QSizeF(size), imageSize(QSizeF(size))};
}

// The key names for error messages. pressKey() handles "home" itself, so it is added here, and
// sorting afterwards puts it in its alphabetical place.
QStringList keyListWithHome()
{
    QStringList names = AndroidDevices::keyNames();
    names << QStringLiteral("home");
    std::sort(names.begin(), names.end());
    return names;
}

struct ModifierKey {
    const char *name;
    int keyCode;
};
// Several spellings share a code: "option" and "alt" both give 57, and "meta", "command" and "cmd"
// give 117. Names must be lower case, because the lookup lowers the input before comparing.
constexpr ModifierKey kModifierKeys[] = {{"shift", 59}, {"option", 57}, {"alt", 57},      {"control", 113},
                                         {"ctrl", 113}, {"meta", 117},  {"command", 117}, {"cmd", 117}};

// Ignores case but needs the whole name: "Ctrl" gives 113, while "ctr" or an empty text gives
// none.
std::optional<int> modifierKeyCode(const QString &name)
{
    const QString lower = name.toLower();
    for (const ModifierKey &modifier : kModifierKeys) {
        if (lower == QLatin1String(modifier.name))
            return modifier.keyCode;
    }
    return std::nullopt;
}

} // namespace

// Rounds the factor up so the longer side can't exceed 1000: 1080×2400 gives 2.4, hence 3, and
// 1000 stays at 1. The lower limit of 1 means small screens aren't enlarged, and imageSize()
// doesn't divide by zero.
int imageScale(const QSizeF &screen)
{
    return std::max(1, int(std::ceil(std::max(screen.width(), screen.height()) / 1000.0)));
}

// Both sides share one factor, so the proportions hold except for rounding: 1080×2400 becomes
// 360×800, and a side of 1001 at factor 2 becomes 501.
QSizeF imageSize(const QSizeF &screen)
{
    const int scale = imageScale(screen);
    return QSizeF(double(roundAway(screen.width() / scale)), double(roundAway(screen.height() / scale)));
}

// Gives "12" for 12.0 and "12.3" for 12.34. It also has to print rejected input for
// outsideMessage(), so it takes infinite, NaN and huge values too.
QString formatDeviceCoordinate(double value)
{
    // The bound lies just below the largest 64-bit integer, about 9.22e18, so roundAway() is
    // reached only with values it can hold.
    if (std::isfinite(value) && std::abs(value) < 9.2e18 && double(roundAway(value)) == value)
        return QString::number(roundAway(value));
    // A huge double has more digits than fit here; snprintf then cuts the text short but still
    // ends it with a null.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return QString::fromLatin1(text);
}

// Scales by the ratio of the two sizes rather than by imageScale(), because the image size was
// rounded. With a 1080-wide screen and a 360-wide image, x = 180 becomes 540.
std::optional<QPoint> devicePoint(double x, double y, const TouchSpace &space)
{
    // The far edge itself is accepted, so x = 360 on a 360-wide image is still inside. NaN needs
    // its own test because every comparison with it is false.
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > space.imageSize.width() ||
        y > space.imageSize.height())
        return std::nullopt;
    const qint64 deviceX = roundAway(x / space.imageSize.width() * space.screenSize.width());
    const qint64 deviceY = roundAway(y / space.imageSize.height() * space.screenSize.height());
    // Device pixels count from 0, so the far edge has to move back by one: 360 of 360 scales to
    // 1080 and becomes 1079.
    return QPoint(int(std::min<qint64>(deviceX, qint64(space.screenSize.width()) - 1)),
                  int(std::min<qint64>(deviceY, qint64(space.screenSize.height()) - 1)));
}

// Quotes the point as the agent gave it, in image pixels, next to the image's size, so both
// numbers are in the same unit.
QString outsideMessage(double x, double y, const TouchSpace &space)
{
    return QStringLiteral("(%1, %2) is outside the last screenshot, which is %3×%4 px. Take a new screenshot if the "
                          "device was rotated.")
        .arg(formatDeviceCoordinate(x), formatDeviceCoordinate(y))
        .arg(roundAway(space.imageSize.width()))
        .arg(roundAway(space.imageSize.height()));
}

// Text is trimmed first, so " 42 " gives 42; text that isn't a number, another JSON type or a
// missing name gives none. Text such as "nan" or "inf" can parse, so callers must test the result
// with isfinite before converting it to an integer.
std::optional<double> numberArgument(const QJsonObject &arguments, const QString &name)
{
    const QJsonValue value = arguments.value(name);
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

// The width and height describe the picture after turning, so a caller that turns by 90 degrees
// must swap them itself. Returns none for a null image, a size below 1 or a failed JPEG write.
std::optional<QByteArray> encodeDeviceScreenshot(const QImage &image, int quarterTurns, int width, int height)
{
    if (image.isNull() || width < 1 || height < 1)
        return std::nullopt;
    QImage turned = image;
    // Whole turns drop out: 4 leaves the image as it is, 5 turns it by 90 degrees and -1 by -90.
    if (quarterTurns % 4 != 0)
        turned = image.transformed(QTransform().rotate(90.0 * (quarterTurns % 4)));
    // The aspect ratio is ignored to hit the exact size announced to the agent; keeping it could
    // leave a side a pixel short after rounding.
    const QImage scaled = turned.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "JPEG", 80))
        return std::nullopt;
    return jpeg;
}

// The next touchSpace() for this serial has to measure the screen again. An unknown serial is
// harmless.
void forgetScreenSize(const QString &serial)
{
    screenSizes().remove(serial);
}

// Unlike touchSpace(), this takes a new picture at each call and replaces the stored size, so
// later taps are measured against the image the agent saw last.
QCoro::Task<ToolResult> screenshot(AndroidDevice device)
{
    const QString serial = device.serial.value_or(QString());
    const auto shot = co_await AndroidDevices::screenshot(serial);
    if (const auto *error = std::get_if<SimulatorError>(&shot))
        co_return makeToolErrorResult(error->message);
    QImage image;
    if (!image.loadFromData(std::get<QByteArray>(shot), "PNG"))
        co_return makeToolErrorResult(QStringLiteral("Couldn't read the device's screenshot."));
    const QSizeF screen(image.size());
    // Stored before encoding, so the size is up to date even if the JPEG step fails.
    screenSizes().insert(serial, screen);
    const int scale = imageScale(screen);
    const QSizeF size = imageSize(screen);
    const auto jpeg = encodeDeviceScreenshot(image, 0, int(size.width()), int(size.height()));
    if (!jpeg)
        co_return makeToolErrorResult(QStringLiteral("Couldn't encode the device's screenshot."));
    // The scale tells the agent how coarse a step is: 1080×2400 is announced as 360×800 with 1
    // image px = 3 device px. A square screen is called portrait.
    ToolResult result = makeToolTextResult(
        QStringLiteral("Screenshot of %1 (%2), %3.\nImage: %4×%5 px, 1 image px = %6 device px. Pass these coordinates "
                       "as x/y to device_tap and device_swipe.")
            .arg(device.name, device.version.value_or(QStringLiteral("Android")),
                 size.width() > size.height() ? QStringLiteral("landscape") : QStringLiteral("portrait"))
            .arg(qint64(size.width()))
            .arg(qint64(size.height()))
            .arg(scale));
    result.appendImage(jpeg->toBase64(), QStringLiteral("image/jpeg"));
    co_return result;
}

// Taps, or presses for a while if duration_ms is positive. Missing coordinates are refused before
// the device is asked for anything; a point off the image is refused before any input is sent.
QCoro::Task<ToolResult> tap(AndroidDevice device, QJsonObject arguments)
{
    const auto x = numberArgument(arguments, QStringLiteral("x"));
    const auto y = numberArgument(arguments, QStringLiteral("y"));
    if (!x || !y)
        co_return makeToolErrorResult(
            QStringLiteral("device_tap needs x and y, in pixels of the device_screenshot image."));
    // run() has already turned away devices without a serial; the fallback matters only to direct
    // callers.
    const QString serial = device.serial.value_or(QString());
    const auto space = co_await touchSpace(serial);
    if (const auto *error = std::get_if<QString>(&space))
        co_return makeToolErrorResult(*error);
    const TouchSpace &touch = std::get<TouchSpace>(space);
    const std::optional<QPoint> point = devicePoint(*x, *y, touch);
    if (!point)
        co_return makeToolErrorResult(outsideMessage(*x, *y, touch));
    const double duration = numberArgument(arguments, QStringLiteral("duration_ms")).value_or(0);
    // Clamped while still a double, because converting an out-of-range double to an integer is
    // undefined. Fractions are cut off, so 0.5 ms becomes 0 and is a plain tap.
    const qint64 held = std::isfinite(duration) ? qint64(std::clamp(duration, -1.0, 1e9)) : 0;
    const qint64 pressMs = std::min<qint64>(held, 10000);
    // A swipe that starts and ends at the same point holds the finger there for the given time.
    // Both %1 and both %2 are filled by a single arg() call each.
    const QString command = held <= 0
        ? QStringLiteral("input tap %1 %2").arg(point->x()).arg(point->y())
        : QStringLiteral("input swipe %1 %2 %1 %2 %3").arg(point->x()).arg(point->y()).arg(pressMs);
    const QStringList tapArguments{QStringLiteral("shell"), command};
    const DeviceCommand::Result result = co_await AndroidDevices::runAdb(serial, tapArguments, 20);
    if (!succeeded(result))
        co_return makeToolErrorResult(result.failureMessage(QStringLiteral("adb couldn't tap.")));
    // Reports the capped time: a request for 60000 ms answers "Pressed for 10000 ms".
    const QString verb = held <= 0 ? QStringLiteral("Tapped") : QStringLiteral("Pressed for %1 ms").arg(pressMs);
    co_return makeToolTextResult(verb +
                                 QStringLiteral(" at (%1, %2) on %3. Take a screenshot to see the result.")
                                     .arg(formatDeviceCoordinate(*x), formatDeviceCoordinate(*y), device.name));
}

// Converts both ends against the same TouchSpace, and sends nothing unless both lie on the image.
// The answer repeats the agent's own coordinates, not the device pixels.
QCoro::Task<ToolResult> swipe(AndroidDevice device, QJsonObject arguments)
{
    const auto fromX = numberArgument(arguments, QStringLiteral("from_x"));
    const auto fromY = numberArgument(arguments, QStringLiteral("from_y"));
    const auto toX = numberArgument(arguments, QStringLiteral("to_x"));
    const auto toY = numberArgument(arguments, QStringLiteral("to_y"));
    if (!fromX || !fromY || !toX || !toY)
        co_return makeToolErrorResult(QStringLiteral(
            "device_swipe needs from_x, from_y, to_x and to_y, in pixels of the device_screenshot image."));
    const QString serial = device.serial.value_or(QString());
    const auto space = co_await touchSpace(serial);
    if (const auto *error = std::get_if<QString>(&space))
        co_return makeToolErrorResult(*error);
    const TouchSpace &touch = std::get<TouchSpace>(space);
    const std::optional<QPoint> from = devicePoint(*fromX, *fromY, touch);
    if (!from)
        co_return makeToolErrorResult(outsideMessage(*fromX, *fromY, touch));
    const std::optional<QPoint> to = devicePoint(*toX, *toY, touch);
    if (!to)
        co_return makeToolErrorResult(outsideMessage(*toX, *toY, touch));
    const double duration = numberArgument(arguments, QStringLiteral("duration_ms")).value_or(300);
    // The inner clamp keeps the conversion to an integer in range, the outer one sets the limits:
    // 10 becomes 50 and 20000 becomes 5000. A missing or non-finite duration gives 300.
    const qint64 ms =
        std::isfinite(duration) ? std::clamp<qint64>(qint64(std::clamp(duration, -1.0, 1e9)), 50, 5000) : 300;
    const QStringList swipeArguments{
        QStringLiteral("shell"),
        QStringLiteral("input swipe %1 %2 %3 %4 %5").arg(from->x()).arg(from->y()).arg(to->x()).arg(to->y()).arg(ms)};
    const DeviceCommand::Result result = co_await AndroidDevices::runAdb(serial, swipeArguments, 20);
    if (!succeeded(result))
        co_return makeToolErrorResult(result.failureMessage(QStringLiteral("adb couldn't swipe.")));
    co_return makeToolTextResult(QStringLiteral("Swiped from (%1, %2) to (%3, %4) on %5.")
                                     .arg(formatDeviceCoordinate(*fromX), formatDeviceCoordinate(*fromY),
                                          formatDeviceCoordinate(*toX), formatDeviceCoordinate(*toY), device.name));
}

// Sends the text as given, without trimming, so leading and trailing spaces count and a text of
// spaces alone isn't refused as empty.
QCoro::Task<ToolResult> type(AndroidDevice device, QJsonObject arguments)
{
    const QJsonValue value = arguments.value(u"text");
    if (!value.isString() || value.toString().isEmpty())
        co_return makeToolErrorResult(QStringLiteral("device_type needs text."));
    const QString text = value.toString();
    // Without a control socket on the device there is no clipboard to paste through: text adb
    // cannot type is refused, not reported as pasted.
    if (!AndroidDeviceInput::isTypeable(text))
        co_return makeToolErrorResult(QStringLiteral("device_type can type only ASCII through adb. Show %1 in a "
                                                     "Bramblet pane to type other characters. Nothing was typed.")
                                          .arg(device.name));
    // The pieces are chained with "&&", so the device's shell stops at the first one that fails
    // instead of typing the rest after a gap.
    const QStringList typeArguments{QStringLiteral("shell"),
                                    AndroidDeviceInput::textCommands(text).join(QStringLiteral(" && "))};
    const DeviceCommand::Result result =
        co_await AndroidDevices::runAdb(device.serial.value_or(QString()), typeArguments, 30);
    // Exit status 0 isn't enough: output that mentions an exception is treated as a failure too.
    if (!succeeded(result) || result.outputText().contains(u"Exception"))
        co_return makeToolErrorResult(result.failureMessage(QStringLiteral("adb couldn't type the text.")));
    co_return makeToolTextResult(
        QStringLiteral("Typed %1 characters on %2. The text goes to the focused text field; tap one first.")
            .arg(text.size())
            .arg(device.name));
}

// A plain key goes through inputKeyEvent(), a key with modifiers through one "input
// keycombination" command. The key and its modifiers are checked first, so an unknown name sends
// nothing.
QCoro::Task<ToolResult> pressKey(AndroidDevice device, QJsonObject arguments)
{
    const QString keys = keyListWithHome().join(QStringLiteral(", "));
    const QJsonValue keyValue = arguments.value(u"key");
    if (!keyValue.isString() || keyValue.toString().isEmpty())
        co_return makeToolErrorResult(QStringLiteral("device_press_key needs key: ") + keys +
                                      QStringLiteral(", or one letter or digit."));
    const QString key = keyValue.toString();
    // "home" is matched in any case and gets code 3, the one home() sends; other names go to
    // AndroidDevices.
    const std::optional<int> code = key.toLower() == u"home" ? std::optional<int>(3) : AndroidDevices::keyCode(key);
    if (!code)
        co_return makeToolErrorResult(QStringLiteral("Unknown key \"") + key + QStringLiteral("\". Keys: ") + keys +
                                      QStringLiteral(", or one letter or digit."));
    QStringList modifiers;
    QList<int> modifierCodes;
    // A missing or non-array value becomes an empty array, which means a plain key press. Entries
    // that aren't strings are skipped, but an unknown name ends the call.
    for (const QJsonValue &modifier : arguments.value(u"modifiers").toArray()) {
        if (!modifier.isString())
            continue;
        const std::optional<int> modifierCode = modifierKeyCode(modifier.toString());
        if (!modifierCode)
            co_return makeToolErrorResult(QStringLiteral("Unknown modifier \"") + modifier.toString() +
                                          QStringLiteral("\". Modifiers: shift, alt, control, meta."));
        modifiers << modifier.toString();
        modifierCodes << *modifierCode;
    }
    // Keeps the agent's spelling for the answer, such as "Ctrl+home", while the codes travel
    // separately.
    const QString label = (modifiers + QStringList{key}).join(u'+');
    const QString serial = device.serial.value_or(QString());
    const QString pressed = QStringLiteral("Pressed ") + label + QStringLiteral(" on ") + device.name + u'.';
    if (modifierCodes.isEmpty()) {
        if (const auto failure = co_await AndroidDevices::inputKeyEvent(*code, serial, false))
            co_return makeToolErrorResult(*failure);
        co_return makeToolTextResult(pressed);
    }
    // Modifiers come first and the key last: ctrl and shift with home give "input keycombination
    // 113 59 3".
    QStringList numbers;
    for (int modifierCode : std::as_const(modifierCodes))
        numbers << QString::number(modifierCode);
    numbers << QString::number(*code);
    const QStringList comboArguments{QStringLiteral("shell"),
                                     QStringLiteral("input keycombination ") + numbers.join(u' ')};
    const DeviceCommand::Result result = co_await AndroidDevices::runAdb(serial, comboArguments, 20);
    const QString said = result.outputText();
    // The output is searched as well as the status, so a complaint or usage text printed with
    // status 0 isn't reported as a key press.
    if (!succeeded(result) || said.contains(u"Error") || said.contains(u"Usage"))
        co_return makeToolErrorResult(
            result.failureMessage(QStringLiteral("adb couldn't press ") + label +
                                  QStringLiteral(". Key combinations need Android 12 or later.")));
    co_return makeToolTextResult(pressed);
}

QCoro::Task<ToolResult> home(AndroidDevice device)
{
    if (const auto failure = co_await AndroidDevices::inputKeyEvent(3, device.serial.value_or(QString()), false))
        co_return makeToolErrorResult(*failure);
    co_return makeToolTextResult(QStringLiteral("Went to the home screen on ") + device.name + u'.');
}

// Names without a branch in run() would be advertised but not work, so a new tool needs both. The
// list is built once and returned by reference.
const QStringList &toolNames()
{
    static const QStringList names{
        QStringLiteral("screenshot"), QStringLiteral("tap"),     QStringLiteral("swipe"),    QStringLiteral("type"),
        QStringLiteral("press_key"),  QStringLiteral("home"),    QStringLiteral("rotate"),   QStringLiteral("fold"),
        QStringLiteral("open_url"),   QStringLiteral("ui_tree"), QStringLiteral("settings"), QStringLiteral("app")};
    return names;
}

// Matches the short name exactly, including case. The arguments are passed by value, so they
// outlive the caller's copies while a tool waits for adb.
QCoro::Task<ToolResult> run(QString tool, AndroidDevice device, QJsonObject arguments, ToolContext context)
{
    if (!device.serial)
        co_return makeToolErrorResult(device.name + QStringLiteral(" isn't running."));
    if (tool == u"screenshot")
        co_return co_await screenshot(device);
    if (tool == u"tap")
        co_return co_await tap(device, arguments);
    if (tool == u"swipe")
        co_return co_await swipe(device, arguments);
    if (tool == u"type")
        co_return co_await type(device, arguments);
    if (tool == u"press_key")
        co_return co_await pressKey(device, arguments);
    if (tool == u"home")
        co_return co_await home(device);
    if (tool == u"rotate")
        co_return co_await rotate(device, arguments, context);
    // Listed in toolNames() but answered with a fixed error, without a command to the device.
    if (tool == u"fold")
        co_return makeToolErrorResult(QStringLiteral("device_fold only works on an zAvodo Zud."));
    if (tool == u"open_url")
        co_return co_await openURL(device, arguments);
    if (tool == u"ui_tree")
        co_return co_await uiTree(device, arguments);
    // Dereferencing the serial relies on the check at the top of run().
    const AndroidDeviceTarget target(*device.serial);
    if (tool == u"settings")
        co_return co_await devicesettings::runSettingsTool(target, device.name, arguments);
    if (tool == u"app")
        co_return co_await devicesettings::runAppActionTool(target, device.name, arguments);
    QStringList listed;
    for (const QString &name : toolNames())
        listed << QStringLiteral("device_") + name;
    co_return makeToolErrorResult(QStringLiteral("Unknown device tool \"") + tool + QStringLiteral("\". Tools: ") +
                                  listed.join(QStringLiteral(", ")) + u'.');
}

QCoro::Task<ToolResult> rotate(AndroidDevice device, QJsonObject arguments, ToolContext context)
{
    struct Named {
        const char16_t *name;
        SimulatorOrientation orientation;
        int rotation;
    };
    // Pairs the agent's word with the orientation for the panes and the rotation number for the
    // device. Note that landscape_left goes with 1 and landscape_right with 3. The table is
    // static, so the pointer to the chosen row stays valid across the wait below.
    static constexpr Named kOrientations[] = {
        {u"portrait", SimulatorOrientation::portrait, 0},
        {u"portrait_upside_down", SimulatorOrientation::upsideDown, 2},
        {u"landscape_left", SimulatorOrientation::topLeft, 1},
        {u"landscape_right", SimulatorOrientation::topRight, 3},
    };
    const QJsonValue given = arguments.value(QLatin1String("orientation"));
    const Named *chosen = nullptr;
    if (given.isString()) {
        const QString wanted = given.toString().toLower();
        for (const Named &named : kOrientations) {
            if (wanted == QStringView(named.name)) {
                chosen = &named;
                break;
            }
        }
    }
    if (!chosen)
        co_return makeToolErrorResult(QStringLiteral(
            "device_rotate needs orientation: portrait, portrait_upside_down, landscape_left, landscape_right."));
    const QString serial = device.serial.value_or(QString());
    if (const auto failure = co_await AndroidDevices::rotate(chosen->rotation, serial))
        co_return makeToolErrorResult(*failure);
    // Done only after the device accepted the rotation. With the old 1080×2400 entry a tap on a
    // 2400×1080 screen would be scaled by the wrong sides; without it, touchSpace() measures
    // afresh.
    forgetScreenSize(serial);
    // The callback may be empty; the device is then rotated without telling the panes.
    if (context.orientPanes)
        context.orientPanes(device.id, chosen->orientation);
    co_return makeToolTextResult(QStringLiteral("Rotated ") + device.name + QStringLiteral(" to ") +
                                 QString::fromUtf16(chosen->name) +
                                 QStringLiteral(". Apps that fix their orientation stay as they are. Take a new "
                                                "screenshot: coordinates follow the rotation."));
}

// Checks that the text is a full URL before the device sees it. A value that isn't a string is
// treated like a missing one.
QCoro::Task<ToolResult> openURL(AndroidDevice device, QJsonObject arguments)
{
    const QJsonValue given = arguments.value(QLatin1String("url"));
    QString url;
    if (given.isString()) {
        // White space but not line breaks: a line break is part of what the agent sent.
        url = devicetext::trimmed(given.toString());
    }
    if (url.isEmpty())
        co_return makeToolErrorResult(QStringLiteral("device_open_url needs url."));
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        co_return makeToolErrorResult(u'"' + url +
                                      QStringLiteral("\" has no scheme. Pass a full URL, such as https://example.com "
                                                     "or myapp://path."));
    if (const auto failure = co_await AndroidDevices::openURL(url, device.serial.value_or(QString())))
        co_return makeToolErrorResult(*failure);
    co_return makeToolTextResult(QStringLiteral("Opened ") + url + QStringLiteral(" on ") + device.name + u'.');
}

// Needs a TouchSpace first, so without a stored size it takes a screenshot before it dumps the
// views.
QCoro::Task<ToolResult> uiTree(AndroidDevice device, QJsonObject arguments)
{
    const QString serial = device.serial.value_or(QString());
    const auto space = co_await touchSpace(serial);
    if (const auto *failure = std::get_if<QString>(&space))
        co_return makeToolErrorResult(*failure);
    const TouchSpace touch = std::get<TouchSpace>(space);
    // The parser gets the device pixels per image pixel, 1080 / 360 = 3 for example, and the
    // screen's rectangle in device pixels. One factor from the widths serves both axes.
    AndroidUIDumpParser parser(touch.screenSize.width() / touch.imageSize.width(),
                               QRectF(QPointF(0, 0), touch.screenSize));
    const QStringList dumpArguments{QStringLiteral("exec-out"), QStringLiteral("uiautomator dump /dev/stdout")};
    const DeviceCommand::Result result = co_await AndroidDevices::runAdb(serial, dumpArguments, 30);
    std::optional<QList<DeviceUIElement>> roots;
    if (succeeded(result))
        roots = parser.parse(result.outputText());
    // Covers a failed command as well as output the parser rejects. An empty list is not a failure
    // here and goes on to the listing.
    if (!roots) {
        if ((result.outputText() + result.error).contains(u"idle state"))
            co_return makeToolErrorResult(QStringLiteral("The app on ") + device.name +
                                          QStringLiteral(" kept animating, so Android couldn't list its views. Take "
                                                         "a screenshot instead, or try again when the animation "
                                                         "stops."));
        co_return makeToolErrorResult(
            result.failureMessage(QStringLiteral("adb couldn't list the views on the screen.")));
    }
    // A blank query counts as none, so it isn't passed on as a filter.
    std::optional<QString> query;
    if (const QJsonValue given = arguments.value(QLatin1String("query")); given.isString()) {
        const QString trimmed = given.toString().trimmed();
        if (!trimmed.isEmpty())
            query = trimmed;
    }
    QString header = QStringLiteral("Views on ") + device.name;
    // Asked after parse(), since the parser has seen the dump only by then.
    if (const auto package = parser.package())
        header += QStringLiteral(" (") + *package + u')';
    header += QStringLiteral(", in pixels of the device_screenshot image (%1×%2). Tap an element at its center with "
                             "device_tap. What an app draws without Android views is listed only as far as the app "
                             "exposes it to accessibility services.")
                  .arg(roundAway(touch.imageSize.width()))
                  .arg(roundAway(touch.imageSize.height()));
    co_return makeToolTextResult(DeviceUIElement::listText(*roots, header, query, false));
}

} // namespace bramblet::AndroidAgentTools
