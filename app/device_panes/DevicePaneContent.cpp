/*
 * Connects device panes and device menus to the application's state. runServiceCopy() adds a
 * second copy of a service for another device, LiveDevicePort answers what a command's device menu
 * needs, and the factory builds a pane's view with a set of closures as its way to the state.
 * Those closures hold ids and read the layout, the pane and the service from the stores at each
 * call, because any of them may have changed or gone since the view was built. Slow work runs as
 * tasks whose continuations are tied to the state or to the run store.
 */
#include "device_panes/DevicePaneContent.h"

#include "device_panes/LiveDeviceRuns.h"
#include "device_panes/PortDeviceMenu.h"
#include "device_panes/SimulatorPaneView.h"
#include "devices/AndroidAgentTools.h"
#include "devices/AndroidDeviceInput.h"
#include "devices/AndroidDevices.h"
#include "devices/DeviceChoices.h"
#include "devices/DeviceCrashWatcher.h"
#include "devices/DeviceLifetime.h"
#include "devices/DeviceMenuItems.h"
#include "devices/MobileRunCommand.h"
#include "devices/ProjectCommandDevices.h"
#include "layout/PaneOperations.h"
#include "layout/StateBindings.h"
#include "processes/ServiceViewModel.h"
#include "state/DevicePanePlacement.h"
#include "state/LayoutStore.h"
#include "state/PanelUIStore.h"
#include "state/ServiceRunStore.h"
#include "state/SettingsStore.h"
#include "state/StateAccess.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

// The split that holds the pane as one half of a unit, if any.
std::optional<LayoutNode::SplitNode> enclosingUnit(const Layout &layout, const QUuid &panelId)
{
    // The path to the parent ends in the parent itself, so its last node is the split to test. A
    // pane at the root has no parent, and one in an ordinary split is not part of a unit; both
    // give nothing.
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

// The state as the context of a task's continuation: the continuation ends with the state.
QObject *deviceStateContext(AppState *state)
{
    return StateGuard(state).object();
}

void setPane(AppState &state, const QUuid &layoutId, const QUuid &panelId, const DevicePane &pane)
{
    viewops::setPanelContent(state, layoutId, panelId, PanelContent(pane));
}

void showBesideAndStart(AppState &state, const Service &service, const QUuid &panelId, const QUuid &layoutId)
{
    // The service is placed before it is started. The start is not waited for and its result is
    // dropped; the run store is the receiver, so the continuation cannot outlive it.
    DevicePanePlacement(state).showServiceBesideDevice(service, panelId, layoutId);
    QCoro::connect(serviceRunStoreOf(state).startService(service.id, {}, ServiceStartOrigin::user),
                   &serviceRunStoreOf(state), [](bool) {});
}

// Running a chosen service on the pane's device: the service takes the pane's device into its
// command first, then shows beside the pane and starts.
QCoro::Task<> runServiceOnPane(StateGuard state, std::shared_ptr<LiveDeviceRuns> runs, DevicePane pane, QUuid serviceId,
                               QUuid panelId, QUuid layoutId)
{
    // The arguments are taken by value because they have to survive the wait below, when the
    // caller's own copies may be gone.
    const std::optional<Service> service = state ? workspaceStoreOf(*state).serviceWithId(serviceId) : std::nullopt;
    if (runs == nullptr || !service) {
        co_return;
    }
    co_await runs->binding().adoptPaneDevice(*service, pane);
    // The state may have ended during the wait, so the guard is tested again before the stores are
    // touched.
    if (!state) {
        co_return;
    }
    // The service is read again because taking in the pane's device may have changed its command;
    // starting from the earlier copy would show the old one. That copy serves just when the store
    // no longer has the service.
    showBesideAndStart(*state, workspaceStoreOf(*state).serviceWithId(serviceId).value_or(*service), panelId, layoutId);
}

} // namespace

