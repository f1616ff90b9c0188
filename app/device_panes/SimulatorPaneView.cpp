/*
 * Shows one device pane as a header, a divider and a dark stage whose content follows the model's
 * phase. Changes of the model, theme, services, panel or environment end in refresh(), which
 * updates the header, then the stage, then the work outside the widget: rotation, crash watch,
 * settings target and the count of open panes. The stage is described by a text key and rebuilt
 * when that key differs, so frequent refreshes leave a running screen in place. Buttons start the
 * model's coroutines, and their outcome comes back through its changed() signal.
 */
#include "device_panes/SimulatorPaneView.h"

#include "device_panes/AndroidScreenView.h"
#include "device_panes/DevicePaneMessage.h"
#include "device_panes/DeviceSettingsMenu.h"
#include "devices/DeviceSettingsModel.h"
#include "layout/PaneDragData.h"
#include "layout/PaneHeaderBar.h"
#include "ui/LayoutEnvironment.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace bramblet {

namespace {

// The stage under the header: black at 0.92 over the pane's colour, whatever the theme.
class DeviceStage : public QWidget {
public:
    DeviceStage(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("device.stage"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_theme.pane());
        // The opaque pane colour goes first because this black is translucent: 0.92 * 255 + 0.5 is
        // 235.1, cut to an alpha of 235.
        painter.fillRect(rect(), QColor(0, 0, 0, int(0.92 * 255 + 0.5)));
    }
    // The stage has no layout, so its content is stretched here by hand. The notice is left out
    // because showNotice() gives it its own place at the bottom, and windows parented to the stage
    // keep their own geometry.
    void resizeEvent(QResizeEvent *) override
    {
        for (QObject *child : children()) {
            if (auto *widget = qobject_cast<QWidget *>(child); widget && widget->isWindow() == false) {
                if (widget->objectName() == QStringLiteral("device.notice")) {
                    continue;
                }
                widget->setGeometry(rect());
            }
        }
    }

private:
    Theme &m_theme;
};

} // namespace

SimulatorPaneView::DeviceButtonInfo SimulatorPaneView::deviceButtonInfo(DeviceButton button)
{
    switch (button) {
    case DeviceButton::back:
        return {QStringLiteral("Back"), QStringLiteral("chevron.backward"), 4};
    case DeviceButton::home:
        return {QStringLiteral("Home"), QStringLiteral("house"), 3};
    case DeviceButton::recents:
        return {QStringLiteral("Recent Apps"), QStringLiteral("square.on.square"), 187};
    }
    return {};
}

QList<SimulatorPaneView::DeviceButton> SimulatorPaneView::deviceButtons(DevicePlatform platform)
{
    if (platform == DevicePlatform::android) {
        return {DeviceButton::back, DeviceButton::home, DeviceButton::recents};
    }
    return {DeviceButton::home};
}

SimulatorOrientation SimulatorPaneView::turned(SimulatorOrientation orientation, bool right)
{
    // Right: portrait, top right, upside down, top left; left is the same cycle backwards.
    static const QList<SimulatorOrientation> cycle{SimulatorOrientation::portrait, SimulatorOrientation::topRight,
                                                   SimulatorOrientation::upsideDown, SimulatorOrientation::topLeft};
    // An orientation that isn't in the list gives -1, which becomes 0 and so counts as portrait.
    const qsizetype at = std::max<qsizetype>(cycle.indexOf(orientation), 0);
    // Left adds 3 instead of taking 1 away, which keeps the remainder from going negative: from
    // portrait, right gives index 1, top right, and left gives (0 + 3) % 4 = 3, top left.
    return cycle[(at + (right ? 1 : 3)) % 4];
}

// Runs against the cycle in turned(): turning right from portrait gives 0, 3, 2, 1.
int SimulatorPaneView::androidRotation(SimulatorOrientation orientation)
{
    switch (orientation) {
    case SimulatorOrientation::portrait:
        return 0;
    case SimulatorOrientation::topLeft:
        return 1;
    case SimulatorOrientation::upsideDown:
        return 2;
    case SimulatorOrientation::topRight:
        return 3;
    }
    return 0;
}

