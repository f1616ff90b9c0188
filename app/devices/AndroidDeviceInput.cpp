/*
 * Turns taps, swipes, keys and text into `input` command lines and writes them to an adb shell
 * that stays open. The public actions build their commands and pass them to send, which has
 * ensureShell start a shell or replace one that has ended. Instances live in a registry keyed by
 * serial, which owns them. Success means only that the lines were handed to the local process; the
 * device's answer is discarded.
 */
#include "devices/AndroidDeviceInput.h"

#include "devices/AndroidDevices.h"
#include "processes/ProcessGroups.h"

#include <QHash>
#include <QProcess>

#include <csignal>

#include <unistd.h>

namespace bramblet {

namespace {

constexpr qsizetype kTextChunkBytes = 300;

QHash<QString, AndroidDeviceInput *> &inputs()
{
    static QHash<QString, AndroidDeviceInput *> registry;
    return registry;
}

QString quotedTextChunk(const QString &chunk)
{
    QString text = chunk;
    // `input text` takes %s for a space.
    text.replace(u' ', QStringLiteral("%s"));
    return QStringLiteral("input text ") + AndroidDevices::shellQuote(text);
}

} // namespace

AndroidDeviceInput *AndroidDeviceInput::forSerial(const QString &serial)
{
    // A reference to the registry's slot: an unknown serial inserts null, and the assignment below
    // fills that same slot.
    AndroidDeviceInput *&input = inputs()[serial];
    if (!input)
        input = new AndroidDeviceInput(serial);
    return input;
}

AndroidDeviceInput *AndroidDeviceInput::existing(const QString &serial)
{
    // Gives null for an unknown serial and, unlike operator[], adds no entry.
    return inputs().value(serial);
}

void AndroidDeviceInput::stopAll()
{
    // The registry is emptied before the deletes, so no lookup can return an object being
    // destroyed.
    const auto all = std::exchange(inputs(), {});
    for (AndroidDeviceInput *input : all)
        delete input;
}

AndroidDeviceInput::AndroidDeviceInput(const QString &serial)
    : m_serial(serial)
{}

AndroidDeviceInput::~AndroidDeviceInput()
{
    if (m_shell) {
        m_shell->closeWriteChannel();
        if (m_shell->state() != QProcess::NotRunning) {
            // The shell leads its own process group, set up in ensureShell, so its pid is the
            // group's id as well.
            ProcessGroups::machine()->signalGroup(std::int32_t(m_shell->processId()), SIGTERM);
            // Reaped here, so that the process object is not let go of a running child.
            if (!m_shell->waitForFinished(3000)) {
                // Termination was not enough within three seconds. With the last wait, destruction
                // can block for about four seconds per device.
                ProcessGroups::machine()->signalGroup(std::int32_t(m_shell->processId()), SIGKILL);
                m_shell->waitForFinished(1000);
            }
        }
        delete m_shell;
    }
}

bool AndroidDeviceInput::isTypeable(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A carriage return is refused, and so is an emoji, whose surrogate halves both lie above
        // 0x7e. Empty text passes.
        if (u != u'\t' && u != u'\n' && (u < 0x20 || u > 0x7e))
            return false;
    }
    return true;
}

// Expects text that isTypeable accepts. "ab\ncd" becomes an `input text` for "ab", key event 66
// and an `input text` for "cd"; 700 letters become pieces of 300, 300 and 100.
QStringList AndroidDeviceInput::textCommands(const QString &text)
{
    QStringList commands;
    QString chunk;
    const auto flush = [&] {
        if (!chunk.isEmpty())
            commands << quotedTextChunk(chunk);
        chunk.clear();
    };
    for (const QChar c : text) {
        if (c == u'\n') {
            // The waiting characters must go out before the key, or the order of the text would
            // change.
            flush();
            commands << QStringLiteral("input keyevent 66");
        } else if (c == u'\t') {
            flush();
            commands << QStringLiteral("input keyevent 61");
        } else {
            // ASCII only here, so one character is one byte.
            if (chunk.size() >= kTextChunkBytes)
                flush();
            chunk += c;
        }
    }
    flush();
    return commands;
}

