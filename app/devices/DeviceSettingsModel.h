#pragma once

// The state behind one device pane's settings menu: the device it changes, the appearance, text
// size and apps last read from it, an app action waiting for the user to confirm, and the last
// failed change. Reads and changes run on the device in the background; whatever finishes after
// the pane moved to another device is dropped.
//
// A pending action keeps the device it was asked for: confirming it acts on that device only, and
// when the pane moves to another device the pending action is dropped (its panel closes), so an
// "Uninstall X?" asked on one device can never remove X from the next.

#include "devices/DeviceSettings.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace bramblet {

class DeviceSettingsModel : public QObject {
    Q_OBJECT

public:
    struct PendingAction {
        DeviceAppAction action = DeviceAppAction::uninstall;
        DeviceApp app;
        AndroidDeviceTarget target{QString()};
        QString id() const { return enumText(action) + app.id; }
        bool operator==(const PendingAction &) const = default;
    };
    using Operation = std::function<QCoro::Task<std::optional<QString>>(AndroidDeviceTarget)>;

    explicit DeviceSettingsModel(QObject *parent = nullptr);
    ~DeviceSettingsModel() override;

    const std::optional<AndroidDeviceTarget> &target() const { return m_target; }
    std::optional<DeviceAppearance> appearance() const { return m_appearance; }
    std::optional<DeviceTextSize> textSize() const { return m_textSize; }
    const QList<DeviceApp> &apps() const { return m_apps; }
    const std::optional<PendingAction> &pendingAction() const { return m_pendingAction; }
    const std::optional<QString> &failure() const { return m_failure; }
    std::optional<QDateTime> refreshedAt() const { return m_refreshedAt; }
    bool isRefreshing() const { return m_refreshing; }

    void setTarget(const std::optional<AndroidDeviceTarget> &target);
    void refresh();
    void perform(Operation operation, std::function<void()> onSuccess);

    void setAppearance(DeviceAppearance appearance);
    void setTextSize(DeviceTextSize size);
    void setLocation(const DeviceLocationPreset &preset);
    void clearLocation();
    void setStatusBar(bool clean);

    // Clear data and uninstall ask first; the rest run at once.
    void requestAppAction(DeviceAppAction action, const DeviceApp &app);
    void confirmPendingAction(const PendingAction &pending);
    // The panels closed, whichever button closed them.
    void dismissPendingAction();
    void dismissFailure();

    static QCoro::Task<std::optional<QString>> runAppAction(AndroidDeviceTarget target, DeviceAppAction action,
                                                            QString appId);

Q_SIGNALS:
    void changed();

private:
    void runAction(DeviceAppAction action, const DeviceApp &app, const AndroidDeviceTarget &on);

    std::optional<AndroidDeviceTarget> m_target;
    std::optional<DeviceAppearance> m_appearance;
    std::optional<DeviceTextSize> m_textSize;
    QList<DeviceApp> m_apps;
    std::optional<PendingAction> m_pendingAction;
    std::optional<QString> m_failure;
    std::optional<QDateTime> m_refreshedAt;
    bool m_refreshing = false;
    // Moves on with every target change, so a late refresh knows it is stale.
    quint64 m_refreshGeneration = 0;
};

} // namespace bramblet