SimulatorPaneView::SimulatorPaneView(Theme &theme, DevicePaneServices services, const DevicePane &pane, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_services(std::move(services))
    , m_pane(pane)
{
    setObjectName(QStringLiteral("pane.device.view"));
    // A factory in the services can supply the model; without one the pane makes its own, which
    // talks to this computer's devices.
    m_model = m_services.makeModel ? m_services.makeModel(pane, this)
                                   : new SimulatorPaneModel(pane.platform, pane.deviceId, this);
    m_settings = new DeviceSettingsModel(this);
    m_dialogs = new DeviceSettingsDialogs(this, m_theme, *m_settings);
    // Device settings show in the header alone, so the stage and the tasks aren't gone through
    // again.
    connect(m_settings, &DeviceSettingsModel::changed, this, [this] { refreshHeader(); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(m_header);
    m_divider = new ThemeFill(
        m_theme, [](const Theme &t) { return t.hairline(); }, false, this);
    m_divider->setFixedHeight(1);
    column->addWidget(m_divider);
    m_stage = new DeviceStage(m_theme, this);
    column->addWidget(m_stage, 1);
    // A child of the stage beside the content, in no layout, so that it can lie over whatever the
    // stage shows.
    m_notice = new QLabel(m_stage);
    m_notice->setObjectName(QStringLiteral("device.notice"));
    // Text that looks like markup is shown as it is, not rendered as rich text.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->hide();

    connect(m_model, &SimulatorPaneModel::changed, this, [this] { refresh(); });
    connect(&m_theme, &Theme::changed, this, [this] {
        // A change of theme, services, panel or environment empties this key before the refresh; a
        // change of the model leaves it alone.
        m_controlsKey.clear();
        refresh();
    });
    if (m_services.onChanged) {
        m_services.onChanged(this, [this] {
            m_controlsKey.clear();
            refresh();
        });
    }
    // This first pass runs the tasks too. With no environment the layout counts as active, so the
    // pane is counted as open from here on, before it is shown.
    refresh();
}

// Ends what runTasks() may have begun, while the service callbacks still exist. Both calls do
// nothing if the watch or the count has already ended.
SimulatorPaneView::~SimulatorPaneView()
{
    setCrashWatch(std::nullopt);
    setCountedInLifetime(false);
}

// False means that nothing was taken over and this view can't stand for the panel.
bool SimulatorPaneView::takePanelNode(const LayoutNode::PanelNode &panel)
{
    const DevicePane *pane = panel.content.asDevice();
    // Another device is another pane: a new view with its own model.
    if (pane == nullptr || pane->platform != m_pane.platform || pane->deviceId != m_pane.deviceId) {
        return false;
    }
    // The device is the same, but other fields such as the orientation or the linked service may
    // differ. The model is kept, so a running screen isn't interrupted.
    m_pane = *pane;
    m_services.panel = panel;
    m_controlsKey.clear();
    refresh();
    return true;
}

void SimulatorPaneView::takeEnvironment(LayoutEnvironment *environment)
{
    if (m_environment == environment) {
        return;
    }
    if (m_environment) {
        // Without this the former environment would go on refreshing a pane that no longer belongs
        // to it.
        disconnect(m_environment, nullptr, this, nullptr);
    }
    m_environment = environment;
    if (environment != nullptr) {
        connect(environment, &LayoutEnvironment::changed, this, [this] {
            m_controlsKey.clear();
            refresh();
        });
    }
    if (m_handle) {
        m_handle->setEnvironment(environment);
    }
    m_controlsKey.clear();
    refresh();
}

// Two things fold a pane: its own panel is minimised, or a group around it is collapsed.
bool SimulatorPaneView::isCollapsed() const
{
    const bool minimized = m_services.panel && m_services.panel->isMinimized;
    return minimized || (m_environment && m_environment->isInsideCollapsedGroup());
}

// Decides whether the screen may run. A view without an environment counts as being in an active
// layout.
bool SimulatorPaneView::isActive() const
{
    const bool layoutActive = !m_environment || m_environment->isLayoutActive();
    return layoutActive && !isCollapsed();
}

DeviceScreenShape SimulatorPaneView::screenShape() const
{
    const DevicePaneSettings settings = m_services.paneSettings ? m_services.paneSettings() : DevicePaneSettings{};
    return DeviceScreenShape{m_model->screenCornerShare().value_or(0), settings.showsFrame};
}

double SimulatorPaneView::screenMargin() const
{
    const DevicePaneSettings settings = m_services.paneSettings ? m_services.paneSettings() : DevicePaneSettings{};
    return settings.hasMargin ? 12 : 0;
}

// Null while the stage is empty or shows a spinner, a progress line or the screen, since the cast
// succeeds for a message widget alone.
DevicePaneMessage *SimulatorPaneView::message() const
{
    return qobject_cast<DevicePaneMessage *>(m_content);
}

QString SimulatorPaneView::notice() const
{
    // isVisible() is also false when a parent is hidden, so a collapsed pane reports no notice
    // even if the label wasn't hidden itself.
    return m_notice->isVisible() ? m_notice->text() : QString();
}

void SimulatorPaneView::showNotice(const QString &text)
{
    m_notice->setText(text);
    QPalette palette = m_notice->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 217));
    m_notice->setPalette(palette);
    const int side = 16;
    // On a stage of 400 by 300 the label is 368 wide and 40 high at x 16, y 244, which leaves 16
    // below it. The lower limits keep position and width from going negative on a tiny stage.
    m_notice->setGeometry(side, std::max(m_stage->height() - 56, 0), std::max(m_stage->width() - 2 * side, 0), 40);
    m_notice->show();
    // Content made after the label lies above it in the stacking order and would cover it.
    m_notice->raise();
    QTimer::singleShot(4000, m_notice, [label = m_notice] { label->hide(); });
}

// Empty when the pane names no service, when the services offer no lookup, or when the lookup
// itself finds nothing.
std::optional<DevicePaneServices::LinkedService> SimulatorPaneView::linked() const
{
    if (!m_pane.serviceId || !m_services.linkedService) {
        return std::nullopt;
    }
    return m_services.linkedService();
}

std::optional<MobileRunCommand::Parsed> SimulatorPaneView::linkedRun() const
{
    const std::optional<DevicePaneServices::LinkedService> service = linked();
    if (!service) {
        return std::nullopt;
    }
    return MobileRunCommand::cachedParse(service->service.command, service->service.workingDirectory);
}

// True only for a command that parses to a run with a device and without a slot. No linked
// service, or a command that doesn't parse, gives false.
bool SimulatorPaneView::linkedServiceFixesDevice() const
{
    const std::optional<MobileRunCommand::Parsed> run = linkedRun();
    return run && !run->slot && run->run.device.has_value();
}

void SimulatorPaneView::startTask(QCoro::Task<> &&task)
{
    // Not tied to the view's life: the outcome shows through the model while the view lives.
    QCoro::connect(std::move(task), m_model, [] {});
}

void SimulatorPaneView::refresh()
{
    const bool collapsed = isCollapsed();
    m_divider->setVisible(!collapsed);
    m_stage->setVisible(!collapsed);
    // Collapsed, the pane can't grow past its header bar, so the layout gives the rest away;
    // QWIDGETSIZE_MAX lifts the limit again.
    setMaximumHeight(collapsed ? PaneHeaderBar::kHeight : QWIDGETSIZE_MAX);
    refreshHeader();
    refreshStage();
    runTasks();
}

void SimulatorPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The device is looked up on the first show, not in the constructor, so a pane that stays
    // hidden doesn't start adb queries. Later shows keep the state the model already has.
    if (!m_loaded) {
        m_loaded = true;
        startTask(m_model->load());
        if (m_services.devicesLoaded && m_services.refreshDevices && !m_services.devicesLoaded()) {
            m_services.refreshDevices();
        }
    }
}

