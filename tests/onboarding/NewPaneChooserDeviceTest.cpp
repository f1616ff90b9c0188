// The chooser's device step over a fake adb: the Device row is there only with adb, the step
// lists the devices with their kind, version and state, the devices opened last come first, and
// choosing one turns the empty pane into that device's pane and remembers it.

#include "DeviceTestSupport.h"
#include "StateHarness.h"
#include "devices/DeviceChoices.h"
#include "model/Layout.h"
#include "onboarding/LayoutEmptyStateView.h"
#include "state/AppState.h"
#include "ui/Theme.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

using DeviceStep = LayoutEmptyStateView::Step;

QStringList deviceRowTexts(const QList<EmptyPanelChoice> &rows)
{
    QStringList out;
    for (const EmptyPanelChoice &row : rows) {
        out << row.id + u'|' + row.title + u'|' + row.subtitle + u'|' + row.section.value_or(QStringLiteral("-")) +
                (row.isEnabled ? QString() : QStringLiteral("|off"));
    }
    return out;
}

// A loaded state with one workspace and a view "New View" of one empty pane; a fake adb listing a
// running emulator and a phone waiting for authorisation, and a stopped virtual device.
struct DeviceChooserWorld {
    FakeAndroidSdk sdk;
    StateHarness harness;
    Theme theme;
    Layout view = Layout::makeNew(QUuid());
    QUuid panelId;

    DeviceChooserWorld()
    {
        sdk.setDeviceList("List of devices attached\n"
                          "emulator-5554\tdevice product:sdk model:sdk_gphone64 device:emu64x transport_id:1\n"
                          "R58M123\tunauthorized usb:1-1 transport_id:2\n\n");
        sdk.addDevice(QStringLiteral("emulator-5554"), "1", "14", "sdk_gphone64", "Pixel_8");
        sdk.setAnswer(QStringLiteral("emulator-5554"), QStringLiteral("avdname"), "Pixel_8\nOK\n");
        sdk.setAvdList("Pixel_8\nTablet_API_34\n");
        // The program's one device list keeps the defaults it was made with for good: they live
        // as long as the test program. Each test starts from four recent devices that are gone,
        // which show no rows.
        static TempDir defaultsFolder;
        static QSettings defaults(defaultsFolder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        DeviceChoices::setSharedDefaults(&defaults);
        for (int gone = 1; gone <= DeviceChoices::kRecentLimit; ++gone) {
            DeviceChoices::shared().rememberRecent(DevicePlatform::android, QStringLiteral("Gone_%1").arg(gone));
        }
        harness.make();
        harness.load();
        Workspace main = makeWorkspace(QStringLiteral("Main"));
        harness.state->addWorkspace(main);
        view = Layout::makeNew(main.id);
        EXPECT_TRUE(harness.state->addLayout(view));
        panelId = harness.state->layoutWithId(view.id)->root.allPanels().first().id;
        StateHarness::settle();
    }

    std::unique_ptr<LayoutEmptyStateView> chooser()
    {
        auto made = std::make_unique<LayoutEmptyStateView>(*harness.state, theme, panelId, view.id, std::nullopt,
                                                           nullptr, nullptr);
        made->resize(720, 640);
        return made;
    }
    // Enters the device step and waits for its list.
    QList<EmptyPanelChoice> loadedRows(LayoutEmptyStateView &chooser)
    {
        chooser.openStep(DeviceStep{DeviceStep::Kind::device, {}});
        EXPECT_TRUE(waitUntil([&] { return chooser.androidDevices().has_value(); }));
        return chooser.choices();
    }
};

} // namespace

TEST(NewPaneChooserDevices, TheDeviceRowNeedsAdbAndTheStepLoadsItsList)
{
    DeviceChooserWorld world;
    auto chooser = world.chooser();
    const QList<EmptyPanelChoice> kinds = chooser->choices();
    const auto device = std::find_if(kinds.begin(), kinds.end(), [](const auto &row) { return row.id == u"device"; });
    ASSERT_NE(device, kinds.end());
    EXPECT_EQ(device->subtitle, "Android");
    EXPECT_TRUE(device->opensStep);

    // Going to the step shows it; only opening it loads the list.
    chooser->go(DeviceStep{DeviceStep::Kind::device, {}});
    EXPECT_FALSE(chooser->androidDevices().has_value());
    chooser->openStep(DeviceStep{DeviceStep::Kind::device, {}});
    EXPECT_EQ(chooser->prompt(), "Which device?");
    EXPECT_EQ(deviceRowTexts(chooser->choices()),
              QStringList{QStringLiteral("android-loading|Loading Android devices") + QChar(0x2026) + "||-|off"});
    ASSERT_TRUE(waitUntil([&] { return chooser->androidDevices().has_value(); }));
    EXPECT_EQ(deviceRowTexts(chooser->choices()),
              (QStringList{"android-Pixel_8|Pixel 8|Emulator · Android 14 · Running|-",
                           "android-R58M123|R58M123|Device · Not authorized|-",
                           "android-Tablet_API_34|Tablet API 34|Emulator · Shut down|-"}));

    AndroidDevices::setToolsForTesting(AndroidDevices::ToolPaths{});
    auto without = world.chooser();
    for (const EmptyPanelChoice &row : without->choices()) {
        EXPECT_NE(row.id, "device");
    }
}

TEST(NewPaneChooserDevices, AnEmptyListSaysHowToAddADevice)
{
    DeviceChooserWorld world;
    world.sdk.setDeviceList("List of devices attached\n\n");
    world.sdk.setAvdList("");
    auto chooser = world.chooser();
    const QList<EmptyPanelChoice> rows = world.loadedRows(*chooser);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().id, "android-none");
    EXPECT_EQ(rows.first().subtitle,
              "Add an emulator in Android Studio's Device Manager, or connect a phone with USB debugging on");
    EXPECT_FALSE(rows.first().isEnabled);
}

TEST(NewPaneChooserDevices, ChoosingADeviceFillsThePaneNamesTheViewAndComesFirstNextTime)
{
    DeviceChooserWorld world;
    auto chooser = world.chooser();
    QList<EmptyPanelChoice> rows = world.loadedRows(*chooser);
    ASSERT_EQ(rows.first().id, "android-Pixel_8");
    rows.first().action();
    StateHarness::settle();

    const std::optional<Layout> layout = world.harness.state->layoutWithId(world.view.id);
    const std::optional<LayoutNode::PanelNode> panel = layout->root.findPanel(world.panelId);
    ASSERT_TRUE(panel && panel->content.asDevice());
    const DevicePane pane = *panel->content.asDevice();
    EXPECT_EQ(pane.platform, DevicePlatform::android);
    EXPECT_EQ(pane.deviceId, "Pixel_8");
    EXPECT_EQ(pane.serviceId, std::nullopt);
    EXPECT_EQ(pane.orientation, SimulatorOrientation::portrait);
    EXPECT_EQ(layout->name, "Pixel 8");
    EXPECT_EQ(DeviceChoices::shared().recentIds().value(0), "android:Pixel_8");

    // The next chooser lists it under "Recent" first, and the platform's rows get their section.
    auto next = world.chooser();
    const QStringList texts = deviceRowTexts(world.loadedRows(*next));
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0], "recent-android:Pixel_8|Pixel 8|Emulator · Android 14 · Running|Recent");
    EXPECT_EQ(texts[1], "android-Pixel_8|Pixel 8|Emulator · Android 14 · Running|Android");
}
