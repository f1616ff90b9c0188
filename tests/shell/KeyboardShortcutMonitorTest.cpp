// The shortcut monitor's rule table: key presses, with and without a focused terminal, to what
// they do; selection by number; the rebinding of a key reaching menus and monitor alike; and the
// order against the menus' own shortcuts with real key events.

#include "shell/KeyboardShortcutMonitor.h"
#include "ShellStateFixture.h"
#include "shell/MainMenus.h"
#include "shell/NavigationStore.h"
#include "shell/ShellRequests.h"
#include "state/InterfaceFlagStore.h"
#include "state/SelectionStore.h"
#include "terminal/view/TerminalView.h"
#include "ui/FindBar.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;
using Result = KeyboardShortcutMonitor::Result;

namespace {

// A log or terminal pane that can search itself.
struct RecordingFindHost : FindHost {
    // A reference, not a copy, so find calls land in the same list as the other calls of the
    // context and keep their place in the order. The list has to outlive this host.
    QStringList &calls;
    explicit RecordingFindHost(QStringList &into)
        : calls(into)
    {}
    void showFind() override { calls << "showFind"; }
    void findNext() override { calls << "findNext"; }
    void findPrevious() override { calls << "findPrevious"; }
};

// Records what the rules ask of the interface; every flag is set by the case.
struct RecordingContext : ShortcutContext {
    // Has to stay declared above `findHost`, which binds a reference to it; members are
    // constructed in declaration order. Each override that acts appends one string, so a case can
    // compare the whole list and catch an extra call as well as a missing one.
    QStringList calls;
    // The keyboard is in a view with a find bar of its own.
    bool findable = false;
    // Mutable because `focusedFindHost()` is const yet hands out a non-const pointer. A
    // member-wise copy of the context would leave the copy's host writing to the original's list,
    // so cases work on the one object by reference.
    mutable RecordingFindHost findHost{calls};
    // Null stands for a focus that has no find bar of its own. The monitor then has to look for
    // another target, such as the active browser tab, or pass the key on.
    FindHost *focusedFindHost() const override { return findable ? &findHost : nullptr; }
    // The defaults describe the plainest situation: the application is active, the main window is
    // the key window, and nothing is open, focused or recording. A case therefore sets only what
    // differs from that, and a new flag should default to its quiet value or it would change the
    // cases that don't mention it.
    bool active = true;
    bool recording = false;
    KeyWindow window = KeyWindow::main;
    bool terminal = false;
    bool comparison = false, viewer = false, timedMedia = false, editor = false, dashboard = false, quickAdd = false,
         palette = false, kanbanDetail = false, voice = false;
    // An empty optional means that no agent terminal, or no editable browser field, has the focus.
    // Both hold session ids, which end up as the target of a dictation in the voice context.
    std::optional<QUuid> focusedAgent, editableBrowser;
    // Plain pointers that the context doesn't own. The test that fills the list keeps its widgets
    // alive on its own stack for as long as it presses keys.
    QList<QWidget *> windowList;