// Runs on every refresh, so rotation, crash watch and open count are compared with what was last
// applied and act on a difference alone.
void SimulatorPaneView::runTasks()
{
    const SimulatorPaneModel::Phase phase = m_model->phase();
    const bool running = phase.kind == SimulatorPaneModel::PhaseKind::running;
    const std::optional<QString> serial = m_model->serial();

    // Turn a running device to the pane's orientation once per serial; portrait is left alone.
    const std::optional<QString> rotationKey = running ? serial : std::nullopt;
    // Leaving the running phase empties the key, so the same device is turned again when it next
    // runs. A new orientation for a device that already runs doesn't change the key and isn't sent
    // from here.
    if (rotationKey != m_rotatedSerial) {
        m_rotatedSerial = rotationKey;
        if (rotationKey && m_pane.platform == DevicePlatform::android &&
            m_pane.orientation != SimulatorOrientation::portrait && m_services.rotateDevice) {
            m_services.rotateDevice(*rotationKey, androidRotation(m_pane.orientation));
        }
    }

    // The name is part of the watch: a device renamed while it runs ends the old watch and starts
    // one under the new name.
    std::optional<std::pair<QString, QString>> watch;
    if (running && serial && m_pane.platform == DevicePlatform::android) {
        watch = std::pair(*serial, m_model->displayName());
    }
    setCrashWatch(watch);

    // The settings menu works on the running device; a change of device withdraws its question.
    std::optional<AndroidDeviceTarget> target;
    if (running && serial && m_pane.platform == DevicePlatform::android) {
        target = AndroidDeviceTarget(*serial);
    }
    m_settings->setTarget(target);

    // Collapsing isn't asked about here, unlike in isActive(): a minimised pane in an active
    // layout still counts as open.
    const bool layoutActive = !m_environment || m_environment->isLayoutActive();
    setCountedInLifetime(layoutActive);
}

