#include "device_panes/DevicePaneContent.h"

#include "device_panes/SimulatorPaneView.h"
#include "devices/AndroidAgentTools.h"
#include "devices/AndroidDeviceInput.h"
#include "devices/AndroidDevices.h"
#include "devices/DeviceChoices.h"
#include "devices/DeviceCrashWatcher.h"
#include "devices/MobileRunCommand.h"
#include "layout/PaneOperations.h"
#include "layout/StateBindings.h"
#include "processes/ServiceViewModel.h"
#include "state/AppState.h"
#include "state/DevicePanePlacement.h"
#include "state/PanelUIStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/WorkspaceStore.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

std::optional<DeviceChoice> listedDevice(const QString &idOrSerial)
{
    for (const DeviceChoice &device : DeviceChoices::shared().devices()) {
        if (device.platform == DevicePlatform::android &&
            (device.paneId == idOrSerial || device.serial == idOrSerial)) {
            return device;
        }
    }
    return std::nullopt;
}

// The split that holds the pane as one half of a unit, if any.
std::optional<LayoutNode::SplitNode> enclosingUnit(const Layout &layout, const QUuid &panelId)
{
    const std::optional<QUuid> parent = layout.root.parentSplitId(panelId);
    if (!parent) {
        return std::nullopt;
    }
    const std::optional<QList<LayoutNode>> path = layout.root.pathTo(*parent);
    if (!path || path->isEmpty() || !path->last().asSplit() || !path->last().asSplit()->isUnit) {
        return std::nullopt;
    }
    return *path->last().asSplit();
}

void setPane(AppState &state, const QUuid &layoutId, const QUuid &panelId, const DevicePane &pane)
{
    state.setPanelContent(layoutId, panelId, PanelContent(pane));
}

} // namespace

bool pointServiceAtDevice(AppState &state, const Service &service, const DeviceChoice &device)
{
    const std::optional<MobileRunCommand::Parsed> run =
        MobileRunCommand::cachedParse(service.command, service.workingDirectory);
    if (!run || !run->slot) {
        return false;
    }
    const std::optional<QString> command = run->slot->commandForDevice(device);
    if (!command) {
        return false;
    }
    Service changed = service;
    changed.command = *command;
    state.workspaceStore().updateService(changed);
    DeviceChoices::shared().rememberRecent(device.platform, device.paneId);
    DevicePanePlacement(state).repointDevicePanes(service.id, device.platform, device.paneId);
    if (service.state.isRunningOrStarting()) {
        QCoro::connect(state.restartService(service.id), &state, [] {});
    }
    return true;
}

std::optional<Service> runServiceCopy(AppState &state, const Service &service, const DeviceChoice &device,
                                      const Layout &layout)
{
    const std::optional<MobileRunCommand::Parsed> run =
        MobileRunCommand::cachedParse(service.command, service.workingDirectory);
    const std::optional<QString> command = run && run->slot ? run->slot->commandForDevice(device) : std::nullopt;
    if (!command) {
        return std::nullopt;
    }
    std::optional<QUuid> workspaceId;
    for (const Workspace &workspace : state.workspaces()) {
        for (const Service &one : workspace.projects) {
            if (one.id == service.id) {
                workspaceId = workspace.id;
            }
        }
    }
    if (!workspaceId) {
        return std::nullopt;
    }
    Service copy = service;
    copy.id = QUuid::createUuid();
    copy.name = service.name + QStringLiteral(" (") + device.name + u')';
    copy.command = *command;
    copy.state = ProcessState::stopped;
    copy.createdAt = QDateTime::currentDateTimeUtc();
    copy.updatedAt = copy.createdAt;
    if (!state.addService(copy, *workspaceId)) {
        return std::nullopt;
    }
    DeviceChoices::shared().rememberRecent(device.platform, device.paneId);
    // Beside what the view shows: the copy's device over the copy's log, as one unit.
    const DevicePane pane{QUuid::createUuid(), device.platform, device.paneId, copy.id, SimulatorOrientation::portrait};
    const LayoutNode unit =
        DevicePanePlacement::deviceUnit(LayoutNode::panel(QUuid::createUuid(), PanelContent(pane)),
                                        LayoutNode::panel(QUuid::createUuid(), PanelContent::project(copy.id)));
    if (std::optional<Layout> current = state.layoutWithId(layout.id)) {
        current->root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, current->root, unit);
        state.persistLayout(*current);
    }
    return copy;
}

LiveDevicePort::LiveDevicePort(AppState *state)
    : m_state(state)
{}

std::optional<QString> LiveDevicePort::deviceSlot(const QString &command, const QString &folder) const
{
    const std::optional<MobileRunCommand::Parsed> run = MobileRunCommand::cachedParse(command, folder);
    if (!run || !run->slot) {
        return std::nullopt;
    }
    // Only Android devices exist here: a slot of a command that runs on iOS takes none of them.
    if (run->slot->platform == DevicePlatform::ios) {
        return std::nullopt;
    }
    DeviceChoices::shared().refreshIfNeeded();
    return QStringLiteral("android");
}

