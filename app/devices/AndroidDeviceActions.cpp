/*
 * Carries out single actions on a device, each as a coroutine that awaits one adb command, or two
 * when rotating needs its fallback. The screenshot returns bytes or an error; the others return
 * nullopt on success and a sentence to show on failure. Since device tools can report trouble in
 * text alone, the output is checked besides the status.
 */
#include "devices/AndroidDevices.h"
#include "devices/AndroidScreenStream.h"
#include "devices/DeviceText.h"

namespace bramblet::AndroidDevices {

namespace {

bool succeeded(const DeviceCommand::Result &result)
{
    return result.status == 0 && !result.timedOut;
}

} // namespace

QCoro::Task<std::variant<QByteArray, SimulatorError>> screenshot(QString serial)
{
    // exec-out passes raw bytes; a terminal's line-end conversion would damage the image.
    const QStringList screencapArguments{QStringLiteral("exec-out"), QStringLiteral("screencap"), QStringLiteral("-p")};
    const DeviceCommand::Result result = co_await runAdb(serial, screencapArguments, 20);
    // The PNG signature is required too, so that text printed in place of an image is not returned
    // as one.
    if (succeeded(result) && result.output.startsWith(QByteArrayLiteral("\x89PNG")))
        co_return result.output;
    co_return SimulatorError{result.failureMessage(QStringLiteral("adb couldn't take a screenshot."))};
}

QCoro::Task<std::optional<QString>> inputKeyEvent(int keyCode, QString serial, bool longPress)
{
    const QString command = QStringLiteral("input keyevent ") +
        (longPress ? QStringLiteral("--longpress ") : QString()) + QString::number(keyCode);
    const QStringList keyArguments{QStringLiteral("shell"), command};
    const DeviceCommand::Result result = co_await runAdb(serial, keyArguments, 20);
    if (succeeded(result))
        co_return std::nullopt;
    co_return result.failureMessage(QStringLiteral("adb couldn't press the key."));
}

QCoro::Task<std::optional<QString>> rotate(int rotation, QString serial)
{
    // Keeps the quarter turn in 0 to 3: 5 becomes 1 and -1 becomes 3.
    const int quarter = rotation & 3;
    const QStringList lockArguments{QStringLiteral("shell"), QStringLiteral("wm user-rotation lock %1").arg(quarter)};
    const DeviceCommand::Result locked = co_await runAdb(serial, lockArguments, 20);
    const QString said = locked.outputText();
    // A device without this wm command may say so only in its output, which leads to the settings
    // below.
    if (succeeded(locked) && !said.contains(u"Unknown command") && !said.contains(u"Error")) {
        // A recording keeps the size it started with: the screen's stream starts a new one.
        AndroidScreenStream::restartRecording(serial);
        co_return std::nullopt;
    }
    // Automatic rotation is switched off first, because user_rotation applies only while it is
    // off.
    const QStringList settingsArguments{
        QStringLiteral("shell"),
        QStringLiteral("settings put system accelerometer_rotation 0 && settings put system user_rotation %1")
            .arg(quarter)};
    const DeviceCommand::Result fallback = co_await runAdb(serial, settingsArguments, 20);
    if (succeeded(fallback)) {
        AndroidScreenStream::restartRecording(serial);
        co_return std::nullopt;
    }
    co_return fallback.failureMessage(QStringLiteral("adb couldn't rotate the device."));
}

QCoro::Task<std::optional<QString>> openURL(QString url, QString serial)
{
    // The device's shell parses this string again; unquoted, an & in the URL would end the
    // command.
    const QStringList openArguments{QStringLiteral("shell"),
                                    QStringLiteral("am start -a android.intent.action.VIEW -d ") + shellQuote(url)};
    const DeviceCommand::Result result = co_await runAdb(serial, openArguments, 20);
    const QString said = result.outputText();
    if (succeeded(result) && !said.contains(u"Error:"))
        co_return std::nullopt;
    // The device's own error line, if there is one, says more than the general sentence.
    for (const QString &line : devicetext::lines(said)) {
        if (line.contains(u"Error"))
            co_return line;
    }
    co_return result.failureMessage(QStringLiteral("adb couldn't open the URL."));
}

} // namespace bramblet::AndroidDevices
