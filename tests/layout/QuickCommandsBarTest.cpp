// The quick commands bar of a service pane on a real application state: which commands it offers
// (own and inherited from the project folder), running one from its button and seeing the run's
// state on the button, the parallel limit's message, reordering by dropping, and its menu.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "agent_terminals/QuickCommandManagedTerminalView.h"
#include "layout/ServicePaneView.h"
#include "layout/sheets/QuickCommandRunnerView.h"
#include "layout/sheets/QuickCommandsBar.h"
#include "processes/LogBuffer.h"
#include "state/QuickCommandRunStore.h"
#include "terminal/core/Buffer.h"
#include "terminal/core/BufferLine.h"
#include "terminal/core/Terminal.h"
#include "ui/ThemedLabel.h"
#include "ui/logs/UnifiedLogView.h"

#include <QDragEnterEvent>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Each call makes a new id, by which the store and the bar tell commands apart, so two commands
// may share a name or a command line.
QuickCommand commandNamed(const QString &name, const QString &command)
{
    return QuickCommand{QUuid::createUuid(), name, command, QStringLiteral("~"), QStringLiteral("terminal")};
}

// Builds one pane for the service "web" with the given commands. The terminals member needs the
// theme from f and is therefore declared after it; the pane belongs to the view inside f, and the
// fixture just points to it.
struct BarFixture {
    PaneHarness f;
    QuickCommandTerminals terminals{f.theme};
    Service web = makeService(QStringLiteral("web"));
    QUuid panel = QUuid::createUuid();
    ServicePaneView *pane = nullptr;

    explicit BarFixture(QList<QuickCommand> commands, BuiltInTheme theme = BuiltInTheme::graphite)
        : f(theme)
    {
        // Runs get the terminals the window shows.
        f.state->quickCommandRunStore().setTerminalFactory(&terminals);
        // The commands have to be in the service before showView() receives it; a change to web
        // afterwards would not be seen by the bar.
        web.quickCommands = std::move(commands);
        f.showView({web}, panelOf(panel, web.id), {720, 360});
        // Null if the panel held anything but a service pane, and bar() would then fail at once.
        pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
    }
    // The waits below ask the bar for its buttons on each try and keep no button pointers, so they
    // also hold if the bar makes new buttons when a run changes.
    QuickCommandsBar *bar() const { return pane->quickCommandsBar(); }
    // The names in the order of the buttons, which is what the reordering test compares.
    QStringList names() const
    {
        QStringList list;
        for (QuickCommandButton *button : bar()->buttons())
            list.append(button->action().command.name);
        return list;
    }
    bool settleBar()
    {
        StateHarness::settle();
        return true;
    }
};

TEST(QuickCommandsBar, TheRunWindowOpensCentredOnTheMainWindow)
{
    BarFixture b({commandNamed(QStringLiteral("Test"), QStringLiteral("echo tests passed"))});
    QWidget *main = b.pane->window();
    // Moves the main window to a known place, so that a run window put at some default position is
    // unlikely to pass for a centred one.
    main->move(120, 90);
    // A window manager may carry out the move later, so the test waits for it; otherwise the
    // centres would be compared with an old position.
    ASSERT_TRUE(waitUntil([&] { return main->frameGeometry().topLeft() == QPoint(120, 90); }));
    QTest::mouseClick(b.bar()->buttons()[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return b.pane->runView() != nullptr && b.pane->runView()->window()->isVisible(); }));
    const QRect run = b.pane->runView()->window()->frameGeometry();
    const QPoint offset = run.center() - main->frameGeometry().center();
    // Within the frame a window manager may add around it once shown.
    EXPECT_LE(offset.manhattanLength(), 8) << "run window at " << run.x() << "," << run.y() << ", main window at "
                                           << main->frameGeometry().x() << "," << main->frameGeometry().y();
}

TEST(QuickCommandsBar, AServiceWithoutCommandsShowsNoBar)
{
    BarFixture b({});
    ASSERT_NE(b.bar(), nullptr);
    // The bar exists but is hidden. isVisibleTo() asks about the bar relative to the pane, so the
    // result does not depend on whether the window itself is on screen.
    EXPECT_FALSE(b.bar()->isVisibleTo(b.pane));
}

