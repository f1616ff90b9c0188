// The drawer's bottom section: its content height from a drag, the stored height or 16:9 of its
// width, kept between 120 and the drawer less 172 except for the video's whole player; a drag on
// its top edge stored at the release and nothing stored for a click; and the video tab's controls
// and chevron, drawn in two themes.

#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "file_views/DrawerBottomHeight.h"
#include "file_views/FileDrawerView.h"
#include "model/BuiltInTheme.h"
#include "state/PanelUIStore.h"
#include "support/TestSupport.h"
#include "ui/PaneButtonFrame.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

TEST(DrawerBottomHeight, ContentHeights)
{
    using drawer_bottom::contentHeight;
    struct Case {
        bool collapsed;
        std::optional<double> dragged, stored;
        double width, drawerHeight;
        bool video;
        double expected;
    };
    const Case cases[] = {
        {false, {}, {}, 320, 600, false, 180},   // 16:9 of the width
        {false, {}, {}, 0, 600, false, 120},     // not measured yet
        {false, {}, 500, 320, 250, false, 120},  // the maximum never goes below 120
        {false, 90, 500, 320, 250, false, 120},  // nor the height
        {false, {}, 150, 480, 600, true, 270},   // the whole player, past the stored height
        {false, {}, 150, 480, 600, false, 150},  // the same on a run tab
        {false, {}, 150, 640, 300, true, 360},   // and past the maximum
        {false, 250, 150, 320, 600, false, 250}, // a drag in progress wins
        {false, {}, 1000, 320, 600, false, 428}, // 600 - 172
        {true, 250, 150, 480, 600, true, 0},     // folded
    };
    for (const Case &c : cases)
        EXPECT_EQ(contentHeight(c.collapsed, c.dragged, c.stored, c.width, c.drawerHeight, c.video), c.expected)
            << c.width << " " << c.drawerHeight;

    using drawer_bottom::draggedHeight;
    EXPECT_EQ(draggedHeight(200, -50, 600), 250); // up makes it taller
    EXPECT_EQ(draggedHeight(200, 500, 600), 120);
    EXPECT_EQ(draggedHeight(200, -1000, 600), 428);
}

struct BottomFixture {
    Theme theme;
    FileDrawerStore store;
    PanelUIStore ui;
    std::unique_ptr<FileDrawerView> view;
    int saves = 0;

    explicit BottomFixture(BuiltInTheme which = BuiltInTheme::graphite)
        : theme(builtInThemeColors(which))
    {
        store.restore({}, [](const FileDrawerState &) {});
        // No player page: the section shows the video's stand-in.
        store.loadVideo = [](const YouTubeLink &, bool) {};
        store.unloadVideo = [] {};
        ui.restoreInterface({}, [this](const InterfaceState &) { ++saves; });
        FileDrawerView::Options options;
        options.panelUI = [this] { return &ui; };
        view = std::make_unique<FileDrawerView>(theme, store, options);
        view->resize(480, 800);
    }
    QWidget *content() const { return view->bottomSection()->findChild<QWidget *>("drawerBottomContent"); }
    QWidget *handle() const { return view->findChild<QWidget *>("drawerBottomResize"); }
    QStringList controls() const
    {
        QStringList tips;
        for (QWidget *w : view->bottomSection()->findChildren<QWidget *>())
            if (w->objectName() == "drawerBottomControl" || w->objectName() == "drawerBottomCollapse")
                tips.append(w->toolTip() + (w->isEnabled() ? "" : " (off)"));
        return tips;
    }
    void play(const QString &text)
    {
        std::optional<YouTubeLink> link = YouTubeLink::parse(text);
        ASSERT_TRUE(link);
        store.playVideo(*link);
    }
};

TEST(DrawerBottomSection, DragStoresTheHeightAtTheRelease)
{
    BottomFixture f;
    f.play("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    // The video tab: the whole 16:9 player of the measured width.
    ASSERT_TRUE(waitUntil([&] { return f.content()->height() == 270; }));
    QWidget *handle = f.handle();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->isVisible());
    EXPECT_EQ(handle->height(), 10);
    // Straddling the top edge.
    EXPECT_EQ(handle->y(), f.view->bottomSection()->y() - 5);

    // A click without movement stores nothing.
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_EQ(f.saves, 0);
    EXPECT_FALSE(f.ui.interface().fileDrawerBottomHeight);

    // Up by 60 from 270: 330, stored at the release.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(100, -55), handle->mapToGlobal(QPointF(100, -55)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(handle, &move);
    EXPECT_EQ(f.content()->height(), 330);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100, -55));
    EXPECT_EQ(f.ui.interface().fileDrawerBottomHeight, 330);
    EXPECT_EQ(f.saves, 1);
    EXPECT_EQ(f.content()->height(), 330);

    // Folded: no content and no handle; the chevron turns.
    EXPECT_EQ(f.controls(), (QStringList{"Play Next in Queue (off)", "Open on YouTube", "Hide this section"}));
    f.store.setBottomCollapsed(true);
    ASSERT_TRUE(waitUntil([&] { return f.content()->isHidden(); }));
    EXPECT_FALSE(f.handle()->isVisible());
    EXPECT_EQ(f.view->bottomSection()->height(), 37);
    EXPECT_EQ(f.controls().last(), "Show this section");
}

TEST(DrawerBottomSection, QueueCountAndSnapshots)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        BottomFixture f(which);
        f.play("https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL590L5WQmH8fJ54F369BLDSqIwcs-TCfs");
        for (const char *id : {"9bZkp7q19f0", "kJQP7kiw5Fk"})
            f.store.queueVideo(*YouTubeLink::parse(QStringLiteral("https://youtu.be/") + id));
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        QLabel *queued = f.view->bottomSection()->findChild<QLabel *>("drawerBottomQueued");
        ASSERT_NE(queued, nullptr);
        EXPECT_EQ(queued->text(), "2 queued");
        EXPECT_EQ(f.controls().first(), "Play Next in Queue");
        saveSnapshot(f.view->bottomSection(),
                     QStringLiteral("DrawerBottomSection-video-%1").arg(f.theme.isLight() ? "paper" : "graphite"));
    }
}

} // namespace
