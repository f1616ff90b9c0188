// Where a service's device pane goes: the selected view, a later view that shows the service, a
// view made for the selected service, an unbound pane of the device bound in place; and every
// bound pane following the service to another device. Against a loaded state and its profile.

#include "state/DevicePanePlacement.h"
#include "ViewOpsFixture.h"
#include "state/SelectionStore.h"

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using namespace bramblet::test::tree;

namespace {

// Checks where a device pane ends up by laying out views by hand, making a placement call and
// comparing the tree, the device, the binding and the orientation. In the shape strings Vu marks a
// unit, a vertical split with the device first and its service second, and a question mark stands
// for a generated id. The selected view, and in one case the selected service, steer the result,
// so they are set before the call. Each call gets its own placement object around the shared
// state, so anything that lasts has to be in that state.
constexpr int kPlacedService = 900;
// The trees number their panes in single digits and device panes add 500 to that for the device
// record, so 900 and 901 collide with neither.
constexpr int kOtherService = 901;

// The pane to be placed is not bound to a service; the binding seen in the results is made by the
// placement. Its id is new on every call, unlike the ids of the panes already in a view.
DevicePane pixelPane(const QString &deviceId = QStringLiteral("Pixel_8"))
{
    return DevicePane{QUuid::createUuid(), DevicePlatform::android, deviceId, std::nullopt,
                      SimulatorOrientation::portrait};
}

// The device record gets the pane number plus 500 as its id, so pane 2 holds record 502. A test
// can thus tell a pane that was changed from one that was replaced.
LayoutNode androidPane(int id, const QString &deviceId, std::optional<int> service,
                       SimulatorOrientation orientation = SimulatorOrientation::portrait)
{
    return LayoutNode::panel(uuid(id),
                             DevicePane{uuid(id + 500), DevicePlatform::android, deviceId,
                                        service ? std::optional(uuid(*service)) : std::nullopt, orientation});
}

// Returns an empty record when the pane is missing or shows no device. The check is a non-fatal
// one, since GoogleTest's fatal assertions cannot be used in a function that returns a value.
DevicePane deviceOf(const Layout &layout, int panel)
{
    const auto found = layout.root.findPanel(uuid(panel));
    EXPECT_TRUE(found.has_value());
    return found && found->content.asDevice() ? *found->content.asDevice() : DevicePane{};
}

// One workspace with two services: the one whose device is placed, and another that must not be
// affected.
struct PlacementWorld : ViewOps {
    Workspace workspace;
    PlacementWorld()
    {
        Service placed = makeService("app", "flutter run");
        // The fixed ids are set before the workspace is added, so that the loaded state knows the
        // services by the same ids as the trees.
        placed.id = uuid(kPlacedService);
        Service other = makeService("web");
        other.id = uuid(kOtherService);
        workspace = addWorkspace("W", {placed, other});
    }
    DevicePanePlacement placement() { return DevicePanePlacement(*state); }
    void select(const Layout &layout) { state->selectionStore().setSelectedLayoutId(layout.id); }
};

} // namespace

// Pane 2 keeps its id and becomes the lower half of a new unit, while split 1 and pane 3 stay as
// they were.
TEST(DevicePanePlacement, ServicePaneOfTheSelectedViewBecomesADeviceUnit)
{
    PlacementWorld f;
    const Layout shown = f.view(f.workspace.id, h(1, project(2, kPlacedService), project(3, kOtherService)));
    f.select(shown);

    f.placement().placeDevicePane(pixelPane(), uuid(kPlacedService));

    const Layout after = f.current(shown);
    EXPECT_EQ(f.shapeOf(shown), "H1(Vu?(?,2),3)");
    const LayoutNode unit = after.root.asSplit()->first.node();
    // The device gets 19 of 31 parts, about 0.613 of the unit. The tolerance allows for rounding
    // in the division.
    EXPECT_NEAR(split(unit).ratio, 19.0 / 31.0, 1e-9);
    const DevicePane placed = *split(unit).first->asPanel()->content.asDevice();
    EXPECT_EQ(placed.deviceId, "Pixel_8");
    EXPECT_EQ(placed.serviceId, uuid(kPlacedService));
    // Saved like any other edit.
    EXPECT_EQ(shape(f.storedLayout(shown.id)->root), "H1(Vu?(?,2),3)");
}

