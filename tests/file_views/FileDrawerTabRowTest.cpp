// The drawer's tab row: what each kind of tab shows (icon, title, tooltip), the guide tab's
// progress and highlight, reordering by dragging, the close button's "not saved" mark, the row
// following the active tab, files dragged over the row refused while the content area takes them,
// and snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileDrawerTabRow.h"
#include "file_views/FileDrawerView.h"
#include "model/BuiltInTheme.h"
#include "support/EventLoop.h"
#include "support/TestSupport.h"
#include "ui/BlockTab.h"
#include "ui/Theme.h"
#include "worktrees/ChangesReview.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct TabRowFixture {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    QString progress = QStringLiteral("5/17");
    bool reduceMotion = false;
    std::unique_ptr<FileDrawerView> view;

    TabRowFixture()
    {
        store.restore({}, [](const FileDrawerState &) {});
        FileDrawerView::Options options;
        options.ask = [](const ConfirmationRequest &, std::function<void(std::optional<int>)> reply) {
            reply(std::nullopt);
        };
        options.jobName = [](const QUuid &) { return std::nullopt; };
        options.guideProgress = [this] { return progress; };
        options.reduceMotion = [this] { return reduceMotion; };
        view = std::make_unique<FileDrawerView>(theme, store, options);
        view->resize(420, 300);
    }
    FileDrawerTabRow *row() const { return view->tabRow(); }
    BlockTab *tab(const QUuid &id) const { return qobject_cast<BlockTab *>(row()->tabWidget(id)); }
    QString open(const QString &name)
    {
        const QString path = dir.write(name, "text\n");
        store.openFile(path);
        return path;
    }
    QList<QUuid> storeOrder() const
    {
        QList<QUuid> ids;
        for (const DrawerTab &tab : store.tabs())
            ids.append(tab.id());
        return ids;
    }
};

TEST(FileDrawerTabRow, EachKindShowsItsIconTitleAndTooltip)
{
    TabRowFixture f;
    const QString notes = f.open("notes.md");
    const QString shot = f.dir.write("shot.png", "x");
    f.store.addToGallery(QStringLiteral("Screenshots"), {shot, shot + "2"}, std::nullopt, MediaSection::Source::agent);
    QDir().mkpath(f.dir.filePath("shop"));
    ASSERT_EQ(f.store.openChanges(QStringLiteral("shop"), f.dir.filePath("shop"), QStringLiteral("ui")), std::nullopt);
    f.store.openJobRun(QUuid::createUuid(), QUuid::createUuid());

    struct Expected {
        const char *symbol;
        QString title;
        QString toolTip;
        int maximumWidth;
    };
    // Newest first: the job run, the review, the gallery, the file.
    const QList<Expected> expected = {
        {"clock.arrow.circlepath", "Job run", "A run of Job run", 170},
        {"plus.forwardslash.minus", "Changes: shop",
         "Changes in " + FileDrawerStore::canonicalFolder(f.dir.filePath("shop")), 170},
        {"square.grid.2x2", "Screenshots", "Screenshots: 2 files", 150},
        {"text.alignleft", "notes.md", notes, 150},
    };
    ASSERT_EQ(f.store.tabs().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const FileDrawerTabRow::Face face = FileDrawerTabRow::faceOf(f.store.tabs().at(i), {});
        EXPECT_EQ(face.symbol, expected.at(i).symbol) << i;
        EXPECT_EQ(face.title, expected.at(i).title) << i;
        EXPECT_EQ(face.toolTip, expected.at(i).toolTip) << i;
        EXPECT_EQ(face.maximumTitleWidth, expected.at(i).maximumWidth) << i;
        EXPECT_EQ(f.row()->tabWidget(f.store.tabs().at(i).id())->toolTip(), expected.at(i).toolTip) << i;
    }
    // A job that still exists names its run tab.
    const FileDrawerTabRow::Face named =
        FileDrawerTabRow::faceOf(f.store.tabs().first(), [](const QUuid &) { return QStringLiteral("Nightly"); });
    EXPECT_EQ(named.title, "Nightly");
    EXPECT_EQ(named.toolTip, "A run of Nightly");
}

