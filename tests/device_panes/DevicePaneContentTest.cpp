// The device pane in a window's split view over a real application state: the window's builder
// makes it for a device content, its turns and links are stored in the view, the service pane's
// Device menu lists the shared device list, and choosing a device there rewrites the service's
// command and moves the panes bound to it.

#include "device_panes/DevicePaneContent.h"
#include "DeviceTestSupport.h"
#include "PaneHarness.h"
#include "device_panes/LiveDeviceRuns.h"
#include "device_panes/SimulatorPaneView.h"
#include "devices/AndroidDeviceInput.h"
#include "devices/AndroidScreenStream.h"
#include "devices/DeviceChoices.h"
#include "state/AppState.h"

#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// A fake adb listing the running emulator Pixel_8 (emulator-5556); the program's shared device
// list read from it.
class DevicePaneInWindow : public testing::Test {
protected:
    void SetUp() override
    {
        sdk.setDeviceList("List of devices attached\n"
                          "emulator-5556\tdevice product:sdk model:sdk_gphone64 device:emu64x transport_id:1\n\n");
        sdk.addDevice(QStringLiteral("emulator-5556"), "1", "14", "sdk_gphone64", "Pixel_8");
        sdk.setAnswer(QStringLiteral("emulator-5556"), QStringLiteral("avdname"), "Pixel_8\nOK\n");
        sdk.setAnswer(QStringLiteral("emulator-5556"), QStringLiteral("screenrecord.hold"), "1");
        AndroidScreenStream::setLaterForTesting([](std::chrono::milliseconds, std::function<void()>) {});
        // A read another test started may still run against its own adb: this test reads anew.
        ASSERT_TRUE(waitUntil([] { return !DeviceChoices::shared().isLoading(); }));
        bool loaded = false;
        DeviceChoices::shared().startRefresh([&] { loaded = true; });
        ASSERT_TRUE(waitUntil([&] { return loaded && DeviceChoices::shared().isLoaded(); }));
        runs->setState(h.state);
        h.context->contentFactory = makeDevicePaneContentFactory(runs);
    }
    void TearDown() override
    {
        // As the shell does before the state goes: a device run still waiting finds no state.
        runs->setState(nullptr);
        h.view.reset();
        AndroidScreenStream::stopAll();
        AndroidDeviceInput::stopAll();
        AndroidScreenStream::setLaterForTesting({});
    }
    SimulatorPaneView *shownPane()
    {
        SimulatorPaneView *pane = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            pane = h.view->findChild<SimulatorPaneView *>();
            return pane != nullptr && pane->isVisible();
        }));
        return pane;
    }
    DevicePane storedPane(const QUuid &layoutId, const QUuid &panelId) const
    {
        const std::optional<LayoutNode::PanelNode> panel = h.tree(layoutId).findPanel(panelId);
        return panel && panel->content.asDevice() ? *panel->content.asDevice() : DevicePane{};
    }

    FakeAndroidSdk sdk;
    std::shared_ptr<LiveDeviceRuns> runs = std::make_shared<LiveDeviceRuns>();
    PaneHarness h{BuiltInTheme::graphite, true, [this](StateHarness &state) { state.programLayoutOps = runs; }};
};

DevicePane pixelPaneFor(std::optional<QUuid> service = std::nullopt)
{
    return DevicePane{QUuid::createUuid(), DevicePlatform::android, QStringLiteral("Pixel_8"), service,
                      SimulatorOrientation::portrait};
}

} // namespace

TEST_F(DevicePaneInWindow, TheWindowShowsTheDevicePaneAndStoresItsTurnAndLink)
{
    const Service app = makeService(QStringLiteral("app"), QStringLiteral("flutter run"));
    const QUuid panelId = QUuid::createUuid();
    const QUuid layoutId = h.showView({app}, LayoutNode::panel(panelId, PanelContent(pixelPaneFor())));
    SimulatorPaneView *pane = shownPane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pane->model().phase().kind == SimulatorPaneModel::PhaseKind::running; }));
    EXPECT_EQ(pane->model().serial(), QStringLiteral("emulator-5556"));
    EXPECT_EQ(pane->nameLabel()->text(), QStringLiteral("Pixel 8"));

    pane->rotate(true);
    ASSERT_TRUE(waitUntil([&] { return storedPane(layoutId, panelId).orientation == SimulatorOrientation::topRight; }));
    // The device was turned a quarter to the right.
    EXPECT_TRUE(waitUntil([&] {
        for (const FakeAdbCall &call : sdk.calls(QStringLiteral("wm"))) {
            if (call.args.join(u' ') == u"user-rotation lock 3") {
                return true;
            }
        }
        return false;
    }));

    QMenu links;
    pane = shownPane();
    pane->fillLinkMenu(&links);
    ASSERT_EQ(links.actions().first()->text(), QStringLiteral("app"));
    links.actions().first()->trigger();
    ASSERT_TRUE(waitUntil([&] { return storedPane(layoutId, panelId).serviceId == app.id; }));
    // The stopped service was pointed at the pane's device, once the device list was read again.
    EXPECT_TRUE(waitUntil(
        [&] { return h.state->serviceWithId(app.id)->command == QStringLiteral("flutter run -d emulator-5556"); }));
}