QList<DevicePort::Device> LiveDevicePort::deviceChoices() const
{
    QList<Device> choices;
    for (const DeviceChoice &device : DeviceChoices::shared().devices()) {
        choices.append(Device{device.paneId, device.name});
    }
    return choices;
}

std::optional<QString> LiveDevicePort::chosenDevice(const QUuid &serviceId, const QString &) const
{
    if (!m_state) {
        return std::nullopt;
    }
    const std::optional<Service> service = m_state->serviceWithId(serviceId);
    if (!service) {
        return std::nullopt;
    }
    const std::optional<MobileRunCommand::Parsed> run =
        MobileRunCommand::cachedParse(service->command, service->workingDirectory);
    if (!run || !run->run.device) {
        return std::nullopt;
    }
    const std::optional<DeviceChoice> device = DeviceChoices::shared().choiceMatching(*run->run.device);
    return device ? std::optional<QString>(device->paneId) : std::nullopt;
}

void LiveDevicePort::chooseDevice(const QUuid &serviceId, const QString &, const QString &deviceId)
{
    if (!m_state) {
        return;
    }
    const std::optional<Service> service = m_state->serviceWithId(serviceId);
    const std::optional<DeviceChoice> device = listedDevice(deviceId);
    if (service && device) {
        pointServiceAtDevice(*m_state, *service, *device);
    }
}