// Ends the old watch with the exact pair it was started with, then starts the new one. Going from
// device A to B calls watchCrashes for A with false, then for B with true; an equal pair calls
// nothing.
void SimulatorPaneView::setCrashWatch(const std::optional<std::pair<QString, QString>> &device)
{
    if (device == m_crashWatch) {
        return;
    }
    if (m_crashWatch && m_services.watchCrashes) {
        m_services.watchCrashes(m_crashWatch->first, m_crashWatch->second, false);
    }
    m_crashWatch = device;
    if (m_crashWatch && m_services.watchCrashes) {
        m_services.watchCrashes(m_crashWatch->first, m_crashWatch->second, true);
    }
}

// Reports changes only, so paneOpened and paneClosed alternate and a count kept from them stays
// balanced.
void SimulatorPaneView::setCountedInLifetime(bool counted)
{
    if (counted == m_countedInLifetime) {
        return;
    }
    m_countedInLifetime = counted;
    if (counted && m_services.paneOpened) {
        m_services.paneOpened(m_pane.platform, m_pane.deviceId);
    } else if (!counted && m_services.paneClosed) {
        m_services.paneClosed(m_pane.platform, m_pane.deviceId);
    }
}

void SimulatorPaneView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void SimulatorPaneView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void SimulatorPaneView::setHovered(bool hovered)
{
    // During a split drag or in an inactive layout both enter and leave are ignored, so the header
    // doesn't flicker as the pointer crosses panes.
    if (m_environment && (m_environment->isSplitDragging() || !m_environment->isLayoutActive())) {
        return;
    }
    if (hovered == m_hovered) {
        return;
    }
    m_hovered = hovered;
    refreshHeader();
    if (hovered) {
        const std::optional<QDateTime> refreshed = m_settings->refreshedAt();
        // Device settings are read again on entry if they were never read or are at least 5
        // seconds old: read at second 0, an entry at second 4 keeps them and one at second 5
        // refreshes.
        if (!refreshed || refreshed->secsTo(QDateTime::currentDateTimeUtc()) >= 5) {
            m_settings->refresh();
        }
    }
    if (hovered && m_environment) {
        const PaneActions &actions = m_environment->paneActions();
        actions.setActiveProjectId(std::nullopt);
        actions.setActiveBrowserSessionId(std::nullopt);
        actions.setActiveAgentSessionId(std::nullopt);
    }
}

