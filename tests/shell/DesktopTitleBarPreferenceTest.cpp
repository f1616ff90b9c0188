// What a double click on the title row does, as the desktop says: the window manager's preference
// read from a settings portal on a bus of the test's own, a changed preference taken at once, and a
// window that a double click on its drag area minimises, leaves alone or maximises accordingly.

#include "shell/chrome/DesktopTitleBarPreference.h"
#include "PrivateBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

const QString wmGroup = QStringLiteral("org.gnome.desktop.wm.preferences");
const QString doubleClickKey = QStringLiteral("action-double-click-titlebar");

class DesktopTitleBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isUp())
            GTEST_SKIP() << "dbus-daemon could not be started";
    }
    // The desktop's settings change: the portal says so with its signal.
    void changeSetting(const QString &value) { portal.change(wmGroup, doubleClickKey, value); }
    void offerPortal() { portal.offer(); }

    PrivateBus bus;
    FakePortalSettings portal{bus.connect(QStringLiteral("portal-owner"))};
};

TEST(DesktopTitleBarSetting, NamesMapToActions)
{
    using Action = DesktopTitleBarPreference::Action;
    struct TitleBarSettingCase {
        const char *name;
        const char *value;
        Action action;
    };
    const TitleBarSettingCase cases[] = {
        {"minimize", "minimize", Action::minimize},
        {"none", "none", Action::none},
        {"toggleMaximize", "toggle-maximize", Action::maximize},
        {"maximizeOneWay", "toggle-maximize-vertically", Action::maximize},
        {"otherWindowManagerActions", "lower", Action::maximize},
        {"empty", "", Action::maximize},
        {"caseMatters", "Minimize", Action::maximize},
    };
    for (const TitleBarSettingCase &c : cases)
        EXPECT_EQ(DesktopTitleBarPreference::actionForSetting(QString::fromLatin1(c.value)), c.action) << c.name;
}

TEST_F(DesktopTitleBar, ADoubleClickDoesWhatTheDesktopSays)
{
    portal.values.insert({wmGroup, doubleClickKey}, QStringLiteral("minimize"));
    offerPortal();
    QWidget window;
    window.resize(400, 200);
    auto *strip = new QWidget(&window);
    strip->setGeometry(0, 0, 400, 40);
    auto *area = new WindowDragArea(strip);
    DesktopTitleBarPreference preference(bus.connect(QStringLiteral("title-bar")));
    preference.apply(*area);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return area->doubleClickAction() == WindowDragArea::DoubleClickAction::minimize; }));
    QTest::mouseDClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    EXPECT_TRUE(window.isMinimized());

    // Changed on the desktop: taken without asking again.
    window.showNormal();
    const int reads = portal.reads;
    changeSetting(QStringLiteral("none"));
    ASSERT_TRUE(waitUntil([&] { return area->doubleClickAction() == WindowDragArea::DoubleClickAction::none; }));
    QTest::mouseDClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(window.isMaximized());

    changeSetting(QStringLiteral("toggle-maximize"));
    ASSERT_TRUE(waitUntil([&] { return area->doubleClickAction() == WindowDragArea::DoubleClickAction::maximize; }));
    QTest::mouseDClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    EXPECT_TRUE(window.isMaximized());
    QTest::mouseDClick(strip, Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    EXPECT_FALSE(window.isMaximized()) << "a second double click restores";
    EXPECT_EQ(portal.reads, reads);
}

TEST_F(DesktopTitleBar, WithoutAPortalADoubleClickMaximises)
{
    // Nobody owns the portal's name: the read gets no answer and the default stands.
    QWidget window;
    auto *area = new WindowDragArea(&window);
    DesktopTitleBarPreference preference(bus.connect(QStringLiteral("title-bar")));
    preference.apply(*area);
    EXPECT_EQ(area->doubleClickAction(), WindowDragArea::DoubleClickAction::maximize);
    // A portal that comes later is heard from its first change.
    offerPortal();
    changeSetting(QStringLiteral("minimize"));
    EXPECT_TRUE(waitUntil([&] { return area->doubleClickAction() == WindowDragArea::DoubleClickAction::minimize; }));
}

} // namespace

#include "DesktopTitleBarPreferenceTest.moc"
