// The service pane on a real application state with a real service: started and stopped from
// its header, its output in the log column, the localhost offer, the header's dot, name, chip and
// menus, how addresses are opened, and the empty pane and dead-pane clean-up of the container.

#include "PaneHarness.h"
#include "support/TestSupport.h"

#include "layout/EmptyPaneView.h"
#include "layout/PaneHeaderBar.h"
#include "layout/ServicePaneView.h"
#include "layout/SharedServiceChip.h"
#include "layout/StateBindings.h"
#include "layout/sheets/ProjectLinksBar.h"
#include "layout/sheets/QuickCommandsBar.h"
#include "processes/LogBuffer.h"
#include "support/EventLoop.h"
#include "ui/PanelHeaderControls.h"
#include "ui/ProcessControlButtons.h"
#include "ui/ThemedLabel.h"
#include "ui/logs/UnifiedLogView.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Drives panes through a PaneHarness that every test builds anew: a test puts services and a
// layout tree into the state, finds a pane by its panel id, then clicks, hovers or changes the
// state and checks what the pane shows. What a child shell or the event loop brings about is
// awaited with a deadline; the effect of a direct call is often checked at once. A pane's content
// or header may be remade after a change, so pointers are fetched again, or held in a QPointer
// where surviving the change is the point. The panel id must belong to the shown layout, and
// content of another kind gives null.
ServicePaneView *servicePane(PaneHarness &f, const QUuid &panelId)
{
    return qobject_cast<ServicePaneView *>(f.view->panelView(panelId)->content());
}

// The compact start/stop toggle of the header as it is shown now.
QAbstractButton *toggleButton(ServicePaneView *pane)
{
    // The search covers the whole subtree, where more than one set of process buttons may exist.
    // The one that is visible and filled counts, so the result depends on hover and state: call
    // this again after either changes. It is null when no set qualifies.
    for (auto *controls : pane->findChildren<ProcessControlButtons *>()) {
        if (controls->isVisibleTo(pane) && !controls->buttonWidgets().isEmpty())
            return controls->buttonWidgets().first();
    }
    return nullptr;
}

// Delivers an enter event without moving the real pointer. sendEvent returns after the widget has
// handled it, so callers can look for the controls on the next line.
void hover(QWidget *widget)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

// Separators are left out, so callers compare the entries and their order but not how they are
// grouped.
QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

TEST(ServicePane, StartsFromTheHeaderShowsItsOutputAndStops)
{
    PaneHarness f;
    // The trap lets the shell end with status 0 when it is told to stop. A shell runs a trap once
    // its foreground command is done, so the loop sleeps in steps of 0.1 s: one long sleep would
    // hold the stop back for its whole length.
    const Service web = makeService(QStringLiteral("web"),
                                    QStringLiteral("trap 'exit 0' INT TERM HUP; printf 'hello from web\\n'; "
                                                   "echo 'serving http://localhost:5173/'; "
                                                   "while :; do sleep 0.1; done"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    ServicePaneView *pane = servicePane(f, panel);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(f.view->panelView(panel)->identifier(), QStringLiteral("pane.service"));
    // isVisibleTo asks about the pane's own arrangement, so the answer does not depend on the
    // window being on screen.
    EXPECT_FALSE(pane->logView()->isVisibleTo(pane));
    EXPECT_TRUE(pane->emptyState()->isVisibleTo(pane));
    EXPECT_EQ(pane->stateDot()->toolTip(), QStringLiteral("Stopped"));
    EXPECT_EQ(pane->nameLabel()->textColor(), f.theme.textSecondary());

    // The controls show while the pointer is over the pane.
    hover(pane);
    EXPECT_TRUE(pane->areHeaderControlsVisible());
    // The service is the active project by now although nothing has been clicked yet.
    EXPECT_EQ(f.state->activeProjectId(), web.id);

    // Fetched after the hover, because toggleButton skips controls that are hidden.
    QAbstractButton *start = toggleButton(pane);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->toolTip(), QStringLiteral("Start"));
    QTest::mouseClick(start, Qt::LeftButton);
    // The click returns before the process is up, so the state is polled while the event loop
    // turns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state->viewModel(web.id)->project().state == ProcessState::running; },
                                bramblet::test::kProgramDeadlineMs));
    // The output reaches the log column.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->logView()->isVisibleTo(pane); }, bramblet::test::kProgramDeadlineMs));
    // Two things must hold together: the line is in the buffer and the view has rendered
    // something. Finding the line ends the search with the view's answer, so a buffer that is
    // ahead of the view gives false and the wait goes on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const LogEntry &entry : f.state->logBuffer(web.id)->entries()) {
                if (entry.content.contains(QStringLiteral("hello from web")))
                    return !pane->logView()->renderedEntryOrder().isEmpty();
            }
            return false;
        },
        bramblet::test::kProgramDeadlineMs));
    // The header follows the state on the loop's next turns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->stateDot()->toolTip() == QStringLiteral("Running"); },
                                bramblet::test::kProgramDeadlineMs))
        << pane->stateDot()->toolTip().toStdString();
    EXPECT_EQ(pane->nameLabel()->textColor(), f.theme.textStrong());

    // The local address in the output is offered as a link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->bannerStep() == ServicePaneView::BannerStep::offerAdd; },
                                bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(pane->banner()->message(), QStringLiteral("Detected localhost:5173, add it as a project link?"));
    // Receives the new link's id from the signal, to be compared below with the link that the
    // state stored. The connection has to stand before the click that emits it.
    QUuid added;
    QObject::connect(pane, &ServicePaneView::localhostLinkAdded, [&](const QUuid &id) { added = id; });
    QTest::mouseClick(pane->banner()->actionButton(), Qt::LeftButton);
    // Checked without a wait: the click itself saves the link and moves the banner from offering
    // to add to offering to open.
    EXPECT_EQ(pane->bannerStep(), ServicePaneView::BannerStep::offerOpen);
    EXPECT_EQ(pane->banner()->message(), QStringLiteral("Link saved. Open it here?"));
    const QList<ProjectLink> links = f.state->viewModel(web.id)->project().links;
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().label, QStringLiteral("dev"));
    EXPECT_EQ(links.first().id, added);

    // The header follows the state: the toggle now stops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggleButton(pane) && toggleButton(pane)->toolTip() == "Stop"; },
                                bramblet::test::kProgramDeadlineMs));
    // Fetched again rather than reusing the start pointer, as the header may have replaced its
    // buttons when the state changed.
    QAbstractButton *stop = toggleButton(pane);
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state->viewModel(web.id)->project().state == ProcessState::stopped; },
                                bramblet::test::kProgramDeadlineMs));
}

