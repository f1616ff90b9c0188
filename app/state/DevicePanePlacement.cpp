/*
 * Edits the pane trees of views so that a service and the device it uses are shown together.
 * placeDevicePane first repoints the panes already bound to the service, stops if the selected
 * view has one, and otherwise finds or makes a view where it binds a matching pane or inserts a
 * unit. Repointing and turning share one walk over the views, each passing it a function that
 * returns a changed pane or nothing. Layouts are edited as copies, so a change counts only once it
 * is handed back to the state.
 */
#include "state/DevicePanePlacement.h"

#include "model/GuideTask.h"
#include "state/AppState.h"
#include "state/LayoutStore.h"
#include "state/SelectionStore.h"

namespace bramblet {

namespace {

bool isServicePanel(const LayoutNode::PanelNode &panel, const QUuid &serviceId)
{
    const PanelContent::Project *project = panel.content.asProject();
    return project != nullptr && project->id == serviceId;
}

std::optional<LayoutNode::PanelNode> firstServicePanel(const Layout &layout, const QUuid &serviceId)
{
    for (const LayoutNode::PanelNode &panel : layout.root.allPanels()) {
        if (isServicePanel(panel, serviceId)) {
            return panel;
        }
    }
    return std::nullopt;
}

} // namespace

DevicePanePlacement::DevicePanePlacement(AppState &state)
    : m_state(state)
{}

bool DevicePanePlacement::layoutHasServicePanel(const Layout &layout, const QUuid &serviceId)
{
    return firstServicePanel(layout, serviceId).has_value();
}

LayoutNode DevicePanePlacement::deviceUnit(const LayoutNode &devicePanel, const LayoutNode &servicePanel)
{
    LayoutNode::SplitNode unit{QUuid::createUuid(),        SplitAxis::vertical,        0.5, std::nullopt, false, true,
                               LayoutNodeBox(devicePanel), LayoutNodeBox(servicePanel)};
    // The 0.5 above only fills the field; the real ratio is worked out from the unit once both
    // children are in it.
    unit.ratio = unit.unitRatio();
    return LayoutNode(std::move(unit));
}

// The unit must already contain the pane it replaces, as both callers see to; otherwise the swap
// would drop that pane from the view.
void DevicePanePlacement::insertUnit(Layout layout, const QUuid &nodeId, const LayoutNode &unit)
{
    LayoutNode tree = layout.root.replacingNode(nodeId, [&unit](const LayoutNode &) { return unit; });
    // A unit that became the root has no split around it, so there is nothing to open.
    if (const std::optional<QUuid> parent = tree.parentSplitId(unit.id())) {
        tree = tree.restoringNode(*parent);
    }
    layout.root = std::move(tree);
    m_state.persistLayout(layout);
}

void DevicePanePlacement::placeDevicePane(DevicePane pane, const QUuid &serviceId)
{
    // Runs before the search, so the panes checked below already show the new device, and bound
    // panes in other views follow even when this call then returns early.
    repointDevicePanes(serviceId, pane.platform, pane.deviceId);

    if (const std::optional<Layout> selected = m_state.selectedLayout()) {
        for (const LayoutNode::PanelNode &panel : selected->root.allPanels()) {
            const DevicePane *device = panel.content.asDevice();
            if (device != nullptr && device->serviceId == serviceId) {
                // A bound pane in the selected view is enough, as it was just repointed; no second
                // one is added.
                m_state.completeGuideTask(GuideTask::runPhoneApp);
                return;
            }
        }
    }

    std::optional<Layout> target = layoutForServicePane(serviceId);
    if (!target) {
        target = makeLayoutForService(serviceId);
    }
    if (!target) {
        return;
    }
    const std::optional<LayoutNode::PanelNode> servicePanel = firstServicePanel(*target, serviceId);
    if (!servicePanel) {
        return;
    }
    m_state.completeGuideTask(GuideTask::runPhoneApp);

    for (const LayoutNode::PanelNode &panel : target->root.allPanels()) {
        const DevicePane *device = panel.content.asDevice();
        // Platform and device id must both match. The first such pane ends the call: unbound, it
        // takes this service's id; bound, it stays as it is. Either way no unit is inserted, so
        // the view does not gain a second pane of the device.
        if (device == nullptr || device->platform != pane.platform || device->deviceId != pane.deviceId) {
            continue;
        }
        if (!device->serviceId) {
            DevicePane bound = *device;
            bound.serviceId = serviceId;
            m_state.setPanelContent(target->id, panel.id, PanelContent(bound));
        }
        return;
    }

    // Bound before it enters the tree, since repointDevicePanes finds panes by this id.
    pane.serviceId = serviceId;
    const LayoutNode devicePanel = LayoutNode::panel(QUuid::createUuid(), PanelContent(pane));
    const LayoutNode unit = deviceUnit(devicePanel, LayoutNode(*servicePanel));
    insertUnit(*target, servicePanel->id, unit);
}

void DevicePanePlacement::editDevicePanes(const std::function<std::optional<DevicePane>(const DevicePane &)> &edit)
{
    // The list as it stood when the walk began; each edit reads the view's current copy.
    const QList<Layout> layouts = m_state.layouts();
    for (const Layout &layout : layouts) {
        for (const LayoutNode::PanelNode &panel : layout.root.allPanels()) {
            const DevicePane *device = panel.content.asDevice();
            const std::optional<DevicePane> edited = device != nullptr ? edit(*device) : std::nullopt;
            if (!edited) {
                continue;
            }
            // Matters when one view has two panes to change: the second edit builds on the tree
            // that holds the first, where the copy from the start of the walk would undo it. A
            // view that has gone in the meantime is skipped.
            const auto current = m_state.layoutStore().index().constFind(layout.id);
            if (current == m_state.layoutStore().index().cend()) {
                continue;
            }
            Layout changed = *current;
            changed.root = changed.root.replacingPanelContent(panel.id, PanelContent(*edited));
            m_state.persistLayout(changed);
        }
    }
}

void DevicePanePlacement::repointDevicePanes(const QUuid &serviceId, DevicePlatform platform, const QString &deviceId)
{
    editDevicePanes([&](const DevicePane &device) -> std::optional<DevicePane> {
        // A pane already on this device is left alone, which avoids a needless save and keeps its
        // orientation; only a real change of device resets it to portrait.
        if (device.serviceId != serviceId || (device.platform == platform && device.deviceId == deviceId)) {
            return std::nullopt;
        }
        DevicePane moved = device;
        moved.platform = platform;
        moved.deviceId = deviceId;
        moved.orientation = SimulatorOrientation::portrait;
        return moved;
    });
}

void DevicePanePlacement::orientDevicePanes(DevicePlatform platform, const QString &deviceId,
                                            SimulatorOrientation orientation)
{
    editDevicePanes([&](const DevicePane &device) -> std::optional<DevicePane> {
        // Matches by device and not by service, so unbound panes turn too.
        if (device.platform != platform || device.deviceId != deviceId || device.orientation == orientation) {
            return std::nullopt;
        }
        DevicePane turned = device;
        turned.orientation = orientation;
        return turned;
    });
}

void DevicePanePlacement::showServiceBesideDevice(const Service &service, const QUuid &devicePanelId,
                                                  const QUuid &layoutId)
{
    const auto found = m_state.layoutStore().index().constFind(layoutId);
    if (found == m_state.layoutStore().index().cend()) {
        return;
    }
    const Layout layout = *found;
    if (layoutHasServicePanel(layout, service.id)) {
        return;
    }
    const std::optional<LayoutNode::PanelNode> devicePanel = layout.root.findPanel(devicePanelId);
    if (!devicePanel) {
        return;
    }
    const LayoutNode servicePanel = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(service.id));
    // The device pane keeps its id inside the unit, while the service's pane gets a new one.
    insertUnit(layout, devicePanelId, deviceUnit(LayoutNode(*devicePanel), servicePanel));
}

