#pragma once

// The pane that shows one Android device (or, on a computer that has them, an iOS simulator): its
// header names the device and carries the device's buttons (rotate, Back, Home, Recent Apps), the
// device and link menus and the linked service's controls; under it a dark stage shows what the
// pane's model knows: a spinner while it looks, a message with actions when the device is missing,
// shut down or failed, a boot line while it boots, and the live screen while it runs.
//
// The pane's model and its bookkeeping live as long as the pane shows the same device; a pane
// switched to another device gets a new view. While the pane is shown in the active view it counts
// as showing its device (no idle shut-down) and watches the device for app crashes while it runs.

#include "device_panes/DevicePaneServices.h"
#include "device_panes/DeviceScreenShape.h"
#include "layout/PaneContentView.h"
#include "model/DevicePane.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QToolButton;

namespace bramblet {

class AndroidScreenView;
class DevicePaneMessage;
class DeviceSettingsDialogs;
class DeviceSettingsModel;
class LayoutEnvironment;
class PaneHeaderBar;
class PanelHeaderControls;
class Theme;
class ThemeFill;

class SimulatorPaneView : public QWidget, public PaneContentView {
    Q_OBJECT
public:
    enum class DeviceButton { back, home, recents };
    struct DeviceButtonInfo {
        QString title;
        QString icon;
        int keyCode;
    };
    static DeviceButtonInfo deviceButtonInfo(DeviceButton button);
    static QList<DeviceButton> deviceButtons(DevicePlatform platform);
    // The next orientation a quarter turn away, and Android's user rotation for one.
    static SimulatorOrientation turned(SimulatorOrientation orientation, bool right);
    static int androidRotation(SimulatorOrientation orientation);

    SimulatorPaneView(Theme &theme, DevicePaneServices services, const DevicePane &pane, QWidget *parent = nullptr);
    ~SimulatorPaneView() override;

    SimulatorPaneModel &model() const { return *m_model; }
    DeviceSettingsModel &settings() const { return *m_settings; }
    DeviceSettingsDialogs &settingsDialogs() const { return *m_dialogs; }
    DevicePane pane() const { return m_pane; }
    bool takePanelNode(const LayoutNode::PanelNode &panel) override;
    void takeEnvironment(LayoutEnvironment *environment) override;

    // What the pane reads of its view and settings.
    bool isCollapsed() const;
    bool isActive() const;
    DeviceScreenShape screenShape() const;
    double screenMargin() const;

    // The parts as shown now (null where absent).
    QLabel *nameLabel() const { return m_name; }
    QToolButton *changeDeviceButton() const { return m_changeDevice; }
    QLabel *linkedServiceLabel() const { return m_serviceLabel; }
    PanelHeaderControls *headerControls() const { return m_controls; }
    QWidget *stageContent() const { return m_content; }
    DevicePaneMessage *message() const;
    AndroidScreenView *screen() const { return m_screen; }
    bool controlsVisible() const;
    QString notice() const;

    // The menus, built as they would open.
    void fillDeviceMenu(QMenu *menu);
    void fillLinkMenu(QMenu *menu);
    void fillOverflowItems(QMenu *menu);
    // The linked service's reload, start and stop items.
    void fillServiceItems(QMenu *menu);
    // The device's settings and apps; only while the device runs.
    void fillDeviceSettings(QMenu *menu);

    // The header's actions.
    void rotate(bool right);
    void pressDeviceButton(DeviceButton button);
    void handleHeaderTap(Qt::KeyboardModifiers modifiers);
    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }
    QMimeData *headerDragData() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void refresh();
    void refreshHeader();
    void refreshStage();
    void rebuildControls();
    QWidget *buildDeviceToolbar(int size);
    QWidget *buildServiceControls(int size);
    QWidget *buildScreenArea();
    QWidget *buildShutdownActions();
    QPushButton *menuButton(const QString &title, std::function<void(QMenu *)> fill, QWidget *parent);
    void runTasks();
    void setCrashWatch(const std::optional<std::pair<QString, QString>> &device);
    void setCountedInLifetime(bool counted);
    void showNotice(const QString &text);
    std::optional<DevicePaneServices::LinkedService> linked() const;
    std::optional<MobileRunCommand::Parsed> linkedRun() const;
    bool linkedServiceFixesDevice() const;
    void startTask(QCoro::Task<> &&task);

    Theme &m_theme;
    DevicePaneServices m_services;
    DevicePane m_pane;
    QPointer<LayoutEnvironment> m_environment;
    SimulatorPaneModel *m_model;
    DeviceSettingsModel *m_settings;
    DeviceSettingsDialogs *m_dialogs;

    ThemeFill *m_header = nullptr;
    PaneHeaderBar *m_handle = nullptr;
    QLabel *m_glyph = nullptr;
    QLabel *m_name = nullptr;
    QToolButton *m_changeDevice = nullptr;
    QLabel *m_serviceLabel = nullptr;
    QWidget *m_controlsHolder = nullptr;
    PanelHeaderControls *m_controls = nullptr;
    QString m_controlsKey;
    ThemeFill *m_divider = nullptr;
    QWidget *m_stage = nullptr;
    QWidget *m_content = nullptr;
    QString m_contentKey;
    AndroidScreenView *m_screen = nullptr;
    QWidget *m_screenSpinner = nullptr;
    QLabel *m_notice = nullptr;
    bool m_hovered = false;
    bool m_loaded = false;

    // The tasks' current keys: what they counted or started, to undo on a change.
    std::optional<std::pair<QString, QString>> m_crashWatch; // serial, name
    bool m_countedInLifetime = false;
    std::optional<QString> m_rotatedSerial;
};

} // namespace bramblet