// Log output must not remake the header, while a change to what the header shows must. QPointers
// tell the two apart: they turn null when their widget is destroyed, so a replacement that looks
// the same is still noticed.
TEST(ServicePane, ABusyServiceKeepsItsHeaderAndTheOpenLinkForm)
{
    PaneHarness f;
    // Prints a line about every 0.05 s, so that output keeps arriving for as long as the test
    // looks at the header.
    Service web = makeService(QStringLiteral("web"),
                              QStringLiteral("trap 'exit 0' INT TERM HUP; "
                                             "while :; do echo tick; sleep 0.05; done"));
    // One command of the service's own gives the quick command bar a button whose survival can be
    // watched below.
    web.quickCommands = {QuickCommand{
        QUuid::createUuid(), QStringLiteral("Lint"), QStringLiteral("true"), {}, QStringLiteral("terminal")}};
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    ServicePaneView *pane = servicePane(f, panel);
    ASSERT_NE(pane, nullptr);
    hover(pane);
    QTest::mouseClick(toggleButton(pane), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state->viewModel(web.id)->project().state == ProcessState::running; },
                                bramblet::test::kProgramDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->stateDot()->toolTip() == QStringLiteral("Running"); },
                                bramblet::test::kProgramDeadlineMs));

    // The form for a new link is open while batch after batch of output arrives.
    QPointer<ProjectLinksBar> bar = pane->linksBar();
    ASSERT_NE(bar, nullptr);
    QPointer<QWidget> header = pane->findChild<PaneHeaderBar *>();
    QPointer<QWidget> dot = pane->stateDot();
    ASSERT_NE(pane->quickCommandsBar(), nullptr);
    ASSERT_EQ(pane->quickCommandsBar()->buttons().size(), 1);
    QPointer<QWidget> lint = pane->quickCommandsBar()->buttons().first();
    QTest::mouseClick(bar->addButton(), Qt::LeftButton);
    ASSERT_TRUE(bar->isAddingLink());
    // Ten more entries than now, at one tick per 0.05 s, means at least about half a second of
    // output with the form open. Counting from the present size leaves out what arrived before the
    // form was opened.
    const qsizetype before = f.state->logBuffer(web.id)->entries().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state->logBuffer(web.id)->entries().size() >= before + 10; },
                                bramblet::test::kProgramDeadlineMs));
    // Lets updates still queued for the header run first. Without this, a remake that was already
    // on its way would go unnoticed by the checks below.
    StateHarness::settle();
    // An assertion that ends the test, because the next line dereferences the pointer.
    ASSERT_TRUE(bar) << "the header was remade for log lines";
    EXPECT_TRUE(bar->isAddingLink());
    EXPECT_TRUE(dot);
    // The pane still hands out the very bar that was there before the output, not an equal one
    // made later.
    EXPECT_EQ(pane->linksBar(), bar.data());
    EXPECT_TRUE(lint) << "the quick command buttons were remade for log lines";

    // What the header shows still remakes it, also with the form open: the form goes with it.
    web = *f.state->serviceWithId(web.id);
    // The service was just read back from the state, so the update differs from what is stored in
    // the name alone.
    web.name = QStringLiteral("web-renamed");
    f.state->updateService(web);
    // Waits until the old links bar has been destroyed; its open form cannot outlive it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar; }, bramblet::test::kProgramDeadlineMs));
    // The label is tested for null first, since the poll may run while the header has none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->nameLabel() && pane->nameLabel()->text() == "web-renamed"; },
                                bramblet::test::kProgramDeadlineMs));
    ASSERT_NE(pane->linksBar(), nullptr);
    EXPECT_FALSE(pane->linksBar()->isAddingLink());
    // The header bar itself is kept. What was remade is its contents, such as the links bar.
    EXPECT_TRUE(header);
    // The toggle is looked up anew in the remade header, and the service is stopped before the
    // harness goes away.
    QTest::mouseClick(toggleButton(pane), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state->viewModel(web.id)->project().state == ProcessState::stopped; },
                                bramblet::test::kProgramDeadlineMs));
}