TEST(FileDrawerTabRow, GuideProgressCountsFirstStepsThenTheBasics)
{
    EXPECT_EQ(FileDrawerTabRow::guideProgressText(5, 17, 0, 9), "5/17");
    EXPECT_EQ(FileDrawerTabRow::guideProgressText(16, 17, 3, 9), "16/17");
    EXPECT_EQ(FileDrawerTabRow::guideProgressText(17, 17, 2, 9), "More basics 2/9");
}

struct TabDragCase {
    const char *name;
    int dragged;
    int target;
    std::vector<int> order;
};

class TabDragTest : public testing::TestWithParam<TabDragCase> {};

TEST_P(TabDragTest, ADraggedTabTakesThePlaceOfTheTabItEnters)
{
    const TabDragCase &c = GetParam();
    TabRowFixture f;
    for (const char *name : {"d.txt", "c.txt", "b.txt", "a.txt"})
        f.open(QString::fromLatin1(name));
    const QList<QUuid> before = f.storeOrder();
    f.row()->beginTabDrag(before.at(c.dragged));
    EXPECT_EQ(f.row()->draggedTabId(), before.at(c.dragged));
    f.row()->enterTabDuringDrag(before.at(c.target));
    // Entering the dragged tab itself changes nothing.
    f.row()->enterTabDuringDrag(before.at(c.dragged));
    f.row()->endTabDrag();
    QList<QUuid> wanted;
    for (int i : c.order)
        wanted.append(before.at(i));
    EXPECT_EQ(f.storeOrder(), wanted);
    EXPECT_EQ(f.row()->order(), wanted);
    EXPECT_FALSE(f.row()->draggedTabId());
}

INSTANTIATE_TEST_SUITE_P(FileDrawerTabRow, TabDragTest,
                         testing::Values(TabDragCase{"firstOntoThird", 0, 2, {1, 2, 0, 3}},
                                         TabDragCase{"fourthOntoSecond", 3, 1, {0, 3, 1, 2}},
                                         TabDragCase{"ontoItsNeighbour", 1, 2, {0, 2, 1, 3}}),
                         caseName);

TEST(FileDrawerTabRow, ReorderedTabsSlideToTheirPlacesOrJumpUnderReducedMotion)
{
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "motion");
        TabRowFixture f;
        f.reduceMotion = reduce;
        for (const char *name : {"d.txt", "c.txt", "b.txt", "a.txt"})
            f.open(QString::fromLatin1(name));
        f.view->resize(700, 300);
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        const QList<QUuid> ids = f.storeOrder();
        QWidget *first = f.row()->tabWidget(ids.at(0));
        QWidget *third = f.row()->tabWidget(ids.at(2));
        const int was = first->x();
        // Its place once the slide is over: right after the tab it was dragged onto.
        const auto settled = [&] { return third->x() + third->width(); };

        f.row()->beginTabDrag(ids.at(0));
        f.row()->enterTabDuringDrag(ids.at(2));
        if (reduce) {
            EXPECT_FALSE(f.row()->isSliding());
            EXPECT_EQ(first->x(), settled()) << "at its new place at once";
            f.row()->endTabDrag();
            continue;
        }
        EXPECT_TRUE(f.row()->isSliding());
        EXPECT_EQ(first->x(), was) << "it starts from where it stood";
        EXPECT_NE(first->x(), settled());
        // Entering the third tab again (now left of it) while it slides: it turns back from where it
        // is drawn, not from either end.
        ASSERT_TRUE(waitUntil([&] { return first->x() > was; }));
        const int drawn = first->x();
        f.row()->enterTabDuringDrag(ids.at(2));
        EXPECT_EQ(first->x(), drawn);
        // A tab opened meanwhile moves the places the others slide to.
        f.open("e.txt");
        ASSERT_TRUE(waitUntil([&] { return !f.row()->isSliding(); }));
        f.row()->endTabDrag();
        EXPECT_EQ(f.storeOrder().mid(f.storeOrder().size() - 4),
                  (QList<QUuid>{ids.at(1), ids.at(0), ids.at(2), ids.at(3)}));
        // They come to rest edge to edge, in the store's order.
        const QList<QUuid> order = f.storeOrder();
        for (qsizetype i = 1; i < order.size(); ++i) {
            const QWidget *left = f.row()->tabWidget(order.at(i - 1));
            EXPECT_EQ(f.row()->tabWidget(order.at(i))->x(), left->x() + left->width()) << i;
        }
    }
}