    bool isApplicationActive() const override { return active; }
    bool isShortcutRecorderActive() const override { return recording; }
    KeyWindow keyWindow() const override { return window; }
    // No real window stands behind the `window` value, so null is returned even for the main
    // window. `closeFocusedPane` below ignores its widget for the same reason, and the table
    // checks only that the pane was asked to close.
    QWidget *keyWindowWidget() const override { return nullptr; }
    bool keyWindowHasSheet() const override { return false; }
    bool terminalHasFocus() const override { return terminal; }
    QList<QWidget *> windows() const override { return windowList; }
    bool isComparisonOpen() const override { return comparison; }
    void closeComparison() override { calls << "closeComparison"; }
    bool isViewerOpen() const override { return viewer; }
    void closeViewer() override { calls << "closeViewer"; }
    bool viewerShowsTimedMedia() const override { return timedMedia; }
    // QString formats a whole double without decimals, so 5.0 is recorded as "seek 5" and -5.0 as
    // "seek -5". The table compares against exactly these strings.
    void seekBy(double s) override { calls << QStringLiteral("seek %1").arg(s); }
    void togglePlayback() override { calls << "togglePlayback"; }
    // The offset is signed and relative to the item shown: the left arrow on an image is expected
    // as "show -1".
    void showViewerItem(int o) override { calls << QStringLiteral("show %1").arg(o); }
    bool fileEditorHasFocus() const override { return editor; }
    void saveActiveFile() override { calls << "save"; }
    void closeActiveDrawerTab() override { calls << "closeDrawerTab"; }
    void showEditorFind() override { calls << "editorFind"; }
    bool isDashboardVisible() const override { return dashboard; }
    // Pretends that the dashboard has tabs up to 4, so the Ctrl+2 case finds its tab. The answer
    // doesn't depend on `dashboard`; whether a digit means a dashboard tab or a view is left to
    // the monitor.
    bool hasDashboardTab(int n) const override { return n <= 4; }
    void selectDashboardTab(int n) override { calls << QStringLiteral("dashboardTab %1").arg(n); }
    void toggleDashboard() override { calls << "toggleDashboard"; }
    void toggleDashboardExpanded() override { calls << "toggleDashboardExpanded"; }
    void hideDashboard() override { calls << "hideDashboard"; }
    bool isKanbanDetailOpen() const override { return kanbanDetail; }
    void toggleTabRows() override { calls << "toggleTabRows"; }
    // Takes any number, so the limit on rows has to come from the monitor: Ctrl+Alt+3 is expected
    // here as "tabRow 3", while Ctrl+Alt+4 is expected to pass without a call.
    void toggleTabRow(int n) override { calls << QStringLiteral("tabRow %1").arg(n); }
    bool isQuickAddTaskVisible() const override { return quickAdd; }
    void toggleQuickAddTask() override { calls << "toggleQuickAdd"; }
    void hideQuickAddTask() override { calls << "hideQuickAdd"; }
    bool isCommandPaletteVisible() const override { return palette; }
    void toggleCommandPalette() override { calls << "togglePalette"; }
    void hideCommandPalette() override { calls << "hidePalette"; }
    void closeFocusedPane(QWidget *) override { calls << "closePane"; }
    void reopenClosedLayout() override { calls << "reopen"; }
    std::optional<QUuid> focusedAgentSessionId() const override { return focusedAgent; }
    std::optional<QUuid> focusedEditableBrowser() const override { return editableBrowser; }
    // The id is dropped here and in the other browser calls except `reload`. A case that needs to
    // prove which tab was meant should therefore go through `reload`, or the id must be recorded
    // first.
    void toggleInspector(const QUuid &) override { calls << "inspector"; }
    // `tree::number` undoes `tree::uuid`, which keeps the expected strings readable: a reload of
    // `tree::uuid(7)` is recorded as "reload 7".
    void reload(const QUuid &id) override { calls << "reload " + QString::number(tree::number(id)); }
    void hardReload(const QUuid &) override { calls << "hardReload"; }
    void goBack(const QUuid &) override { calls << "back"; }
    void goForward(const QUuid &) override { calls << "forward"; }
    bool hasVoiceInput() const override { return voice; }
    // The context passed in isn't recorded, so the table proves only that dictation was toggled.
    // What the context holds is checked on its own, through `voiceContext()`, in the test about
    // the browser target.
    void toggleRecording(const VoiceContext &) override { calls << "voice"; }
    void pasteLastTranscription() override { calls << "pasteTranscription"; }
};

// A monitor wired to a loaded state, a navigation store and the recording context. A test arranges
// those three, presses keys through `press`, then reads the result, `context.calls` and
// `requests`. The order of the members matters: the monitor is built from references to the ones
// above it, so they have to be constructed before it and destroyed after it.
struct Monitor {
    LoadedState s;
    NavigationStore navigation;
    RecordingContext context;
    KeyboardShortcutMonitor monitor{*s.state, navigation, context};
    // Shell requests leave the monitor through a shared object instead of the context, so they are
    // kept apart from `context.calls`. A case can then tell a direct call to the interface from a
    // posted request.
    QStringList requests;

    // Listens to the shared request object and writes each request down as a line of text, its
    // name followed by the session number if it carries one.
    Monitor()
    {
        // The sender is shared and can outlive this struct, while the lambda holds `this`. Naming
        // `navigation` as the receiver makes Qt drop the connection when that member is destroyed,
        // so a later case's requests don't call into a dead object.
        QObject::connect(&ShellRequests::shared(), &ShellRequests::requested, &navigation,
                         [this](const QString &name, const QVariantMap &info) {
                             QString line = name;
                             // Only requests aimed at a session get a suffix. With tab 7 active,
                             // Ctrl+L gives "dev.bramblet.focusURLBarRequested 7", while the
                             // quick-add submit carries no session id and stays a bare name.
                             if (info.contains(QStringLiteral("sessionId")))
                                 line += " " + QString::number(tree::number(info.value("sessionId").toUuid()));
                             requests << line;
                         });
    }
    // Hands the key straight to the rules, without a Qt event, a focused widget or the event loop.
    // Where the focus lies is whatever the context's flags say, which lets the cases run without
    // showing a window. Real events are covered by the last test.
    Result press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return monitor.handleKeyDown(KeyPress::fromQt(key, modifiers));
    }
};

const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers Alt = Qt::AltModifier;

// One row of the rule table: the situation, the key, and what must come of it. The rows are filled
// in by position, so a new field belongs at the end with a default; inserting one in the middle
// would shift the values of the existing rows.
struct KeyCase {
    // Serves to name the case in test output. GoogleTest accepts only letters, digits and
    // underscores in such names and needs them to be unique within the suite, so write new names
    // without spaces or hyphens.
    const char *name;
    // Runs once, before the key is pressed, on the context and navigation store of that case's own
    // `Monitor`. The rows' lambdas capture nothing and work only through these two arguments.
    std::function<void(RecordingContext &, NavigationStore &)> arrange;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // `consume` means the monitor took the key; `pass` means it goes on to the menus or the
    // focused widget. It is checked separately from the calls, since a rule could act and still
    // let the key through.
    Result result;
    QStringList calls; // what reached the interface, in order
    // Leaving this out is still a claim: the list is compared in each case, so a row without
    // requests fails if one is posted. The find rows rely on this to show that the page was left
    // alone.
    QStringList requests = {};
};

// Holds no state of its own. Each parameter builds a fresh `Monitor` in the test body, so the rows
// can't influence one another and may be reordered freely.
class KeyTable : public ::testing::TestWithParam<KeyCase> {};