TEST(ServicePane, TheLogTakesANewTerminalFontAtOnceAndTheOldOneBack)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"),
                                    QStringLiteral("trap 'exit 0' INT TERM HUP; "
                                                   "printf 'hello from web\\n'; "
                                                   "while :; do sleep 0.1; done"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    ServicePaneView *pane = servicePane(f, panel);
    ASSERT_NE(pane, nullptr);
    // Started through the state, since the header plays no part here. waitFor turns the event loop
    // until the coroutine has finished.
    QCoro::waitFor(f.state->startService(web.id));
    ASSERT_TRUE(waitUntil([&] { return !pane->logView()->renderedEntryOrder().isEmpty(); }, kProgramDeadlineMs));
    // Reads the font from the text view on each call, so the checks see what is really in use and
    // not what the settings say.
    const auto pixels = [&] { return pane->logView()->textView()->fonts().regular.pixelSize(); };
    const TerminalFontSettings original = f.state->settings().terminalFont;
    const int before = pixels();
    // Establishes that the view begins with the font the settings ask for. Otherwise the
    // comparisons in the loop would have no sound starting point.
    ASSERT_EQ(before, UnifiedLogView::fontsFor(original, 1).regular.pixelSize());

    // The service keeps running: the log follows the setting without a restart, both ways.
    for (const double size : {original.size + 6, original.size}) {
        // The settings are copied, changed in one field and written back whole, so the others keep
        // their values.
        Configuration::Settings settings = f.state->settings();
        settings.terminalFont.size = size;
        f.state->updateSettings(settings);
        // Gives queued updates their turn before the font is read. It is not a wait with a
        // deadline: the new font has to be there after these events.
        runPostedEvents();
        TerminalFontSettings expected = original;
        expected.size = size;
        // The expected pixels come from the same function the view is compared with above, so the
        // test holds no pixel size of its own. The printed size tells which round failed.
        EXPECT_EQ(pixels(), UnifiedLogView::fontsFor(expected, 1).regular.pixelSize()) << size;
        EXPECT_FALSE(pane->logView()->renderedEntryOrder().isEmpty()) << "the lines are styled again";
    }
    EXPECT_EQ(pixels(), before);
    // Together with the rendered lines this shows that the font was applied to the running log.
    EXPECT_EQ(f.state->viewModel(web.id)->project().state, ProcessState::running);
    QCoro::waitFor(f.state->stopService(web.id));
}

TEST(ServicePane, DismissedAddressIsStoredAndNotOfferedAgain)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    ServicePaneView *pane = servicePane(f, panel);
    // The address is handed to the pane directly, so no process has to run and print it.
    pane->localhostDetected(QUrl(QStringLiteral("http://127.0.0.1:5173/app")));
    ASSERT_EQ(pane->bannerStep(), ServicePaneView::BannerStep::offerAdd);
    // One offer at a time: a second address is dropped.
    pane->localhostDetected(QUrl(QStringLiteral("http://localhost:8080/")));
    // The offer still names the first address, path included; the second one did not replace it.
    EXPECT_EQ(pane->bannerUrl(), QUrl(QStringLiteral("http://127.0.0.1:5173/app")));
    QTest::mouseClick(pane->banner()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(pane->bannerStep(), ServicePaneView::BannerStep::none);
    EXPECT_TRUE(f.state->viewModel(web.id)->project().hasDismissedLocalhostURL(QUrl("http://localhost:5173/")));
    // The same address under another host spelling counts as the same.
    pane->localhostDetected(QUrl(QStringLiteral("http://localhost:5173/")));
    // No banner was open when this address came in, so the rule of one offer at a time cannot
    // explain the silence. It comes from the stored dismissal.
    EXPECT_EQ(pane->bannerStep(), ServicePaneView::BannerStep::none);
}