bool SimulatorPaneView::controlsVisible() const
{
    // isVisibleTo() leaves out whether the view itself is on screen, so the answer also holds
    // before its window is shown.
    return m_controlsHolder != nullptr && m_controlsHolder->isVisibleTo(this) && m_controls != nullptr &&
        m_controls->isVisibleTo(this);
}

// ---- The stage ----

void SimulatorPaneView::refreshStage()
{
    // Works in three steps: describe the wanted content as a key, update a screen that is already
    // there, then replace the content if the key differs.
    const SimulatorPaneModel::Phase phase = m_model->phase();
    const bool android = m_pane.platform == DevicePlatform::android;
    const QString icon = android ? QStringLiteral("candybarphone") : QStringLiteral("iphone");
    // A running device shows the "Starting" line instead of its screen while the linked service's
    // resumed app starts.
    const bool starting = phase.kind == SimulatorPaneModel::PhaseKind::running && m_services.isStartingResumedApp &&
        m_pane.serviceId && m_services.isStartingResumedApp();
    const std::optional<DevicePaneServices::LinkedService> service = linked();

    // What the stage shows, as text: the content is made again only when it changes.
    QString key = QString::number(int(phase.kind)) + u'|' + phase.message + u'|' + m_model->displayName() + u'|' +
        QString::number(m_model->canRestart());
    // An epoch going from 1 to 2 changes the end of the key and so forces a new screen for the
    // same serial. hasSurface() is left out on purpose: the first picture should hide the spinner,
    // not rebuild the screen that drew it.
    if (phase.kind == SimulatorPaneModel::PhaseKind::running) {
        key += u'|' + QString::number(starting) + u'|' + m_model->serial().value_or(QString()) + u'|' +
            QString::number(m_model->screenEpoch());
        if (starting && service) {
            key += u'|' + service->service.name;
        }
    }
    if (phase.kind == SimulatorPaneModel::PhaseKind::shutdown || phase.kind == SimulatorPaneModel::PhaseKind::missing) {
        key += u'|' + (service ? service->service.name + QString::number(service->canStart) : QString());
        // The "Run a Service" menu keeps a copy of the services, so a service added, renamed or
        // given another command has to rebuild the stage.
        if (m_services.workspaceServices) {
            for (const Service &one : m_services.workspaceServices()) {
                key += u'|' + one.id.toString() + one.name + one.command;
            }
        }
    }

    if (m_screen) {
        // The screen stays; only what it reads from the pane is applied again.
        m_screen->setShape(screenShape());
        m_screen->setMargin(screenMargin());
        m_screen->setActive(isActive() && isVisible());
        if (m_screenSpinner) {
            m_screenSpinner->setVisible(!m_model->hasSurface());
        }
    }
    // Minimised or folded away: no stage, so no screen either (its stream is let go).
    if (isCollapsed()) {
        key.clear();
    }
    // An empty key stands for an empty stage and needs no content. Any other key returns early
    // only if its content exists.
    if (key == m_contentKey && (m_content || key.isEmpty())) {
        return;
    }
    m_contentKey = key;
    if (m_content) {
        // The widget lives on until the event loop deletes it, so the screen is stopped and lets
        // go of its input right away.
        if (m_screen) {
            m_screen->setActive(false);
            m_screen->releaseInput();
            m_screen->clearPicture();
        }
        m_content->hide();
        // Deleted later because the call can come from inside this widget: the screen's onFailure
        // reaches screenFailed(), whose changed() leads straight back here.
        m_content->deleteLater();
        m_content = nullptr;
        // The screen and its spinner are children of the content and go with it, so their pointers
        // must not outlast it.
        m_screen = nullptr;
        m_screenSpinner = nullptr;
    }

    if (key.isEmpty()) {
        return;
    }
    QPointer<SimulatorPaneModel> model(m_model);
    const auto tryAgain = DevicePaneMessage::Action(QStringLiteral("Try Again"), [this, model] {
        if (model) {
            startTask(model->retry());
        }
    });
    switch (phase.kind) {
    case SimulatorPaneModel::PhaseKind::loading: {
        auto *holder = new QWidget(m_stage);
        auto *layout = new QVBoxLayout(holder);
        layout->setAlignment(Qt::AlignCenter);
        layout->addWidget(new DevicePaneSpinner(holder), 0, Qt::AlignCenter);
        m_content = holder;
        break;
    }
    case SimulatorPaneModel::PhaseKind::missing: {
        QPushButton *change = menuButton(
            QStringLiteral("Change Device"), [this](QMenu *menu) { fillDeviceMenu(menu); }, nullptr);
        // Only Android offers "Try Again": a device can be plugged in meanwhile, while
        // loadSimulator() reports a simulator missing each time.
        if (android) {
            m_content =
                new DevicePaneMessage(icon, QStringLiteral("Bramblet can't find this device."),
                                      QStringLiteral("Connect it with USB debugging on, or pick another device."),
                                      tryAgain, std::nullopt, change, m_stage);
        } else {
            m_content = new DevicePaneMessage(icon, QStringLiteral("This simulator isn't installed anymore."),
                                              QStringLiteral("Pick another device."), std::nullopt, std::nullopt,
                                              change, m_stage);
        }
        break;
    }
    case SimulatorPaneModel::PhaseKind::shutdown:
        m_content = new DevicePaneMessage(icon, m_model->displayName() + QStringLiteral(" is shut down."), std::nullopt,
                                          std::nullopt, std::nullopt, buildShutdownActions(), m_stage);
        break;
    case SimulatorPaneModel::PhaseKind::booting:
        m_content =
            new DeviceProgressLine(QStringLiteral("Booting ") + m_model->displayName() + QChar(0x2026), m_stage);
        break;
    case SimulatorPaneModel::PhaseKind::running:
        if (starting) {
            const QString name = service ? service->service.name : m_model->displayName();
            m_content = new DeviceProgressLine(QStringLiteral("Starting ") + name + QChar(0x2026), m_stage);
        } else {
            m_content = buildScreenArea();
        }
        break;
    case SimulatorPaneModel::PhaseKind::failed: {
        std::optional<DevicePaneMessage::Action> restart;
        // The model allows this after a simulator's screen has used up its quiet reopens; on
        // Android it stays false and "Try Again" stands alone.
        if (m_model->canRestart()) {
            restart = DevicePaneMessage::Action(QStringLiteral("Restart Simulator"), [this, model] {
                if (model) {
                    startTask(model->restart());
                }
            });
        }
        m_content = new DevicePaneMessage(icon, phase.message, std::nullopt, tryAgain, restart, nullptr, m_stage);
        break;
    }
    }
    // The stage sizes its children when it is resized, so content made between resizes needs its
    // size here. It also needs show(), as a child added to a visible parent starts hidden.
    m_content->setGeometry(m_stage->rect());
    m_content->show();
    m_notice->raise();
}