// Adds a copy of the service whose command names the given device, and shows it in the view next
// to what is there. "App" on a device called "Tablet" becomes "App (Tablet)". The answer is empty,
// with nothing changed here, when the command has no place for a device, the service belongs to no
// workspace or the store refuses the copy. The original is left alone, and the copy is not started
// here.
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
    // A service does not name its workspace here, so the workspaces are searched for it: the copy
    // has to join the same one.
    for (const Workspace &workspace : workspaceStoreOf(state).workspaces()) {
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
    // A fresh id keeps the copy apart from the original in the stores, the panes and the run
    // models, which are all looked up by id.
    copy.id = QUuid::createUuid();
    copy.name = service.name + QStringLiteral(" (") + device.name + u')';
    copy.command = *command;
    // The copy runs where the service actually runs, and starts out stopped with nothing of the
    // original's run-time record.
    copy.workingDirectory = workspaceops::effectiveWorkingDirectory(state, service);
    copy.shouldBeRunning = false;
    copy.port = std::nullopt;
    copy.dismissedLocalhostURLs.clear();
    copy.pid = std::nullopt;
    copy.state = ProcessState::stopped;
    copy.createdAt = QDateTime::currentDateTimeUtc();
    copy.updatedAt = copy.createdAt;
    // Adding comes before the recent list and the layout are touched, so a refusal leaves no pane
    // that points to a service that does not exist.
    if (!workspaceStoreOf(state).addService(copy, *workspaceId)) {
        return std::nullopt;
    }
    DeviceChoices::shared().rememberRecent(device.platform, device.paneId);
    // Beside what the view shows: the copy's device over the copy's log, as one unit.
    const DevicePane pane{QUuid::createUuid(), device.platform, device.paneId, copy.id, SimulatorOrientation::portrait};
    // The device pane links to the copy and the log panel shows the same copy, so both halves
    // follow one service. Each panel gets its own new id, as panels are found by id within the
    // layout.
    const LayoutNode unit =
        DevicePanePlacement::deviceUnit(LayoutNode::panel(QUuid::createUuid(), PanelContent(pane)),
                                        LayoutNode::panel(QUuid::createUuid(), PanelContent::project(copy.id)));
    // The layout is read again by its id, since the one passed in may be older than the store's
    // and saving it would undo later changes. The whole present content becomes one half and the
    // new unit the other. If the view is gone, the copy still exists and is returned without a
    // place.
    if (std::optional<Layout> current = layoutStoreOf(state).layoutWithId(layout.id)) {
        current->root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, current->root, unit);
        layoutStoreOf(state).persistLayout(*current);
    }
    return copy;
}

LiveDevicePort::LiveDevicePort(AppState *state, std::shared_ptr<LiveDeviceRuns> runs)
    : m_state(state)
    , m_runs(std::move(runs))
{}

// Tells whether a command has a place for a device, and of which platform. A command that does
// also prompts a refresh of the device list, so the choices are on their way before the menu is
// opened.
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

void LiveDevicePort::refreshDevices()
{
    DeviceChoices::shared().refreshIfNeeded();
}

QCoro::Task<ProjectCommandDetector::Devices> LiveDevicePort::currentDevices()
{
    co_return co_await ProjectCommandDetector::currentDevices();
}

std::optional<Service> LiveDevicePort::service(const QUuid &serviceId) const
{
    return LiveDeviceRuns::serviceOf(m_state, serviceId);
}

// Keys are resolved against the list as it is now. A device that was unplugged after the menu was
// built is no longer found, and the callers then do nothing or answer with nothing.
std::optional<DeviceChoice> LiveDevicePort::listedDevice(const QString &key)
{
    return DeviceChoices::withKey(DeviceChoices::shared().devices(), key);
}

DevicePort::Menu LiveDevicePort::serviceDeviceItems(const QUuid &serviceId) const
{
    const std::optional<Service> shown = service(serviceId);
    // A stored command is parsed through the shared cache, as the panes ask for it again and
    // again; the field methods further down parse text still being edited and stay out of the
    // cache.
    const auto parsed = shown ? MobileRunCommand::cachedParse(shown->command, shown->workingDirectory) : std::nullopt;
    // An unknown service, an unreadable command and one without a device slot all lead to an empty
    // menu.
    if (!parsed || !parsed->slot) {
        return {};
    }
    const DeviceChoices &choices = DeviceChoices::shared();
    return portDeviceMenu(DeviceMenuItems::build(
        choices, ServiceDeviceItems::current(choices, shown->command, shown->workingDirectory), parsed->slot, false));
}

QString LiveDevicePort::serviceDeviceHelp(const QUuid &serviceId) const
{
    const std::optional<Service> shown = service(serviceId);
    return shown ? ServiceDeviceButton::helpText(DeviceChoices::shared(), shown->command, shown->workingDirectory)
                 : QStringLiteral("Device");
}