TEST(ServicePane, HeaderMenusFollowTheState)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    ServicePaneView *pane = servicePane(f, panel);
    // The menu is handed over without a parent to delete it here, so the test holds it in a
    // unique_ptr.
    std::unique_ptr<QMenu> menu(pane->buildContextMenu());
    // The service is stopped, hence Start and no Stop. The whole list is compared, so a new entry
    // or another order fails here.
    EXPECT_EQ(menuTexts(menu.get()),
              (QStringList{"Start", "Restart", "Clear Log", "Open Folder", "Edit", "Log Patterns", "Delete"}));

    // A copy with the same id and no command: there is nothing to run, so Start and Restart both
    // go.
    Service noCommand = web;
    noCommand.command.clear();
    f.state->updateService(noCommand);
    // Built after the update, so that it reflects the changed service.
    std::unique_ptr<QMenu> none(pane->buildContextMenu());
    EXPECT_FALSE(menuTexts(none.get()).contains(QStringLiteral("Start")));
    EXPECT_FALSE(menuTexts(none.get()).contains(QStringLiteral("Restart")));

    // The state is set on the view model and no process is launched. The service has no command at
    // this point, so the Stop entry follows from the state alone: a service that is still starting
    // can already be stopped.
    f.state->viewModel(web.id)->setState(ProcessState::starting);
    QMenu overflow;
    pane->fillOverflowMenu(&overflow);
    EXPECT_TRUE(menuTexts(&overflow).contains(QStringLiteral("Stop")));
    EXPECT_FALSE(menuTexts(&overflow).contains(QStringLiteral("Start")));
    EXPECT_FALSE(menuTexts(&overflow).contains(QStringLiteral("Restart")));
}

TEST(ServicePane, ChipShowsOnlyWhenTwoViewsShowTheService)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid panel = QUuid::createUuid();
    f.showView({web}, panelOf(panel, web.id));
    // One view shows the service, so there is no chip at all, not a hidden one.
    EXPECT_EQ(servicePane(f, panel)->chip(), nullptr);
    Layout second = Layout::makeNew(f.workspace.id);
    // The new layout has a panel id of its own and the same service id. It is added to the state
    // but not shown in the window, so the chip counts layouts of the state, not visible panes.
    second.root = panelOf(QUuid::createUuid(), web.id);
    f.state->addLayout(second);
    // The pane is looked up in every round of the wait, as the header or the pane may be remade
    // when the chip appears.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return servicePane(f, panel)->chip() != nullptr; }, bramblet::test::kProgramDeadlineMs));
    SharedServiceChip *chip = servicePane(f, panel)->chip();
    EXPECT_EQ(chip->text(), QStringLiteral("in 2 views"));
    EXPECT_TRUE(chip->toolTip().startsWith(QStringLiteral("This service's pane is in 2 views.")));

    // A third view: the same chip counts on, and the header around it stays as it is.
    const QPointer<SharedServiceChip> kept(chip);
    // The name label stands for the rest of the header: it would be destroyed if the header were
    // made again for the new count.
    const QPointer<QWidget> name(servicePane(f, panel)->nameLabel());
    Layout third = Layout::makeNew(f.workspace.id);
    third.root = panelOf(QUuid::createUuid(), web.id);
    f.state->addLayout(third);
    ASSERT_TRUE(waitUntil([&] { return kept && kept->text() == QStringLiteral("in 3 views"); }));
    EXPECT_TRUE(kept->toolTip().startsWith(QStringLiteral("This service's pane is in 3 views.")));
    // Lets a remake that is still queued happen before the pointers are compared; the text alone
    // could be right just ahead of it.
    runPostedEvents();
    EXPECT_EQ(servicePane(f, panel)->chip(), kept.data());
    EXPECT_TRUE(name) << "the header was not made again";

    // Back to one view: the chip goes.
    f.state->removeLayout(third);
    // With both extra layouts gone the count falls from three to one, where the chip has no place.
    f.state->removeLayout(second);
    ASSERT_TRUE(waitUntil([&] { return servicePane(f, panel)->chip() == nullptr; }));
}

