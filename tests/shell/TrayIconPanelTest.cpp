// The tray icon's panel opens and closes with the icon's action, next to the icon and on screen.

#include "shell/TrayIconPanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

using namespace bramblet;

TEST(TrayIconPanel, TogglingBeforeTheIconExistsDoesNothing)
{
    TrayIconPanel tray;
    EXPECT_EQ(tray.statusItem(), nullptr);
    EXPECT_EQ(tray.popover(), nullptr);

    QWidget panel;
    tray.setPopover(&panel);
    tray.togglePopover(); // no icon yet
    EXPECT_FALSE(panel.isVisible());
}

namespace {

// Shows a popup at a known place and returns how far its reported position is off. If a popup
// moved to (100, 100) reports (102, 102), the shift is (2, 2); a platform that adds nothing gives
// (0, 0).
QPoint trayPanelPlatformShift()
{
    QWidget probe(nullptr, Qt::Popup);
    probe.resize(10, 10);
    probe.move(100, 100);
    probe.show();
    return probe.geometry().topLeft() - QPoint(100, 100);
}

} // namespace

TEST(TrayIconPanel, TogglingTwiceOpensThePanelAtTheIconAndClosesIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *name;
        QRect icon;
        bool above;
    };
    // QRect's right() and bottom() are the last pixel inside, hence 23 for a 24 pixel icon. On a
    // screen with rows 0 to 799 the bottom icon covers 776 to 799.
    const Case cases[] = {
        {"top tray", QRect(screen.center().x(), screen.top(), 24, 24), false},
        {"bottom tray", QRect(screen.center().x(), screen.bottom() - 23, 24, 24), true},
        {"right edge", QRect(screen.right() - 23, screen.top(), 24, 24), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrayIconPanel tray;
        QSystemTrayIcon icon;
        QWidget panel(nullptr, Qt::Popup);
        panel.setMinimumSize(200, 120);
        tray.setStatusItem(&icon);
        tray.setPopover(&panel);
        // The icon is never shown in a tray, so its place comes from the case; the reader has to
        // be set before the panel opens.
        tray.setIconGeometryReader([&] { return c.icon; });

        tray.togglePopover();
        ASSERT_TRUE(panel.isVisible());
        // Where the panel was put; the offscreen platform shifts shown windows by a fake frame.
        const QRect shown = panel.geometry().translated(-trayPanelPlatformShift());
        EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y();
        if (c.above) {
            // Both edges are inclusive, so a panel that shares one pixel row with the icon still
            // passes.
            EXPECT_LE(shown.bottom(), c.icon.top());
        } else {
            EXPECT_GE(shown.top(), c.icon.bottom());
        }
        tray.togglePopover();
        EXPECT_FALSE(panel.isVisible());
    }
}
