#pragma once

// The one list every device picker offers: each entry with its state label and section, loaded
// on demand (at most one load at a time, and a picker's ask at most once every 5 seconds), cut
// into menu sections, matched against a device text from a command, and the four devices chosen
// last, kept in the user defaults under "recentDeviceIds". Only Android devices are listed on
// this computer; the iOS sections are always empty.

#include "devices/AndroidDevice.h"
#include "devices/MobileRunCommand.h"

#include "model/DevicePlatform.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace bramblet {

// The picker entry of an Android device.
DeviceChoice deviceChoice(const AndroidDevice &device);

class DeviceChoices : public QObject {
    Q_OBJECT

public:
    struct Group {
        QString title;
        QList<DeviceChoice> devices;
        bool operator==(const Group &) const = default;
    };
    using Loader = std::function<QCoro::Task<QList<AndroidDevice>>()>;
    using Clock = std::function<QDateTime()>;

    static constexpr int kRecentLimit = 4;
    static constexpr qint64 kRefreshSpacingMs = 5000;

    // The recent devices are read from and written to `defaults` (none: kept in memory only).
    explicit DeviceChoices(QSettings *defaults, Loader loader = {}, Clock clock = {}, QObject *parent = nullptr);
    ~DeviceChoices() override;

    // The program's instance; the shell hands it the user defaults once at start (an instance that
    // already exists reads its recent devices from them).
    static DeviceChoices &shared();
    static void setSharedDefaults(QSettings *defaults);

    const QList<DeviceChoice> &devices() const { return m_devices; }
    bool isLoaded() const { return m_loaded; }
    bool isLoading() const { return m_loading; }
    const QStringList &recentIds() const { return m_recentIds; }

    void refreshIfNeeded();
    // Starts a load unless one runs; `done` (optional) is told when the running load finishes.
    void startRefresh(std::function<void()> done = {});
    // Waits for a load and returns the entry for that device, if it is still listed.
    QCoro::Task<std::optional<DeviceChoice>> refreshedChoice(DevicePlatform platform, QString paneId);
    std::optional<DeviceChoice> choiceMatching(const QString &text) const;
    QList<DeviceChoice> recentChoices() const;
    // The entry of the list with that device key ("android:" and the id).
    static std::optional<DeviceChoice> withKey(const QList<DeviceChoice> &choices, const QString &key);
    static QList<Group> groups(const QList<DeviceChoice> &choices);
    void rememberRecent(DevicePlatform platform, const QString &paneId);

Q_SIGNALS:
    void changed();
    void loadFinished();

private:
    void readRecent();
    QCoro::Task<> load();

    QPointer<QSettings> m_defaults; // a defaults object that goes away is no longer written
    Loader m_loader;
    Clock m_clock;
    QList<DeviceChoice> m_devices;
    bool m_loaded = false;
    bool m_loading = false;
    QStringList m_recentIds;
    std::optional<QDateTime> m_lastRefresh;
};

} // namespace bramblet