TEST(ServicePane, LogFollowingComesFromTheWindowsPaneStore)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const Service api = makeService(QStringLiteral("api"));
    const QUuid webPanel = QUuid::createUuid();
    const QUuid apiPanel = QUuid::createUuid();
    f.showView({web, api},
               LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, panelOf(webPanel, web.id),
                                 panelOf(apiPanel, api.id)));
    // The mode is stored under the service's id, not the panel's, so setting it for web must leave
    // the api pane alone.
    f.ui->setScrollFollowMode(ScrollFollowMode::detached, ScrollFollowKey::project(web.id));
    EXPECT_EQ(servicePane(f, webPanel)->followMode(), ScrollFollowMode::detached);
    // Nothing was stored for api, so this also shows the default, which is to follow.
    EXPECT_EQ(servicePane(f, apiPanel)->followMode(), ScrollFollowMode::following);
    f.ui->setScrollFollowMode(ScrollFollowMode::following, ScrollFollowKey::project(web.id));
    EXPECT_EQ(servicePane(f, webPanel)->followMode(), ScrollFollowMode::following);
}

TEST(ServicePane, SubtitleNamesTheFolderBelowTheProjectRoot)
{
    PaneHarness f;
    Project folder;
    folder.id = QUuid::createUuid();
    folder.name = QStringLiteral("Shop");
    folder.rootPath = QStringLiteral("/srv/shop");
    Service web = makeService(QStringLiteral("shop"));
    web.workingDirectory = QStringLiteral("/srv/shop/frontend");
    web.projectId = folder.id;
    Workspace w = makeWorkspace(QStringLiteral("W"), {web});
    w.folders = {folder};
    f.state->addWorkspace(w);
    // The pane is made directly, without a container or a shown layout, because the subtitle is
    // all that is tested. It is declared after the harness and so destroyed before the state it
    // reads.
    ServicePaneView pane(*f.context, f.state->viewModel(web.id), std::nullopt, std::nullopt, nullptr);
    // The root is cut from the working directory: /srv/shop/frontend below /srv/shop leaves
    // frontend, shown with a final slash.
    EXPECT_EQ(pane.headerSubtitle(), QStringLiteral("frontend/"));
    // At the root itself nothing is left to cut out, so the folder's name stands in. The service
    // is renamed in the same update, so its name and the subtitle are different words.
    web.workingDirectory = QStringLiteral("/srv/shop");
    web.name = QStringLiteral("api");
    f.state->updateService(web);
    EXPECT_EQ(pane.headerSubtitle(), QStringLiteral("Shop"));
}

// With a subtitle shown, the chip and the links' "+" still follow the name: name, subtitle, chip
// and links sit together at the leading end, and the free space lies after them.
TEST(ServicePane, ChipAndLinksFollowTheSubtitle)
{
    PaneHarness f;
    Project folder;
    folder.id = QUuid::createUuid();
    folder.name = QStringLiteral("Shop");
    folder.rootPath = QStringLiteral("/srv/shop");
    Service web = makeService(QStringLiteral("shop"));
    web.workingDirectory = QStringLiteral("/srv/shop/frontend");
    web.projectId = folder.id;
    const QUuid panel = QUuid::createUuid();
    // The folder is passed along so that the service's projectId finds it; the subtitle depends on
    // its root path. The width of 1000 leaves plenty of free space that could push the parts away
    // from each other.
    f.showView({web}, panelOf(panel, web.id), {1000, 400}, {folder});
    // A second layout with the same service, because the chip appears from two views on.
    Layout second = Layout::makeNew(f.workspace.id);
    second.root = panelOf(QUuid::createUuid(), web.id);
    f.state->addLayout(second);
    ServicePaneView *pane = nullptr;
    // The pane is fetched in each round and kept in the outer variable, so that the checks below
    // use the one whose header has all the parts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pane = servicePane(f, panel);
            return pane != nullptr && pane->chip() != nullptr && pane->subtitleLabel() != nullptr &&
                pane->linksBar() != nullptr;
        },
        bramblet::test::kProgramDeadlineMs));
    // A chip that exists may not have been laid out yet. Its position means something only once it
    // has a width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->chip()->isVisible() && pane->chip()->width() > 0; },
                                bramblet::test::kProgramDeadlineMs));
    // x() counts from the parent widget, so the right edges can be compared as long as the parts
    // share a parent.
    const auto rightOf = [](QWidget *w) { return w->x() + w->width(); };
    auto *subtitle = pane->subtitleLabel();
    EXPECT_EQ(subtitle->text(), QStringLiteral("frontend/"));
    // Allows a gap of up to nine pixels: if the subtitle ends at 200, the chip must begin by 209.
    // A stretch between the two would fail this.
    EXPECT_LE(pane->chip()->x() - rightOf(subtitle), 8 + 1) << "the chip follows the subtitle";
    EXPECT_LE(pane->linksBar()->x() - rightOf(pane->chip()), 8 + 1) << "the links follow the chip";
    // In a pane 1000 pixels wide the links would have to end before 500.
    EXPECT_LT(rightOf(pane->linksBar()), pane->width() / 2) << "all of it at the leading end of a wide header";
}

