#pragma once

// What one device pane knows about its device: whether it exists, runs, boots or failed, its
// name, the adb serial it is reached by, and the generation of the screen the pane shows. The
// pane's view renders from these fields and calls the operations below; the model finds the
// device, boots an emulator on request and waits for it, and decides what a lost or failed screen
// leads to: up to three quiet reopens a minute, then the failure with "Try Again". An emulator
// the program is starting (a service's run launched it) counts as booting before adb lists it,
// and a pane that shows it shut down follows a launch made elsewhere.
//
// There are no iOS simulators on this computer: a simulator pane finds no device and says so.
// GUI thread only. The flows may overlap (a load, a reopen, a Boot); each writes the fields as it
// goes and the last write wins, except that a Boot while booting is ignored.

#include "devices/AndroidDevice.h"
#include "model/DevicePlatform.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace bramblet {

class SimulatorPaneModel : public QObject {
    Q_OBJECT
public:
    enum class PhaseKind { failed, loading, missing, shutdown, booting, running };
    struct Phase {
        PhaseKind kind = PhaseKind::loading;
        QString message; // the failure, shown unchanged
        bool operator==(const Phase &) const = default;
    };

    // The device tools the model awaits; tests hand in their own, with the clock.
    struct Backend {
        std::function<bool()> hasAdb;
        std::function<QCoro::Task<std::optional<AndroidDevice>>(QString id)> androidDevice;
        std::function<QCoro::Task<std::optional<QString>>(QString avdName)> launchEmulator;
        std::function<std::optional<QString>(QString avdName)> emulatorLaunchFailure;
        // The program started the AVD and its emulator still runs.
        std::function<bool(QString avdName)> isEmulatorLaunching;
        std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
        std::function<QDateTime()> now;
        // adb and the emulator of this computer, the real clock.
        static Backend machine();
    };

    static constexpr int kSimulatorBootSeconds = 90;
    static constexpr int kAndroidBootSeconds = 180;

    SimulatorPaneModel(DevicePlatform platform, QString deviceId, QObject *parent = nullptr);
    SimulatorPaneModel(DevicePlatform platform, QString deviceId, Backend backend, QObject *parent = nullptr);

    DevicePlatform platform() const { return m_platform; }
    QString deviceId() const { return m_deviceId; }
    std::optional<QString> name() const { return m_name; }
    std::optional<QString> serial() const { return m_serial; }
    std::optional<double> screenCornerShare() const { return m_screenCornerShare; }
    Phase phase() const { return m_phase; }
    bool hasSurface() const { return m_hasSurface; }
    int screenEpoch() const { return m_screenEpoch; }
    bool canRestart() const { return m_canRestart; }
    // The name, else "Android device" or "Simulator".
    QString displayName() const;
    static QString deviceWord(DevicePlatform platform);

    QCoro::Task<> load();
    QCoro::Task<> boot();
    QCoro::Task<> restart();
    QCoro::Task<> retry();
    void surfaceChanged(bool hasSurface);
    void screenFailed(const QString &message);

Q_SIGNALS:
    // Any published field changed.
    void changed();

private:
    QCoro::Task<> loadSimulator();
    QCoro::Task<> loadAndroid();
    void applyAndroidDevice(const AndroidDevice &device);
    QCoro::Task<> waitForBoot();
    QCoro::Task<> reopenScreen(bool automatic, int delaySeconds, QString message);
    void setPhase(PhaseKind kind, const QString &message = {});
    void failWith(const QString &message) { setPhase(PhaseKind::failed, message); }
    void newScreen();
    void emulatorLaunched(const QString &avdName);

    DevicePlatform m_platform;
    QString m_deviceId;
    Backend m_backend;
    std::optional<QString> m_name;
    std::optional<QString> m_serial;
    std::optional<double> m_screenCornerShare;
    Phase m_phase;
    bool m_hasSurface = false;
    int m_screenEpoch = 0;
    bool m_canRestart = false;
    QList<QDateTime> m_automaticReopens;
};

} // namespace bramblet