TEST(QuickCommandsBar, RunsACommandAndShowsHowItWent)
{
    // One command that succeeds and one that exits with 3, so both outcomes are seen on the
    // buttons of the same bar.
    BarFixture b({commandNamed(QStringLiteral("Test"), QStringLiteral("echo tests passed")),
                  commandNamed(QStringLiteral("Lint"), QStringLiteral("echo lint failed; exit 3"))});
    ASSERT_TRUE(b.bar()->isVisibleTo(b.pane));
    EXPECT_EQ(b.names(), (QStringList{"Test", "Lint"}));
    EXPECT_EQ(b.bar()->buttons()[0]->toolTip(), QStringLiteral("echo tests passed"));
    EXPECT_EQ(b.bar()->buttons()[0]->statusIcon(), QStringLiteral("play"));

    QTest::mouseClick(b.bar()->buttons()[0], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The list is checked before it is indexed, in case the wait looks at a moment when
            // the bar has no buttons.
            return !b.bar()->buttons().isEmpty() &&
                b.bar()->buttons()[0]->status() == QuickCommandButton::Status::succeeded;
        },
        bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(b.bar()->buttons()[0]->statusIcon(), QStringLiteral("checkmark.circle.fill"));
    // The run is revealed with its output, in the run's terminal.
    ASSERT_NE(b.pane->runView(), nullptr);
    auto *terminal = qobject_cast<Gossamvex::TerminalView *>(b.pane->runView()->terminalHost()->terminal());
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Flushed and read again on each try, since the output can reach the buffer after the
            // button already shows success.
            terminal->flushPendingDisplay();
            const Gossamvex::Terminal &t = terminal->getTerminal();
            auto &lines = const_cast<Gossamvex::Buffer &>(t.displayBuffer()).lines();
            for (int i = 0; i < lines.count(); ++i) {
                if (QString::fromStdString(lines[i].translateToString(true)).contains(QStringLiteral("tests passed")))
                    return true;
            }
            return false;
        },
        bramblet::test::kProgramDeadlineMs));
    EXPECT_FALSE(b.pane->runView()->banner()->isVisibleTo(b.pane->runView()));

    QTest::mouseClick(b.bar()->buttons()[1], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return b.bar()->buttons().size() == 2 &&
                b.bar()->buttons()[1]->status() == QuickCommandButton::Status::failed;
        },
        bramblet::test::kProgramDeadlineMs));
    // The failed run's view says so above its output.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits until the pane shows the second run. Until then runView() can still be the
            // view of the first one, and the snapshot would picture the wrong run.
            return b.pane->runView() &&
                b.pane->runView()->runner() == b.f.state->quickCommandRunStore().runner(b.web.quickCommands[1].id);
        },
        bramblet::test::kProgramDeadlineMs));
    saveSnapshot(render(b.pane->runView()), QStringLiteral("QuickCommandRun-failed-graphite"));

    // A command with a run asks to show that run instead of starting again.
    QUuid shown;
    // The handler runs inside the click, so the id can be compared on the next line without a
    // wait.
    QObject::connect(b.bar(), &QuickCommandsBar::showRunRequested, [&](const QUuid &id) { shown = id; });
    QTest::mouseClick(b.bar()->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(shown, b.web.quickCommands[0].id);

    // A finished run can be cleared from the button's menu; the button goes back to "play".
    std::unique_ptr<QMenu> menu(b.bar()->buildMenu(b.bar()->buttons()[0]));
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{"Clear Session", "Edit", "Delete"}));
    // Index 0 is "Clear Session", as the list of texts just above shows.
    menu->actions()[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.bar()->buttons()[0]->status() == QuickCommandButton::Status::idle; },
                                bramblet::test::kProgramDeadlineMs));
}