namespace {

// The titles of a drawn menu, a section as "[title]", a checked item with a leading "✓".
QStringList drawnMenu(const DevicePort::Menu &menu)
{
    QStringList lines;
    if (menu.status) {
        lines << *menu.status;
    }
    for (const DevicePort::MenuSection &section : menu.sections) {
        lines << u'[' + section.title + u']';
        for (const DevicePort::MenuItem &item : section.items) {
            lines << (item.checked ? QStringLiteral("\u2713") : QString()) + item.title +
                    (item.enabled ? QString() : QStringLiteral(" (off)"));
        }
    }
    return lines;
}

} // namespace

TEST_F(DevicePaneInWindow, TheServicePanesDeviceMenuPointsTheServiceAndItsPanesAtTheDevice)
{
    LiveDevicePort port(h.state, runs);
    EXPECT_EQ(port.deviceSlot(QStringLiteral("flutter run -d emulator-5554"), QDir::tempPath()),
              QStringLiteral("android"));
    EXPECT_EQ(port.deviceSlot(QStringLiteral("npm run dev"), QDir::tempPath()), std::nullopt);

    const Service app = makeService(QStringLiteral("app"), QStringLiteral("flutter run -d emulator-5554"));
    DevicePane bound = pixelPaneFor(app.id);
    bound.deviceId = QStringLiteral("Old_Phone");
    const QUuid panelId = QUuid::createUuid();
    const QUuid layoutId =
        h.showView({app},
                   LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                     LayoutNode::panel(panelId, PanelContent(bound)),
                                     LayoutNode::panel(QUuid::createUuid(), PanelContent::project(app.id))));
    // emulator-5554 is not listed: nothing is checked, and the button says only "Device".
    const QStringList before = drawnMenu(port.serviceDeviceItems(app.id));
    EXPECT_TRUE(before.contains(QStringLiteral("[Android]"))) << before.join(u'|').toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral("Pixel 8 \u00B7 Running"))) << before.join(u'|').toStdString();
    EXPECT_EQ(port.serviceDeviceHelp(app.id), QStringLiteral("Device"));

    port.pickServiceDevice(app.id, QStringLiteral("android:Pixel_8"));
    EXPECT_EQ(h.state->serviceWithId(app.id)->command, QStringLiteral("flutter run -d emulator-5556"));
    EXPECT_EQ(storedPane(layoutId, panelId).deviceId, QStringLiteral("Pixel_8"));
    EXPECT_EQ(DeviceChoices::shared().recentIds().value(0), QStringLiteral("android:Pixel_8"));
    EXPECT_EQ(drawnMenu(port.serviceDeviceItems(app.id)),
              (QStringList{QStringLiteral("[Recent]"), QStringLiteral("\u2713Pixel 8 \u00B7 Android \u00B7 Running"),
                           QStringLiteral("[Android]"), QStringLiteral("\u2713Pixel 8 \u00B7 Running")}));
    EXPECT_EQ(port.serviceDeviceHelp(app.id), QStringLiteral("Device: Pixel 8, Android"));

    // A device that is not listed changes nothing.
    port.pickServiceDevice(app.id, QStringLiteral("android:Gone"));
    EXPECT_EQ(h.state->serviceWithId(app.id)->command, QStringLiteral("flutter run -d emulator-5556"));
}

TEST_F(DevicePaneInWindow, TheEditSheetsDeviceFieldRewritesTheCommandBeingEdited)
{
    LiveDevicePort port(h.state);
    const QString folder = QDir::tempPath();
    struct FieldCase {
        const char *command;
        std::optional<QString> label; // none: no field
    };
    for (const FieldCase &one :
         {FieldCase{"flutter run", QStringLiteral("Not set")}, FieldCase{"flutter run -d foo", QStringLiteral("foo")},
          FieldCase{"flutter run -d emulator-5556", QStringLiteral("Pixel 8 \u00B7 Android")},
          FieldCase{"npm start", std::nullopt}, FieldCase{"npx cap run ios", std::nullopt}}) {
        EXPECT_EQ(port.deviceFieldLabel(QString::fromUtf8(one.command), folder), one.label) << one.command;
    }
    EXPECT_EQ(port.commandForDevice(QStringLiteral("flutter run -d foo"), folder, QStringLiteral("android:Pixel_8")),
              QStringLiteral("flutter run -d emulator-5556"));
    EXPECT_EQ(port.commandForDevice(QStringLiteral("flutter run -d foo"), folder, QStringLiteral("android:Gone")),
              std::nullopt);
    EXPECT_EQ(port.commandForDevice(QStringLiteral("npm start"), folder, QStringLiteral("android:Pixel_8")),
              std::nullopt);
    const QStringList drawn = drawnMenu(port.deviceFieldItems(QStringLiteral("flutter run -d emulator-5556"), folder));
    EXPECT_TRUE(drawn.contains(QStringLiteral("\u2713Pixel 8 \u00B7 Running"))) << drawn.join(u'|').toStdString();
}