// For rows that run on the context's defaults: the main window is the key window, and there is no
// terminal focus, open panel or active browser tab set by the case.
void none(RecordingContext &, NavigationStore &) {}
// Sets only the terminal focus. Comparing such a row with its `none` twin shows what the focus
// changes: Ctrl+B toggles the tab rows without it and passes with it.
auto terminal = [](RecordingContext &c, NavigationStore &) { c.terminal = true; };

// The three checks together pin down a press. For a passing row the empty lists matter as much as
// the result, since they prove that the monitor didn't act before it let the key go.
TEST_P(KeyTable, PressDoesWhatTheTableSays)
{
    const KeyCase &c = GetParam();
    Monitor m;
    // Has to come before the press: the monitor asks the context about the situation while it
    // handles the key, so a flag set afterwards would have no effect on the result.
    c.arrange(m.context, m.navigation);
    EXPECT_EQ(m.press(c.key, c.modifiers), c.result);
    EXPECT_EQ(m.context.calls, c.calls);
    EXPECT_EQ(m.requests, c.requests);
}

// At namespace scope so that the rows' lambdas can use it without a capture. The number reappears
// in the expected strings, as in "reload 7", so changing it here means changing those too.
const QUuid tab7 = tree::uuid(7);

// Rows often come in pairs that differ in one condition. The main one is terminal focus, where the
// plain Ctrl key belongs to the terminal and the Ctrl+Shift form stands for the Ctrl shortcut.
// Ctrl+W closes a pane without terminal focus and passes with it; Ctrl+Shift+W reopens a closed
// pane without it and closes the pane with it. When a rule is added, give it both rows, since the
// shifted key may already mean something else outside a terminal.
INSTANTIATE_TEST_SUITE_P(Rules, KeyTable,
                         ::testing::Values(KeyCase{"ZenMode",
                                                   none,
                                                   Qt::Key_B,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"toggleTabRows"}},
                                           KeyCase{"ZenModeWithTerminalFocusGoesToTheTerminal",
                                                   terminal,
                                                   Qt::Key_B,
                                                   Ctrl,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"ZenModeInItsCtrlShiftFormWithTerminalFocus",
                                                   terminal,
                                                   Qt::Key_B,
                                                   Ctrl | Shift,
                                                   Result::consume,
                                                   {"toggleTabRows"}},
                                           KeyCase{"DashboardByKeyCode",
                                                   none,
                                                   Qt::Key_QuoteLeft,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"toggleDashboard"}},
                                           KeyCase{"ExpandedDashboard",
                                                   none,
                                                   Qt::Key_QuoteLeft,
                                                   Ctrl | Shift,
                                                   Result::consume,
                                                   {"toggleDashboardExpanded"}},
                                           KeyCase{"ShiftFormWithTerminalFocusMeansTheUnshiftedShortcut",
                                                   terminal,
                                                   Qt::Key_QuoteLeft,
                                                   Ctrl | Shift,
                                                   Result::consume,
                                                   {"toggleDashboard"}},
                                           KeyCase{"AltDigitWithTerminalFocusGoesToTheTerminal",
                                                   terminal,
                                                   Qt::Key_1,
                                                   Alt,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"EscapeWithTerminalFocusGoesToTheTerminal",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // The palette is open as well, so there is something
                                                       // Escape could close. With terminal focus alone, the
                                                       // row would pass even if the palette's rule wrongly
                                                       // came before the terminal's.
                                                       c.terminal = c.palette = true;
                                                   },
                                                   Qt::Key_Escape,
                                                   Qt::NoModifier,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"ClosePaneInTheMainWindow",
                                                   none,
                                                   Qt::Key_W,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"closePane"}},
                                           KeyCase{"ClosePaneWithNoKeyWindow",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // No key window is treated like the main window for
                                                       // this shortcut: the pane still closes. The next row
                                                       // shows the contrast, where another window is the
                                                       // key window and the key passes.
                                                       c.window = KeyWindow::none;
                                                   },
                                                   Qt::Key_W,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"closePane"}},
                                           KeyCase{"CtrlWInAnotherWindowPassesToItsMenu",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // A different window has the keyboard, so closing a
                                                       // pane in the main window would hit something the
                                                       // user isn't looking at. The key passes and
                                                       // `closePane` must not be recorded.
                                                       c.window = KeyWindow::other;
                                                   },
                                                   Qt::Key_W,
                                                   Ctrl,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"CtrlWWithTerminalFocusGoesToTheTerminal",
                                                   terminal,
                                                   Qt::Key_W,
                                                   Ctrl,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"CtrlShiftWWithTerminalFocusClosesThePane",
                                                   terminal,
                                                   Qt::Key_W,
                                                   Ctrl | Shift,
                                                   Result::consume,
                                                   {"closePane"}},
                                           KeyCase{"ReopenClosedPane",
                                                   none,
                                                   Qt::Key_W,
                                                   Ctrl | Shift,
                                                   Result::consume,
                                                   {"reopen"}},
                                           KeyCase{"PaletteToggle",
                                                   none,
                                                   Qt::Key_P,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"togglePalette"}},
                                           KeyCase{"ShiftEscapeClosesThePalette",
                                                   [](RecordingContext &c, NavigationStore &) { c.palette = true; },
                                                   Qt::Key_Escape,
                                                   Shift,
                                                   Result::consume,
                                                   {"hidePalette"}},
                                           KeyCase{"EscapeClosesTheComparisonFirst",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // Two things are open, but one press closes one of
                                                       // them. The expected list holds only
                                                       // "closeComparison", so a rule that went on to hide
                                                       // the palette too would fail here.
                                                       c.comparison = c.palette = true;
                                                   },
                                                   Qt::Key_Escape,
                                                   Qt::NoModifier,
                                                   Result::consume,
                                                   {"closeComparison"}},
                                           KeyCase{"ShiftEscapeLeavesTheComparisonAndClosesThePalette",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // The same situation as the row above with Shift
                                                       // added, which gives the other outcome: the
                                                       // comparison's rule takes only the bare Escape, so
                                                       // the key falls through to the palette.
                                                       c.comparison = c.palette = true;
                                                   },
                                                   Qt::Key_Escape,
                                                   Shift,
                                                   Result::consume,
                                                   {"hidePalette"}},
                                           KeyCase{"ClosePaneBindingClosesTheViewer",
                                                   [](RecordingContext &c, NavigationStore &) { c.viewer = true; },
                                                   Qt::Key_W,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"closeViewer"}},
                                           KeyCase{"RightArrowSeeksInAVideo",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // The arrows depend on what the viewer shows. With
                                                       // timed media the right arrow seeks forward by 5;
                                                       // with the viewer open on an image, an arrow moves
                                                       // between items instead.
                                                       c.viewer = c.timedMedia = true;
                                                   },
                                                   Qt::Key_Right,
                                                   Qt::NoModifier,
                                                   Result::consume,
                                                   {"seek 5"}},
                                           KeyCase{"LeftArrowSeeksBackInAVideo",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // The mirror of the row above, with a negative step.
                                                       // Without `timedMedia` the same key is expected as
                                                       // "show -1", as the next row checks.
                                                       c.viewer = c.timedMedia = true;
                                                   },
                                                   Qt::Key_Left,
                                                   Qt::NoModifier,
                                                   Result::consume,
                                                   {"seek -5"}},
                                           KeyCase{"LeftArrowShowsThePreviousImage",
                                                   [](RecordingContext &c, NavigationStore &) { c.viewer = true; },
                                                   Qt::Key_Left,
                                                   Qt::NoModifier,
                                                   Result::consume,
                                                   {"show -1"}},
                                           KeyCase{"SpaceOnAnImageGoesOn",
                                                   [](RecordingContext &c, NavigationStore &) { c.viewer = true; },
                                                   Qt::Key_Space,
                                                   Qt::NoModifier,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"SpacePlaysAVideo",
                                                   [](RecordingContext &c,
                                                      NavigationStore &) { c.viewer = c.timedMedia = true; },
                                                   Qt::Key_Space,
                                                   Qt::NoModifier,
                                                   Result::consume,
                                                   {"togglePlayback"}},
                                           KeyCase{"ViewerOnlyInTheMainWindow",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       c.viewer = true;
                                                       // With the viewer open in the main window, this same
                                                       // left arrow is consumed as "show -1". Only the key
                                                       // window differs here, so the row shows that the
                                                       // viewer's keys don't reach across windows.
                                                       c.window = KeyWindow::other;
                                                   },
                                                   Qt::Key_Left,
                                                   Qt::NoModifier,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"EditorSaves",
                                                   [](RecordingContext &c, NavigationStore &) { c.editor = true; },
                                                   Qt::Key_S,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"save"}},
                                           KeyCase{"EditorClosesItsTabNotThePane",
                                                   [](RecordingContext &c, NavigationStore &) { c.editor = true; },
                                                   Qt::Key_W,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"closeDrawerTab"}},
                                           KeyCase{"EditorFindNotThePageFind",
                                                   [](RecordingContext &c, NavigationStore &n) {
                                                       c.editor = true;
                                                       // Gives Ctrl+F a second possible target. The focused
                                                       // editor has to win, and because the requests
                                                       // default to empty, the row also fails if the find
                                                       // request for tab 7 is sent in addition.
                                                       n.setActiveBrowserSessionId(tab7);
                                                   },
                                                   Qt::Key_F,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"editorFind"}},
                                           KeyCase{"DashboardTabByDigit",
                                                   [](RecordingContext &c, NavigationStore &) { c.dashboard = true; },
                                                   Qt::Key_2,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"dashboardTab 2"}},
                                           KeyCase{"TabRowByCtrlAltDigit",
                                                   none,
                                                   Qt::Key_3,
                                                   Ctrl | Alt,
                                                   Result::consume,
                                                   {"tabRow 3"}},
                                           KeyCase{
                                               "CtrlAltFourIsNoTabRow", none, Qt::Key_4, Ctrl | Alt, Result::pass, {}},
                                           KeyCase{"QuickAddSubmit",
                                                   [](RecordingContext &c, NavigationStore &) { c.quickAdd = true; },
                                                   Qt::Key_Return,
                                                   Ctrl,
                                                   Result::consume,
                                                   {},
                                                   {"dev.bramblet.quickAddTaskSubmitRequested"}},
                                           KeyCase{"QuickAddSubmitNeedsNoShift",
                                                   [](RecordingContext &c, NavigationStore &) { c.quickAdd = true; },
                                                   Qt::Key_Return,
                                                   Ctrl | Shift,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"EscapeHidesTheDashboard",
                                                   [](RecordingContext &c, NavigationStore &) { c.dashboard = true; },
                                                   Qt::Key_Escape,
                                                   Qt::NoModifier,
                                                   Result::consume,
                                                   {"hideDashboard"}},
                                           KeyCase{"EscapeReachesAFocusedAgentOverTheDashboard",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       c.dashboard = true;
                                                       // The dashboard alone would make Escape hide it, as
                                                       // the row above shows. A focused agent comes first,
                                                       // so the key passes, the dashboard stays, and
                                                       // "hideDashboard" must not appear.
                                                       c.focusedAgent = tree::uuid(3);
                                                   },
                                                   Qt::Key_Escape,
                                                   Qt::NoModifier,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{
                                               "ReloadWithoutABrowserPasses", none, Qt::Key_R, Ctrl, Result::pass, {}},
                                           KeyCase{"ReloadTheActiveTab",
                                                   [](RecordingContext &,
                                                      NavigationStore &n) { n.setActiveBrowserSessionId(tab7); },
                                                   Qt::Key_R,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"reload 7"}},
                                           KeyCase{"FocusAddressBarOfTheActiveTab",
                                                   [](RecordingContext &, NavigationStore &n) {
                                                       // The address bar is reached by a request and not
                                                       // through the context, so the calls stay empty and
                                                       // the tab's number is expected at the end of the
                                                       // request line.
                                                       n.setActiveBrowserSessionId(tab7);
                                                   },
                                                   Qt::Key_L,
                                                   Ctrl,
                                                   Result::consume,
                                                   {},
                                                   {"dev.bramblet.focusURLBarRequested 7"}},
                                           KeyCase{"FindInPageOfTheActiveTab",
                                                   [](RecordingContext &, NavigationStore &n) {
                                                       // No find host and no editor focus are set, so the
                                                       // active tab is the target left for Ctrl+F. The rows
                                                       // around it add a nearer target, or take this one
                                                       // away, to fix the order: editor or focused pane,
                                                       // then page, then the menu.
                                                       n.setActiveBrowserSessionId(tab7);
                                                   },
                                                   Qt::Key_F,
                                                   Ctrl,
                                                   Result::consume,
                                                   {},
                                                   {"dev.bramblet.findInPageToggleRequested 7"}},
                                           // A focused log or terminal pane searches itself, not the page.
                                           KeyCase{"FindInTheFocusedLogBeforeThePage",
                                                   [](RecordingContext &c, NavigationStore &n) {
                                                       n.setActiveBrowserSessionId(tab7);
                                                       // Both targets exist at once. The focused pane's own
                                                       // find bar must open, and the empty requests prove
                                                       // that tab 7 wasn't asked to search as well.
                                                       c.findable = true;
                                                   },
                                                   Qt::Key_F,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"showFind"}},
                                           KeyCase{"FindInAFocusedTerminalIsCtrlShiftF",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // With the terminal focused, Ctrl+Shift+F stands for
                                                       // the find shortcut, which is Ctrl+F elsewhere. The
                                                       // terminal is also its own find host, so it is
                                                       // expected to show its find bar.
                                                       c.terminal = c.findable = true;
                                                   },
                                                   Qt::Key_F,
                                                   Ctrl | Shift,
                                                   Result::consume,
                                                   {"showFind"}},
                                           KeyCase{"CtrlFReachesTheTerminalProgram",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // A find host is available, yet plain Ctrl+F must
                                                       // not use it. Terminal focus is decided before the
                                                       // find target is looked up, or the program in the
                                                       // terminal would lose the key.
                                                       c.terminal = c.findable = true;
                                                   },
                                                   Qt::Key_F,
                                                   Ctrl,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"FindWithoutAnyTargetPassesToTheMenu",
                                                   none,
                                                   Qt::Key_F,
                                                   Ctrl,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"ProcessManagerHiddenPassesToTheMenu",
                                                   none,
                                                   Qt::Key_M,
                                                   Ctrl | Shift,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"VoiceRecording",
                                                   [](RecordingContext &c, NavigationStore &) { c.voice = true; },
                                                   Qt::Key_Period,
                                                   Ctrl,
                                                   Result::consume,
                                                   {"voice"}},
                                           // In a terminal the Ctrl+Shift form dictates (a keyboard
                                           // sends it as Ctrl+Shift+>) and Alt+. stays readline's.
                                           KeyCase{"VoiceRecordingInATerminal",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // Voice input has to be switched on here, since
                                                       // without it the voice keys pass. The key pressed is
                                                       // Greater and not Period, so the match must cope
                                                       // with the symbol that Shift produces.
                                                       c.voice = c.terminal = true;
                                                   },
                                                   Qt::Key_Greater,
                                                   Ctrl | Shift,
                                                   Result::consume,
                                                   {"voice"}},
                                           KeyCase{"AltPeriodReachesTheTerminalProgram",
                                                   [](RecordingContext &c, NavigationStore &) {
                                                       // Voice input is on so that the pass says something:
                                                       // with it off, the key would go through for lack of
                                                       // a microphone rule and the row wouldn't test the
                                                       // terminal's claim.
                                                       c.voice = c.terminal = true;
                                                   },
                                                   Qt::Key_Period,
                                                   Alt,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"VoiceKeysPassWithoutVoiceInput",
                                                   none,
                                                   Qt::Key_Period,
                                                   Ctrl,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"InactiveApplicationPassesEverything",
                                                   [](RecordingContext &c, NavigationStore &) { c.active = false; },
                                                   Qt::Key_B,
                                                   Ctrl,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"ShortcutRecorderGetsEveryKey",
                                                   [](RecordingContext &c, NavigationStore &) { c.recording = true; },
                                                   Qt::Key_W,
                                                   Ctrl,
                                                   Result::pass,
                                                   {}},
                                           KeyCase{"UnboundKeyPasses", none, Qt::Key_J, Ctrl, Result::pass, {}}),
                         caseName);

