// The drawer's bottom section: its content height from a drag, the stored height or 16:9 of its
// width, kept between 120 and the drawer less 172 except for the video's whole player; a drag on
// its top edge stored at the release and nothing stored for a click; the video tab's controls and
// chevron; the strip of tabs scrolling the current one into view; the run tabs' titles, icons and
// controls following a real command on a real pseudo-terminal, and the question before closing it.

#include "Snapshot.h"

#include "agent_terminals/QuickCommandManagedTerminalView.h"
#include "drawer/FileDrawerStore.h"
#include "file_views/DrawerBottomHeight.h"
#include "file_views/DrawerBottomSection.h"
#include "file_views/DrawerTabCloseButton.h"
#include "file_views/FileDrawerView.h"
#include "model/BuiltInTheme.h"
#include "model/ConfirmationRequest.h"
#include "processes/LogBuffer.h"
#include "processes/ProcessManager.h"
#include "processes/ServiceHost.h"
#include "processes/ServiceViewModel.h"
#include "state/PanelUIStore.h"
#include "support/TestSupport.h"
#include "ui/FixedColor.h"
#include "ui/PaneButtonFrame.h"
#include "ui/QuickCommandRunIcons.h"
#include "ui/Theme.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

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
    bool reduceMotion = false;
    // The questions asked, and the answer the next one gets (none: it stays open).
    QList<ConfirmationRequest> asked;
    std::function<void(std::optional<int>)> answer;

    // A stand-in for the agents section, between the content and the bottom section.
    QPointer<QWidget> agents;

    explicit BottomFixture(BuiltInTheme which = BuiltInTheme::graphite, int agentsHeight = 0)
        : theme(builtInThemeColors(which))
    {
        store.restore({}, [](const FileDrawerState &) {});
        // No player page: the section shows the video's stand-in.
        store.loadVideo = [](const YouTubeLink &, bool) {};
        store.unloadVideo = [] {};
        ui.restoreInterface({}, [this](const InterfaceState &) { ++saves; });
        FileDrawerView::Options options;
        options.panelUI = [this] { return &ui; };
        options.reduceMotion = [this] { return reduceMotion; };
        if (agentsHeight > 0) {
            options.agentsSection = [this, agentsHeight] {
                agents = new QWidget;
                agents->setFixedHeight(agentsHeight);
                return agents.data();
            };
        }
        options.ask = [this](const ConfirmationRequest &request, std::function<void(std::optional<int>)> done) {
            asked.append(request);
            answer = std::move(done);
        };
        view = std::make_unique<FileDrawerView>(theme, store, options);
        view->resize(480, 800);
    }
    QWidget *content() const { return view->bottomSection()->findChild<QWidget *>("drawerBottomContent"); }
    QWidget *handle() const { return view->findChild<QWidget *>("drawerBottomResize"); }
    // The controls shown, by their tooltips.
    QStringList controls() const
    {
        QStringList tips;
        for (QWidget *w : view->bottomSection()->findChildren<QWidget *>())
            if ((w->objectName() == "drawerBottomControl" || w->objectName() == "drawerBottomCollapse") &&
                w->isVisibleTo(view->bottomSection()))
                tips.append(w->toolTip() + (w->isEnabled() ? "" : " (off)"));
        return tips;
    }
    QWidget *tab(const DrawerBottomTab &which) const { return view->bottomSection()->tabWidget(which); }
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

