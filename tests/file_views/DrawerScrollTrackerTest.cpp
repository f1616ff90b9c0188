// Scroll positions kept per view: a remembered offset waits for the document to grow tall enough,
// settles after a second for what can be reached, gives way to the user's own scrolling, and is
// recorded as the view scrolls; the editor's bar counts lines and is stored in pixels.

#include "file_views/DrawerScrollTracker.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/EditorLineLayout.h"
#include "file_views/FileEditor.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct ScrollTrackerRig {
    FileDrawerStore store;
    QScrollArea area;
    QWidget *document = new QWidget;

    explicit ScrollTrackerRig(std::optional<double> saved)
    {
        // Offsets are kept only for views the drawer has open: the guide's, here.
        FileDrawerState state;
        state.isGuideOpen = true;
        if (saved)
            state.scrollOffsets.insert(QStringLiteral("guide"), *saved);
        store.restore(state, [](const FileDrawerState &) {});
        area.setWidget(document);
        area.resize(300, 400);
        document->setFixedSize(280, 300);
        area.show();
    }
    QScrollBar *bar() { return area.verticalScrollBar(); }
};

TEST(DrawerScrollTracker, WaitsForTheDocumentToGrowThenJumpsOnceAndRecords)
{
    ScrollTrackerRig rig(1200);
    DrawerScrollTracker tracker(QStringLiteral("guide"), rig.store, &rig.area);
    EXPECT_EQ(rig.bar()->value(), 0);
    EXPECT_EQ(tracker.pendingOffset(), 1200);
    rig.document->setFixedSize(280, 900);
    ASSERT_TRUE(waitUntil([&] { return rig.bar()->maximum() > 0; }));
    EXPECT_EQ(rig.bar()->value(), 0) << "900 px cannot reach 1,200";
    rig.document->setFixedSize(280, 4000);
    ASSERT_TRUE(waitUntil([&] { return rig.bar()->value() == 1200; }));
    EXPECT_FALSE(tracker.pendingOffset());
    rig.bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(rig.store.savedScrollOffset(QStringLiteral("guide")), rig.bar()->value());
    EXPECT_GT(rig.bar()->value(), 1200);
}

TEST(DrawerScrollTracker, SettlesForTheBottomWhenTheDocumentNeverGetsThere)
{
    ScrollTrackerRig rig(1200);
    rig.document->setFixedSize(280, 700);
    DrawerScrollTracker tracker(QStringLiteral("guide"), rig.store, &rig.area);
    ASSERT_TRUE(waitUntil([&] { return !tracker.pendingOffset(); }));
    EXPECT_EQ(rig.bar()->value(), rig.bar()->maximum());
    EXPECT_EQ(rig.store.savedScrollOffset(QStringLiteral("guide")), double(rig.bar()->maximum()));
}

TEST(DrawerScrollTracker, TheUsersScrollingCancelsThePendingRestore)
{
    ScrollTrackerRig rig(1200);
    rig.document->setFixedSize(280, 700);
    DrawerScrollTracker tracker(QStringLiteral("guide"), rig.store, &rig.area);
    rig.bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FALSE(tracker.pendingOffset());
    rig.bar()->setValue(100);
    EXPECT_EQ(rig.store.savedScrollOffset(QStringLiteral("guide")), 100);
    rig.document->setFixedSize(280, 4000);
    ASSERT_TRUE(waitUntil([&] { return rig.bar()->maximum() > 1200; }));
    EXPECT_EQ(rig.bar()->value(), 100);
}

TEST(DrawerScrollTracker, WithoutARememberedOffsetAViewStartsAtTheTop)
{
    ScrollTrackerRig rig(std::nullopt);
    rig.document->setFixedSize(280, 4000);
    rig.bar()->setValue(300);
    DrawerScrollTracker tracker(QStringLiteral("guide"), rig.store, &rig.area);
    EXPECT_EQ(rig.bar()->value(), 0);
    EXPECT_FALSE(tracker.pendingOffset());
    tracker.stop();
    rig.bar()->setValue(500);
    EXPECT_FALSE(rig.store.savedScrollOffset(QStringLiteral("guide"))) << "a stopped tracker records nothing";
}

// The views make their tracker a child of the scroll area it tracks: it is deleted from the area's
// ~QWidget, when the area is a scroll area no more, and lets go of its filters all the same.
TEST(DrawerScrollTracker, ATrackerThatIsItsAreasChildGoesWithIt)
{
    ScrollTrackerRig rig(40.0);
    auto *area = new QScrollArea;
    auto *document = new QWidget;
    document->setFixedSize(280, 900);
    area->setWidget(document);
    area->resize(300, 400);
    area->show();
    QPointer<DrawerScrollTracker> tracker = new DrawerScrollTracker(QStringLiteral("guide"), rig.store, area, {}, area);
    ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->value() == 40; }));
    delete area;
    EXPECT_TRUE(tracker.isNull());
    EXPECT_EQ(rig.store.savedScrollOffset(QStringLiteral("guide")), 40.0);
}

TEST(DrawerScrollTracker, TheEditorIsPutBackAtItsLineAndStoresPixels)
{
    TempDir dir;
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    const QString path = dir.write("long.txt", text.toUtf8());
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    FileDrawerState state;
    state.tabs.append({FileDrawerState::Tab::File{path}});
    // Each line of the editor is as far from the next as the layout's pitch for the font.
    const double natural = QFontMetrics(FileEditor::baseFont(nullptr)).lineSpacing();
    const double line = EditorLineLayout::linePitch(natural);
    state.scrollOffsets.insert("source:" + path, 120 * line);
    store.restore(state, [](const FileDrawerState &) {});
    ASSERT_NE(store.activeFile(), nullptr);
    OpenFile &file = *store.activeFile();
    ASSERT_TRUE(waitUntil([&] { return file.hasLoaded(); }));
    FileEditor editor(theme, &file);
    ASSERT_EQ(QFontMetrics(editor.font()).lineSpacing(), natural);
    editor.resize(400, 300);
    editor.trackScroll(store);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(waitUntil([&] { return editor.verticalScrollBar()->value() == 120; }));
    editor.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(store.savedScrollOffset("source:" + path), editor.verticalScrollBar()->value() * line);
}

} // namespace