TEST(LinkOpening, WebAddressesOpenDirectlyOthersAreShownAndAsked)
{
    PaneHarness f;
    f.context->links.open(QUrl(QStringLiteral("https://example.com/docs")), nullptr);
    // QUrl turns the scheme into lower case when it parses, so an address written with HTTP counts
    // as a web address too.
    f.context->links.open(QUrl(QStringLiteral("HTTP://localhost:3000/")), nullptr);
    EXPECT_EQ(f.opened.size(), 2);
    EXPECT_TRUE(f.asked.isEmpty());

    // The harness now answers the question with no: the address is recorded as asked about, and
    // the count of opened ones stays at two.
    f.answer = false;
    f.context->links.open(QUrl(QStringLiteral("file:///etc/passwd")), nullptr);
    EXPECT_EQ(f.asked, QList<QUrl>{QUrl(QStringLiteral("file:///etc/passwd"))});
    EXPECT_EQ(f.opened.size(), 2);
    // With a yes, the same path goes on to open the address.
    f.answer = true;
    f.context->links.open(QUrl(QStringLiteral("vscode://open?x=1")), nullptr);
    EXPECT_EQ(f.opened.last(), QUrl(QStringLiteral("vscode://open?x=1")));
}

TEST(EmptyPane, HeaderOnlyWithTwoPanesAndCompactWhenMinimized)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid empty = QUuid::createUuid();
    // The service's pane is there to give the empty one a neighbour, which it needs to have a
    // header and to be minimized.
    const QUuid layoutId = f.showView({web},
                                      LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                                                        panelOf(QUuid::createUuid(), web.id),
                                                        LayoutNode::panel(empty, PanelContent::emptyPane())));
    PaneView *container = f.view->panelView(empty);
    EXPECT_EQ(container->identifier(), QStringLiteral("pane.empty"));
    auto *pane = qobject_cast<EmptyPaneView *>(container->content());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->hasHeader());
    EXPECT_EQ(pane->title()->text(), QStringLiteral("New pane"));
    EXPECT_NE(pane->chooser(), nullptr);

    // Shift-click selects the pane (its header turns to the selection colour), again deselects.
    QTest::mouseClick(pane->header(), Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 18));
    // Read from the window's pane store, while the background on the next line shows that the
    // header followed it.
    EXPECT_TRUE(f.ui->selectedPanelIds().contains(empty));
    EXPECT_EQ(pane->header()->background(), f.theme.selection());
    QTest::mouseClick(pane->header(), Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 18));
    EXPECT_FALSE(f.ui->selectedPanelIds().contains(empty));

    // A plain click minimizes it: header alone, 36 pixels.
    QTest::mouseClick(pane->header(), Qt::LeftButton, {}, QPoint(40, 18));
    // The tree changes within the click, but the height follows later, when the view has been laid
    // out again.
    ASSERT_TRUE(f.tree(layoutId).findPanel(empty)->isMinimized);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.view->panelView(empty)->height() == 36; }, bramblet::test::kProgramDeadlineMs));
    // Fetched again, because the earlier pointer may belong to content that was replaced when the
    // pane was minimized.
    pane = qobject_cast<EmptyPaneView *>(f.view->panelView(empty)->content());
    EXPECT_TRUE(pane->isCompact());
    EXPECT_EQ(pane->chooser(), nullptr);
}

// An empty pane says what to do next: with nothing to drag in, add a project folder first; once
// the workspace has a service, drag it in.
TEST(EmptyPane, SaysTheNextStep)
{
    PaneHarness f;
    const QUuid empty = QUuid::createUuid();
    f.showView({}, LayoutNode::panel(empty, PanelContent::emptyPane()));
    auto *pane = qobject_cast<EmptyPaneView *>(f.view->panelView(empty)->content());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->hint(), QStringLiteral("Add a project folder, then drag its service here"));
    ASSERT_TRUE(f.state->addService(makeService(QStringLiteral("web")), f.workspace.id));
    // Lets the view take in the new service before the content is fetched again and its hint is
    // read.
    StateHarness::settle();
    pane = qobject_cast<EmptyPaneView *>(f.view->panelView(empty)->content());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->hint(), QStringLiteral("Drag a pane or a service here"));
}