// The process manager shortcut has two halves. The monitor closes a window titled "Process
// Manager" that is visible and consumes the key; if there is none, it passes the key so that the
// menu item can open one.
TEST(KeyboardShortcutMonitor, ProcessManagerWindowIsClosedWhenVisible)
{
    Monitor m;
    QWidget hidden, shown;
    hidden.setWindowTitle("Process Manager");
    shown.setWindowTitle("Process Manager");
    shown.show();
    // The hidden window comes first on purpose. A search that went by title alone would return it,
    // and the checks below would then fail because the visible window was left open.
    m.context.windowList = {&hidden, &shown};
    EXPECT_EQ(KeyboardShortcutMonitor::visibleProcessManagerWindow(m.context.windowList), &shown);
    EXPECT_EQ(m.press(Qt::Key_M, Ctrl | Shift), Result::consume);
    EXPECT_FALSE(shown.isVisible());
    // The same key again, now that the window is closed. No visible match is left although both
    // widgets are still in the list, so the key passes to the menu.
    EXPECT_EQ(m.press(Qt::Key_M, Ctrl | Shift), Result::pass);
}

// Ctrl and a digit pick a view in the selected workspace, Alt and a digit pick a workspace. A
// number with nothing behind it must pass and leave the selection alone, so both kinds are also
// tried out of range.
TEST(KeyboardShortcutMonitor, DigitsSelectViewsAndWorkspaces)
{
    Monitor m;
    const Workspace one = m.s.addWorkspace("one");
    const Workspace two = m.s.addWorkspace("two");
    const Layout a = m.s.view(one.id, tree::project(1, 900), "a");
    const Layout b = m.s.view(one.id, tree::project(2, 900), "b");
    m.s.view(one.id, tree::project(3, 900), "c");
    // Starts on the first view, so that Ctrl+2 has to make a visible change. The expected target
    // is `b` because the views were added in the order a, b, c.
    m.s.select(one.id, a.id);

    EXPECT_EQ(m.press(Qt::Key_2, Ctrl), Result::consume);
    StateHarness::settle();
    // Read after `settle()`, as are the other accepted selections in this test. The rejected
    // presses are read at once, since they are expected to change nothing.
    EXPECT_EQ(m.s.state->selectionStore().selectedLayoutId(), b.id);
    EXPECT_EQ(m.press(Qt::Key_4, Ctrl), Result::pass) << "three views: Ctrl+4 has no view";
    EXPECT_EQ(m.s.state->selectionStore().selectedLayoutId(), b.id);

    // Alt+1 belongs to the focus workspace, so the added ones start at 2. With "one" and "two"
    // present, Alt+3 selects "two".
    EXPECT_EQ(m.press(Qt::Key_3, Alt), Result::consume);
    StateHarness::settle();
    EXPECT_EQ(m.s.state->selectionStore().selectedWorkspaceId(), two.id)
        << "Alt+2 is the first workspace, Alt+3 the second";
    // Alt+1 is the fixed focus workspace, compared by its constant id and not by one the test
    // created.
    EXPECT_EQ(m.press(Qt::Key_1, Alt), Result::consume);
    StateHarness::settle();
    EXPECT_EQ(m.s.state->selectionStore().selectedWorkspaceId(), AppState::focusWorkspaceId);
    // No ninth workspace exists here, so the key passes. The check after it makes sure that the
    // selection hasn't been moved to the nearest or last one instead.
    EXPECT_EQ(m.press(Qt::Key_9, Alt), Result::pass);
    EXPECT_EQ(m.s.state->selectionStore().selectedWorkspaceId(), AppState::focusWorkspaceId);
}

