// The device pane's header: the device's name and menus, its buttons, the linked service's
// controls, and what a click on it does.

#include "device_panes/PortDeviceMenu.h"
#include "device_panes/SimulatorPaneView.h"
#include "devices/DeviceMenuItems.h"
#include "layout/DevicePortMenu.h"

#include "device_panes/DeviceSettingsMenu.h"
#include "devices/DeviceSettingsModel.h"
#include "layout/PaneDragData.h"
#include "layout/PaneHeaderBar.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace bramblet {

namespace {

// The Change device button: a borderless menu button whose whole 16 by 16 frame is the hit area,
// showing only its chevron in the theme's tertiary text colour, without a menu indicator.
class DeviceChevronButton : public QToolButton {
public:
    // The colours are read from the theme at each painting, so a theme change needs no more than a
    // repaint.
    DeviceChevronButton(Theme &theme, QWidget *parent)
        : QToolButton(parent)
        , m_theme(theme)
    {
        theme.repaintOnChange(this);
    }

protected:
    // The base class's painting is not called, which is what leaves out the button's frame and the
    // menu indicator.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal side = SymbolIcon::sideForPointSize(8);
        // Centres the glyph: a side of 10 in a width of 16 would start at (16 - 10) / 2 = 3.
        const QRectF glyph(QPointF((width() - side) / 2.0, (height() - side) / 2.0), QSizeF(side, side));
        SymbolIcon::paint(painter, glyph, QStringLiteral("chevron.down"), m_theme.textTertiary());
        // With the base painting skipped, keyboard focus would be invisible unless the ring is
        // painted here.
        if (showsFocusRing(this)) {
            paintFocusRing(painter, QRectF(rect()), 4, m_theme.accent());
        }
    }

private:
    Theme &m_theme;
};

// The switch has no default, so a compiler that checks enum switches can point out a state without
// a text. Such a state gives an empty string.
QString stateText(ProcessState state)
{
    switch (ProcessState::Value(state)) {
    case ProcessState::stopped:
        return QStringLiteral("Stopped");
    case ProcessState::starting:
        return QStringLiteral("Starting");
    case ProcessState::running:
        return QStringLiteral("Running");
    case ProcessState::stopping:
        return QStringLiteral("Stopping");
    case ProcessState::failed:
        return QStringLiteral("Failed");
    case ProcessState::crashed:
        return QStringLiteral("Crashed");
    }
    return {};
}

// Failed and crashed share one colour here and differ only in the text of the tooltip. Stopped
// leaves the switch and gets the grey at the end.
FixedColor stateColor(ProcessState state)
{
    switch (ProcessState::Value(state)) {
    case ProcessState::starting:
        return FixedColor::warningAmber;
    case ProcessState::running:
        return FixedColor::successGreen;
    case ProcessState::stopping:
        return FixedColor::cautionOrange;
    case ProcessState::failed:
    case ProcessState::crashed:
        return FixedColor::errorRed;
    case ProcessState::stopped:
        break;
    }
    return FixedColor::neutralGrey;
}

// Starts from the label's present palette so that its other colour roles are kept.
void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QIcon symbolIcon(const QString &name, const Theme &theme)
{
    return QIcon(SymbolIcon::pixmap(name, 32, theme.textSecondary()));
}

} // namespace