// A pane already bound to the service is reused. It takes over the new device, and the pane passed
// in is not inserted.
TEST(DevicePanePlacement, ABoundPaneInTheSelectedViewSwitchesDeviceAndNothingIsAdded)
{
    PlacementWorld f;
    const Layout shown = f.view(
        f.workspace.id,
        v(1, androidPane(2, "Old_Phone", kPlacedService, SimulatorOrientation::topLeft), project(3, kPlacedService)));
    f.select(shown);

    f.placement().placeDevicePane(pixelPane(), uuid(kPlacedService));

    // The bound pair is a unit now (the view's normal form), and nothing was added.
    EXPECT_EQ(f.shapeOf(shown), "Vu?(2,3)");
    const DevicePane moved = deviceOf(f.current(shown), 2);
    EXPECT_EQ(moved.deviceId, "Pixel_8");
    // The old orientation belonged to the other device, so it goes back to portrait along with the
    // change.
    EXPECT_EQ(moved.orientation, SimulatorOrientation::portrait);
    // Still the record of pane 2, 2 + 500, and not the generated id of the pane passed in.
    EXPECT_EQ(moved.id, uuid(502));
    EXPECT_EQ(moved.serviceId, uuid(kPlacedService));
}

// The selected view is tried first but does not show the service. The pane then goes to the view
// that does, without switching the user over to it.
TEST(DevicePanePlacement, ALaterViewThatShowsTheServiceTakesThePaneAndTheSelectionStays)
{
    PlacementWorld f;
    const Layout shown = f.view(f.workspace.id, project(1, kOtherService), "shown");
    const Layout later = f.view(f.workspace.id, project(2, kPlacedService), "later");
    f.select(shown);

    f.placement().placeDevicePane(pixelPane(), uuid(kPlacedService));

    EXPECT_EQ(f.shapeOf(shown), "1");
    EXPECT_EQ(f.shapeOf(later), "Vu?(?,2)");
    EXPECT_EQ(f.state->selectionStore().selectedLayoutId(), shown.id);
}

// Makes the same call twice. The only difference that counts is whether the service itself is
// selected.
TEST(DevicePanePlacement, NoViewShowsTheServiceOnlyTheSelectedServiceGetsAViewOfItsOwn)
{
    PlacementWorld f;
    const Layout shown = f.view(f.workspace.id, project(1, kOtherService), "shown");
    f.select(shown);
    const qsizetype before = f.state->layouts().size();

    f.placement().placeDevicePane(pixelPane(), uuid(kPlacedService));
    // The service is not selected yet, so the call has no target and creates no view.
    EXPECT_EQ(f.state->layouts().size(), before);

    f.select(shown);
    f.state->selectionStore().setSelectedProjectId(uuid(kPlacedService));
    f.placement().placeDevicePane(pixelPane(), uuid(kPlacedService));

    ASSERT_EQ(f.state->layouts().size(), before + 1);
    // The new view is selected straight away, unlike a later view that merely receives the pane.
    const std::optional<Layout> made = f.state->selectedLayout();
    ASSERT_TRUE(made.has_value());
    EXPECT_NE(made->id, shown.id);
    EXPECT_EQ(made->name, "app");
    EXPECT_EQ(made->icon, "square.grid.2x2");
    EXPECT_EQ(made->workspaceId, f.workspace.id);
    // Both panes and the split are new, so no id is a known number: the device comes first and the
    // service pane second.
    EXPECT_EQ(shape(made->root), "Vu?(?,?)");
    const auto &unit = *made->root.asSplit();
    EXPECT_EQ(unit.first->asPanel()->content.asDevice()->deviceId, "Pixel_8");
    EXPECT_EQ(unit.second->asPanel()->content.asProject()->id, uuid(kPlacedService));
}

// An empty binding means that the pane belongs to no service.
struct ExistingPaneCase {
    const char *name;
    std::optional<int> boundTo;
    std::optional<int> expectedBinding;
    std::string expectedShape; // a bound device beside its service's pane is a unit
};

class DevicePanePlacementExisting : public ::testing::TestWithParam<ExistingPaneCase> {};