// The precondition of `selectView`: view numbers count within the selected workspace, so without
// one even 1 names nothing. The method has to report false, and the layout selection stays empty.
TEST(KeyboardShortcutMonitor, SelectViewWithoutAWorkspaceChangesNothing)
{
    Monitor m;
    // Clears the selection explicitly instead of relying on what a freshly loaded state happens to
    // have selected.
    m.s.state->selectionStore().setSelectedWorkspaceId(std::nullopt);
    StateHarness::settle();
    EXPECT_FALSE(m.monitor.selectView(1));
    EXPECT_EQ(m.s.state->selectionStore().selectedLayoutId(), std::nullopt);
}

// These shortcuts change the application state itself, so nothing is looked up in the recording
// context. Each press is judged by comparing the state afterwards with what the test knows from
// before.
TEST(KeyboardShortcutMonitor, StateShortcutsActOnTheSelectedView)
{
    Monitor m;
    const Workspace w = m.s.addWorkspace("w");
    const Layout a = m.s.view(w.id);
    m.s.select(w.id, a.id);

    // The starting value is read and not assumed, so the check is only that the press flipped it
    // and holds whatever the default is.
    const bool sidebar = m.s.state->interfaceFlagStore().sidebarVisible();
    EXPECT_EQ(m.press(Qt::Key_Backslash, Ctrl), Result::consume);
    EXPECT_NE(m.s.state->interfaceFlagStore().sidebarVisible(), sidebar);

    EXPECT_EQ(m.press(Qt::Key_D, Ctrl), Result::consume);
    // Fetched again by id: `a` is a value taken before the press, so its own tree would still show
    // the layout as it was. After the split, the view has two panels.
    EXPECT_EQ(m.s.state->layoutWithId(a.id)->root.panelCount(), 2);

    // The count is taken right before the press and compared relatively, so the check doesn't
    // depend on how many views the workspace already had.
    const qsizetype views = m.s.state->layoutsInWorkspace(w.id).size();
    EXPECT_EQ(m.press(Qt::Key_T, Ctrl), Result::consume);
    EXPECT_EQ(m.s.state->layoutsInWorkspace(w.id).size(), views + 1);
}