// Creates the lasting widgets of the header; refreshHeader gives them their text, colours and
// visibility. With a pane context the header is a PaneHeaderBar that can be dragged and tapped.
// Without one it is a plain fill with the same row of widgets, and the steps below that need the
// bar test m_handle first.
void SimulatorPaneView::buildHeader()
{
    QHBoxLayout *row = nullptr;
    if (m_services.paneContext) {
        m_handle = new PaneHeaderBar(*m_services.paneContext, this);
        m_handle->setPanel(m_services.panel ? std::optional<QUuid>(m_services.panel->id) : std::nullopt);
        // The bar keeps these callbacks, so they hold the view weakly and do nothing, or give no
        // drag data, once it is gone.
        QPointer<SimulatorPaneView> self(this);
        m_handle->dragData = [self]() -> QMimeData * { return self ? self->headerDragData() : nullptr; };
        m_handle->onTap = [self](Qt::KeyboardModifiers modifiers) {
            if (self) {
                self->handleHeaderTap(modifiers);
            }
        };
        // From here on both kinds of header are reached through m_header and row.
        m_header = m_handle;
        row = m_handle->row();
    } else {
        m_header = new ThemeFill(
            m_theme, [](const Theme &t) { return t.paneHeader(); }, false, this);
        row = new QHBoxLayout(m_header);
    }
    m_header->setObjectName(QStringLiteral("device.header"));
    m_header->setFixedHeight(PaneHeaderBar::kHeight);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(8);

    m_glyph = new QLabel(m_header);
    m_glyph->setFixedSize(16, 16);
    m_glyph->setAlignment(Qt::AlignCenter);
    row->addWidget(m_glyph);
    m_name = new QLabel(m_header);
    m_name->setObjectName(QStringLiteral("device.name"));
    // Plain text, so a device name that contains markup characters is displayed as it is.
    m_name->setTextFormat(Qt::PlainText);
    row->addWidget(m_name);

    m_changeDevice = new DeviceChevronButton(m_theme, m_header);
    m_changeDevice->setObjectName(QStringLiteral("device.changeDevice"));
    m_changeDevice->setToolTip(QStringLiteral("Change device"));
    m_changeDevice->setFixedSize(16, 16);
    // The button has no action of its own; a press opens the menu at once.
    m_changeDevice->setPopupMode(QToolButton::InstantPopup);
    m_changeDevice->setCursor(Qt::PointingHandCursor);
    auto *deviceMenu = new QMenu(m_changeDevice);
    // The menu is refilled at each opening, so it follows the current device list and link. It is
    // cleared first because fillDeviceMenu only appends.
    connect(deviceMenu, &QMenu::aboutToShow, this, [this, deviceMenu] {
        deviceMenu->clear();
        fillDeviceMenu(deviceMenu);
    });
    m_changeDevice->setMenu(deviceMenu);
    // Lets eventFilter see the pointer arrive, so the device list can be refreshed before the menu
    // is opened.
    m_changeDevice->installEventFilter(this);
    row->addWidget(m_changeDevice);
    if (m_handle) {
        m_handle->guardControl(m_changeDevice);
    }

    m_serviceLabel = new QLabel(m_header);
    m_serviceLabel->setObjectName(QStringLiteral("device.linkedService"));
    // Rich text is needed for the coloured dot, which is why refreshHeader escapes the service's
    // name.
    m_serviceLabel->setTextFormat(Qt::RichText);
    row->addWidget(m_serviceLabel);
    // Takes up the free width and so pushes the controls to the right end.
    row->addStretch(1);

    m_controlsHolder = new QWidget(m_header);
    auto *holder = new QHBoxLayout(m_controlsHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    QSizePolicy keep = m_controlsHolder->sizePolicy();
    // The controls come and go with the pointer. Keeping their room while hidden stops the rest of
    // the row from shifting each time.
    keep.setRetainSizeWhenHidden(true);
    m_controlsHolder->setSizePolicy(keep);
    row->addWidget(m_controlsHolder);
    if (m_handle) {
        m_handle->guardControl(m_controlsHolder);
        QPointer<SimulatorPaneView> self(this);
        // Only the pointer's arrival is passed on; when the bar reports that it left, nothing
        // happens here.
        m_handle->onHover = [self](bool hovered) {
            if (self && hovered) {
                self->setHovered(true);
            }
        };
    }
}

// Brings every part of the header in line with the model, the theme and the linked service. It may
// be called at any change: labels are simply set again, while the costlier controls are rebuilt
// only when their key differs.
void SimulatorPaneView::refreshHeader()
{
    const bool collapsed = isCollapsed();
    const bool android = m_pane.platform == DevicePlatform::android;
    const bool running = m_model->phase().kind == SimulatorPaneModel::PhaseKind::running;
    // Drawn for the screen's pixel ratio, so the glyph stays sharp on a dense display.
    m_glyph->setPixmap(SymbolIcon::pixmap(android ? QStringLiteral("candybarphone") : QStringLiteral("iphone"),
                                          SymbolIcon::sideForPointSize(13), m_theme.textSecondary(),
                                          devicePixelRatioF()));
    m_name->setText(m_model->displayName());
    QFont font = m_name->font();
    font.setPointSizeF(13);
    font.setWeight(collapsed ? QFont::Medium : QFont::DemiBold);
    m_name->setFont(font);
    // The strong colour is kept for a running device; in any other phase the name is dimmed.
    setLabelColor(m_name, running ? m_theme.textStrong() : m_theme.textSecondary());

    m_changeDevice->setVisible(!collapsed);

    const std::optional<DevicePaneServices::LinkedService> service = linked();
    m_serviceLabel->setVisible(service.has_value());
    if (service) {
        const QColor dot = m_theme.fixed(stateColor(service->effectiveState));
        const QColor text = m_theme.textTertiary();
        QFont small = m_serviceLabel->font();
        small.setPointSizeF(12);
        m_serviceLabel->setFont(small);
        // The name is escaped, so "a<b" goes in as "a&lt;b" and is not read as a tag. All three
        // values go through one arg call, which keeps a name containing "%1" from being taken for
        // a placeholder.
        m_serviceLabel->setText(QStringLiteral("<span style=\"color:%1\">&#9679;</span>&nbsp;<span "
                                               "style=\"color:%2\">%3</span>")
                                    .arg(dot.name(), text.name(), service->service.name.toHtmlEscaped()));
        m_serviceLabel->setToolTip(service->service.name + QStringLiteral(": ") + stateText(service->effectiveState));
    }
    rebuildControls();
    // During a split drag the controls stay hidden even under the pointer. Without an environment
    // no drag is assumed.
    const bool dragging = m_environment && m_environment->isSplitDragging();
    m_controlsHolder->setVisible(m_hovered && !dragging);
}

// Replaces the header's controls, but only when something they depend on has changed. Refreshes
// are frequent, and rebuilding each time would take buttons away from under the pointer and close
// their menus.
void SimulatorPaneView::rebuildControls()
{
    const bool collapsed = isCollapsed();
    const bool minimizable = m_services.isMinimizable && m_services.isMinimizable();
    const bool minimized = m_services.panel && m_services.panel->isMinimized;
    const std::optional<DevicePaneServices::LinkedService> service = linked();
    const std::optional<QString> settingsSerial =
        m_settings->target() ? std::optional<QString>(m_settings->target()->serial()) : std::nullopt;
    // The key joins the values that shape the controls. An expanded pane that can be minimized but
    // is not, with a service id and no settings target, gives "0101". The serial is part of it
    // because the settings button exists only with a target. Whatever else the controls come to
    // depend on has to be added, or they will stay outdated.
    QString key = QString::number(collapsed) + QString::number(minimizable) + QString::number(minimized) +
        QString::number(m_pane.serviceId.has_value()) + settingsSerial.value_or(QString());
    if (service) {
        // Both states count: reloading goes by the service's own state, Stop and Start by the
        // effective one. The command is included because the reload actions come from it.
        key += service->service.name + service->service.command + QString::number(int(service->effectiveState)) +
            QString::number(int(service->service.state)) + QString::number(service->canStart);
    }
    if (key == m_controlsKey && m_controls) {
        return;
    }
    m_controlsKey = key;
    if (m_controls) {
        // A click on one of these very buttons may have led here, so the old controls are hidden
        // at once but deleted only when control is back in the event loop.
        m_controls->hide();
        m_controls->deleteLater();
        m_controls = nullptr;
    }
    QPointer<SimulatorPaneView> self(this);
    std::optional<PanelHeaderControls::MinimizeControl> minimize;
    if (minimizable) {
        minimize = PanelHeaderControls::MinimizeControl{
            minimized ? QStringLiteral("plus") : QStringLiteral("minus"),
            minimized ? QStringLiteral("Restore panel") : QStringLiteral("Minimize panel"), [self] {
                // Does the same as a plain click on the header, so both go through the headerTap
                // hook.
                if (self) {
                    self->handleHeaderTap(Qt::NoModifier);
                }
            }};
    }
    PanelHeaderControls::CloseControl close{QStringLiteral("Close panel"), [self] {
                                                if (self && self->m_services.closePane) {
                                                    self->m_services.closePane();
                                                }
                                            }};
    PanelHeaderControls::ControlsBuilder pinned;
    PanelHeaderControls::ItemsBuilder pinnedItems;
    // The service's controls come in two forms, a strip of buttons and a list of menu entries, and
    // both need an expanded pane with a linked service. Otherwise the builders stay empty.
    if (!collapsed && service) {
        pinned = [self](PanelHeaderControlSize size) -> QWidget * {
            // The builders run when the controls ask for them, possibly later than this call, so
            // they check that the view still exists. Compact controls are 24 in size, the others
            // 28.
            return self ? self->buildServiceControls(size == PanelHeaderControlSize::compact ? 24 : 28) : nullptr;
        };
        pinnedItems = [self](QMenu *menu) {
            if (self) {
                self->fillServiceItems(menu);
                menu->addSeparator();
            }
        };
    }
    PanelHeaderControls::ControlsBuilder full;
    PanelHeaderControls::ItemsBuilder overflow;
    // A collapsed pane gets neither the device toolbar nor its menu form, which leaves the close
    // control and, where allowed, the minimize control.
    if (!collapsed) {
        full = [self](PanelHeaderControlSize size) -> QWidget * {
            return self ? self->buildDeviceToolbar(size == PanelHeaderControlSize::compact ? 24 : 28) : nullptr;
        };
        overflow = [self](QMenu *menu) {
            if (self) {
                self->fillOverflowItems(menu);
            }
        };
    }
    m_controls =
        new PanelHeaderControls(m_theme, minimize, close, {}, pinned, pinnedItems, full, overflow, m_controlsHolder);
    m_controls->setObjectName(QStringLiteral("device.headerControls"));
    m_controlsHolder->layout()->addWidget(m_controls);
}

// Builds the strip of reload, Stop or Start buttons for the linked service. The link is read anew,
// and if it is gone the strip comes back empty instead of null. The strip has no parent yet, so
// the caller has to take it over. Conditions changed here must be changed in fillServiceItems too,
// its menu form.
QWidget *SimulatorPaneView::buildServiceControls(int size)
{
    const std::optional<DevicePaneServices::LinkedService> service = linked();
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (!service) {
        return strip;
    }
    const QUuid id = service->service.id;
    QPointer<SimulatorPaneView> self(this);
    const std::optional<MobileRunCommand::Parsed> run = linkedRun();
    // Reloading needs a service that is itself running and a command whose run has a reload. While
    // the service is still starting there is a Stop button but no reload button.
    if (service->service.state == ProcessState::running && run && run->run.reload) {
        for (const ServiceReloadAction &action : reloadActions(*run->run.reload)) {
            auto *button =
                new PaneIconButton(m_theme, action.icon, std::nullopt, false, true, size, action.label, strip);
            button->setObjectName(QStringLiteral("device.reload"));
            // The id and the input are copied into the handler, since the service and the action
            // are locals of this build. A reload is sent as an answer to the service's prompt.
            connect(button, &QAbstractButton::clicked, this, [self, id, input = action.input] {
                if (self && self->m_services.answerPrompt) {
                    self->m_services.answerPrompt(id, input);
                }
            });
            row->addWidget(button);
        }
    }
    const QString name = service->service.name;
    // Exactly one of Stop and Start is built. A service that is still starting can already be
    // stopped.
    if (service->effectiveState.isRunningOrStarting()) {
        auto *stop = new PaneIconButton(m_theme, QStringLiteral("stop.fill"), m_theme.fixed(FixedColor::errorRed),
                                        false, true, size, QStringLiteral("Stop ") + name, strip);
        stop->setObjectName(QStringLiteral("device.stopService"));
        connect(stop, &QAbstractButton::clicked, this, [self, id] {
            if (self && self->m_services.stopService) {
                self->m_services.stopService(id);
            }
        });
        row->addWidget(stop);
    } else {
        const bool canStart = service->canStart;
        // When the service can't be started, the button is disabled and also loses its green.
        auto *start =
            new PaneIconButton(m_theme, QStringLiteral("play.fill"),
                               canStart ? std::optional(m_theme.fixed(FixedColor::successGreen)) : std::nullopt, false,
                               canStart, size, QStringLiteral("Start ") + name, strip);
        start->setObjectName(QStringLiteral("device.startService"));
        // Stop names the service by the id taken at building. Start passes no id and leaves it to
        // the hook to find the linked service.
        connect(start, &QAbstractButton::clicked, this, [self] {
            if (self && self->m_services.startLinkedService) {
                self->m_services.startLinkedService();
            }
        });
        row->addWidget(start);
    }
    row->addWidget(new PaneHeaderSeparator(m_theme, strip));
    return strip;
}

// The menu form of buildServiceControls, with the same conditions in the same order. Without a
// linked service it adds nothing.
void SimulatorPaneView::fillServiceItems(QMenu *menu)
{
    const std::optional<DevicePaneServices::LinkedService> service = linked();
    if (!service) {
        return;
    }
    const QUuid id = service->service.id;
    const std::optional<MobileRunCommand::Parsed> run = linkedRun();
    if (service->service.state == ProcessState::running && run && run->run.reload) {
        for (const ServiceReloadAction &action : reloadActions(*run->run.reload)) {
            QAction *item = menu->addAction(symbolIcon(action.icon, m_theme), action.label);
            connect(item, &QAction::triggered, this, [this, id, input = action.input] {
                if (m_services.answerPrompt) {
                    m_services.answerPrompt(id, input);
                }
            });
        }
    }
    if (service->effectiveState.isRunningOrStarting()) {
        QAction *stop = menu->addAction(symbolIcon(QStringLiteral("stop.fill"), m_theme),
                                        QStringLiteral("Stop ") + service->service.name);
        connect(stop, &QAction::triggered, this, [this, id] {
            if (m_services.stopService) {
                m_services.stopService(id);
            }
        });
    } else {
        QAction *start = menu->addAction(symbolIcon(QStringLiteral("play.fill"), m_theme),
                                         QStringLiteral("Start ") + service->service.name);
        start->setEnabled(service->canStart);
        connect(start, &QAction::triggered, this, [this] {
            if (m_services.startLinkedService) {
                m_services.startLinkedService();
            }
        });
    }
}

// Builds the strip of device buttons: rotation, the platform's own buttons, settings and the link.
// fillOverflowItems offers the same commands as menu entries, so a command added here belongs
// there as well.
QWidget *SimulatorPaneView::buildDeviceToolbar(int size)
{
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("device.toolbar"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPointer<SimulatorPaneView> self(this);
    // Adds one plain button to the strip. The object name is made from the icon, so "rotate.left"
    // becomes "device.rotate.left". The button is returned for callers that attach a menu to it.
    const auto add = [&](const QString &icon, const QString &help, std::function<void()> action) {
        auto *button = new PaneIconButton(m_theme, icon, std::nullopt, false, true, size, help, strip);
        button->setObjectName(QStringLiteral("device.") + icon);
        connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        row->addWidget(button);
        return button;
    };
    add(QStringLiteral("rotate.left"), QStringLiteral("Rotate left"), [self] {
        if (self) {
            self->rotate(false);
        }
    });
    add(QStringLiteral("rotate.right"), QStringLiteral("Rotate right"), [self] {
        if (self) {
            self->rotate(true);
        }
    });
    for (const DeviceButton button : deviceButtons(m_pane.platform)) {
        const DeviceButtonInfo info = deviceButtonInfo(button);
        // The button value is copied into the handler, which looks up the key code when pressed.
        add(info.icon, info.title, [self, button] {
            if (self) {
                self->pressDeviceButton(button);
            }
        });
    }
    if (m_settings->target()) {
        // The action is empty because the click has to place a menu below the button, which exists
        // only once add has returned it. The handler is connected just after.
        auto *settings = add(QStringLiteral("gearshape"), QStringLiteral("Device settings and apps"), [] {});
        auto *menu = new QMenu(settings);
        connect(settings, &QAbstractButton::clicked, this, [this, settings, menu] {
            // Cleared and filled at each click, so the check marks match the device's present
            // settings.
            menu->clear();
            fillDeviceSettings(menu);
            // Opens the menu at the button's lower left corner: a button 28 high with its top left
            // at (500, 100) on the screen gives (500, 128). popup returns at once and does not
            // wait for a choice.
            menu->popup(settings->mapToGlobal(QPoint(0, settings->height())));
        });
    }
    const QString word = SimulatorPaneModel::deviceWord(m_pane.platform).toLower();
    // The button is given whether the pane has a service id, which is why that is part of the key
    // in rebuildControls.
    auto *link = new PaneIconButton(m_theme, QStringLiteral("link"), std::nullopt, m_pane.serviceId.has_value(), true,
                                    size, QStringLiteral("Link a service that runs the app on this ") + word, strip);
    link->setObjectName(QStringLiteral("device.link"));
    auto *linkMenu = new QMenu(link);
    connect(link, &QAbstractButton::clicked, this, [this, link, linkMenu] {
        linkMenu->clear();
        fillLinkMenu(linkMenu);
        linkMenu->popup(link->mapToGlobal(QPoint(0, link->height())));
    });
    row->addWidget(link);
    return strip;
}

// The menu form of buildDeviceToolbar, with the device menu added. The submenus are filled at once
// and not when they open, so their entries are as current as this call.
void SimulatorPaneView::fillOverflowItems(QMenu *menu)
{
    if (isCollapsed()) {
        return;
    }
    connect(menu->addAction(symbolIcon(QStringLiteral("rotate.left"), m_theme), QStringLiteral("Rotate Left")),
            &QAction::triggered, this, [this] { rotate(false); });
    connect(menu->addAction(symbolIcon(QStringLiteral("rotate.right"), m_theme), QStringLiteral("Rotate Right")),
            &QAction::triggered, this, [this] { rotate(true); });
    for (const DeviceButton button : deviceButtons(m_pane.platform)) {
        const DeviceButtonInfo info = deviceButtonInfo(button);
        connect(menu->addAction(symbolIcon(info.icon, m_theme), info.title), &QAction::triggered, this,
                [this, button] { pressDeviceButton(button); });
    }
    // The same condition as for the toolbar's settings button, so both forms offer the settings
    // together.
    if (m_settings->target()) {
        fillDeviceSettings(
            menu->addMenu(symbolIcon(QStringLiteral("gearshape"), m_theme), QStringLiteral("Device Settings")));
    }
    const bool android = m_pane.platform == DevicePlatform::android;
    QMenu *device =
        menu->addMenu(symbolIcon(android ? QStringLiteral("candybarphone") : QStringLiteral("iphone"), m_theme),
                      QStringLiteral("Device"));
    fillDeviceMenu(device);
    QMenu *link = menu->addMenu(symbolIcon(QStringLiteral("link"), m_theme), QStringLiteral("Linked Service"));
    fillLinkMenu(link);
}

void SimulatorPaneView::fillDeviceSettings(QMenu *menu)
{
    DeviceSettingsMenuHooks hooks;
    // The reconnect entry is chosen later than this call, so the model is held by a guarded
    // pointer and tested then.
    QPointer<SimulatorPaneModel> model(m_model);
    hooks.reconnectScreen = [this, model] {
        if (model) {
            startTask(model->retry());
        }
    };
    // These may be unset; the menu tests them before each use.
    hooks.paneSettings = m_services.paneSettings;
    hooks.setPaneSettings = m_services.setPaneSettings;
    fillDeviceSettingsMenuItems(menu, *m_settings, m_theme, hooks);
}

// Fills the list of devices that the pane can switch to and, where the linked command allows it, a
// submenu that runs a copy on another device. Used by the chevron's menu and by the overflow menu,
// both of which hand in an empty menu.
void SimulatorPaneView::fillDeviceMenu(QMenu *menu)
{
    const std::optional<DevicePaneServices::LinkedService> service = linked();
    // When the linked service settles the device, no switch is offered, and one disabled line says
    // where the device is set.
    if (linkedServiceFixesDevice() && service) {
        menu->addAction(service->service.name + QStringLiteral(" sets its device in package.json"))->setEnabled(false);
        return;
    }
    // The shared device menu: recent devices and one section per group, the pane's device checked,
    // devices the linked command cannot name disabled.
    const QList<DeviceChoice> devices = m_services.devices ? m_services.devices() : QList<DeviceChoice>();
    const QList<DeviceChoice> recent = m_services.recentDevices ? m_services.recentDevices() : QList<DeviceChoice>();
    // Without the hook the list counts as loaded, so the menu does not present it as still
    // loading.
    const bool loaded = !m_services.devicesLoaded || m_services.devicesLoaded();
    const QString current = DeviceChoice::key(m_pane.platform, m_pane.deviceId);
    const std::optional<MobileRunCommand::Parsed> run = linkedRun();
    // Only a linked command with a recognised run has a slot. Without one the devices are not
    // limited by any command.
    const std::optional<DeviceSlot> slot = run ? run->slot : std::nullopt;
    // Serves both lists of this menu, which differ in whether the pane's own device is left out
    // and in what a choice does.
    const auto addDevices = [&](QMenu *into, bool omitsCurrent, std::function<void(const DeviceChoice &)> pick) {
        const DeviceMenuItems built = DeviceMenuItems::build(devices, recent, loaded, current, slot, omitsCurrent);
        // Every entry of the menu, recent ones included, is a device of the list.
        fillDevicePortMenu(into, portDeviceMenu(built), m_theme, [devices, pick](const QString &key) {
            // A menu entry gives back only its key, so the device is looked up in the list copied
            // at filling. An unknown key does nothing.
            if (const std::optional<DeviceChoice> device = DeviceChoices::withKey(devices, key)) {
                pick(*device);
            }
        });
    };
    addDevices(menu, false, [this](const DeviceChoice &device) {
        if (m_services.switchDevice) {
            m_services.switchDevice(device);
        }
    });
    // A copy needs a slot in the linked command where another device can be named, besides the
    // hook that runs it.
    if (slot && m_services.runCopy) {
        menu->addSeparator();
        QMenu *copy = menu->addMenu(QStringLiteral("Run a Copy on Another Device"));
        // The pane's own device is left out, since the copy is meant for another one.
        addDevices(copy, true, [this](const DeviceChoice &device) { m_services.runCopy(device); });
    }
}

// Fills up to three parts: the workspace's services, Unlink, and the layout of the service log.
// Each part depends on its own condition, so Unlink can follow the line saying that there are no
// services.
void SimulatorPaneView::fillLinkMenu(QMenu *menu)
{
    const QList<Service> services = m_services.workspaceServices ? m_services.workspaceServices() : QList<Service>();
    if (services.isEmpty()) {
        menu->addAction(QStringLiteral("No services in this workspace"))->setEnabled(false);
    }
    for (const Service &service : services) {
        // An empty service id equals no service's id, so nothing is checked while the pane is
        // unlinked.
        const bool linkedHere = m_pane.serviceId == service.id;
        QAction *item = linkedHere ? menu->addAction(symbolIcon(QStringLiteral("checkmark"), m_theme), service.name)
                                   : menu->addAction(service.name);
        connect(item, &QAction::triggered, this, [this, id = service.id] {
            if (m_services.linkService) {
                m_services.linkService(id);
            }
        });
    }
    // Goes by the pane's own id and not by the list above, so a link to a service that is no
    // longer listed can still be removed.
    if (m_pane.serviceId) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Unlink")), &QAction::triggered, this, [this] {
            if (m_services.linkService) {
                // Unlinking uses the same hook as linking, with no id.
                m_services.linkService(std::nullopt);
            }
        });
    }
    // No axis, from a missing hook or an empty answer, leaves this section out.
    const std::optional<SplitAxis> axis = m_services.serviceLogAxis ? m_services.serviceLogAxis() : std::nullopt;
    if (axis) {
        menu->addSeparator();
        menu->addSection(QStringLiteral("Service Log"));
        // The axis is the direction in which the two parts follow each other: vertical puts one
        // above the other, horizontal puts them side by side.
        const QList<std::tuple<SplitAxis, QString, QString>> choices{
            {SplitAxis::vertical, QStringLiteral("Stacked"), QStringLiteral("rectangle.split.1x2")},
            {SplitAxis::horizontal, QStringLiteral("Side by Side"), QStringLiteral("rectangle.split.2x1")}};
        for (const auto &[choice, label, icon] : choices) {
            // The check mark takes the place of the current choice's own icon, as an entry has
            // room for one.
            QAction *item =
                menu->addAction(symbolIcon(choice == *axis ? QStringLiteral("checkmark") : icon, m_theme), label);
            // The init-capture copies the structured binding, which refers to an element of a list
            // that is gone when the entry is chosen.
            connect(item, &QAction::triggered, this, [this, choice = choice] {
                if (m_services.setServiceLogAxis) {
                    m_services.setServiceLogAxis(choice);
                }
            });
        }
    }
}

