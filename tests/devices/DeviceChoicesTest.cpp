/*
 * Checks the list of devices a user can choose from: its recent devices, its refreshes, its
 * matching by text and its grouping into sections. The fixture builds a DeviceChoices from an ini
 * file, a loader that counts its calls and a clock moved by hand, so no real device or waiting is
 * needed. Recent ids are kept in the settings as "platform:id", while the devices themselves come
 * from the loader. The shared list is a separate case, as its settings can be swapped while it
 * lives.
 */
#include "devices/DeviceTestSupport.h"

#include "devices/DeviceChoices.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTimeZone>

namespace bramblet {
namespace {

// The udid serves as both id and name, and there is no serial. The state label is derived from the
// running flag, so the two cannot disagree in a test.
DeviceChoice simulator(const char *udid, const char *runtime, bool running)
{
    return DeviceChoice{DevicePlatform::ios,
                        QString::fromUtf8(udid),
                        QString::fromUtf8(udid),
                        std::nullopt,
                        true,
                        QString::fromUtf8(runtime),
                        running ? QStringLiteral("Running") : QStringLiteral("Shut down"),
                        running};
}

// Pass std::nullopt as the serial for a stopped emulator; the tests here give a serial only to
// running ones.
AndroidDevice android(const char *id, const char *name, std::optional<QString> serial, AndroidDevice::State state)
{
    return AndroidDevice{QString::fromUtf8(id), QString::fromUtf8(name), std::move(serial), true, state, std::nullopt};
}

class DeviceChoicesTest : public testing::Test {
protected:
    // The result points at this fixture's settings, counter and clock, so it must not outlive the
    // test. The loader never suspends, so a load is complete when the call that began it returns,
    // and tests can check isLoaded right away. The object is built in place in the caller, since a
    // QObject cannot be copied.
    DeviceChoices make(QList<AndroidDevice> listed = {})
    {
        return DeviceChoices(
            &defaults,
            [this, listed]() -> QCoro::Task<QList<AndroidDevice>> {
                ++loads;
                co_return listed;
            },
            [this] { return now; });
    }
    // Declared before the settings, whose file lies in this folder: members are destroyed in
    // reverse order, so the settings go first and can still write.
    test::TempDir folder;
    QSettings defaults{folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    int loads = 0;
};

TEST_F(DeviceChoicesTest, RecentDevicesKeepTheLastFourNewestFirst)
{
    {
        DeviceChoices choices = make();
        int changes = 0;
        QObject::connect(&choices, &DeviceChoices::changed, [&] { ++changes; });
        for (const char *id : {"a", "b", "c", "d", "e"})
            choices.rememberRecent(DevicePlatform::android, QString::fromUtf8(id));
        // Five ids went in and four are kept: "a", the oldest, fell out.
        EXPECT_EQ(choices.recentIds(), (QStringList{"android:e", "android:d", "android:c", "android:b"}));
        choices.rememberRecent(DevicePlatform::android, QStringLiteral("c"));
        // Remembering "c" again moves it to the front instead of adding it twice, so nothing falls
        // out and the others keep their order.
        EXPECT_EQ(choices.recentIds(), (QStringList{"android:c", "android:e", "android:d", "android:b"}));
        const int before = changes;
        choices.rememberRecent(DevicePlatform::android, QStringLiteral("c"));
        EXPECT_EQ(changes, before) << "the first device again changes nothing";
    }
    // Writes the ini file, so that a new list over a second QSettings object can show that the
    // order is stored and not just held in memory.
    defaults.sync();
    QSettings reread(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    DeviceChoices again(&reread, []() -> QCoro::Task<QList<AndroidDevice>> { co_return {}; });
    EXPECT_EQ(again.recentIds(), (QStringList{"android:c", "android:e", "android:d", "android:b"}));

    defaults.setValue(QStringLiteral("recentDeviceIds"), 42);
    EXPECT_TRUE(make().recentIds().isEmpty()) << "a malformed value is no list";
}

// The program's one list is made before the shell hands it the user defaults, and may outlive them.
TEST_F(DeviceChoicesTest, TheSharedListFollowsTheDefaultsItIsGivenAndOutlivesThem)
{
    defaults.setValue(QStringLiteral("recentDeviceIds"), QStringList{"android:a", "android:b"});
    // The shared list is fetched before it has these settings, so the next check also shows that a
    // list already handed out picks them up.
    DeviceChoices &shared = DeviceChoices::shared();
    DeviceChoices::setSharedDefaults(&defaults);
    EXPECT_EQ(shared.recentIds(), (QStringList{"android:a", "android:b"}));
    {
        QSettings other(folder.filePath(QStringLiteral("other.ini")), QSettings::IniFormat);
        other.setValue(QStringLiteral("recentDeviceIds"), QStringList{"android:c"});
        // New settings replace the recent ids instead of merging with them: "a" and "b" are gone
        // and only "c" remains.
        DeviceChoices::setSharedDefaults(&other);
        EXPECT_EQ(shared.recentIds(), QStringList{"android:c"});
    }
    shared.rememberRecent(DevicePlatform::android, QStringLiteral("d")); // the defaults are gone
    // With its settings destroyed, the list goes on from what it holds in memory: "d" is put
    // before "c".
    EXPECT_EQ(shared.recentIds(), (QStringList{"android:d", "android:c"}));
    // Detaches the shared list, which lives on after this test, from the fixture. The first
    // settings still hold "a" and "b", so nothing done after the switch was written to them.
    DeviceChoices::setSharedDefaults(nullptr);
    EXPECT_TRUE(shared.recentIds().isEmpty());
    EXPECT_EQ(defaults.value(QStringLiteral("recentDeviceIds")).toStringList(),
              (QStringList{"android:a", "android:b"}));
}

TEST_F(DeviceChoicesTest, RefreshesAreSpacedAndLoadsShared)
{
    DeviceChoices choices =
        make({android("Pixel_8", "Pixel 8", QStringLiteral("emulator-5554"), AndroidDevice::State::running)});
    EXPECT_FALSE(choices.isLoaded());
    choices.refreshIfNeeded();
    // Two seconds after the first load the call is ignored and the count stays at 1. Four more
    // seconds make six since that load, which is enough for a second one.
    now = now.addSecs(2);
    choices.refreshIfNeeded();
    EXPECT_EQ(loads, 1);
    now = now.addSecs(4);
    choices.refreshIfNeeded();
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(choices.isLoaded());
    EXPECT_EQ(choices.devices().first(),
              (DeviceChoice{DevicePlatform::android, "Pixel_8", "Pixel 8", QStringLiteral("emulator-5554"), true,
                            "Android", "Running", true}));
    // The clock has not moved since the last load, so refreshIfNeeded would skip here, but
    // refreshedChoice loads all the same.
    EXPECT_EQ(test::finish(choices.refreshedChoice(DevicePlatform::android, QStringLiteral("Pixel_8")))->name,
              QStringLiteral("Pixel 8"));
    EXPECT_EQ(loads, 3) << "a refreshed choice always waits for a load";
    EXPECT_EQ(test::finish(choices.refreshedChoice(DevicePlatform::android, QStringLiteral("Gone"))), std::nullopt);
}

TEST_F(DeviceChoicesTest, MatchingPrefersIdsAndSerialsOverNames)
{
    // The first device's name equals the second one's serial. Matching by name, or taking the
    // first hit in list order, would give Tablet; the serial has to win.
    DeviceChoices choices =
        make({android("Tablet", "emulator-5556", std::nullopt, AndroidDevice::State::stopped),
              android("Pixel_8", "Pixel 8", QStringLiteral("emulator-5556"), AndroidDevice::State::running),
              android("Old", "Old", std::nullopt, AndroidDevice::State::stopped)});
    choices.startRefresh();
    ASSERT_TRUE(choices.isLoaded());
    EXPECT_EQ(choices.choiceMatching(QStringLiteral("emulator-5556"))->paneId, QStringLiteral("Pixel_8"));
    EXPECT_EQ(choices.choiceMatching(QStringLiteral("Old"))->paneId, QStringLiteral("Old"));
    EXPECT_EQ(choices.choiceMatching(QStringLiteral("pixel 8")), std::nullopt) << "case counts";
    choices.rememberRecent(DevicePlatform::android, QStringLiteral("Old"));
    choices.rememberRecent(DevicePlatform::android, QStringLiteral("Unlisted"));
    // "Unlisted" is the newest recent id, but no loaded device has it, so it is left out of the
    // choices.
    EXPECT_EQ(choices.recentChoices().size(), 1);
    EXPECT_EQ(choices.recentChoices().first().paneId, QStringLiteral("Old"));
}

TEST_F(DeviceChoicesTest, SectionsPutTheNewestRuntimeFirstAndRunningDevicesOnTop)
{
    // The versions have to be compared as numbers: as text, "iOS 9.3" would come before "iOS
    // 18.2". Devices b and d share a runtime, and d leads its section because it runs, though it
    // was listed later.
    const QList<DeviceChoice> list{simulator("a", "iOS 9.3", false), simulator("b", "iOS 18.2", false),
                                   simulator("c", "iOS 17.5", false), simulator("d", "iOS 18.2", true)};
    const QList<DeviceChoices::Group> groups = DeviceChoices::groups(list);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].title, QStringLiteral("iOS 18.2"));
    EXPECT_EQ(groups[0].devices[0].paneId, QStringLiteral("d"));
    EXPECT_EQ(groups[1].title, QStringLiteral("iOS 17.5"));
    EXPECT_EQ(groups[2].title, QStringLiteral("iOS 9.3"));

    DeviceChoice stopped = deviceChoice(android("Tablet", "Tablet", std::nullopt, AndroidDevice::State::stopped));
    DeviceChoice running =
        deviceChoice(android("Pixel_8", "Pixel 8", QStringLiteral("emulator-5554"), AndroidDevice::State::running));
    // The stopped device is passed first, so the expected order shows that running devices are
    // moved up in the Android section too.
    const QList<DeviceChoices::Group> onlyAndroid = DeviceChoices::groups({stopped, running});
    ASSERT_EQ(onlyAndroid.size(), 1);
    EXPECT_EQ(onlyAndroid[0], (DeviceChoices::Group{QStringLiteral("Android"), {running, stopped}}));
    EXPECT_EQ(stopped.stateLabel, QStringLiteral("Shut down"));
    EXPECT_TRUE(DeviceChoices::groups({}).isEmpty());
}

} // namespace
} // namespace bramblet