TEST(KeyboardShortcutMonitor, BrowserTargetAndVoiceContextFollowTheView)
{
    using namespace tree;
    Monitor m;
    const Workspace w = m.s.addWorkspace("w");
    // Numbers stand for ids throughout. Browser pane 1 has tabs 4 and 5 with 5 active, browser
    // pane 2 has only tab 6, and agent pane 3 shows session 20. The active tab is deliberately not
    // the first one, so a fallback that took the first tab would give 4 and fail.
    const Layout view = m.s.view(w.id, h(10, browser(1, {4, 5}, 5), h(11, browser(2, {6}), agent(3, 20))));
    // Session 20 belongs to project 30 and is the one shown in the view.
    m.s.addAgent(uuid(20), uuid(30));
    // Session 21 belongs to project 31 and isn't in the view. When it is later given the focus, 21
    // and 31 can only have come from the focus and not from the view's own agent pane.
    m.s.addAgent(uuid(21), uuid(31));
    m.s.select(w.id, view.id);

    EXPECT_EQ(m.monitor.browserTarget(), uuid(5)) << "the first browser pane's active tab";
    m.navigation.setActiveBrowserSessionId(uuid(6));
    // A tab set as active in the navigation store comes before the fallback, even though tab 6
    // sits in the second browser pane.
    EXPECT_EQ(m.monitor.browserTarget(), uuid(6));

    // One agent pane: the dictation is its session's, with that session's project; the text has
    // no target of its own (it follows the session).
    VoiceContext voice = m.monitor.voiceContext();
    EXPECT_EQ(voice.sessionId, uuid(20));
    EXPECT_EQ(voice.projectId, uuid(30));
    EXPECT_EQ(voice.target, std::nullopt);
    // A focused browser field takes the text; the session and project stay the view's.
    m.context.editableBrowser = uuid(6);
    // Asked for again because the context is a value computed on each call; the earlier one
    // doesn't follow the change of focus.
    voice = m.monitor.voiceContext();
    EXPECT_EQ(voice.target, (VoiceTarget{VoiceTarget::Kind::browser, uuid(6)}));
    EXPECT_EQ(voice.projectId, uuid(30));
    // A focused agent terminal wins over both, and the project is that session's.
    m.context.focusedAgent = uuid(21);
    voice = m.monitor.voiceContext();
    // The browser field set above is still in place, so this shows precedence and not just a lone
    // candidate: the agent terminal is chosen although tab 6 could also take the text.
    EXPECT_EQ(voice.target, (VoiceTarget{VoiceTarget::Kind::agentTerminal, uuid(21)}));
    EXPECT_EQ(voice.sessionId, uuid(21));
    EXPECT_EQ(voice.projectId, uuid(31));
}