TEST(FileDrawerTabRow, TabsOfThisRowAloneAreTakenOverTheRowWhileTheContentAreaTakesFiles)
{
    TabRowFixture f;
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    const QString path = f.dir.write("dropped.txt", "x\n");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint overRow(40, f.row()->height() / 2);
    QDragEnterEvent overTabs(overRow, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view.get(), &overTabs);
    EXPECT_FALSE(overTabs.isAccepted());
    EXPECT_FALSE(f.view->isDropTargeted());
    QDropEvent dropOnTabs(QPointF(overRow), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view.get(), &dropOnTabs);
    EXPECT_TRUE(f.store.tabs().isEmpty());

    const QPoint overContent(f.view->width() / 2, f.view->height() / 2);
    QDragEnterEvent overArea(overContent, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view.get(), &overArea);
    EXPECT_TRUE(overArea.isAccepted());
    EXPECT_TRUE(f.view->isDropTargeted());
    const QImage drawn = f.view->grab().toImage();
    const QWidget *border = f.view->findChild<QWidget *>(QStringLiteral("drawerDropBorder"));
    ASSERT_NE(border, nullptr);
    const QPoint edge = border->mapTo(f.view.get(), QPoint(border->width() / 2, 0));
    EXPECT_EQ(drawn.pixelColor(edge + QPoint(0, 1)).rgb(), f.theme.accent().rgb());
    // The border lies over the content but takes no clicks: the pointer reaches what is below.
    EXPECT_NE(f.view->childAt(overContent), border);
    EXPECT_NE(f.view->childAt(edge + QPoint(0, 1)), border);
    QDropEvent dropOnArea(QPointF(overContent), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(f.view.get(), &dropOnArea);
    EXPECT_FALSE(f.view->isDropTargeted());
    ASSERT_EQ(f.store.openFiles().size(), 1);
    EXPECT_EQ(f.store.openFiles().first()->path(), path);
}

TEST(FileDrawerTabRow, AFailedSaveShowsTheNotSavedMarkUntilTheTabIsHovered)
{
    TabRowFixture f;
    const QString path = f.dir.write("gone/draft.txt", "draft\n");
    f.store.openFile(path);
    OpenFile *file = f.store.activeFile();
    file->autosaveDelayMs = 60000;
    f.open("other.txt");
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    QWidget *tab = f.row()->tabWidget(file->id());
    auto *close = tab->findChild<QAbstractButton *>(QStringLiteral("drawerTabClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), "Close");
    const QRect button = close->geometry();
    const auto markPixels = [&] {
        const QImage image = tab->grab(button).toImage();
        int differing = 0;
        const QColor ground = image.pixelColor(0, 0);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                differing += image.pixelColor(x, y) != ground ? 1 : 0;
        }
        return differing;
    };
    // Neither selected nor hovered: no mark at all.
    EXPECT_EQ(markPixels(), 0);

    file->edit("draft\nmore\n");
    ASSERT_TRUE(QDir(f.dir.filePath("gone")).removeRecursively());
    file->save();
    ASSERT_TRUE(file->saveError().has_value());
    ASSERT_TRUE(waitUntil([&] { return close->toolTip() == "Close (not saved)"; }));
    EXPECT_GT(markPixels(), 0) << "the dot shows while the pointer is elsewhere";
}

TEST(FileDrawerTabRow, TheGuideTabPulsesForAttentionOrHoldsStillUnderReducedMotion)
{
    for (bool reduce : {false, true}) {
        TabRowFixture f;
        f.reduceMotion = reduce;
        f.open("a.txt");
        f.store.openGuide();
        f.store.selectTab(f.store.tabs().first().id());
        f.store.setGuideWantsAttention(true);
        QWidget *guide = f.row()->guideTab();
        ASSERT_NE(guide, nullptr);
        EXPECT_FALSE(qobject_cast<BlockTab *>(guide)->isSelected());
        EXPECT_TRUE(f.tab(f.store.tabs().first().id())->isSelected());
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        const auto highlight = [&] {
            const QImage image = guide->grab().toImage();
            return image.pixelColor(4, guide->height() / 2);
        };
        if (reduce) {
            EXPECT_FALSE(f.row()->isGuidePulsing());
            EXPECT_DOUBLE_EQ(f.row()->guideHighlight(), 0.32);
        } else {
            EXPECT_TRUE(f.row()->isGuidePulsing());
            // It swings and comes to rest high after nine legs.
            ASSERT_TRUE(waitUntil([&] { return !f.row()->isGuidePulsing(); }));
            EXPECT_DOUBLE_EQ(f.row()->guideHighlight(), 0.32);
        }
        const QColor lit = highlight();
        // Selecting the guide removes the highlight, and no other tab looks selected.
        QTest::mouseClick(guide, Qt::LeftButton, {}, QPoint(20, guide->height() / 2));
        EXPECT_TRUE(f.store.isShowingGuide());
        EXPECT_TRUE(qobject_cast<BlockTab *>(guide)->isSelected());
        EXPECT_FALSE(f.tab(f.store.tabs().first().id())->isSelected());
        EXPECT_DOUBLE_EQ(f.row()->guideHighlight(), 0.0);
        EXPECT_NE(highlight(), lit);
    }
}

TEST(FileDrawerTabRow, TheRowScrollsToTheActiveTab)
{
    TabRowFixture f;
    f.view->resize(300, 300);
    for (int i = 0; i < 8; ++i)
        f.open(QStringLiteral("a-long-file-name-%1.txt").arg(i));
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    QScrollBar *bar = f.row()->scrollArea()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    // The last tab (the oldest file) becomes active: the row moves until all of it shows.
    const QUuid last = f.store.tabs().last().id();
    f.store.selectTab(last);
    QWidget *tab = f.row()->tabWidget(last);
    ASSERT_TRUE(waitUntil([&] {
        return tab->x() >= bar->value() &&
            tab->x() + tab->width() <= bar->value() + f.row()->scrollArea()->viewport()->width();
    }));
    // And back to the first; under reduced motion at once.
    f.reduceMotion = true;
    f.store.selectTab(f.store.tabs().first().id());
    EXPECT_EQ(bar->value(), 0);
    f.store.selectTab(last);
    EXPECT_EQ(tab->x() + tab->width(), bar->value() + f.row()->scrollArea()->viewport()->width());
}

// More tabs than a narrow drawer's row holds: each one past the edge can be brought into view
// and clicked, by a mouse wheel turned as usual (the row scrolls sideways) or by a sideways swipe.
// Every tab is reached from the first to the last and back.
struct TabReachCase {
    const char *name;
    // How the pointer over the row moves it one step towards the hidden tabs (+1 right, -1 left).
    enum class Way { wheel, swipe } way;
};

class FileDrawerTabRowReach : public ::testing::TestWithParam<TabReachCase> {};

TEST_P(FileDrawerTabRowReach, EveryTabOfAFullRowCanBeReachedAndClicked)
{
    TabRowFixture f;
    f.view->resize(240, 300);
    for (int i = 0; i < 12; ++i)
        f.open(QStringLiteral("a-long-file-name-%1.txt").arg(i));
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    QScrollArea *area = f.row()->scrollArea();
    QWidget *viewport = area->viewport();
    QScrollBar *bar = area->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), viewport->width()) << "the tabs do not fit";
    // Reached: its icon and the start of its title show, where a click selects it.
    const auto shown = [&](QWidget *tab) {
        const QRect lead(tab->mapTo(viewport, QPoint(0, 0)), QSize(48, tab->height()));
        return viewport->rect().contains(lead);
    };
    // One step as a person would take it, over the middle of the row.
    const auto step = [&](int direction) {
        const QPoint at(viewport->width() / 2, viewport->height() / 2);
        // Delivered where it arrives once the tab under the pointer passed it on.
        QWidget *under = viewport;
        const QPoint local = at;
        const bool wheel = GetParam().way == TabReachCase::Way::wheel;
        // A wheel turned towards the user moves the row to the right; a swipe to the left does.
        const QPoint pixels = wheel ? QPoint() : QPoint(-40 * direction, 0);
        const QPoint angle = wheel ? QPoint(0, -120 * direction) : QPoint(-120 * direction, 0);
        QWheelEvent event(local, under->mapToGlobal(local), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &event);
    };
    const QList<QUuid> order = f.row()->order();
    ASSERT_EQ(order.size(), 12);
    const auto reach = [&](const QUuid &id, int direction) {
        QWidget *tab = f.row()->tabWidget(id);
        for (int tries = 0; tries < 40 && !shown(tab); ++tries) {
            step(direction);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(shown(tab)) << "tab " << order.indexOf(id) << " stays out of reach at " << bar->value();
        QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(12, tab->height() / 2));
        EXPECT_EQ(f.store.activeTabId(), id) << "tab " << order.indexOf(id);
    };
    for (const QUuid &id : order)
        reach(id, 1);
    // The chosen last tab is followed until all of it shows.
    EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); })) << bar->value();
    for (auto it = order.crbegin(); it != order.crend(); ++it)
        reach(*it, -1);
    EXPECT_TRUE(waitUntil([&] { return bar->value() == 0; })) << bar->value();
}