// The view already shows the device, so no second pane of it is added. An unbound pane is bound,
// which turns H1(2,3) into the unit Vu?(2,3); one bound to another service keeps that binding and
// its split.
TEST_P(DevicePanePlacementExisting, APaneOfTheDeviceInTheTargetViewIsBoundInPlaceOrLeftAlone)
{
    const ExistingPaneCase &c = GetParam();
    PlacementWorld f;
    const Layout shown =
        f.view(f.workspace.id,
               h(1, androidPane(2, "Pixel_8", c.boundTo, SimulatorOrientation::topRight), project(3, kPlacedService)));
    f.select(shown);

    f.placement().placeDevicePane(pixelPane(), uuid(kPlacedService));

    EXPECT_EQ(f.shapeOf(shown), c.expectedShape);
    const DevicePane pane = deviceOf(f.current(shown), 2);
    EXPECT_EQ(pane.serviceId, c.expectedBinding ? std::optional(uuid(*c.expectedBinding)) : std::nullopt);
    // The device stays the same here, so the orientation is kept, in contrast to a pane that
    // switches devices.
    EXPECT_EQ(pane.orientation, SimulatorOrientation::topRight);
}

INSTANTIATE_TEST_SUITE_P(Cases, DevicePanePlacementExisting,
                         ::testing::Values(ExistingPaneCase{"unbound", std::nullopt, kPlacedService, "Vu?(2,3)"},
                                           ExistingPaneCase{"boundElsewhere", kOtherService, kOtherService, "H1(2,3)"}),
                         caseName);

// Repointing goes by the binding and not by the selection: panes 2 and 5 follow, pane 3 belongs to
// the other service, and pane 6 is unbound although it shows the same old device.
TEST(DevicePanePlacement, EveryBoundPaneInEveryViewFollowsTheServiceAndOthersStay)
{
    PlacementWorld f;
    const Layout a = f.view(f.workspace.id,
                            h(1, androidPane(2, "Old", kPlacedService, SimulatorOrientation::topLeft),
                              androidPane(3, "Old", kOtherService)));
    const Layout b = f.view(f.workspace.id, h(4, androidPane(5, "Old", kPlacedService), androidPane(6, "Old", {})));
    const Layout c = f.view(f.workspace.id, androidPane(7, "Pixel_8", kPlacedService, SimulatorOrientation::topLeft));

    f.placement().repointDevicePanes(uuid(kPlacedService), DevicePlatform::android, "Pixel_8");

    EXPECT_EQ(deviceOf(f.current(a), 2).deviceId, "Pixel_8");
    // Reset because the device changed; pane 7 below shows the opposite case.
    EXPECT_EQ(deviceOf(f.current(a), 2).orientation, SimulatorOrientation::portrait);
    EXPECT_EQ(deviceOf(f.current(a), 3).deviceId, "Old");
    EXPECT_EQ(deviceOf(f.current(b), 5).deviceId, "Pixel_8");
    EXPECT_EQ(deviceOf(f.current(b), 6).deviceId, "Old");
    // Already on the device: its orientation is left as it was.
    EXPECT_EQ(deviceOf(f.current(c), 7).orientation, SimulatorOrientation::topLeft);
}

// Only pane 5 is swapped for a unit. Splits 1 and 3 keep their ids, so the surrounding arrangement
// is not rebuilt.
TEST(DevicePanePlacement, AServicePaneDeepInsideSplitsIsReplacedInPlace)
{
    PlacementWorld f;
    const Layout shown =
        f.view(f.workspace.id, h(1, project(2, kOtherService), v(3, agent(4, 40), project(5, kPlacedService))));
    f.select(shown);

    f.placement().placeDevicePane(pixelPane(), uuid(kPlacedService));

    EXPECT_EQ(f.shapeOf(shown), "H1(2,V3(4,Vu?(?,5)))");
}

// The reverse direction: the device pane exists and the service pane is added as the second half
// of the unit.
TEST(DevicePanePlacement, ShowingTheServiceBesideADevicePaneFormsAUnitOnce)
{
    PlacementWorld f;
    const Layout shown = f.view(f.workspace.id, h(1, androidPane(2, "Pixel_8", kPlacedService), agent(3, 30)));
    const Service service = *f.state->serviceWithId(uuid(kPlacedService));

    f.placement().showServiceBesideDevice(service, uuid(2), shown.id);
    EXPECT_EQ(f.shapeOf(shown), "H1(Vu?(2,?),3)");

    // The service is already beside the device, so repeating the call must not nest another unit.
    f.placement().showServiceBesideDevice(service, uuid(2), shown.id);
    EXPECT_EQ(f.shapeOf(shown), "H1(Vu?(2,?),3)");
    // Unknown view or pane: nothing.
    f.placement().showServiceBesideDevice(service, uuid(77), shown.id);
    // The view id is new and matches no view.
    f.placement().showServiceBesideDevice(service, uuid(2), QUuid::createUuid());
    EXPECT_EQ(f.shapeOf(shown), "H1(Vu?(2,?),3)");
}
