// Whether the desktop asks for less motion: the interface's animation setting read from a settings
// portal on a bus of the test's own, and a changed setting taken at once.

#include "shell/DesktopMotionPreference.h"
#include "PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

class DesktopMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }
    // The desktop's settings change: the portal says so with its signal.
    void changeSetting(bool animations) { portal.change(interfaceGroup, animationsKey, animations); }

    PrivateBus bus;
    FakePortalSettings portal{bus.connect(QStringLiteral("portal-owner"))};
};

TEST_F(DesktopMotion, FollowsTheDesktopsAnimationSetting)
{
    portal.values.insert({interfaceGroup, animationsKey}, false);
    portal.offer();
    DesktopMotionPreference preference(bus.connect(QStringLiteral("motion")));
    ASSERT_TRUE(waitUntil([&] { return preference.reducesMotion(); }));

    // Changed on the desktop: taken without asking again, both ways.
    const int reads = portal.reads;
    changeSetting(true);
    ASSERT_TRUE(waitUntil([&] { return !preference.reducesMotion(); }));
    changeSetting(false);
    ASSERT_TRUE(waitUntil([&] { return preference.reducesMotion(); }));
    EXPECT_EQ(portal.reads, reads);
}

TEST_F(DesktopMotion, WithoutAPortalMotionStaysAndALaterPortalIsHeard)
{
    DesktopMotionPreference preference(bus.connect(QStringLiteral("motion")));
    EXPECT_FALSE(preference.reducesMotion());
    portal.offer();
    changeSetting(false);
    EXPECT_TRUE(waitUntil([&] { return preference.reducesMotion(); }));
}

} // namespace

#include "DesktopMotionPreferenceTest.moc"