TEST_F(DevicePaneInWindow, ACopyOfTheServiceRunsOnAnotherDeviceBesideTheView)
{
    const Service app = makeService(QStringLiteral("app"), QStringLiteral("flutter run -d emulator-5554"));
    const QUuid layoutId = h.showView({app}, LayoutNode::panel(QUuid::createUuid(), PanelContent::project(app.id)));
    const std::optional<DeviceChoice> pixel = DeviceChoices::shared().choiceMatching(QStringLiteral("Pixel_8"));
    ASSERT_TRUE(pixel.has_value());

    const std::optional<Service> copy = runServiceCopy(*h.state, app, *pixel, *h.state->layoutWithId(layoutId));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->name, QStringLiteral("app (Pixel 8)"));
    EXPECT_EQ(h.state->serviceWithId(copy->id)->command, QStringLiteral("flutter run -d emulator-5556"));
    EXPECT_EQ(h.state->serviceWithId(app.id)->command, QStringLiteral("flutter run -d emulator-5554"));
    const LayoutNode tree = h.tree(layoutId);
    const QList<LayoutNode::PanelNode> panels = tree.allPanels();
    ASSERT_EQ(panels.size(), 3);
    ASSERT_NE(panels[1].content.asDevice(), nullptr);
    EXPECT_EQ(panels[1].content.asDevice()->serviceId, copy->id);
    EXPECT_EQ(panels[2].content, PanelContent::project(copy->id));

    // A command that names no device cannot be copied onto one.
    const Service web = makeService(QStringLiteral("web"), QStringLiteral("npm run dev"));
    EXPECT_FALSE(runServiceCopy(*h.state, web, *pixel, *h.state->layoutWithId(layoutId)).has_value());
}

TEST_F(DevicePaneInWindow, StartingAServiceThatRunsAnAppPlacesItsDevicePaneAboveIt)
{
    // The service runs a plain process; its command's Flutter run names the listed emulator.
    const Service app = makeService(QStringLiteral("app"), QStringLiteral("sleep 30; flutter run -d emulator-5556"));
    const QUuid servicePanel = QUuid::createUuid();
    const QUuid layoutId = h.showView({app}, LayoutNode::panel(servicePanel, PanelContent::project(app.id)));

    bool started = false;
    QCoro::connect(h.state->startService(app.id), h.state, [&](bool ok) { started = ok; });
    // The start finishes only once the device run placed its pane.
    ASSERT_TRUE(waitUntil([&] { return started; }));
    const LayoutNode tree = h.tree(layoutId);
    const QList<LayoutNode::PanelNode> panels = tree.allPanels();
    ASSERT_EQ(panels.size(), 2);
    ASSERT_NE(panels[0].content.asDevice(), nullptr);
    EXPECT_EQ(panels[0].content.asDevice()->deviceId, QStringLiteral("Pixel_8"));
    EXPECT_EQ(panels[0].content.asDevice()->serviceId, app.id);
    EXPECT_EQ(panels[1].id, servicePanel);
    ASSERT_NE(tree.asSplit(), nullptr);
    EXPECT_TRUE(tree.asSplit()->isUnit);
    EXPECT_EQ(DeviceChoices::shared().recentIds().value(0), QStringLiteral("android:Pixel_8"));
    QCoro::waitFor(h.state->stopService(app.id));
}

TEST_F(DevicePaneInWindow, AResumedFlutterRunShowsStartingUntilItsBannerAndAnEditRepointsStoppedPanes)
{
    const Service app = makeService(QStringLiteral("app"), QStringLiteral("flutter run -d emulator-5554"));
    DevicePane bound = pixelPaneFor(app.id);
    bound.deviceId = QStringLiteral("Old_Phone");
    const QUuid panelId = QUuid::createUuid();
    const QUuid layoutId = h.showView({app}, LayoutNode::panel(panelId, PanelContent(bound)));

    // The services the state resumes reach the run through the state's log hook.
    runs->resumedRuns().markResuming({app});
    ASSERT_TRUE(runs->resumedRuns().contains(app.id));
    h.state->noteResumedAppStarted(app, QStringLiteral("flutter run key commands."));
    EXPECT_TRUE(runs->resumedRuns().contains(app.id)); // the banner's words in another case
    h.state->noteResumedAppStarted(app, QStringLiteral("  Flutter run key commands."));
    EXPECT_FALSE(runs->resumedRuns().contains(app.id));

    // The stopped service's command now names the listed emulator: its pane follows once the
    // device list was read.
    Service edited = *h.state->serviceWithId(app.id);
    edited.command = QStringLiteral("flutter run -d emulator-5556");
    h.state->updateService(edited);
    EXPECT_TRUE(waitUntil([&] { return storedPane(layoutId, panelId).deviceId == QStringLiteral("Pixel_8"); }));
}
