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

// The portal's settings interface, holding the interface's animation setting.
class MotionPortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    bool animations = true;
    int reads = 0;

public slots:
    Q_SCRIPTABLE QDBusVariant Read(const QString &group, const QString &key)
    {
        ++reads;
        if (group != u"org.gnome.desktop.interface" || key != u"enable-animations")
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        // The portal answers a variant inside a variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }
};

class DesktopMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }
    void offerPortal()
    {
        owner.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                             QDBusConnection::ExportScriptableSlots);
        owner.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // The desktop's settings change: the portal says so with its signal.
    void changeSetting(const QString &group, bool animations)
    {
        portal.animations = animations;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal.setArguments(
            {group, QStringLiteral("enable-animations"), QVariant::fromValue(QDBusVariant(animations))});
        owner.send(signal);
    }

    PrivateBus bus;
    QDBusConnection owner = bus.connect(QStringLiteral("portal-owner"));
    MotionPortalSettings portal;
};

TEST_F(DesktopMotion, FollowsTheDesktopsAnimationSetting)
{
    portal.animations = false;
    offerPortal();
    DesktopMotionPreference preference(bus.connect(QStringLiteral("motion")));
    ASSERT_TRUE(waitUntil([&] { return preference.reducesMotion(); }));

    // Changed on the desktop: taken without asking again, both ways.
    const int reads = portal.reads;
    changeSetting(QStringLiteral("org.gnome.desktop.interface"), true);
    ASSERT_TRUE(waitUntil([&] { return !preference.reducesMotion(); }));
    changeSetting(QStringLiteral("org.gnome.desktop.interface"), false);
    ASSERT_TRUE(waitUntil([&] { return preference.reducesMotion(); }));
    EXPECT_EQ(portal.reads, reads);
}

TEST_F(DesktopMotion, WithoutAPortalMotionStaysAndALaterPortalIsHeard)
{
    DesktopMotionPreference preference(bus.connect(QStringLiteral("motion")));
    EXPECT_FALSE(preference.reducesMotion());
    offerPortal();
    changeSetting(QStringLiteral("org.gnome.desktop.interface"), false);
    EXPECT_TRUE(waitUntil([&] { return preference.reducesMotion(); }));
}

} // namespace

#include "DesktopMotionPreferenceTest.moc"