PaneContentFactory makeDevicePaneContentFactory(PaneContentFactory next)
{
    return [next = std::move(next)](const LayoutNode::PanelNode &panel, const QUuid &layoutId, PaneContext &context,
                                    LayoutEnvironment *environment, QWidget *parent) -> QWidget * {
        const DevicePane *shown = panel.content.asDevice();
        if (shown == nullptr) {
            return next ? next(panel, layoutId, context, environment, parent) : nullptr;
        }
        AppState *app = &context.state;
        PaneOperations *operations = &context.operations;
        PanelUIStore *ui = &context.ui;
        const QUuid panelId = panel.id;
        // The pane's record as the view holds it now (a turn or a link changes it).
        const auto currentPane = [app, layoutId, panelId]() -> std::optional<DevicePane> {
            const std::optional<Layout> layout = app->layoutWithId(layoutId);
            const std::optional<LayoutNode::PanelNode> found = layout ? layout->root.findPanel(panelId) : std::nullopt;
            return found && found->content.asDevice() ? std::optional(*found->content.asDevice()) : std::nullopt;
        };
        const auto linkedId = [currentPane]() -> std::optional<QUuid> {
            const std::optional<DevicePane> pane = currentPane();
            return pane ? pane->serviceId : std::nullopt;
        };

        DevicePaneServices services;
        services.paneContext = &context;
        services.panel = panel;
        services.isMinimizable = [operations, layoutId, panelId] {
            return operations->isPanelMinimizable(layoutId, panelId);
        };
        services.headerTap = [ui, operations, layoutId, panelId](Qt::KeyboardModifiers modifiers) {
            handlePaneHeaderTap(*ui, *operations, layoutId, panelId, modifiers);
        };
        services.closePane = [ui, operations, layoutId, panelId] {
            ui->suppressHeaderTaps(panelId, 0.22);
            operations->removePanel(layoutId, panelId);
        };
        services.updatePane = [app, layoutId, panelId](const DevicePane &pane) {
            setPane(*app, layoutId, panelId, pane);
        };
        services.paneSettings = [app] { return app->settings().devicePanes; };
        services.setPaneSettings = [app](const DevicePaneSettings &panes) {
            Configuration::Settings settings = app->settings();
            settings.devicePanes = panes;
            app->updateSettings(settings);
        };
        services.onChanged = [app](QObject *receiver, std::function<void()> changed) {
            QObject::connect(&app->settingsStore(), &SettingsStore::settingsChanged, receiver, changed);
            QObject::connect(&app->workspaceStore(), &WorkspaceStore::workspacesChanged, receiver, changed);
            QObject::connect(&DeviceChoices::shared(), &DeviceChoices::changed, receiver, changed);
            // A service's state (starting, running, ...) changes on its view model.
            for (const auto &[id, model] : app->serviceRunStore().viewModels()) {
                QObject::connect(model.get(), &ServiceViewModel::changed, receiver, changed);
            }
        };
        services.devices = [] { return DeviceChoices::shared().devices(); };
        services.devicesLoaded = [] { return DeviceChoices::shared().isLoaded(); };
        services.refreshDevices = [] { DeviceChoices::shared().refreshIfNeeded(); };
        services.switchDevice = [app, layoutId, panelId, currentPane](const DeviceChoice &device) {
            std::optional<DevicePane> pane = currentPane();
            if (!pane) {
                return;
            }
            // A linked service whose command names its device takes the device; the pane follows.
            if (pane->serviceId) {
                if (const std::optional<Service> service = app->serviceWithId(*pane->serviceId)) {
                    if (pointServiceAtDevice(*app, *service, device)) {
                        return;
                    }
                }
            }
            DeviceChoices::shared().rememberRecent(device.platform, device.paneId);
            pane->platform = device.platform;
            pane->deviceId = device.paneId;
            pane->orientation = SimulatorOrientation::portrait;
            setPane(*app, layoutId, panelId, *pane);
        };
        services.runCopy = [app, layoutId, linkedId](const DeviceChoice &device) {
            const std::optional<QUuid> id = linkedId();
            const std::optional<Service> service = id ? app->serviceWithId(*id) : std::nullopt;
            const std::optional<Layout> layout = app->layoutWithId(layoutId);
            if (service && layout) {
                runServiceCopy(*app, *service, device, *layout);
            }
        };
        services.workspaceServices = [app, layoutId]() -> QList<Service> {
            const std::optional<Layout> layout = app->layoutWithId(layoutId);
            if (!layout) {
                return {};
            }
            for (const Workspace &workspace : app->workspaces()) {
                if (workspace.id == layout->workspaceId) {
                    return workspace.projects;
                }
            }
            return {};
        };
        services.linkedService = [app, linkedId]() -> std::optional<DevicePaneServices::LinkedService> {
            const std::optional<QUuid> id = linkedId();
            ServiceViewModel *model = id ? app->viewModel(*id) : nullptr;
            if (model == nullptr) {
                return std::nullopt;
            }
            return DevicePaneServices::LinkedService{model->project(), model->effectiveState(), model->canStart()};
        };
        services.linkService = [app, layoutId, panelId, currentPane](std::optional<QUuid> id) {
            std::optional<DevicePane> pane = currentPane();
            if (!pane) {
                return;
            }
            pane->serviceId = id;
            setPane(*app, layoutId, panelId, *pane);
            // A service that is not running is pointed at the pane's device when its command can be.
            const std::optional<Service> service = id ? app->serviceWithId(*id) : std::nullopt;
            const std::optional<DeviceChoice> device = listedDevice(pane->deviceId);
            if (service && device && !service->state.isRunningOrStarting()) {
                pointServiceAtDevice(*app, *service, *device);
            }
        };
        const auto startBeside = [app, layoutId, panelId](const Service &service) {
            DevicePanePlacement(*app).showServiceBesideDevice(service, panelId, layoutId);
            QCoro::connect(app->startService(service.id, {}, ServiceStartOrigin::user), app, [](bool) {});
        };
        services.startLinkedService = [app, linkedId, startBeside] {
            const std::optional<QUuid> id = linkedId();
            ServiceViewModel *model = id ? app->viewModel(*id) : nullptr;
            if (model != nullptr) {
                startBeside(model->project());
            }
        };
        services.runService = [app, layoutId, panelId, currentPane, startBeside](const Service &service) {
            std::optional<DevicePane> pane = currentPane();
            if (!pane) {
                return;
            }
            pane->serviceId = service.id;
            setPane(*app, layoutId, panelId, *pane);
            Service current = app->serviceWithId(service.id).value_or(service);
            if (const std::optional<DeviceChoice> device = listedDevice(pane->deviceId)) {
                pointServiceAtDevice(*app, current, *device);
                current = app->serviceWithId(service.id).value_or(current);
            }
            startBeside(current);
        };
        services.stopService = [app](const QUuid &id) { QCoro::connect(app->stopService(id), app, [] {}); };
        services.answerPrompt = [app](const QUuid &id, const QString &text) {
            if (ServiceViewModel *model = app->viewModel(id)) {
                model->answerPrompt(text);
            }
        };
        services.serviceLogAxis = [app, layoutId, panelId]() -> std::optional<SplitAxis> {
            const std::optional<Layout> layout = app->layoutWithId(layoutId);
            const std::optional<LayoutNode::SplitNode> unit = layout ? enclosingUnit(*layout, panelId) : std::nullopt;
            return unit ? std::optional(unit->axis) : std::nullopt;
        };
        services.setServiceLogAxis = [app, layoutId, panelId](SplitAxis axis) {
            std::optional<Layout> layout = app->layoutWithId(layoutId);
            const std::optional<LayoutNode::SplitNode> unit = layout ? enclosingUnit(*layout, panelId) : std::nullopt;
            if (!unit || unit->axis == axis) {
                return;
            }
            layout->root = layout->root.settingUnitAxis(unit->id, axis);
            app->persistLayout(*layout);
        };
        services.watchCrashes = [](const QString &serial, const QString &name, bool watch) {
            const DeviceCrashWatcher::Device device{DevicePlatform::android, serial, name};
            if (watch) {
                DeviceCrashWatcher::shared().startWatching(device);
            } else {
                DeviceCrashWatcher::shared().stopWatching(device);
            }
        };
        services.rotateDevice = [app](const QString &serial, int rotation) {
            // The agents' screenshots measure the turned screen afresh.
            AndroidAgentTools::forgetScreenSize(serial);
            QCoro::connect(AndroidDevices::rotate(rotation, serial), app, [](const std::optional<QString> &) {});
        };
        services.pressDeviceKey = [](const QString &serial, int keyCode) {
            AndroidDeviceInput::forSerial(serial)->pressKey(keyCode);
        };
        auto *view = new SimulatorPaneView(context.theme, std::move(services), *shown, parent);
        view->takeEnvironment(environment);
        return view;
    };
}

} // namespace bramblet