QWidget *SimulatorPaneView::buildScreenArea()
{
    auto *area = new QWidget(m_stage);
    area->setObjectName(QStringLiteral("device.screenArea"));
    const std::optional<QString> serial = m_model->serial();
    if (m_pane.platform != DevicePlatform::android || !serial) {
        // No screen without a serial: the spinner until the device is listed with one.
        auto *layout = new QVBoxLayout(area);
        layout->setAlignment(Qt::AlignCenter);
        layout->addWidget(new DevicePaneSpinner(area), 0, Qt::AlignCenter);
        return area;
    }
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    m_screen = m_services.makeScreen ? m_services.makeScreen(*serial, area) : new AndroidScreenView(*serial, area);
    QPointer<SimulatorPaneModel> model(m_model);
    // The screen's callbacks hold guarded pointers, so a late call after the model or the view is
    // gone does nothing.
    m_screen->onSurfaceChange = [model](bool has) {
        if (model) {
            model->surfaceChanged(has);
        }
    };
    m_screen->onFailure = [model](const QString &message) {
        if (model) {
            model->screenFailed(message);
        }
    };
    QPointer<SimulatorPaneView> self(this);
    m_screen->onNotice = [self](const QString &text) {
        if (self) {
            self->showNotice(text);
        }
    };
    m_screen->setShape(screenShape());
    m_screen->setMargin(screenMargin());
    grid->addWidget(m_screen, 0, 0);
    // Over the screen until its first picture; it lets every click through.
    m_screenSpinner = new DevicePaneSpinner(area);
    grid->addWidget(m_screenSpinner, 0, 0, Qt::AlignCenter);
    m_screenSpinner->setVisible(!m_model->hasSurface());
    // Waits one turn of the event loop, until refreshStage() has sized and shown the area. The
    // screen is the timer's context, so the call is dropped if that screen is deleted first.
    QTimer::singleShot(0, m_screen, [self] {
        if (self && self->m_screen) {
            self->m_screen->setActive(self->isActive() && self->isVisible());
        }
    });
    return area;
}