std::optional<QString> AndroidDeviceInput::refusal(const QString &text)
{
    if (isTypeable(text))
        return std::nullopt;
    return QStringLiteral("adb can type only ASCII letters, digits and punctuation; nothing was typed.");
}

bool AndroidDeviceInput::ensureShell()
{
    if (m_shell && m_shell->state() != QProcess::NotRunning)
        return true;
    const std::optional<QString> adb = AndroidDevices::adbPath();
    if (!adb)
        return false;
    // Reached with no shell yet or one that has ended, such as after the device was unplugged.
    delete m_shell;
    m_shell = new QProcess(this);
    m_shell->setProgram(*adb);
    m_shell->setArguments({QStringLiteral("-s"), m_serial, QStringLiteral("shell")});
    // Merged so that error output follows standard output to the null device.
    m_shell->setProcessChannelMode(QProcess::MergedChannels);
    // The device's answers are not read; they are dropped so the pipe never fills.
    m_shell->setStandardOutputFile(QProcess::nullDevice());
    // Runs in the child before adb starts, where only async-signal-safe calls such as setpgid are
    // allowed. The destructor's group signals depend on it.
    m_shell->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Writes before the start completes are buffered and follow once the shell runs.
    m_shell->start();
    return m_shell->state() != QProcess::NotRunning;
}

std::optional<QString> AndroidDeviceInput::send(const QStringList &commands)
{
    if (commands.isEmpty())
        return std::nullopt;
    // Asked here as well because ensureShell's bool cannot tell a missing adb from a shell that
    // failed to start.
    if (!AndroidDevices::adbPath())
        return QStringLiteral("adb isn't installed.");
    if (!ensureShell())
        return QStringLiteral("adb couldn't open a shell on the device.");
    QByteArray lines;
    // The line feed ends each command for the shell. One write for them all keeps a call's
    // commands together.
    for (const QString &command : commands)
        lines += command.toUtf8() + '\n';
    if (m_shell->write(lines) != lines.size())
        return QStringLiteral("adb couldn't send the input to the device.");
    return std::nullopt;
}

std::optional<QString> AndroidDeviceInput::tap(QPoint point)
{
    return send({QStringLiteral("input tap %1 %2").arg(point.x()).arg(point.y())});
}

std::optional<QString> AndroidDeviceInput::swipe(QPoint from, QPoint to, int durationMs)
{
    return send({QStringLiteral("input swipe %1 %2 %3 %4 %5")
                     .arg(from.x())
                     .arg(from.y())
                     .arg(to.x())
                     .arg(to.y())
                     .arg(std::clamp(durationMs, 1, 10000))});
}

std::optional<QString> AndroidDeviceInput::pressKey(int keyCode, bool longPress)
{
    return send({QStringLiteral("input keyevent ") + (longPress ? QStringLiteral("--longpress ") : QString()) +
                 QString::number(keyCode)});
}

std::optional<QString> AndroidDeviceInput::pressKeyCombination(const QList<int> &modifierKeyCodes, int keyCode)
{
    // Without modifiers the plain key event serves, which also works on devices that lack
    // keycombination.
    if (modifierKeyCodes.isEmpty())
        return pressKey(keyCode);
    QStringList codes;
    for (int code : modifierKeyCodes)
        codes << QString::number(code);
    codes << QString::number(keyCode);
    return send({QStringLiteral("input keycombination ") + codes.join(u' ')});
}

std::optional<QString> AndroidDeviceInput::type(const QString &text)
{
    // The whole text is checked before anything is sent, so a refusal never leaves half of it
    // typed.
    if (const auto refused = refusal(text))
        return refused;
    return send(textCommands(text));
}

} // namespace bramblet
