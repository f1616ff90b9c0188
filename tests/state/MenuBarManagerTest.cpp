// The tray icon's panel opens and closes with the icon's action, next to the icon and on screen.

#include "state/MenuBarManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

using namespace bramblet;

TEST(MenuBarManager, StartsQuietAndTogglingBeforeTheIconExistsDoesNothing)
{
    MenuBarManager manager;
    EXPECT_EQ(manager.iconMode(), MenuBarIconMode::processCount);
    EXPECT_EQ(manager.processCount(), 0);
    EXPECT_FALSE(manager.hasErrors());
    EXPECT_EQ(manager.statusItem(), nullptr);
    EXPECT_EQ(manager.popover(), nullptr);

    QWidget panel;
    // With a panel but no status item there is nothing to open next to, so the toggle must leave
    // the panel hidden.
    manager.setPopover(&panel);
    manager.togglePopover(); // no icon yet
    EXPECT_FALSE(panel.isVisible());
}

namespace {

// Shows a small popup at (100, 100) and returns how far from there it ended up. If it reports
// (102, 103), the shift is (2, 3), and the test below subtracts that from the panel's position.
QPoint platformShift()
{
    QWidget probe(nullptr, Qt::Popup);
    probe.resize(10, 10);
    probe.move(100, 100);
    probe.show();
    return probe.geometry().topLeft() - QPoint(100, 100);
}

} // namespace

TEST(MenuBarManager, TogglingTwiceOpensThePanelAtTheIconAndClosesIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *name;
        QRect icon;
        bool above;
    };
    // A QRect's bottom and right are inclusive, so a 24 pixel icon that starts 23 pixels before
    // the edge ends exactly on it. The bottom icon leaves no room below and forces the panel
    // above.
    const Case cases[] = {
        {"top tray", QRect(screen.center().x(), screen.top(), 24, 24), false},
        {"bottom tray", QRect(screen.center().x(), screen.bottom() - 23, 24, 24), true},
        {"right edge", QRect(screen.right() - 23, screen.top(), 24, 24), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MenuBarManager manager;
        QSystemTrayIcon icon;
        QWidget panel(nullptr, Qt::Popup);
        // At the right edge, a panel 200 pixels wide starting at the icon's left would reach 176
        // pixels past the screen, so it has to be moved left to pass the containment check.
        panel.setMinimumSize(200, 120);
        manager.setStatusItem(&icon);
        manager.setPopover(&panel);
        // The icon is never shown in a tray, so its place comes from the case. The reference to
        // the case holds because the manager ends with this round of the loop.
        manager.setIconGeometryReader([&] { return c.icon; });

        manager.togglePopover();
        ASSERT_TRUE(panel.isVisible());
        // Where the panel was put; the offscreen platform shifts shown windows by a fake frame.
        const QRect shown = panel.geometry().translated(-platformShift());
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
        if (c.above) {
            EXPECT_LE(shown.bottom(), c.icon.top());
        } else {
            EXPECT_GE(shown.top(), c.icon.bottom());
        }
        manager.togglePopover();
        EXPECT_FALSE(panel.isVisible());
    }
}

TEST(MenuBarManager, CountsAndModeAnnounceOnlyRealChanges)
{
    MenuBarManager manager;
    int counts = 0, errors = 0, modes = 0;
    QObject::connect(&manager, &MenuBarManager::processCountChanged, [&] { ++counts; });
    QObject::connect(&manager, &MenuBarManager::hasErrorsChanged, [&] { ++errors; });
    QObject::connect(&manager, &MenuBarManager::iconModeChanged, [&] { ++modes; });
    // Setting 0 over the initial 0 and 3 over 3 stays silent, so three calls give one signal. The
    // other two properties follow the same rule.
    manager.setProcessCount(0);
    manager.setProcessCount(3);
    manager.setProcessCount(3);
    manager.setHasErrors(false);
    manager.setHasErrors(true);
    manager.setIconMode(MenuBarIconMode::processCount);
    manager.setIconMode(MenuBarIconMode::statusColor);
    EXPECT_EQ(counts, 1);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(modes, 1);
    EXPECT_EQ(manager.processCount(), 3);
}
