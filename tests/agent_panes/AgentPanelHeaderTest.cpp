// The agent pane's header over a real state: name, icon tint and run-state dot as drawn, the
// health chip, renaming from the keyboard, the inline buttons and the "More actions" menu with
// what each of them does to the session, the view and the terminal, clicks on the bar, hover, and
// snapshots in both themes.

#include "AgentHeaderFixture.h"
#include "Snapshot.h"
#include "agent_panes/AgentPaneHeader.h"
#include "agent_panes/AgentRunStateDot.h"
#include "agent_panes/AgentSessionHealthChip.h"
#include "agent_terminals/ManagedTerminalView.h"
#include "layout/PaneHeaderBar.h"
#include "state/QuickCommandRunStore.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

namespace bramblet::test {
namespace {

// Helpers for headers built directly on the fixture's state, without a pane around them. A test
// usually stores a session, puts it in the view with showInView(), builds the header, changes the
// state or clicks, calls settle(), and then reads the header again.
class AgentPanelHeaderTest : public AgentHeaderFixture {
protected:
    // The panel node is read at the moment of the call, so a test that needs a folded pane folds
    // it before asking for the header. The width defaults to 900 so that the bar has free space
    // beside a short name.
    AgentPaneHeader *header(const AgentSession &session, int width = 900)
    {
        auto *made = new AgentPaneHeader(*context, *services, session.id, panelNode(), layoutId, environment.get());
        return keep(made, QSize(width, AgentPaneHeader::kHeight));
    }

    // Waits for the header's rebuild after a change of the state.
    static void settle() { StateHarness::settle(); }

    // Flattens a menu into strings so that one comparison pins both the entries and their order. A
    // separator without text becomes "--" and one with text becomes that text in brackets, so a
    // lost or extra separator fails the comparison too.
    static QStringList texts(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                out << (a->text().isEmpty() ? QStringLiteral("--") : QStringLiteral("[") + a->text() + u']');
            else
                out << a->text();
        }
        return out;
    }

    static QAction *item(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    // Names of the session buttons below `controls`, in the order findChildren() returns them.
    // Buttons without the "agent.button." prefix are skipped, which is why a folded pane can give
    // an empty list here while its Restore and Close buttons still exist.
    static QStringList buttonNames(QWidget *controls)
    {
        QStringList names;
        for (auto *b : controls->findChildren<QAbstractButton *>()) {
            // 13 is the length of "agent.button.", so "agent.button.pip.enter" becomes
            // "pip.enter". The prefix and the number have to change together.
            if (b->objectName().startsWith(QLatin1String("agent.button.")))
                names << b->objectName().mid(13);
        }
        return names;
    }

    // A real login shell of the "Terminal" harness, running.
    AgentSession runningShell()
    {
        // Goes through the application state so that a process is really launched. Tests that stop
        // and restart the session need one, while tests that look only at the header can use
        // stored().
        const auto s = state->startAgentSession(std::nullopt, AgentType(QStringLiteral("shell")),
                                                dir.filePath(QStringLiteral("work dir")));
        EXPECT_TRUE(s);
        // The session is returned before its process id is known, so the helper waits for the id.
        // ASSERT macros need a function returning void, so these are EXPECTs: a timeout is
        // recorded as a failure and the session is still returned.
        EXPECT_TRUE(waitUntil([&] { return terminals().processId(s->id).has_value(); }, kProgramDeadlineMs));
        return *s;
    }

    // Grabs `root` rather than `child`, so where the child paints nothing the pixel shows what
    // lies behind it. The ring check relies on this to see the bar through the dot. The mapped
    // point is used directly as an image coordinate, which fits a device pixel ratio of 1.
    QColor pixelAt(QWidget *root, QWidget *child, QPoint local)
    {
        const QImage image = root->grab().toImage();
        return image.pixelColor(child->mapTo(root, local));
    }
};

// ---- name, icon and dot ------------------------------------------------------------------------------

struct DotCase {
    // Also becomes part of the gtest test name, so it has to be unique within the list and made of
    // letters, digits and underscores.
    const char *name;
    // Brings the session into the wanted run state. It runs after the session is in the view and
    // before the header is built, so the first header already starts from that state.
    std::function<void(SessionStore &, const QUuid &)> arrange;
    // Stores the session with the conversation "conv-1". This alone separates running from
    // resumed, as both cases call the same markAgentRunning().
    bool withConversation;
    AgentRunState state;
    // A colour role rather than a value; the test resolves it through the theme in use before
    // comparing pixels.
    FixedColor color;
    // True when the dot is an outline: its edge has the state's colour and its centre shows the
    // bar.
    bool ring;
};

// gtest finds this by argument lookup, so it has to stay in the same namespace as the case type.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const DotCase &c, std::ostream *os)
{
    *os << c.name;
}

// A class of its own because TEST_P needs the parameter interface, while the TEST_F cases of the
// base class run without a parameter.
class AgentRunStateDotTest : public AgentPanelHeaderTest, public ::testing::WithParamInterface<DotCase> {};

// Checks real pixels instead of a colour property, so a dot that knows its state but paints
// something else fails.
TEST_P(AgentRunStateDotTest, TheDotIsDrawnInTheStatesColour)
{
    const DotCase &c = GetParam();
    const AgentSession s = stored(QStringLiteral("claude"), std::nullopt,
                                  c.withConversation ? std::optional(QStringLiteral("conv-1")) : std::nullopt);
    showInView(s);
    c.arrange(sessions(), s.id);
    AgentPaneHeader *h = header(s);
    settle();
    // Settles first that the store reports the expected state. Past this point a failure concerns
    // the dot and not the arrangement.
    ASSERT_EQ(sessions().runState(s.id), c.state);
    AgentRunStateDot *dot = h->stateDot();
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->toolTip(), AgentRunStateDot::tooltip(c.state));
    const QColor expected = theme.fixed(c.color);
    // Column 0 samples the outline and the point (2, 2) the inside, so the two pixels together
    // tell a ring from a filled dot.
    const QColor edge = pixelAt(h, dot, QPoint(0, 3));
    const QColor centre = pixelAt(h, dot, QPoint(2, 2));
    // Each channel may differ by up to 39. That leaves room for pixels of a small shape that blend
    // with the bar behind them; an exact comparison would depend on the smoothing.
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
            std::abs(a.blue() - b.blue()) < 40;
    };
    EXPECT_TRUE(near(edge, expected)) << edge.name().toStdString() << " at the edge, want "
                                      << expected.name().toStdString();
    // For a ring the centre has to equal the bar colour exactly, since nothing is drawn there to
    // blend with it. A filled dot gets the same tolerance as its edge.
    if (c.ring)
        EXPECT_EQ(centre.rgb(), theme.paneHeader().rgb()) << "a ring leaves the centre to the bar";
    else
        EXPECT_TRUE(near(centre, expected)) << centre.name().toStdString();
}

