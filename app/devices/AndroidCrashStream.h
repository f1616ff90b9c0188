#pragma once

// Follows one Android device's crash buffer live while a pane watches it: one adb process makes
// the device's shell say its pid and become a logcat that follows the buffer from now on. Lines
// feed a crash parser; 1.5 seconds after the last line of a burst the entries become one batch of
// crashes. When adb ends (device unplugged, emulator closed) the stream starts again after a pause
// that grows from 5 to 60 seconds; stopping it also ends the logcat on the device. GUI thread.

#include "devices/AndroidCrashes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QProcess;

namespace bramblet {

class AndroidCrashStream : public QObject {
    Q_OBJECT
public:
    // Runs `work` after the delay on the GUI thread; tests hand in their own clock.
    using Later = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    AndroidCrashStream(QString serial, std::function<void(const QList<DeviceCrash> &)> onCrashes, Later later = {});
    ~AndroidCrashStream() override;

    static QString followScript();
    // The pause before the next start after `failures` exits in a row.
    static std::chrono::milliseconds restartPause(int failures);

    void start();
    void stop();

    QString serial() const { return m_serial; }
    bool isRunning() const { return m_process != nullptr; }
    bool isStopped() const { return m_isStopped; }
    int failures() const { return m_failures; }
    std::optional<QString> remotePid() const { return m_remotePid; }
    // Taken by the watcher at quit, which ends the device's logcat itself.
    std::optional<QString> takeRemotePid() { return std::exchange(m_remotePid, std::nullopt); }

    // The device-side kill of a logcat: "kill" and the pid, digits only.
    static std::optional<QString> killCommand(const QString &pid);

private:
    void receive(const QByteArray &bytes);
    void processEnded();
    void scheduleRestart();
    void scheduleFlush();
    QCoro::Task<> flushCrashes();
    void runLater(std::chrono::milliseconds delay, std::function<void()> work);

    QString m_serial;
    std::function<void(const QList<DeviceCrash> &)> m_onCrashes;
    Later m_later;
    QProcess *m_process = nullptr;
    std::optional<QString> m_remotePid;
    QByteArray m_pending;
    AndroidCrashes::Parser m_parser;
    quint64 m_flushTicket = 0;
    quint64 m_restartTicket = 0;
    bool m_isStopped = false;
    int m_failures = 0;
};

} // namespace bramblet