// Menus and monitor must read the same binding. The menus are installed before the rebinding, so
// their action has to follow the change; afterwards the old key must be dead and the new one must
// work.
TEST(KeyboardShortcutMonitor, RebindingReachesMenusAndMonitorAlike)
{
    Monitor m;
    QMainWindow window;
    MainMenus *menus = MainMenus::install(&window, *m.s.state);
    // An assertion that stops the test, because the following lines use the action without a
    // check.
    ASSERT_NE(menus->action("Toggle Zen Mode"), nullptr);
    EXPECT_EQ(menus->action("Toggle Zen Mode")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));

    KeyBinding zen;
    zen.key = "z";
    // In a `KeyBinding`, `command` stands for Ctrl and `option` for Alt, as the sequence expected
    // below shows: "z" with both gives Ctrl+Alt+Z.
    zen.command = zen.option = true;
    m.s.rebind(ShortcutAction::toggleZenMode, zen);

    EXPECT_EQ(menus->action("Toggle Zen Mode")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z));
    EXPECT_EQ(menus->action("Toggle Zen Mode")->shortcut().toString(QKeySequence::NativeText), "Ctrl+Alt+Z");
    // The old key has to stop working. If the monitor kept its default beside the new binding,
    // Ctrl+B would still be consumed here.
    EXPECT_EQ(m.press(Qt::Key_B, Ctrl), Result::pass);
    EXPECT_EQ(m.press(Qt::Key_Z, Ctrl | Alt), Result::consume);
    // Exactly one entry: the new key toggled the tab rows once, and the old key pressed before it
    // left no trace.
    EXPECT_EQ(m.context.calls, QStringList{"toggleTabRows"});
}