// The first case does nothing to the session, so one that was never started reads as paused and is
// the only ring. Running and resumed differ just in the stored conversation.
INSTANTIATE_TEST_SUITE_P(States, AgentRunStateDotTest,
                         ::testing::Values(DotCase{"pausedWhileNotStarted", [](SessionStore &, const QUuid &) {}, false,
                                                   AgentRunState::paused, FixedColor::successGreen, true},
                                           DotCase{"running",
                                                   [](SessionStore &s, const QUuid &id) { s.markAgentRunning(id); },
                                                   false, AgentRunState::running, FixedColor::successGreen, false},
                                           DotCase{"resumedOnItsConversation",
                                                   [](SessionStore &s, const QUuid &id) { s.markAgentRunning(id); },
                                                   true, AgentRunState::resumed, FixedColor::warningAmber, false},
                                           DotCase{"waitingForInput",
                                                   [](SessionStore &s, const QUuid &id) {
                                                       // Waiting is reached the way an agent reaches it, by
                                                       // running first and then going idle.
                                                       s.markAgentRunning(id);
                                                       s.markAgentIdle(id);
                                                   },
                                                   false, AgentRunState::waiting, FixedColor::inkContrast, false},
                                           DotCase{"stopped",
                                                   [](SessionStore &s, const QUuid &id) {
                                                       s.markAgentRunning(id);
                                                       s.stopAgentSession(id);
                                                   },
                                                   false, AgentRunState::stopped, FixedColor::neutralGrey, false}),
                         [](const ::testing::TestParamInfo<DotCase> &info) { return std::string(info.param.name); });

// One header is followed through a rename and a stop, both made in the store and not through the
// header, so the label has to pick up each change by itself after settle().
TEST_F(AgentPanelHeaderTest, ShowsTheNameInItsHarnessColourAndDimsItOnceExited)
{
    const AgentSession unnamed = stored(QStringLiteral("claude"));
    showInView(unnamed);
    AgentPaneHeader *h = header(unnamed);
    EXPECT_EQ(h->nameLabel()->text(), QStringLiteral("Claude Code")) << "the harness name stands in";
    EXPECT_EQ(h->nameLabel()->textColor(), theme.textStrong());
    // Looks for the closest pixel within the icon instead of one fixed point, so the check does
    // not depend on the shape of the symbol.
    EXPECT_LT(nearestDistance(h, h->iconView(), QColor(QStringLiteral("#D97757"))), 12)
        << "the icon is drawn in the harness colour";

    sessions().renameAgentSession(unnamed.id, QStringLiteral("Checkout fixer"));
    settle();
    EXPECT_EQ(h->nameLabel()->text(), QStringLiteral("Checkout fixer"));

    sessions().stopAgentSession(unnamed.id);
    settle();
    EXPECT_EQ(h->nameLabel()->textColor(), theme.textSecondary()) << "an exited session's name is dimmed";

    // No harness is known under this kind, so neither a display name nor a colour can be looked
    // up. The header is built for this session although the view still shows the first one; it
    // takes its session from the id it is given.
    const AgentSession unknown = stored(QStringLiteral("no-such-agent"));
    AgentPaneHeader *other = header(unknown);
    EXPECT_EQ(other->nameLabel()->text(), QStringLiteral("no-such-agent")) << "the raw kind without a harness";
    // The symbol's thin strokes only come near their colour.
    EXPECT_LT(nearestDistance(other, other->iconView(), theme.fixed(FixedColor::neutralGrey)), 40)
        << "no harness colour: grey";
    // The grey check above accepts a distance of up to 39, which is wide. This second bound makes
    // sure that the colour of the known harness is not what passed it.
    EXPECT_GT(nearestDistance(other, other->iconView(), QColor(QStringLiteral("#D97757"))), 60);
}

// ---- health chip -------------------------------------------------------------------------------------

struct ChipCase {
    const char *name;
    // Decides the chip's label, symbol and colour, but not whether the chip is shown.
    AgentSessionHealthStatus status;
    // The level at which the health is reported. In these cases just the chip level produces a
    // chip, whatever the status is.
    AgentSessionHealthIndicatorKind kind;
    bool exited;
    // When false the test ends once it has seen that there is no chip, so the label and symbol of
    // such a row are never read and stay empty.
    bool shown;
    // May be empty for a chip that is shown: the healthy case expects a chip without text, so an
    // empty label does not stand for a hidden chip.
    const char *label;
    const char *symbol;
};

void PrintTo(const ChipCase &c, std::ostream *os)
{
    *os << c.name;
}

class AgentHealthChipTest : public AgentPanelHeaderTest, public ::testing::WithParamInterface<ChipCase> {};