// Offers the linked service's start if there is one, else a menu of services that run an app; Boot
// and Change Device follow in both cases. The row has no parent until the message widget is given
// it.
QWidget *SimulatorPaneView::buildShutdownActions()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("device.shutdownActions"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignCenter);
    const std::optional<DevicePaneServices::LinkedService> service = linked();
    // A linked service that can't start now gets no button, and the menu of other services isn't
    // offered in its place.
    if (service) {
        if (service->canStart && m_services.startLinkedService) {
            layout->addWidget(DevicePaneMessage::makeButton(QStringLiteral("Start ") + service->service.name,
                                                            m_services.startLinkedService, row));
        }
    } else if (m_services.workspaceServices && m_services.runService) {
        QList<Service> mobile;
        for (const Service &one : m_services.workspaceServices()) {
            const std::optional<MobileRunCommand::Parsed> run =
                MobileRunCommand::cachedParse(one.command, one.workingDirectory);
            // Leaves out services whose command doesn't parse as a mobile run or parses to one
            // that doesn't run an app. If none remain, the button isn't made.
            if (run && run->run.runsApp) {
                mobile << one;
            }
        }
        if (!mobile.isEmpty()) {
            layout->addWidget(menuButton(
                QStringLiteral("Run a Service"),
                [this, mobile](QMenu *menu) {
                    for (const Service &one : mobile) {
                        QAction *item = menu->addAction(one.name);
                        // The service is captured by value, since the loop variable is long gone
                        // when the item is clicked.
                        connect(item, &QAction::triggered, this, [this, one] { m_services.runService(one); });
                    }
                },
                row));
        }
    }
    QPointer<SimulatorPaneModel> model(m_model);
    layout->addWidget(DevicePaneMessage::makeButton(
        QStringLiteral("Boot"),
        [this, model] {
            if (model) {
                startTask(model->boot());
            }
        },
        row));
    layout->addWidget(menuButton(
        QStringLiteral("Change Device"), [this](QMenu *menu) { fillDeviceMenu(menu); }, row));
    return row;
}

QPushButton *SimulatorPaneView::menuButton(const QString &title, std::function<void(QMenu *)> fill, QWidget *parent)
{
    QPushButton *button = DevicePaneMessage::makeButton(title, {}, parent);
    button->setObjectName(QStringLiteral("device.menuButton"));
    auto *menu = new QMenu(button);
    // The menu is emptied and filled each time it opens, so it shows the entries of that moment
    // and doesn't pile up old ones. The fill function is copied into the connection, which ends
    // with the button.
    connect(menu, &QMenu::aboutToShow, button, [this, menu, fill] {
        menu->clear();
        fill(menu);
    });
    button->setMenu(menu);
    // The device list is read again (when old) as the pointer comes to the menu.
    button->installEventFilter(this);
    return button;
}

} // namespace bramblet