// The new device is written into the service's command by a task, so the change is not yet visible
// when this returns. Without the state, the runs or a listed device the pick has no effect.
void LiveDevicePort::pickServiceDevice(const QUuid &serviceId, const QString &key)
{
    const std::optional<DeviceChoice> device = listedDevice(key);
    if (m_state && m_runs && device) {
        QCoro::connect(m_runs->binding().setServiceDevice(*device, serviceId), deviceStateContext(m_state), [] {});
    }
}

DevicePort::Menu LiveDevicePort::deviceFieldItems(const QString &command, const QString &folder) const
{
    // The command being edited is parsed afresh: it changes with every key.
    const auto parsed = MobileRunCommand::parse(command, folder);
    if (!parsed || !parsed->slot) {
        return {};
    }
    const DeviceChoices &choices = DeviceChoices::shared();
    // The menu marks a current device just when the command names one and that one matches a known
    // choice; otherwise nothing is marked.
    const std::optional<DeviceChoice> current =
        parsed->run.device ? choices.choiceMatching(*parsed->run.device) : std::nullopt;
    return portDeviceMenu(
        DeviceMenuItems::build(choices, current ? std::optional(current->id()) : std::nullopt, parsed->slot, false));
}

std::optional<QString> LiveDevicePort::deviceFieldLabel(const QString &command, const QString &folder) const
{
    // Parsed once a key, and not through the shared cache: the text changes with every key and
    // would push out the stored commands the panes read.
    const auto parsed = MobileRunCommand::parse(command, folder);
    // Leaves out iOS commands as deviceSlot() does, so the label and the slot agree on which
    // commands have a device field.
    if (!parsed || !parsed->slot || parsed->slot->platform == DevicePlatform::ios) {
        return std::nullopt;
    }
    return ServiceDeviceField::label(DeviceChoices::shared(), parsed->run.device);
}

// Answers the command text with the chosen device put into its slot, and stores nothing: the
// caller decides what becomes of it. The answer is empty when the command has no slot or the key
// is no longer listed.
std::optional<QString> LiveDevicePort::commandForDevice(const QString &command, const QString &folder,
                                                        const QString &key) const
{
    const auto parsed = MobileRunCommand::parse(command, folder);
    const std::optional<DeviceChoice> device = listedDevice(key);
    if (!parsed || !parsed->slot || !device) {
        return std::nullopt;
    }
    return parsed->slot->commandForDevice(*device);
}