// The snapshot is set after the header exists, so the chip has to appear through the header's own
// rebuild. The stop of an exited session comes before the header is built.
TEST_P(AgentHealthChipTest, TheChipShowsForChipLevelSnapshotsOfLiveSessions)
{
    const ChipCase &c = GetParam();
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    if (c.exited)
        sessions().stopAgentSession(s.id);
    AgentPaneHeader *h = header(s);
    AgentSessionHealthSnapshot snapshot;
    snapshot.status = c.status;
    snapshot.indicatorKind = c.kind;
    terminals().panelState(s.id).setHealthSnapshot(snapshot);
    settle();
    if (!c.shown) {
        EXPECT_EQ(h->healthChip(), nullptr);
        return;
    }
    ASSERT_NE(h->healthChip(), nullptr);
    EXPECT_EQ(h->healthChip()->text(), QString::fromLatin1(c.label));
    EXPECT_EQ(AgentSessionHealthChip::symbol(c.status), QString::fromLatin1(c.symbol));
    EXPECT_EQ(h->healthChip()->toolTip(), snapshot.chipTooltip());
    // The capsule's label is drawn in the health colour.
    if (!h->healthChip()->text().isEmpty()) {
        // Measured on the label's pixels, hence the condition on the text: a chip without a label
        // has no letters to find the colour in.
        EXPECT_LT(nearestDistance(h, h->healthChip(), AgentSessionHealthChip::healthColor(c.status, theme)), 12);
    }

    // The click is delivered synchronously, so the counter can be compared right away without
    // waiting.
    QTest::mouseClick(h->healthChip(), Qt::LeftButton);
    EXPECT_EQ(processManagerOpened, 1) << "the chip opens the process manager";
}

// The rows vary status, level and exit against each other. Critical appears once as a chip and
// once as a banner, which shows that the level decides. Degraded at chip level appears for a live
// and for an exited session, which shows that an exit hides the chip.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, AgentHealthChipTest,
    ::testing::Values(ChipCase{"degradedOptimizing", AgentSessionHealthStatus::degraded,
                               AgentSessionHealthIndicatorKind::chip, false, true, "Optimizing", "gauge.with.needle"},
                      ChipCase{"criticalStabilizing", AgentSessionHealthStatus::critical,
                               AgentSessionHealthIndicatorKind::chip, false, true, "Stabilizing", "waveform.path.ecg"},
                      ChipCase{"healthyChipHasNoLabel", AgentSessionHealthStatus::healthy,
                               AgentSessionHealthIndicatorKind::chip, false, true, "", "circle"},
                      ChipCase{"bannerLevelShowsNoChip", AgentSessionHealthStatus::critical,
                               AgentSessionHealthIndicatorKind::banner, false, false, "", ""},
                      ChipCase{"noneShowsNoChip", AgentSessionHealthStatus::degraded,
                               AgentSessionHealthIndicatorKind::none, false, false, "", ""},
                      ChipCase{"exitedShowsNoChip", AgentSessionHealthStatus::degraded,
                               AgentSessionHealthIndicatorKind::chip, true, false, "", ""}),
    [](const ::testing::TestParamInfo<ChipCase> &info) { return std::string(info.param.name); });

// ---- renaming ----------------------------------------------------------------------------------------

struct RenameCase {
    const char *name;
    // Without a value the session has no given name and the header shows the harness name.
    std::optional<QString> before;
    // Replaces the whole text of the field, because the test selects everything before typing.
    QString typed;
    Qt::Key key;
    // The name expected in the store afterwards. Without a value the session must end with no
    // given name, which is different from an empty one.
    std::optional<QString> after;
};

void PrintTo(const RenameCase &c, std::ostream *os)
{
    *os << c.name;
}

class AgentRenameTest : public AgentPanelHeaderTest, public ::testing::WithParamInterface<RenameCase> {};

// Types into the live field with key events, so the path from the keyboard to the stored name is
// covered for committing and for cancelling.
TEST_P(AgentRenameTest, TheFieldCommitsOnReturnAndCancelsOnEscape)
{
    const RenameCase &c = GetParam();
    const AgentSession s = stored(QStringLiteral("claude"), c.before);
    showInView(s);
    AgentPaneHeader *h = header(s);
    // A widget gets the keyboard focus only in an active window, so without this the wait for the
    // field's focus below could run out.
    h->activateWindow();
    h->beginRename();
    ASSERT_NE(h->nameField(), nullptr);
    EXPECT_EQ(h->nameField()->text(), h->displayName()) << "the field starts with the name shown";
    ASSERT_TRUE(waitUntil([&] { return h->nameField()->hasFocus(); })) << "the field takes the keyboard";
    // Whatever the field starts with has to be replaced; otherwise "New" typed over "Old" could
    // end up joined to it.
    h->nameField()->selectAll();
    QTest::keyClicks(h->nameField(), c.typed);
    QTest::keyClick(h->nameField(), c.key);
    settle();
    EXPECT_FALSE(h->isEditing());
    EXPECT_EQ(sessions().session(s.id)->name, c.after);
    EXPECT_EQ(h->nameLabel()->text(), h->displayName());
    // Losing the keyboard after Return commits nothing more.
    EXPECT_LE(renames, 1);
    // The count is kept and compared again after the focus moves on. An upper bound alone would
    // not notice a commit made by the focus change in a case that had saved nothing before, such
    // as Escape.
    const int before = renames;
    h->setFocus();
    settle();
    EXPECT_EQ(renames, before);
}

// The trimmed cases differ in what remains. Spaces around "Fixer" are cut and the rest is saved.
// Three spaces leave nothing, which takes the given name away. " Same " comes down to the name
// already stored, so the stored name stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Keys, AgentRenameTest,
    ::testing::Values(RenameCase{"returnKeepsTheNewName", std::nullopt, QStringLiteral("Checkout fixer"),
                                 Qt::Key_Return, QStringLiteral("Checkout fixer")},
                      RenameCase{"returnTrimsSpaces", std::nullopt, QStringLiteral("  Fixer \t"), Qt::Key_Return,
                                 QStringLiteral("Fixer")},
                      RenameCase{"escapeKeepsTheOldName", QStringLiteral("Old"), QStringLiteral("New"), Qt::Key_Escape,
                                 QStringLiteral("Old")},
                      RenameCase{"emptyRemovesTheGivenName", QStringLiteral("Old"), QStringLiteral("   "),
                                 Qt::Key_Return, std::nullopt},
                      RenameCase{"theSameNameWithSpacesSavesNothing", QStringLiteral("Same"), QStringLiteral(" Same "),
                                 Qt::Key_Return, QStringLiteral("Same")}),
    [](const ::testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.name); });

