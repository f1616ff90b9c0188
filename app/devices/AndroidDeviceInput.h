#pragma once

// Input for one Android device without a control socket on it: one long-lived `adb shell` per
// device reads `input` commands, one a line, and the device runs them in order. Taps, swipes and
// key events reach any device; a key with modifiers needs `input keycombination` (Android 12 and
// later). Text goes through `input text`, which types printable ASCII only: anything else (accented
// letters, emoji, a paste of the computer's clipboard) is refused with the reason, never faked.
// GUI thread only.

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

namespace bramblet {

class AndroidDeviceInput : public QObject {
    Q_OBJECT
public:
    // The input of a device, made on first use; it lives until stopAll().
    static AndroidDeviceInput *forSerial(const QString &serial);
    static AndroidDeviceInput *existing(const QString &serial);
    static void stopAll();

    // Whether `input text` can type it: tabs, line feeds and printable ASCII.
    static bool isTypeable(const QString &text);
    // The commands that type a text: runs of characters as "input text" in pieces of at most 300
    // bytes (spaces as %s, quoted for the device's shell), line feeds as Enter, tabs as Tab.
    static QStringList textCommands(const QString &text);
    // Why a text cannot be typed, for the person or agent who asked; none when it can.
    static std::optional<QString> refusal(const QString &text);

    // Each returns the sentence to show when the command could not be handed to the device.
    std::optional<QString> tap(QPoint devicePoint);
    std::optional<QString> swipe(QPoint from, QPoint to, int durationMs);
    std::optional<QString> pressKey(int keyCode, bool longPress = false);
    std::optional<QString> pressKeyCombination(const QList<int> &modifierKeyCodes, int keyCode);
    std::optional<QString> type(const QString &text);

    QString serial() const { return m_serial; }
    ~AndroidDeviceInput() override;

private:
    explicit AndroidDeviceInput(const QString &serial);
    std::optional<QString> send(const QStringList &commands);
    bool ensureShell();

    QString m_serial;
    QProcess *m_shell = nullptr;
};

} // namespace bramblet