// Panels that do not hold a device go to the next factory in the chain, or give no widget when
// there is none. The runs may be null: each closure that needs them tests first, so such a pane
// still shows but cannot switch its device or its link. The closures share ownership of the runs
// and keep them alive as long as the view has its services.
PaneContentFactory makeDevicePaneContentFactory(std::shared_ptr<LiveDeviceRuns> runs, PaneContentFactory next)
{
    return [runs = std::move(runs), next = std::move(next)](const LayoutNode::PanelNode &panel, const QUuid &layoutId,
                                                            PaneContext &context, LayoutEnvironment *environment,
                                                            QWidget *parent) -> QWidget * {
        const DevicePane *shown = panel.content.asDevice();
        if (shown == nullptr) {
            return next ? next(panel, layoutId, context, environment, parent) : nullptr;
        }
        // Plain pointers into the context, which the closures below use for as long as the view
        // lives: the context's state, operations and UI store must outlive it.
        AppState *app = &context.state;
        PaneOperations *operations = &context.operations;
        PanelUIStore *ui = &context.ui;
        const QUuid panelId = panel.id;
        // The pane's record as the view holds it now (a turn or a link changes it).
        const auto currentPane = [app, layoutId, panelId]() -> std::optional<DevicePane> {
            // Gives nothing once the view or the panel is gone, or the panel has been given other
            // content. The closures then do nothing, which makes a late click on a closing pane
            // harmless.
            const std::optional<Layout> layout = layoutStoreOf(*app).layoutWithId(layoutId);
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
        // Header taps are suppressed before the panel is removed, so one that arrives around the
        // close does not act on a panel that is going away.
        services.closePane = [ui, operations, layoutId, panelId] {
            ui->suppressHeaderTaps(panelId, 0.22);
            operations->removePanel(layoutId, panelId);
        };
        services.updatePane = [app, layoutId, panelId](const DevicePane &pane) {
            setPane(*app, layoutId, panelId, pane);
        };
        services.paneSettings = [app] { return settingsStoreOf(*app).settings().devicePanes; };
        // The settings are stored as a whole, so the present ones are read first and just the
        // device pane part is replaced; the others keep their values.
        services.setPaneSettings = [app](const DevicePaneSettings &panes) {
            Configuration::Settings settings = settingsStoreOf(*app).settings();
            settings.devicePanes = panes;
            settingsStoreOf(*app).updateSettings(settings);
        };
        // Gathers the sources a pane depends on into one callback. The receiver is the context of
        // every connection, so Qt drops them all when it is destroyed and the callback is not run
        // on a dead view.
        services.onChanged = [app, runs](QObject *receiver, std::function<void()> changed) {
            QObject::connect(&settingsStoreOf(*app), &SettingsStore::settingsChanged, receiver, changed);
            QObject::connect(&workspaceStoreOf(*app), &WorkspaceStore::workspacesChanged, receiver, changed);
            QObject::connect(&DeviceChoices::shared(), &DeviceChoices::changed, receiver, changed);
            if (runs) {
                QObject::connect(&runs->resumedRuns(), &ResumedAppRuns::changed, receiver, changed);
            }
            // A service's state (starting, running, ...) changes on its view model.
            for (const auto &[id, model] : serviceRunStoreOf(*app).viewModels()) {
                QObject::connect(model.get(), &ServiceViewModel::changed, receiver, changed);
            }
        };
        services.devices = [] { return DeviceChoices::shared().devices(); };
        services.recentDevices = [] { return DeviceChoices::shared().recentChoices(); };
        services.devicesLoaded = [] { return DeviceChoices::shared().isLoaded(); };
        services.refreshDevices = [] { DeviceChoices::shared().refreshIfNeeded(); };
        // The pane is read when the device is picked, not when the view was built, so a turn or a
        // new link made in between is passed on with it.
        services.switchDevice = [app, runs, layoutId, panelId, currentPane](const DeviceChoice &device) {
            const std::optional<DevicePane> pane = currentPane();
            if (pane && runs) {
                QCoro::connect(runs->binding().changePaneDevice(device, *pane, panelId, layoutId),
                               deviceStateContext(app), [] {});
            }
        };
        // Needs a linked service to copy. The layout is fetched fresh too, and the copy goes into
        // the view that holds this pane.
        services.runCopy = [app, layoutId, linkedId](const DeviceChoice &device) {
            const std::optional<QUuid> id = linkedId();
            const std::optional<Service> service = id ? workspaceStoreOf(*app).serviceWithId(*id) : std::nullopt;
            const std::optional<Layout> layout = layoutStoreOf(*app).layoutWithId(layoutId);
            if (service && layout) {
                runServiceCopy(*app, *service, device, *layout);
            }
        };
        // The view belongs to one workspace, and the services offered are that workspace's. A
        // layout that no longer exists gives an empty list.
        services.workspaceServices = [app, layoutId]() -> QList<Service> {
            const std::optional<Layout> layout = layoutStoreOf(*app).layoutWithId(layoutId);
            if (!layout) {
                return {};
            }
            for (const Workspace &workspace : workspaceStoreOf(*app).workspaces()) {
                if (workspace.id == layout->workspaceId) {
                    return workspace.projects;
                }
            }
            return {};
        };
        // A link alone is not enough: without a run model there is no state to report, and the
        // pane is treated as having no linked service.
        services.linkedService = [app, linkedId]() -> std::optional<DevicePaneServices::LinkedService> {
            const std::optional<QUuid> id = linkedId();
            ServiceViewModel *model = id ? serviceRunStoreOf(*app).viewModel(*id) : nullptr;
            if (model == nullptr) {
                return std::nullopt;
            }
            return DevicePaneServices::LinkedService{model->project(), model->effectiveState(), model->canStart()};
        };
        services.linkService = [app, runs, layoutId, panelId, currentPane](std::optional<QUuid> id) {
            const std::optional<DevicePane> pane = currentPane();
            if (pane && runs) {
                QCoro::connect(runs->binding().linkDevicePane(*pane, panelId, layoutId, id), deviceStateContext(app),
                               [] {});
            }
        };
        // Starts the service as its run model holds it. Unlike runService below, this does not put
        // the pane's device into the command first, since the service is linked already.
        services.startLinkedService = [app, layoutId, panelId, linkedId] {
            const std::optional<QUuid> id = linkedId();
            ServiceViewModel *model = id ? serviceRunStoreOf(*app).viewModel(*id) : nullptr;
            if (model != nullptr) {
                showBesideAndStart(*app, model->project(), panelId, layoutId);
            }
        };
        services.runService = [app, runs, layoutId, panelId, currentPane](const Service &service) {
            std::optional<DevicePane> pane = currentPane();
            if (!pane) {
                return;
            }
            // The link is stored before the slower work starts, so linkedService and the other
            // closures see the new service at once. The task gets this same updated pane, link
            // included.
            pane->serviceId = service.id;
            setPane(*app, layoutId, panelId, *pane);
            QCoro::connect(runServiceOnPane(app, runs, *pane, service.id, panelId, layoutId), deviceStateContext(app),
                           [] {});
        };
        // Stopping takes time and is not waited for; the run store is the receiver, as it is when
        // a service starts.
        services.stopService = [app](const QUuid &id) {
            QCoro::connect(serviceRunStoreOf(*app).stopService(id), &serviceRunStoreOf(*app), [] {});
        };
        services.answerPrompt = [app](const QUuid &id, const QString &text) {
            if (ServiceViewModel *model = serviceRunStoreOf(*app).viewModel(id)) {
                model->answerPrompt(text);
            }
        };
        // The answer exists when the pane is half of a unit, that is, joined with a log; an
        // ordinary split around it does not count.
        services.serviceLogAxis = [app, layoutId, panelId]() -> std::optional<SplitAxis> {
            const std::optional<Layout> layout = layoutStoreOf(*app).layoutWithId(layoutId);
            const std::optional<LayoutNode::SplitNode> unit = layout ? enclosingUnit(*layout, panelId) : std::nullopt;
            return unit ? std::optional(unit->axis) : std::nullopt;
        };
        services.setServiceLogAxis = [app, layoutId, panelId](SplitAxis axis) {
            std::optional<Layout> layout = layoutStoreOf(*app).layoutWithId(layoutId);
            const std::optional<LayoutNode::SplitNode> unit = layout ? enclosingUnit(*layout, panelId) : std::nullopt;
            // A unit is found just when the layout was, so the layout can be used below without a
            // further test. An unchanged axis ends here and saves writing the same layout again.
            if (!unit || unit->axis == axis) {
                return;
            }
            layout->root = layout->root.settingUnitAxis(unit->id, axis);
            layoutStoreOf(*app).persistLayout(*layout);
        };
        // Together with paneClosed, tells the lifetime keeper which devices are on show. The two
        // must come in pairs for the same platform and device; without a keeper both do nothing.
        services.paneOpened = [](DevicePlatform platform, const QString &deviceId) {
            if (DeviceLifetime *lifetime = DeviceLifetime::shared()) {
                lifetime->paneOpened(platform, deviceId);
            }
        };
        services.paneClosed = [](DevicePlatform platform, const QString &deviceId) {
            if (DeviceLifetime *lifetime = DeviceLifetime::shared()) {
                lifetime->paneClosed(platform, deviceId);
            }
        };
        // True while the linked service is among the resumed runs; a pane without a link or
        // without runs is never starting one.
        services.isStartingResumedApp = [runs, linkedId] {
            const std::optional<QUuid> id = linkedId();
            return id && runs && runs->resumedRuns().contains(*id);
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
            QCoro::connect(AndroidDevices::rotate(rotation, serial), deviceStateContext(app),
                           [](const std::optional<QString> &) {});
        };
        services.pressDeviceKey = [](const QString &serial, int keyCode) {
            AndroidDeviceInput::forSerial(serial)->pressKey(keyCode);
        };
        // The services are moved into the view, so they must be complete by now. The parent owns
        // the view, as usual in Qt, and the environment is handed over before the caller gets to
        // see it.
        auto *view = new SimulatorPaneView(context.theme, std::move(services), *shown, parent);
        view->takeEnvironment(environment);
        return view;
    };
}

} // namespace bramblet