// Clicking or tabbing away from the field has to count as accepting the name, and the removal of
// the field that follows must not count as a second time.
TEST_F(AgentPanelHeaderTest, LosingTheKeyboardCommitsTheNameOnce)
{
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    AgentPaneHeader *h = header(s);
    // A second widget in the same window that can take the focus. It has to be shown, since a
    // hidden widget cannot hold the focus, and one pixel in the corner keeps it clear of the
    // field.
    auto *elsewhere = new QLineEdit(h);
    elsewhere->setGeometry(0, 0, 1, 1);
    elsewhere->show();
    h->activateWindow();
    h->beginRename();
    ASSERT_TRUE(waitUntil([&] { return h->nameField() && h->nameField()->hasFocus(); }));
    h->nameField()->selectAll();
    QTest::keyClicks(h->nameField(), QStringLiteral("Reviewer"));
    elsewhere->setFocus();
    settle();
    EXPECT_FALSE(h->isEditing());
    EXPECT_EQ(sessions().session(s.id)->name, std::optional(QStringLiteral("Reviewer")));
    // Exactly one save: both the loss of focus and the end of editing pass through here, and
    // together they may store the name once.
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(h->worktreeBadge(), nullptr);
}

// A rebuild takes place while the field is open. The editing state, the typed text, the focus and
// the caret all have to survive it, or a busy agent would interrupt whoever is renaming it.
TEST_F(AgentPanelHeaderTest, AChangeOfTheSessionWhileRenamingKeepsWhatWasTyped)
{
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    AgentPaneHeader *h = header(s);
    h->activateWindow();
    h->beginRename();
    ASSERT_TRUE(waitUntil([&] { return h->nameField() && h->nameField()->hasFocus(); }));
    h->nameField()->selectAll();
    QTest::keyClicks(h->nameField(), QStringLiteral("Plan"));
    // The agent starts working: the header is rebuilt around the field.
    sessions().markAgentRunning(s.id);
    settle();
    ASSERT_TRUE(h->isEditing());
    // The field is fetched from the header again instead of being kept in a variable, because the
    // rebuild may have replaced the widget.
    ASSERT_TRUE(waitUntil([&] { return h->nameField() && h->nameField()->hasFocus(); }));
    EXPECT_EQ(h->nameField()->text(), QStringLiteral("Plan"));
    // Typing goes on without touching the caret. "Plan" followed by "ner" gives "Planner" only if
    // the caret is still at the end and nothing is selected; a field that selected its text again
    // would end as "ner".
    QTest::keyClicks(h->nameField(), QStringLiteral("ner"));
    QTest::keyClick(h->nameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(sessions().session(s.id)->name, std::optional(QStringLiteral("Planner")));
    EXPECT_EQ(renames, 1) << "the rebuild itself commits nothing";
}

// ---- inline buttons and the "More actions" menu ------------------------------------------------------

TEST_F(AgentPanelHeaderTest, ButtonsAndMenuFollowWhetherTheSessionRuns)
{
    // The conversation makes Fork available and the project's quick command makes Quick Commands
    // available, so the running session offers the longest list in this test.
    const AgentSession forkable = stored(QStringLiteral("claude"), std::nullopt, QStringLiteral("conv-1"));
    showInView(forkable, {quickCommand(QStringLiteral("Tests"), QStringLiteral("true"))});
    AgentPaneHeader *h = header(forkable);
    // Arrangement 1 is where these tests look for the complete row of inline buttons. The row and
    // the overflow menu are compared separately, as both have to follow the session's state.
    QWidget *full = h->controls()->arrangementWidget(1);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(buttonNames(full),
              (QStringList{QStringLiteral("pip.enter"), QStringLiteral("quickCommands"), QStringLiteral("quickActions"),
                           QStringLiteral("arrow.branch"), QStringLiteral("plus.message"),
                           QStringLiteral("arrow.clockwise"), QStringLiteral("stop.fill")}));
    QMenu menu;
    h->fillOverflowMenu(&menu);
    // The same actions as in the button row, except that detaching comes first among the buttons
    // and last in the menu.
    EXPECT_EQ(texts(&menu),
              (QStringList{QStringLiteral("Quick Commands"), QStringLiteral("Quick Actions"),
                           QStringLiteral("Fork Session"), QStringLiteral("New Session"), QStringLiteral("Restart"),
                           QStringLiteral("Stop"), QStringLiteral("Detach to Floating Window")}));

    sessions().stopAgentSession(forkable.id);
    settle();
    // Fetched again after settle(), because stopping the session rebuilds the controls and the
    // earlier pointer may no longer be valid.
    full = h->controls()->arrangementWidget(1);
    // Once exited, the quick actions and Fork are gone and a single Start takes the place of
    // Restart and Stop. Quick Commands stays, as it belongs to the project and not to the running
    // agent.
    EXPECT_EQ(buttonNames(full),
              (QStringList{QStringLiteral("pip.enter"), QStringLiteral("quickCommands"), QStringLiteral("plus.message"),
                           QStringLiteral("play.fill")}));
    QMenu exitedMenu;
    h->fillOverflowMenu(&exitedMenu);
    EXPECT_EQ(texts(&exitedMenu),
              (QStringList{QStringLiteral("Quick Commands"), QStringLiteral("New Session"), QStringLiteral("Start"),
                           QStringLiteral("Detach to Floating Window")}));

    // Without a captured conversation there is nothing to fork; outside any project no quick commands.
    AgentSession loose = session(QStringLiteral("claude"));
    // A folder outside the project's root, so no project is found for the session. The session is
    // inserted by hand because the folder has to be set before the store gets it.
    loose.workingDirectory = dir.filePath(QStringLiteral("elsewhere"));
    sessions().insertAgentSession(loose, false);
    AgentPaneHeader *other = header(loose);
    QMenu looseMenu;
    other->fillOverflowMenu(&looseMenu);
    EXPECT_EQ(texts(&looseMenu),
              (QStringList{QStringLiteral("Quick Actions"), QStringLiteral("New Session"), QStringLiteral("Restart"),
                           QStringLiteral("Stop"), QStringLiteral("Detach to Floating Window")}));
}

// The same buttons are worded for an agent or for a terminal depending on the kind of session.
// Tooltips are compared, because the object names are the same for both.
TEST_F(AgentPanelHeaderTest, APlainTerminalsButtonsSpeakOfATerminalNotAnAgent)
{
    struct Case {
        const char *type;
        // Tooltips in button order: new, restart, stop while running, and new, start once exited.
        QStringList running, exited;
        const char *close;
    };
    const QList<Case> cases{
        {"claude",
         {"New session (fresh context)", "Restart (resume session)", "Stop agent"},
         {"New session (fresh context)", "Start (resume session)"},
         "Close agent"},
        {"shell",
         {"New terminal", "Restart terminal", "Stop terminal"},
         {"New terminal", "Start terminal"},
         "Close terminal"},
    };
    // Picks the buttons by the end of their object name and returns their tooltips. Buttons whose
    // wording is not under test here, such as detach, are left out, so the lists stay short.
    const auto helps = [](QWidget *full) {
        QStringList found;
        for (auto *b : full->findChildren<PaneIconButton *>()) {
            const QString name = b->objectName();
            if (name.endsWith(QLatin1String("plus.message")) || name.endsWith(QLatin1String("arrow.clockwise")) ||
                name.endsWith(QLatin1String("stop.fill")) || name.endsWith(QLatin1String("play.fill")))
                found << b->toolTip();
        }
        return found;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const AgentSession s = stored(QString::fromLatin1(c.type));
        showInView(s);
        AgentPaneHeader *h = header(s);
        h->setHovered(true);
        EXPECT_EQ(helps(h->controls()->arrangementWidget(1)), c.running);
        bool closeFound = false;
        // Close has none of the names that `helps` looks for, so it is found by its tooltip, and
        // in all of the controls instead of one arrangement.
        for (PaneIconButton *b : h->controls()->findChildren<PaneIconButton *>())
            closeFound = closeFound || b->toolTip() == QLatin1String(c.close);
        EXPECT_TRUE(closeFound) << c.close;
        sessions().stopAgentSession(s.id);
        settle();
        EXPECT_EQ(helps(h->controls()->arrangementWidget(1)), c.exited);
    }
}

TEST_F(AgentPanelHeaderTest, AFoldedPaneKeepsOnlyMinimizeAndClose)
{
    const AgentSession s = stored(QStringLiteral("claude"), std::nullopt, QStringLiteral("conv-1"));
    showInView(s);
    // Folded before the header is built, since the header is handed the panel node as it is at
    // that time.
    operations->toggleMinimizePanel(layoutId, panelId);
    AgentPaneHeader *h = header(s);
    ASSERT_TRUE(panelNode().isMinimized);
    QMenu menu;
    h->fillOverflowMenu(&menu);
    EXPECT_TRUE(menu.isEmpty());
    QWidget *full = h->controls()->arrangementWidget(1);
    ASSERT_NE(full, nullptr);
    // Counts the session buttons only. The list of tooltips below covers every icon button and so
    // finds the two that remain.
    EXPECT_TRUE(buttonNames(full).isEmpty());
    QStringList helps;
    for (auto *b : full->findChildren<PaneIconButton *>())
        helps << b->toolTip();
    // On a folded pane the minimize button offers the way back, so its tooltip reads "Restore
    // panel".
    EXPECT_TRUE(helps.contains(QStringLiteral("Restore panel"))) << helps.join(u',').toStdString();
    EXPECT_TRUE(helps.contains(QStringLiteral("Close agent")));
    EXPECT_EQ(h->nameLabel()->font().weight(), QFont::Medium);
}

// Walks one real shell through stop, start, detach and replacement. Each step starts from the
// state the previous one left, so the order matters.
TEST_F(AgentPanelHeaderTest, SessionButtonsActOnTheRealSessionAndView)
{
    const AgentSession s = runningShell();
    showInView(s);
    AgentPaneHeader *h = header(s);
    h->setHovered(true);

    // Stop ends the process and marks the session exited.
    QMenu menu;
    h->fillOverflowMenu(&menu);
    item(&menu, QStringLiteral("Stop"))->trigger();
    // The session is marked exited some time after the menu item returns, so this has to be waited
    // for. The terminal is checked after that and not before.
    ASSERT_TRUE(waitUntil([&] { return sessions().exitedAgentSessions().contains(s.id); }));
    EXPECT_FALSE(terminals().hasTerminal(s.id));

    // Start runs it again.
    settle();
    // A menu shows the state at the time it is filled. The settle() before lets the header notice
    // the exit; only then does it offer Start instead of Stop.
    QMenu exited;
    h->fillOverflowMenu(&exited);
    item(&exited, QStringLiteral("Start"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return terminals().processId(s.id).has_value(); }, kProgramDeadlineMs));
    EXPECT_FALSE(sessions().exitedAgentSessions().contains(s.id));

    // Detach hands the pane to a floating window.
    settle();
    QMenu running;
    h->fillOverflowMenu(&running);
    item(&running, QStringLiteral("Detach to Floating Window"))->trigger();
    // The fixture records the request and the pane stays in the view, so the last step can still
    // replace its session.
    EXPECT_EQ(detached, QList<QUuid>{panelId});

    // New Session puts a new session in the pane in place of the old one.
    QMenu again;
    h->fillOverflowMenu(&again);
    item(&again, QStringLiteral("New Session"))->trigger();
    settle();
    // The node is kept in a local variable because `shown` points into its content.
    const LayoutNode::PanelNode node = panelNode();
    const PanelContent::Agent *shown = node.content.asAgent();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->id, s.id) << "the pane shows the replacement";
    EXPECT_TRUE(sessions().session(shown->id).has_value());
    // The old session has to be gone from the store as well: New Session replaces it and does not
    // leave it behind without a pane.
    EXPECT_FALSE(sessions().session(s.id).has_value());
}