// The section may take the drawer's height less the agents section and 172; it follows the agents
// section as that grows or shrinks.
TEST(DrawerBottomSection, TheAgentsSectionBoundsItsHeight)
{
    BottomFixture f(BuiltInTheme::graphite, 300);
    InterfaceState tall;
    tall.fileDrawerBottomHeight = 1000;
    f.ui.restoreInterface(tall, [](const InterfaceState &) {});
    f.store.addRun(QUuid::createUuid(), QStringLiteral("Build"), nullptr, true);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    EXPECT_EQ(f.view->bottomSection()->drawerHeight(), 800 - 300);
    ASSERT_TRUE(waitUntil([&] { return f.content()->height() == 800 - 300 - 172; }));
    f.agents->setFixedHeight(100);
    ASSERT_TRUE(waitUntil([&] { return f.content()->height() == 800 - 100 - 172; }));
    f.agents->hide();
    ASSERT_TRUE(waitUntil([&] { return f.content()->height() == 800 - 172; }));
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

// ---- The strip of tabs.

struct BottomStripCase {
    const char *name;
    bool reduceMotion;
};

class BottomStrip : public ::testing::TestWithParam<BottomStripCase> {};

// More runs than the strip shows: selecting one off to the side slides the strip until it is in
// view over 0.2 s, or puts it there at once when the desktop asks for less motion.
TEST_P(BottomStrip, ScrollsTheCurrentTabIntoView)
{
    BottomFixture f;
    f.reduceMotion = GetParam().reduceMotion;
    QList<QUuid> runs;
    for (int i = 0; i < 12; ++i) {
        runs.append(QUuid::createUuid());
        f.store.addRun(runs.last(), QStringLiteral("Run %1").arg(i + 1), nullptr, false);
    }
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    DrawerBottomSection *section = f.view->bottomSection();
    QScrollBar *bar = section->tabStrip()->horizontalScrollBar();
    const int shown = section->tabStrip()->viewport()->width();
    ASSERT_GT(bar->maximum(), 0) << "the tabs must not fit for this test";
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(section->tabStrip()->horizontalScrollBar()->isVisible()) << "no scroll bars";

    const auto inView = [&](const QUuid &id) {
        QWidget *tab = f.tab(DrawerBottomTab::run(id));
        return tab != nullptr && tab->x() >= bar->value() && tab->x() + tab->width() <= bar->value() + shown;
    };
    EXPECT_FALSE(inView(runs.last()));
    f.store.selectBottomTab(DrawerBottomTab::run(runs.last()));
    if (GetParam().reduceMotion) {
        EXPECT_FALSE(section->isFollowing());
        EXPECT_TRUE(inView(runs.last()));
        EXPECT_EQ(bar->value(), bar->maximum());
    } else {
        EXPECT_TRUE(section->isFollowing());
        EXPECT_FALSE(inView(runs.last()));
        ASSERT_TRUE(waitUntil([&] { return !section->isFollowing(); }));
        EXPECT_TRUE(inView(runs.last()));
    }
    // And back to the first; a tab already in view moves nothing.
    f.store.selectBottomTab(DrawerBottomTab::run(runs.first()));
    ASSERT_TRUE(waitUntil([&] { return !section->isFollowing(); }));
    EXPECT_EQ(bar->value(), 0);
    f.store.selectBottomTab(DrawerBottomTab::run(runs.at(1)));
    EXPECT_FALSE(section->isFollowing());
    EXPECT_EQ(bar->value(), 0);

    // A plain wheel turned down over the tabs moves the strip sideways, and back up again.
    const auto turn = [&](int notches) {
        QWidget *over = section->tabStrip()->viewport();
        const QPointF at(20, 18);
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(over, &wheel);
    };
    turn(1);
    EXPECT_GT(bar->value(), 0);
    turn(-1);
    EXPECT_EQ(bar->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(DrawerBottomSection, BottomStrip,
                         ::testing::Values(BottomStripCase{"animated", false}, BottomStripCase{"reducedMotion", true}),
                         caseName);

// A tab on the kit's tab background: the selected one in the pane's colour under the accent
// stripe, the others in the row's; titles end in an ellipsis past 150 px.
TEST(DrawerBottomSection, BlockTabsWithTitlesOfAtMost150Pixels)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        BottomFixture f(which);
        const QUuid shortRun = QUuid::createUuid(), longRun = QUuid::createUuid();
        f.store.addRun(shortRun, QStringLiteral("Test"), nullptr, false);
        f.store.addRun(longRun, QStringLiteral("Generate the whole documentation site and its search index"), nullptr,
                       false);
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        QWidget *selected = f.tab(DrawerBottomTab::run(shortRun));
        QWidget *other = f.tab(DrawerBottomTab::run(longRun));
        ASSERT_NE(selected, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(selected->height(), DrawerBottomSection::headerHeight);
        // 15 of padding, the title, 7, the close button and 8.
        EXPECT_EQ(other->width(), 15 + 150 + 7 + DrawerTabCloseButton::side + 8);
        EXPECT_LT(selected->width(), other->width());
        EXPECT_EQ(other->toolTip(), "Generate the whole documentation site and its search index");
        f.view->bottomSection()->layout()->activate();
        const QImage a = selected->grab().toImage(), b = other->grab().toImage();
        const qreal dpr = a.devicePixelRatio();
        const auto at = [dpr](const QImage &image, int x, int y) {
            return image.pixelColor(int(x * dpr), int(y * dpr));
        };
        EXPECT_EQ(at(a, 5, 18), f.theme.pane()) << f.theme.isLight();
        EXPECT_EQ(at(a, 5, 0), f.theme.accent());
        EXPECT_EQ(at(b, 5, 18), f.theme.viewRow());
        EXPECT_EQ(at(b, 5, 0), f.theme.viewRow()) << "no stripe on an unselected tab";
        // The close mark shows on the selected tab only (and on a hovered one).
        EXPECT_TRUE(selected->findChild<DrawerTabCloseButton *>()->showsMark());
        EXPECT_FALSE(other->findChild<DrawerTabCloseButton *>()->showsMark());
        saveSnapshot(f.view->bottomSection(),
                     QStringLiteral("DrawerBottomSection-runs-%1").arg(f.theme.isLight() ? "paper" : "graphite"));
    }
}

// ---- A real quick command.

struct BottomRunHost : ServiceHost {};

// A quick command's runner with the terminals the program gives it, waiting in its folder until a
// file named "go" appears and then failing with 3.
struct BottomRealRun {
    TempDir dir;
    Theme theme;
    QuickCommandTerminals terminals{theme};
    ProcessManager manager;
    LogBuffer buffer{1000, 0.01};
    BottomRunHost host;
    std::unique_ptr<ServiceViewModel> vm;

    BottomRealRun()
    {
        Service service;
        service.id = QUuid::createUuid();
        service.name = QStringLiteral("Build");
        service.command = QStringLiteral("while [ ! -e go ]; do sleep 0.05; done; exit 3");
        service.workingDirectory = dir.path();
        vm = std::make_unique<ServiceViewModel>(service, &manager, &buffer, &host);
        vm->isQuickCommand = true;
        vm->setTerminalFactory(&terminals);
    }
    ~BottomRealRun()
    {
        if (vm && vm->managedTerminal() && vm->managedTerminal()->isRunning())
            vm->managedTerminal()->terminate();
    }
    bool running() const { return vm->project().state.isRunningOrStarting(); }
    bool hasChild() const { return vm->managedTerminal() != nullptr && vm->managedTerminal()->isRunning(); }
};

// The stop button stands only while the command starts or runs, the tab's icon and title follow
// each change of the runner, and Restart brings both back.
TEST(DrawerBottomSection, ControlsFollowARealRun)
{
    BottomFixture f;
    BottomRealRun run;
    const QUuid id = run.vm->project().id;
    f.store.addRun(id, QStringLiteral("web"), run.vm.get(), true);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    const auto icon = [&] {
        QWidget *tab = f.tab(DrawerBottomTab::run(id));
        return tab ? tab->findChild<QuickCommandRunStatusIcon *>() : nullptr;
    };
    const auto status = [&] { return icon() ? icon()->status() : QuickCommandRunStatusIcon::Status::succeeded; };
    const auto titleOf = [&] { return f.tab(DrawerBottomTab::run(id))->accessibleName(); };
    const QStringList runningControls{"Stop Command", "Restart Command", "Hide this section"};
    const QStringList stoppedControls{"Restart Command", "Hide this section"};
    EXPECT_EQ(f.controls(), stoppedControls);

    run.vm->runQuickCommand();
    EXPECT_EQ(f.controls(), runningControls) << "starting counts as running";
    EXPECT_EQ(status(), QuickCommandRunStatusIcon::Status::running);
    EXPECT_EQ(titleOf(), "Build");
    EXPECT_EQ(f.tab(DrawerBottomTab::run(id))->toolTip(), QString(run.vm->project().command + " \u00B7 web"));
    ASSERT_TRUE(waitUntil([&] { return run.vm->project().state == ProcessState::running; }, kProgramDeadlineMs));
    EXPECT_EQ(f.controls(), runningControls);
    EXPECT_NE(f.view->bottomSection()->runView(), nullptr);

    // Stop: the command ends, the button goes and the tab says stopped.
    QWidget *stop = nullptr;
    for (QWidget *w : f.view->bottomSection()->findChildren<QWidget *>("drawerBottomControl"))
        if (w->toolTip() == "Stop Command")
            stop = w;
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(f.controls(), stoppedControls);
    EXPECT_EQ(status(), QuickCommandRunStatusIcon::Status::stopped);
    ASSERT_TRUE(waitUntil([&] { return !run.hasChild(); }, kProgramDeadlineMs));

    // Restart, then the command fails on its own: red while the drawer is not in view.
    for (QWidget *w : f.view->bottomSection()->findChildren<QWidget *>("drawerBottomControl"))
        if (w->toolTip() == "Restart Command")
            QTest::mouseClick(w, Qt::LeftButton);
    EXPECT_EQ(f.controls(), runningControls);
    EXPECT_EQ(status(), QuickCommandRunStatusIcon::Status::running);
    ASSERT_TRUE(waitUntil([&] { return run.vm->project().state == ProcessState::running; }, kProgramDeadlineMs));
    run.dir.write(QStringLiteral("go"), {});
    ASSERT_TRUE(waitUntil([&] { return !run.running(); }, kProgramDeadlineMs));
    EXPECT_EQ(f.controls(), stoppedControls);
    EXPECT_EQ(status(), QuickCommandRunStatusIcon::Status::failed);
    EXPECT_TRUE(f.store.unseenFailures().contains(id));
    // The title is drawn in the unseen-failure red until the person looks at the run.
    const QColor red = f.theme.fixed(FixedColor::removalRed);
    const auto drawsRed = [&] {
        const QImage image = f.tab(DrawerBottomTab::run(id))->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == red)
                    return true;
        return false;
    };
    EXPECT_TRUE(drawsRed());
    f.store.changeVisibility(true);
    f.store.selectBottomTab(DrawerBottomTab::run(id));
    EXPECT_FALSE(f.store.unseenFailures().contains(id));
    EXPECT_FALSE(drawsRed());
}

// Closing the tab of a command still going asks first, in the drawer's own words; Cancel keeps
// it, "Stop and Close" ends the command and the tab. A finished run's tab closes unasked.
TEST(DrawerBottomSection, ClosingARunningCommandAsks)
{
    BottomFixture f;
    BottomRealRun run;
    const QUuid id = run.vm->project().id;
    f.store.addRun(id, QStringLiteral("web"), run.vm.get(), true);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    run.vm->runQuickCommand();
    ASSERT_TRUE(waitUntil([&] { return run.hasChild(); }, kProgramDeadlineMs));
    const auto closeTab = [&] {
        QWidget *tab = f.tab(DrawerBottomTab::run(id));
        ASSERT_NE(tab, nullptr);
        QTest::mouseClick(tab->findChild<DrawerTabCloseButton *>(), Qt::LeftButton);
    };

    closeTab();
    ASSERT_EQ(f.asked.size(), 1);
    const ConfirmationRequest &request = f.asked.first();
    EXPECT_EQ(request.title, "Stop Build?");
    EXPECT_EQ(request.message, "It is still running.");
    ASSERT_EQ(request.buttons.size(), 2);
    EXPECT_EQ(request.buttons[0].title, "Stop and Close");
    EXPECT_EQ(request.buttons[0].role, ConfirmationButton::Role::destructive);
    EXPECT_EQ(request.buttons[1].title, "Cancel");
    EXPECT_EQ(request.buttons[1].role, ConfirmationButton::Role::cancel);
    f.answer(1);
    EXPECT_FALSE(f.store.runAwaitingCloseConfirmation());
    EXPECT_NE(f.tab(DrawerBottomTab::run(id)), nullptr);
    EXPECT_TRUE(run.running());

    // Without an owner to forget the run, the section stops the command itself.
    closeTab();
    ASSERT_EQ(f.asked.size(), 2);
    f.answer(0);
    EXPECT_FALSE(run.running());
    EXPECT_TRUE(f.store.runs().isEmpty());
    EXPECT_TRUE(f.view->bottomSection()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !run.hasChild(); }, kProgramDeadlineMs));

    // A stopped run closes without a question.
    f.store.addRun(id, QStringLiteral("web"), run.vm.get(), true);
    closeTab();
    EXPECT_EQ(f.asked.size(), 2);
    EXPECT_TRUE(f.store.runs().isEmpty());
}

} // namespace