std::optional<Layout> DevicePanePlacement::layoutForServicePane(const QUuid &serviceId) const
{
    // Checked ahead of the full list, so the view on screen wins over an earlier one that also
    // shows the service.
    if (const std::optional<Layout> selected = m_state.selectedLayout()) {
        if (layoutHasServicePanel(*selected, serviceId)) {
            return selected;
        }
    }
    for (const Layout &layout : m_state.layouts()) {
        if (layoutHasServicePanel(layout, serviceId)) {
            return layout;
        }
    }
    return std::nullopt;
}

std::optional<Layout> DevicePanePlacement::makeLayoutForService(const QUuid &serviceId)
{
    // A service that is not selected gets no view, and placeDevicePane then ends without placing
    // anything.
    if (m_state.selectionStore().selectedProjectId() != serviceId) {
        return std::nullopt;
    }
    for (const Workspace &workspace : m_state.workspaces()) {
        for (const Service &service : workspace.projects) {
            if (service.id != serviceId) {
                continue;
            }
            Layout layout = Layout::makeNew(workspace.id);
            layout.id = QUuid::createUuid();
            layout.name = service.name;
            layout.workspaceId = workspace.id;
            // The service's pane is the whole tree at first; placeDevicePane then finds it there
            // and puts the unit in its place.
            layout.root = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(serviceId));
            layout.order = 0;
            layout.icon = QString::fromLatin1(Layout::kDefaultIcon);
            layout.createdAt = QDateTime::currentDateTimeUtc();
            layout.updatedAt = layout.createdAt;
            // The selection moves only after the view was added, so a refused one leaves it as it
            // was.
            if (!m_state.addLayout(layout)) {
                return std::nullopt;
            }
            m_state.selectionStore().setSelectedLayoutId(layout.id);
            // Read back from the store, so the caller edits the stored view and not the copy built
            // here.
            return m_state.layoutStore().layoutWithId(layout.id);
        }
    }
    return std::nullopt;
}

} // namespace bramblet