TEST_F(AgentPanelHeaderTest, ForkPlacesANewSessionOnTheConversationInTheView)
{
    const AgentSession s = stored(QStringLiteral("claude"), std::nullopt, QStringLiteral("conv-7"));
    showInView(s);
    AgentPaneHeader *h = header(s);
    QMenu menu;
    h->fillOverflowMenu(&menu);
    // The ids known before the fork. Whatever the store holds afterwards that is not among them
    // came from the menu item, which finds the new session without knowing its id.
    const QList<QUuid> before = sessions().agentSessions().keys();
    item(&menu, QStringLiteral("Fork Session"))->trigger();
    settle();
    QList<AgentSession> forks;
    for (const AgentSession &other : sessions().agentSessions()) {
        if (!before.contains(other.id))
            forks.append(other);
    }
    ASSERT_EQ(forks.size(), 1);
    // The new session carries the conversation as the one to fork from, so the original session
    // keeps its own.
    EXPECT_EQ(forks.first().forkSessionId, std::optional(QStringLiteral("conv-7")));
    EXPECT_TRUE(state->layoutWithId(layoutId)->root.agentSessionIds().contains(forks.first().id));
}

TEST_F(AgentPanelHeaderTest, CloseRemovesThePaneAndEndsTheSession)
{
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    AgentPaneHeader *h = header(s);
    // The controls are hidden until the header is hovered, and the search below accepts only a
    // visible button.
    h->setHovered(true);
    auto buttons = h->controls()->findChildren<PaneIconButton *>();
    PaneIconButton *close = nullptr;
    for (PaneIconButton *b : buttons) {
        // The visibility check picks the button a user could really click, as the controls can
        // hold further arrangements that are not on show.
        if (b->toolTip() == QStringLiteral("Close agent") && b->isVisible())
            close = b;
    }
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    settle();
    EXPECT_FALSE(state->layoutWithId(layoutId)->root.findPanel(panelId).has_value());
    EXPECT_FALSE(sessions().session(s.id).has_value());
    EXPECT_FALSE(context->ui.shouldHandleHeaderTap(panelId)) << "taps are held back right after Close";
}