// Turns the pane by one step and has the device follow. The new orientation is worked out on a
// copy and handed to updatePane; m_pane is not written here. The device's rotation is taken from
// that same copy, so both agree whether or not the hook has already changed m_pane.
void SimulatorPaneView::rotate(bool right)
{
    DevicePane turnedPane = m_pane;
    turnedPane.orientation = turned(m_pane.orientation, right);
    if (m_services.updatePane) {
        m_services.updatePane(turnedPane);
    }
    // The device itself is turned only on Android and only while its serial is known. In other
    // cases just the pane's orientation changes.
    if (m_pane.platform == DevicePlatform::android && m_model->serial() && m_services.rotateDevice) {
        m_services.rotateDevice(*m_model->serial(), androidRotation(turnedPane.orientation));
    }
}

// Sends the button's key code to the device. On other platforms, or before the device has a
// serial, the press does nothing.
void SimulatorPaneView::pressDeviceButton(DeviceButton button)
{
    if (m_pane.platform != DevicePlatform::android || !m_model->serial() || !m_services.pressDeviceKey) {
        return;
    }
    m_services.pressDeviceKey(*m_model->serial(), deviceButtonInfo(button).keyCode);
}

// Reached from a click on the header bar and from the minimize control, which passes no modifiers.
void SimulatorPaneView::handleHeaderTap(Qt::KeyboardModifiers modifiers)
{
    if (m_services.headerTap) {
        m_services.headerTap(modifiers);
    }
}

bool SimulatorPaneView::eventFilter(QObject *watched, QEvent *event)
{
    // The device list is read again (when old) as the pointer comes to the Change device button.
    const bool deviceMenu = watched == m_changeDevice || watched->objectName() == u"device.menuButton";
    // Called on each arrival of the pointer; whether the list is old enough to be read again is
    // decided behind the hook.
    if (deviceMenu && event->type() == QEvent::Enter && m_services.refreshDevices) {
        m_services.refreshDevices();
    }
    // The event is only observed. Passing it on lets the button still get its hover.
    return QWidget::eventFilter(watched, event);
}

// Without a panel there is nothing to move, so no data is given. Otherwise the drag carries the
// panel's id and content and whether it is minimized.
QMimeData *SimulatorPaneView::headerDragData() const
{
    if (!m_services.panel) {
        return nullptr;
    }
    return PaneDragData{m_services.panel->id, m_services.panel->content, m_services.panel->isMinimized}.mimeData();
}

} // namespace bramblet