INSTANTIATE_TEST_SUITE_P(Ways, FileDrawerTabRowReach,
                         ::testing::Values(TabReachCase{"wheel", TabReachCase::Way::wheel},
                                           TabReachCase{"swipe", TabReachCase::Way::swipe}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FileDrawerTabRow, ClosingByButtonAndMenuCommands)
{
    TabRowFixture f;
    const QString shot = f.dir.write("shot.png", "x");
    f.store.addToGallery(QStringLiteral("Shots"), {shot}, std::nullopt, MediaSection::Source::agent);
    f.open("a.txt");
    f.open("b.txt");
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    const QUuid gallery = f.store.tabs().last().id();
    auto *close = f.row()->tabWidget(gallery)->findChild<QAbstractButton *>(QStringLiteral("drawerTabClose"));
    close->click();
    EXPECT_EQ(f.store.tabs().size(), 2);
    EXPECT_EQ(f.row()->tabWidget(gallery), nullptr);
    f.store.closeOthers(f.store.tabs().first().id());
    EXPECT_EQ(f.store.tabs().size(), 1);
    EXPECT_EQ(f.row()->order().size(), 1);
    // The guide tab's own close button takes it away.
    f.store.openGuide();
    QWidget *guide = f.row()->guideTab();
    ASSERT_NE(guide, nullptr);
    guide->findChild<QAbstractButton *>(QStringLiteral("drawerTabClose"))->click();
    EXPECT_FALSE(f.store.isGuideOpen());
    EXPECT_EQ(f.row()->guideTab(), nullptr);
    // The deferred deletion of the tab and its button goes through cleanly.
    EXPECT_TRUE(runPostedEvents());
}

TEST(FileDrawerTabRow, AFocusedTabShowsItsRingAndSpaceSelectsIt)
{
    TabRowFixture f;
    f.open("a.txt");
    f.open("b.txt");
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    const QUuid older = f.store.tabs().last().id();
    QWidget *tab = f.row()->tabWidget(older);
    const QImage before = tab->grab().toImage();
    tab->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tab->hasFocus());
    EXPECT_NE(tab->grab().toImage(), before) << "the focus ring is drawn";
    QTest::keyClick(tab, Qt::Key_Space);
    EXPECT_EQ(f.store.activeTabId(), older);
}

TEST(FileDrawerTabRow, Snapshots)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString name = which == BuiltInTheme::graphite ? QStringLiteral("graphite") : QStringLiteral("paper");
        TabRowFixture f;
        f.theme.setColors(builtInThemeColors(which));
        const QString shot = f.dir.write("shot.png", "x");
        f.store.addToGallery(QStringLiteral("Screenshots"), {shot}, std::nullopt, MediaSection::Source::agent);
        f.open("main.cpp");
        f.open("README.md");
        f.store.openGuide();
        f.store.selectTab(f.store.tabs().first().id());
        f.view->resize(560, 120);
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        saveSnapshot(f.row(), QStringLiteral("FileDrawerTabRow-") + name);
    }
}

} // namespace
