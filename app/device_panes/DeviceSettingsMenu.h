#pragma once

// The device settings menu of a device pane, over the pane's DeviceSettingsModel: appearance,
// text size, location (emulators), status bar, reconnecting the screen, the two options every
// device pane shares, and a submenu of actions per installed app. Its dialogs ask before an
// app's data is cleared or the app uninstalled, and say when a change failed.

#include "model/DevicePaneSettings.h"

#include <QObject>

#include <functional>

class QMenu;
class QWidget;

namespace bramblet {

class ConfirmationSheetPresenter;
class DeviceSettingsModel;
class Theme;

struct DeviceSettingsMenuHooks {
    std::function<void()> reconnectScreen;
    std::function<DevicePaneSettings()> paneSettings;
    std::function<void(const DevicePaneSettings &)> setPaneSettings;
};

void fillDeviceSettingsMenuItems(QMenu *menu, DeviceSettingsModel &model, const Theme &theme,
                                 const DeviceSettingsMenuHooks &hooks);

// Shows the model's pending app action and its last failure as sheets over the view's window.
class DeviceSettingsDialogs : public QObject {
    Q_OBJECT
public:
    DeviceSettingsDialogs(QWidget *view, Theme &theme, DeviceSettingsModel &model);

    bool isAskingToConfirm() const;

private:
    void follow();

    DeviceSettingsModel &m_model;
    ConfirmationSheetPresenter *m_confirm;
    ConfirmationSheetPresenter *m_failure;
};

} // namespace bramblet