TEST(EmptyPane, RemovedFromViewByItsCloseControl)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid empty = QUuid::createUuid();
    const QUuid layoutId = f.showView({web},
                                      LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                                        panelOf(QUuid::createUuid(), web.id),
                                                        LayoutNode::panel(empty, PanelContent::emptyPane())));
    auto *pane = qobject_cast<EmptyPaneView *>(f.view->panelView(empty)->content());
    // Brings up the controls, since the search below accepts a button only if it is visible.
    hover(pane);
    QAbstractButton *close = nullptr;
    for (auto *button : pane->controls()->findChildren<QAbstractButton *>()) {
        // Found by its tooltip, with hidden buttons passed over, so that the click lands on one
        // the user could press.
        if (button->toolTip() == QStringLiteral("Remove from view") && button->isVisibleTo(pane))
            close = button;
    }
    ASSERT_NE(close, nullptr);
    // Started before the click, so the time measured is never shorter than the time since the pane
    // was removed.
    QElapsedTimer sinceClick;
    sinceClick.start();
    QTest::mouseClick(close, Qt::LeftButton);
    // The panel leaves the tree within the click; just the hold on header taps needs a turn of the
    // loop.
    EXPECT_FALSE(f.tree(layoutId).findPanel(empty));
    // Header taps of the pane are held back for 0.22 s, from the next turn of the event loop on. On a
    // machine so loaded that getting there took longer than that, the window closed before it was seen.
    ASSERT_TRUE(test::runPostedEvents());
    const bool heldBack = !f.ui->shouldHandleHeaderTap(empty);
    // The limit of 200 ms stays a little below the window of 220. If the hold is not seen after
    // 250 ms the test is skipped, but if it is not seen after 150 ms it fails, because the window
    // should still have been open.
    if (!heldBack && sinceClick.elapsed() >= 200)
        GTEST_SKIP() << "removing the pane took " << sinceClick.elapsed() << " ms, past the 0.22 s window";
    EXPECT_TRUE(heldBack);
}

// What a click on a pane's header does, the same for every kind of pane.
struct HeaderTapCase {
    const char *name;
    Qt::KeyboardModifiers modifiers;
    bool alone; // the only pane of its view, so nothing to minimise it into
    // This and the next field are what is expected after one tap on a pane that starts out neither
    // selected nor minimized.
    bool selected;
    bool minimized;
};

// Shift selects with or without a neighbour. A plain tap needs one: alone, the pane is neither
// selected nor minimized.
const HeaderTapCase headerTapCases[] = {
    {"shiftSelects", Qt::ShiftModifier, false, true, false},
    {"plainMinimizes", Qt::NoModifier, false, false, true},
    {"shiftSelectsAPaneAlone", Qt::ShiftModifier, true, true, false},
    {"plainLeavesAPaneAloneAsItIs", Qt::NoModifier, true, false, false},
};

// Holds nothing itself; each case builds its own harness in the test body, so no selection carries
// over.
class PaneHeaderTap : public ::testing::TestWithParam<HeaderTapCase> {};

TEST_P(PaneHeaderTap, SelectsOrMinimizes)
{
    const HeaderTapCase &c = GetParam();
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const Service api = makeService(QStringLiteral("api"));
    const QUuid pane = QUuid::createUuid();
    // A pane alone is the root of the tree. Otherwise it shares a vertical split with the other
    // service, whose pane can take the space that is freed.
    const LayoutNode root = c.alone ? panelOf(pane, web.id)
                                    : LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                                                        panelOf(pane, web.id), panelOf(QUuid::createUuid(), api.id));
    const QUuid layoutId = f.showView({web, api}, root);
    // The handler is called directly, without a mouse event, so the outcome does not hang on where
    // a click lands in some kind of header.
    handlePaneHeaderTap(*f.ui, *f.operations, layoutId, pane, c.modifiers);
    EXPECT_EQ(f.ui->selectedPanelIds().contains(pane), c.selected);
    // Read from the tree in the state, which the handler changes at once, and not from the view's
    // geometry.
    EXPECT_EQ(f.tree(layoutId).isPanelMinimized(pane) == true, c.minimized);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaneHeaderTap, ::testing::ValuesIn(headerTapCases), caseName);

TEST(EmptyPane, ServiceWithoutViewModelShowsTheEmptyPaneAlone)
{
    PaneHarness f;
    const QUuid panel = QUuid::createUuid();
    // The panel names a random id that belongs to no service. The view falls back to the empty
    // pane, and without a neighbour that pane has no header.
    f.showView({}, panelOf(panel, QUuid::createUuid()));
    auto *pane = qobject_cast<EmptyPaneView *>(f.view->panelView(panel)->content());
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->hasHeader());
    EXPECT_NE(pane->chooser(), nullptr);
}