// With real key events: the monitor sees a key before the menus' shortcuts, a key it passes reaches
// them, and a focused terminal keeps the keys a program reads.
TEST(KeyboardShortcutMonitor, RealKeyEventsMeetMonitorMenusAndTerminal)
{
    // Built by hand instead of with `Monitor`, whose recording context answers from flags. Here
    // window and focus have to be the real ones, and keys arrive as Qt events. The state, store
    // and context come first because the monitor refers to them.
    LoadedState s;
    NavigationStore navigation;
    ShortcutContext qtContext; // answers from Qt: the active window and the focused widget
    KeyboardShortcutMonitor monitor(*s.state, navigation, qtContext);
    monitor.install();

    QMainWindow window;
    window.setWindowTitle("Bramblet");
    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    auto *field = new QLineEdit;
    auto *terminal = new Gossamvex::TerminalView;
    column->addWidget(field);
    column->addWidget(terminal);
    // The window takes over the central widget, and the layout has already given `field` and
    // `terminal` that widget as their parent. All of them go when the window does, so none is
    // deleted by hand.
    window.setCentralWidget(central);

    // The menu actions below only write their name here instead of doing the work, so the list
    // shows which items ran, how often and in what order.
    QStringList menuCalls;
    MainMenus::Actions actions;
    actions.toggleZenMode = [&] { menuCalls << "zen"; };
    actions.openProcessManager = [&] { menuCalls << "processManager"; };
    MainMenus *menus = MainMenus::install(&window, *s.state, actions);
    // Gives the monitor a way into the menus for a key that isn't literally the item's shortcut.
    // It is needed for the last step of the test, where Ctrl+Shift+M pressed in the terminal
    // stands for an item bound to Ctrl+M.
    monitor.setMenuFallback([menus](const KeyPress &press) { return menus->triggerKeyEquivalent(press); });
    window.show();
    window.activateWindow();
    // The context answers from the active window, so keys sent before activation would be judged
    // as if no window had the keyboard. The test stops here if the platform doesn't activate the
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    // Focus can arrive later than the call that asks for it, so the test waits for it before
    // sending a key.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));

    // A monitor rule: the sidebar flips once and no menu item runs.
    const bool sidebar = s.state->interfaceFlagStore().sidebarVisible();
    QTest::keyClick(field, Qt::Key_Backslash, Qt::ControlModifier);
    // Being different also proves a single flip: if the monitor and a menu item had both handled
    // the key, the second flip would have restored the old value.
    EXPECT_NE(s.state->interfaceFlagStore().sidebarVisible(), sidebar);
    // Passed by the monitor (no Process Manager window): the menu's item runs.
    QTest::keyClick(field, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(menuCalls, QStringList{"processManager"});

    // Zen mode is both a rule (through the interface, inert here) and a menu item: the rule wins.
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
    // The list is unchanged since the step before, so "zen" was not logged. Had the monitor let
    // Ctrl+B through, the menu item with the same shortcut would have added it.
    EXPECT_EQ(menuCalls, QStringList{"processManager"});

    terminal->setFocus();
    // Has to hold before the next key, since the focus is what decides between terminal and
    // application from here on.
    ASSERT_TRUE(waitUntil([&] { return terminal->hasFocus(); }));
    // Read anew, since the earlier step has already flipped the sidebar. Both checks that follow
    // compare with this value: the plain key must leave it alone and the shifted one must change
    // it.
    const bool before = s.state->interfaceFlagStore().sidebarVisible();
    QTest::keyClick(terminal, Qt::Key_Backslash, Qt::ControlModifier);
    EXPECT_EQ(s.state->interfaceFlagStore().sidebarVisible(), before) << "Ctrl+\\ is the terminal's";
    QTest::keyClick(terminal, Qt::Key_Backslash, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(s.state->interfaceFlagStore().sidebarVisible(), before) << "Ctrl+Shift+\\ is the application's";
    // A menu-only command in its Ctrl+Shift form reaches the menu from the terminal.
    KeyBinding pm;
    // Binds the command to Ctrl+M, without Shift. In the terminal that key belongs to the program,
    // so the application's form of it is Ctrl+Shift+M, which is what gets pressed below.
    pm.key = "m";
    pm.command = true;
    s.rebind(ShortcutAction::toggleProcessManager, pm);
    QTest::keyClick(terminal, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    // The second entry is from this press. Exactly two also rules out that the item ran twice,
    // once by its own shortcut and once through the monitor's fallback.
    EXPECT_EQ(menuCalls, (QStringList{"processManager", "processManager"}));
    // The counterpart of `install()`, called while the window, menus and state that the monitor
    // and its fallback refer to are still alive.
    monitor.stop();
}

} // namespace