// Running a command goes through the run store, while adding one only leaves a request with the
// dialogs. The test therefore checks the request and its owner and not a new command.
TEST_F(AgentPanelHeaderTest, QuickCommandsRunFromTheMenuAndAddOneAsksTheDialog)
{
    const AgentSession s = stored(QStringLiteral("claude"));
    const QuickCommand command = quickCommand(QStringLiteral("Say hi"), QStringLiteral("echo hi"));
    showInView(s, {command});
    AgentPaneHeader *h = header(s);
    QMenu menu;
    h->fillQuickCommandsMenu(&menu, project);
    EXPECT_EQ(texts(&menu),
              (QStringList{QStringLiteral("Say hi"), QStringLiteral("--"), QStringLiteral("Add Quick Command")}));
    item(&menu, QStringLiteral("Say hi"))->trigger();
    // The runner is looked up by the command's id, so a different command being started would not
    // satisfy the wait.
    EXPECT_TRUE(waitUntil([&] { return state->quickCommandRunStore().runner(command.id) != nullptr; }))
        << "the command runs for the project";

    item(&menu, QStringLiteral("Add Quick Command"))->trigger();
    ASSERT_TRUE(dialogs.addQuickCommandRequest().has_value());
    ASSERT_NE(dialogs.addQuickCommandRequest()->owner.project(), nullptr);
    EXPECT_EQ(dialogs.addQuickCommandRequest()->owner.project()->id, project.id);

    // A project without commands offers only the add item.
    Project bare = project;
    // Works on a copy, so the fixture's project keeps its command. The separator has to vanish
    // with the commands, which is why the list below is exactly one entry long.
    bare.quickCommands.clear();
    QMenu empty;
    h->fillQuickCommandsMenu(&empty, bare);
    EXPECT_EQ(texts(&empty), QStringList{QStringLiteral("Add Quick Command")});
}