// The agent id is made up on the spot and no session is started for it, so the pane counts as
// ended from the start.
LayoutNode agentPanel(const QUuid &panelId)
{
    return LayoutNode::panel(panelId, PanelContent::Agent{QUuid::createUuid(), std::nullopt, AgentType::claude()});
}

TEST(DeadPanes, EndedAgentPaneIsRemovedOnceLoaded)
{
    PaneHarness f;
    // Set before the view is shown, so that the clean-up does not wait out its usual delay.
    f.context->deadPaneDelayMs = 0;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid agent = QUuid::createUuid();
    const QUuid layoutId = f.showView({web},
                                      LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5,
                                                        panelOf(QUuid::createUuid(), web.id), agentPanel(agent)));
    // The clean-up depends on a completed load, as the next test shows from the other side, so
    // this is checked before waiting for it.
    ASSERT_TRUE(f.state->hasCompletedInitialLoad());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !f.tree(layoutId).findPanel(agent); }, bramblet::test::kProgramDeadlineMs));
    // One pane is left: the dead one went and the service's pane stayed, although its service is
    // not running.
    EXPECT_EQ(f.tree(layoutId).panelCount(), 1);
}

TEST(DeadPanes, NothingIsRemovedBeforeTheLoadCompletes)
{
    // Sessions come back during the load; an agent pane may look dead until then.
    PaneHarness f(BuiltInTheme::graphite, false);
    f.context->deadPaneDelayMs = 0;
    // The false passed to the harness leaves the load unfinished, which is the condition under
    // test.
    ASSERT_FALSE(f.state->hasCompletedInitialLoad());
    const QUuid agent = QUuid::createUuid();
    Workspace w = makeWorkspace(QStringLiteral("W"));
    f.state->addWorkspace(w);
    Layout layout = Layout::makeNew(w.id);
    layout.root = LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.5, agentPanel(agent),
                                    LayoutNode::panel(QUuid::createUuid(), PanelContent::emptyPane()));
    f.state->addLayout(layout);
    // The view is built here by hand, and after the harness, so that it is destroyed before the
    // context and the environment it uses.
    SplitLayoutView view(*f.context, f.environment.get());
    view.resize(800, 400);
    view.showLayout(layout.id);
    view.show();
    // The pane is already recognised as ended; what the unfinished load holds back is its removal.
    // Without this check the test could pass with a pane that was never a candidate.
    ASSERT_EQ(view.panelView(agent)->shows(), PaneView::Shows::agentEnded);
    // The clean-up has run by the time a later posted event is handled.
    bool later = false;
    // A clean-up with a delay of 0 comes due before this timer of 1 ms, so once the flag is set it
    // has had its chance to remove the pane.
    QTimer::singleShot(1, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, bramblet::test::kProgramDeadlineMs));
    StateHarness::settle();
    EXPECT_TRUE(f.tree(layout.id).findPanel(agent));
}

TEST(PaneContainer, DetachedPaneShowsItsPlaceholderWithReattach)
{
    PaneHarness f;
    const Service web = makeService(QStringLiteral("web"));
    const QUuid panel = QUuid::createUuid();
    QSet<QUuid> detached{panel};
    // Asks the set each time it is called, so a change to the set counts from the next question
    // on.
    f.context->isPanelDetached = [&](const QUuid &id) { return detached.contains(id); };
    QList<QUuid> reattached;
    // The actions are copied, one is replaced and the whole is put back, so the others keep
    // working. This happens before the view is shown.
    PaneActions actions = f.environment->paneActions();
    actions.reattachPanel = [&](QUuid id) {
        reattached.append(id);
        detached.remove(id);
    };
    f.environment->setPaneActions(actions);
    f.showView({web}, panelOf(panel, web.id));
    PaneView *container = f.view->panelView(panel);
    EXPECT_EQ(container->shows(), PaneView::Shows::detached);
    // The identifier belongs to the kind of pane shown, so a placeholder has none.
    EXPECT_TRUE(container->identifier().isEmpty());
    auto *button = container->findChild<QAbstractButton *>(QStringLiteral("placeholder.button"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Reattach"));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(reattached, QList<QUuid>{panel});
    // The click only took the panel out of the test's own set, which tells the container nothing.
    // The refresh makes it ask again and show the service.
    container->refresh();
    EXPECT_EQ(container->shows(), PaneView::Shows::service);
}

} // namespace
} // namespace bramblet::test