TEST(QuickCommandsBar, TheParallelLimitShowsAShortMessage)
{
    // Loops until a signal arrives and then exits with 0. A shell runs the trap after the current
    // "sleep 0.1" is over, so a stop takes effect within about a tenth of a second.
    const QString waits = QStringLiteral("trap 'exit 0' INT TERM HUP; while :; do sleep 0.1; done");
    BarFixture b({commandNamed(QStringLiteral("One"), waits), commandNamed(QStringLiteral("Two"), waits),
                  commandNamed(QStringLiteral("Three"), waits)});
    // Each run has to be running before the next click, so that the third click surely meets two
    // running commands and the limit of two.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(b.bar()->buttons()[i], Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return b.bar()->buttons()[i]->status() == QuickCommandButton::Status::running; },
                            bramblet::test::kProgramDeadlineMs));
    }
    QTest::mouseClick(b.bar()->buttons()[2], Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.bar()->message().has_value(); }, bramblet::test::kProgramDeadlineMs));
    EXPECT_EQ(*b.bar()->message(), QStringLiteral("Running 2 of 2 allowed quick actions for this project."));
    EXPECT_TRUE(b.bar()->messageLabel()->isVisible());
    saveSnapshot(render(b.pane), QStringLiteral("QuickCommandsBar-limit-graphite"));
    // It goes by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b.bar()->message(); }, bramblet::test::kProgramDeadlineMs));
    // Ends the endless loops before the fixture goes away. The refused third command may have no
    // runner, hence the check, and each stop is waited for.
    for (const QuickCommand &command : b.web.quickCommands) {
        if (ServiceViewModel *runner = b.f.state->quickCommandRunStore().runner(command.id))
            QCoro::waitFor(runner->stop());
    }
}

TEST(QuickCommandsBar, DroppingOneCommandOnAnotherReordersThem)
{
    BarFixture b({commandNamed(QStringLiteral("A"), QStringLiteral("true")),
                  commandNamed(QStringLiteral("B"), QStringLiteral("true")),
                  commandNamed(QStringLiteral("C"), QStringLiteral("true"))});
    // Taken before the drop, so the indices below mean the old order: 0 is A and 2 is C.
    const QList<ProjectAction> actions = b.bar()->actions();
    // A onto C: A ends where C was.
    EXPECT_TRUE(b.bar()->handleDrop(actions[0].command.id, actions[2]));
    // The drop is accepted at once, but the buttons follow the changed state later, so the new
    // order is waited for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return b.names() == QStringList({"B", "C", "A"});
        },
        bramblet::test::kProgramDeadlineMs));
    // The order must be changed in the service held by the state as well, not just on the buttons.
    EXPECT_EQ(b.f.state->viewModel(b.web.id)->project().quickCommands[2].name, QStringLiteral("A"));
    // A command of no owner here is refused.
    EXPECT_FALSE(b.bar()->handleDrop(QUuid::createUuid(), b.bar()->actions()[0]));
}

// A drag of a quick command over a button outlines it in the accent until the drag leaves; a drag
// of anything else leaves it alone.
TEST(QuickCommandsBar, ADraggedCommandOutlinesTheButtonItHovers)
{
    BarFixture b({commandNamed(QStringLiteral("Build"), QStringLiteral("true")),
                  commandNamed(QStringLiteral("Test"), QStringLiteral("true"))});
    ASSERT_EQ(b.bar()->buttons().size(), 2);
    // The last button is the target while the first command is dragged, so a command is not
    // dropped on itself.
    QuickCommandButton *target = b.bar()->buttons().last();
    const QColor accent = b.f.theme.accent();
    // The outline's left edge, halfway down.
    const auto outlined = [&] {
        // Looks at three by three pixels: columns 1 to 3 and, for a button 28 high, rows 13 to 15.
        // Halfway down the edge is straight, away from the corners. The last argument is the
        // tolerance for the accent.
        const QImage image = render(target);
        return anyPixelIs(image, QRect(1, image.height() / 2 - 1, 3, 3), accent, 24);
    };
    // The button must be free of the accent at first, or the checks after the drag would prove
    // nothing.
    ASSERT_FALSE(outlined());

    QMimeData foreign;
    foreign.setText(QStringLiteral("a line of text"));
    QDragEnterEvent other(QPoint(10, 10), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    // The events are sent straight to the button, so no real drag with a pointer is needed.
    QCoreApplication::sendEvent(target, &other);
    EXPECT_FALSE(outlined()) << "only quick commands are taken";

    QMimeData dragged;
    // The button recognises a command by this data type; the content is the command as JSON, the
    // same form toJson() gives.
    dragged.setData(QString::fromLatin1(QuickCommand::kTransferType),
                    QJsonDocument(b.web.quickCommands.first().toJson()).toJson());
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(outlined());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
    EXPECT_FALSE(outlined());
}

} // namespace
} // namespace bramblet::test