// Tells typing from submitting by the program's own answer: it prints "got:" and the line once it
// has received a Return.
TEST_F(AgentPanelHeaderTest, QuickActionsTypeIntoTheRealTerminal)
{
    const auto started = state->startAgentSession(std::nullopt, AgentType(QStringLiteral("fake")),
                                                  dir.filePath(QStringLiteral("work dir")));
    ASSERT_TRUE(started);
    const AgentSession s = *started;
    showInView(s);
    // The two actions differ in their fourth value. "Greet" leaves it unset and is submitted;
    // "Draft" sets it to false and is only typed.
    quickActions.addAction(HarnessDefinition::QuickAction{QStringLiteral("Greet"), QStringLiteral("hello"), {}, {}, {}},
                           QStringLiteral("fake"));
    quickActions.addAction(
        HarnessDefinition::QuickAction{QStringLiteral("Draft"), QStringLiteral("draft"), {}, false, {}},
        QStringLiteral("fake"));
    AgentPaneHeader *h = header(s);
    ASSERT_TRUE(terminals().hasTerminal(s.id));
    const auto screen = [&] { return aterm1ScreenText(terminals(), s.id); };
    // Text sent before the program reads its input could be lost or mixed into its start, so the
    // test waits for its "ready" line.
    ASSERT_TRUE(waitUntil([&] { return screen().find("ready") != std::string::npos; }, kProgramDeadlineMs)) << screen();

    QMenu menu;
    h->fillQuickActionsMenu(&menu);
    QAction *greet = item(&menu, QStringLiteral("Greet"));
    ASSERT_NE(greet, nullptr);
    greet->trigger();
    EXPECT_TRUE(waitUntil([&] { return screen().find("got:hello") != std::string::npos; }, kProgramDeadlineMs))
        << "an action without a submit value is sent with Return: " << screen();
    // Written with `this->` because the local `h` is the header and hides the fixture's member of
    // the same name.
    EXPECT_TRUE(this->h->telemetry->features.contains(QStringLiteral("agentQuickAction/ui")));

    QMenu again;
    h->fillQuickActionsMenu(&again);
    item(&again, QStringLiteral("Draft"))->trigger();
    EXPECT_TRUE(waitUntil([&] { return screen().find("draft") != std::string::npos; }, kProgramDeadlineMs))
        << "it is typed";
    // A Return of our own now submits what the action left on the line, once.
    ASSERT_TRUE(terminals().pasteAndSubmit(QStringLiteral("-end"), s.id));
    // Shows that "draft" was still waiting on the line. With the pasted "-end" the program
    // receives "draft-end" as one line; had the action pressed Return itself, the answers would
    // have been "got:draft" and "got:-end".
    EXPECT_TRUE(waitUntil([&] { return screen().find("got:draft-end") != std::string::npos; }, kProgramDeadlineMs))
        << "the action itself pressed no Return: " << screen();
}

// ---- worktree badge and review -----------------------------------------------------------------------

TEST_F(AgentPanelHeaderTest, TheWorktreeBadgeNamesTheBranchAndOpensTheReview)
{
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    QList<std::pair<QString, QString>> reviews;
    // `worktree` and `enabled` are captured by reference in the hooks below. Changing them later
    // in the test changes what the header is told at its next rebuild.
    std::optional<GitWorktree> worktree =
        worktreeOf(s.workingDirectory, QStringLiteral("0123456789abcdef"), QStringLiteral("feature/checkout"));
    bool enabled = true;
    // The hooks are in place before the header is built, so the badge is there from the start.
    services->worktrees.isRepositoryProject = [this](const Project &p) { return p.id == project.id; };
    services->worktrees.worktreeContaining = [&](const QString &, const Project &) { return worktree; };
    services->worktrees.isEnabled = [&] { return enabled; };
    services->worktrees.openChangesReview = [&](const QString &folder, const QString &title) {
        reviews.append({folder, title});
    };
    AgentPaneHeader *h = header(s);
    ASSERT_NE(h->worktreeBadge(), nullptr);
    EXPECT_EQ(h->worktreeBadge()->text(), QStringLiteral("feature/checkout"));
    EXPECT_EQ(h->worktreeBadge()->toolTip(), QStringLiteral("Review the changes in feature/checkout"));
    QTest::mouseClick(h->worktreeBadge(), Qt::LeftButton);
    ASSERT_EQ(reviews.size(), 1);
    EXPECT_EQ(reviews.first(), std::make_pair(s.workingDirectory, QStringLiteral("feature/checkout")));

    QMenu menu;
    h->fillOverflowMenu(&menu);
    const QStringList items = texts(&menu);
    // Looks at the last three entries only; the session's own actions before them are covered by
    // another test.
    EXPECT_EQ(items.mid(items.size() - 3),
              (QStringList{QStringLiteral("Review Changes"), QStringLiteral("New Worktree\u2026"),
                           QStringLiteral("Detach to Floating Window")}));
    item(&menu, QStringLiteral("New Worktree\u2026"))->trigger();
    ASSERT_TRUE(context->ui.worktreeSheet().has_value());
    // get_if gives null when the sheet holds another kind of request, so the assertion below also
    // checks which sheet was asked for.
    const auto *request = std::get_if<WorktreeSheet::NewWorktree>(&context->ui.worktreeSheet()->value);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->project.id, project.id);
    EXPECT_EQ(request->startingAgent, std::optional(s.agentType));

    // A detached worktree shows its head; none at all titles the review with the project.
    worktree->branch.reset();
    // Changing the local worktree tells the header nothing. The rename serves only as a change of
    // the session that makes it rebuild and ask the hooks again.
    sessions().renameAgentSession(s.id, QStringLiteral("poke"));
    settle();
    // Without a branch the badge shows the first seven characters of the head: "0123456789abcdef"
    // becomes "0123456".
    EXPECT_EQ(h->worktreeBadge()->text(), QStringLiteral("0123456"));
    worktree.reset();
    enabled = false;
    sessions().renameAgentSession(s.id, QStringLiteral("poke again"));
    settle();
    EXPECT_EQ(h->worktreeBadge(), nullptr);
    QMenu plain;
    h->fillOverflowMenu(&plain);
    EXPECT_FALSE(texts(&plain).contains(QStringLiteral("New Worktree\u2026")));
    // Still offered, since the project still counts as a repository. The review then opens without
    // a worktree to name it, so its title falls back to "Shop".
    item(&plain, QStringLiteral("Review Changes"))->trigger();
    EXPECT_EQ(reviews.last().second, QStringLiteral("Shop"));
}

// ---- clicks on the bar and hover ---------------------------------------------------------------------

struct TapCase {
    const char *name;
    Qt::KeyboardModifiers modifiers;
    // Holds header taps back before the click. The remaining fields of the row say what must be
    // true after it.
    bool suppressed;
    bool minimized;
    bool selected;
    // Checked through the "panel_soloed" telemetry event, because the clicked pane itself stays
    // open and its own node shows no difference.
    bool collapsed;
};

void PrintTo(const TapCase &c, std::ostream *os)
{
    *os << c.name;
}

class AgentHeaderTapTest : public AgentPanelHeaderTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(AgentHeaderTapTest, AClickOnTheBar)
{
    const TapCase &c = GetParam();
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    AgentPaneHeader *h = header(s);
    if (c.suppressed) {
        // A plain click would minimize the pane, so with the hold in place an unchanged pane shows
        // that the click was ignored.
        context->ui.suppressHeaderTaps(panelId, 0.22);
        settle();
    }
    // The free area, right of the name.
    QTest::mouseClick(h->bar(), Qt::LeftButton, c.modifiers, QPoint(h->width() / 2, AgentPaneHeader::kHeight / 2));
    settle();
    const Layout layout = *state->layoutWithId(layoutId);
    // isPanelMinimized() has no value when the panel is not in the layout; that counts as not
    // minimized here.
    EXPECT_EQ(layout.root.isPanelMinimized(panelId).value_or(false), c.minimized);
    EXPECT_EQ(context->ui.selectedPanelIds().contains(panelId), c.selected);
    // Ctrl collapses the others around the pane, which keeps it open.
    EXPECT_EQ(this->h->telemetry->events.contains(QStringLiteral("panel_soloed")), c.collapsed);
}

// At most one outcome is true in a row, so every modifier is also checked for not causing the
// effects of the others.
INSTANTIATE_TEST_SUITE_P(Modifiers, AgentHeaderTapTest,
                         ::testing::Values(TapCase{"plainMinimizes", Qt::NoModifier, false, true, false, false},
                                           TapCase{"shiftSelects", Qt::ShiftModifier, false, false, true, false},
                                           TapCase{"ctrlCollapses", Qt::ControlModifier, false, false, false, true},
                                           TapCase{"heldBackDoesNothing", Qt::NoModifier, true, false, false, false}),
                         [](const ::testing::TestParamInfo<TapCase> &info) { return std::string(info.param.name); });

TEST_F(AgentPanelHeaderTest, ControlsShowOnlyWhileHoveredAndNoSplitIsDragged)
{
    const AgentSession s = stored(QStringLiteral("claude"));
    showInView(s);
    AgentPaneHeader *h = header(s);
    EXPECT_FALSE(h->controls()->isVisible());
    h->setHovered(true);
    EXPECT_TRUE(h->controls()->isVisible());
    // The hover state is left on during the drag. The controls therefore have to return by
    // themselves when the drag ends, without the pointer entering the header again.
    environment->setSplitDragging(true);
    settle();
    EXPECT_FALSE(h->controls()->isVisible()) << "hidden under a moving split divider";
    environment->setSplitDragging(false);
    settle();
    EXPECT_TRUE(h->controls()->isVisible());
    h->setHovered(false);
    EXPECT_FALSE(h->controls()->isVisible());
    // The controls are hidden but not taken out of the layout, so the name and the badges do not
    // shift when the pointer enters the bar.
    EXPECT_GT(h->controls()->width(), 0) << "hidden controls keep their place";
}

// ---- snapshots ---------------------------------------------------------------------------------------

TEST_F(AgentPanelHeaderTest, Snapshots)
{
    // Both themes run through the same states in one test. The shared theme object is recoloured
    // in place, so each round builds its headers after the colours have changed.
    for (const BuiltInTheme name : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        theme.setColors(builtInThemeColors(name));
        const QString themeName = name == BuiltInTheme::graphite ? QStringLiteral("graphite") : QStringLiteral("paper");
        const AgentSession s = stored(QStringLiteral("claude"), QStringLiteral("Checkout fixer"), QStringLiteral("c1"));
        showInView(s);
        services->worktrees.isRepositoryProject = [](const Project &) { return true; };
        services->worktrees.worktreeContaining = [](const QString &folder, const Project &) {
            return std::optional(worktreeOf(folder, QStringLiteral("abc1234"), QStringLiteral("feature/cart")));
        };
        AgentPaneHeader *h = header(s, 760);
        // The session has the conversation "c1", so marking it running gives the resumed look that
        // the first picture is named after.
        sessions().markAgentRunning(s.id);
        AgentSessionHealthSnapshot chip;
        chip.status = AgentSessionHealthStatus::degraded;
        chip.indicatorKind = AgentSessionHealthIndicatorKind::chip;
        terminals().panelState(s.id).setHealthSnapshot(chip);
        settle();
        saveSnapshot(h, QStringLiteral("AgentHeader-%1-resumed").arg(themeName));
        h->setHovered(true);
        settle();
        saveSnapshot(h, QStringLiteral("AgentHeader-%1-hovered").arg(themeName));
        h->beginRename();
        settle();
        saveSnapshot(h, QStringLiteral("AgentHeader-%1-renaming").arg(themeName));
        // Ends the editing without saving, so the pictures that follow show the label again and
        // not the open field.
        h->cancelRename();
        sessions().markAgentIdle(s.id);
        settle();
        saveSnapshot(h, QStringLiteral("AgentHeader-%1-waiting").arg(themeName));
        // Stopped last, because the waiting picture needs a session that is still running. The
        // header is still hovered, as the file name says.
        sessions().stopAgentSession(s.id);
        settle();
        saveSnapshot(h, QStringLiteral("AgentHeader-%1-exited-hovered").arg(themeName));
        h->setHovered(false);
        // A second session that is never started, since the paused look belongs to a session that
        // has not run yet.
        AgentSession paused = stored(QStringLiteral("shell"), QStringLiteral("Terminal"));
        AgentPaneHeader *p = header(paused, 760);
        saveSnapshot(p, QStringLiteral("AgentHeader-%1-paused").arg(themeName));
        // After all of these states the first header must still have its fixed height; the rename
        // field or the chip must not have stretched the bar.
        EXPECT_EQ(h->height(), AgentPaneHeader::kHeight);
        // Lets go of this round's widgets before the theme changes colours for the next one.
        widgets.clear();
    }
}

} // namespace
} // namespace bramblet::test
