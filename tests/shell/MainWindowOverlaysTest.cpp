// The main window's hooks for parts that plug in later, with a real state, the real keyboard
// shortcut monitor and the window's own shortcut answers: the command palette and the quick task
// entry come up over the content from their keys and go with Escape, their key again or a click
// beside them; voice input's control and keys; the new-worktree sheet requested from the sidebar.
// Without a hook each command does nothing and says so in one line. The same answers bring the
// dashboard and tab-row keys to the window, and the window gives service sheets the agent settings
// editor.

#include "shell/window/MainWindowOverlays.h"
#include "ShellStateFixture.h"
#include "agent_panes/AgentSettingsEditorView.h"
#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/ProjectDialogPresenter.h"
#include "layout/sheets/QuickCommandRunnerView.h"
#include "layout/sheets/ServiceEditSheet.h"
#include "model/Log.h"
#include "processes/ServiceViewModel.h"
#include "shell/KeyboardShortcutMonitor.h"
#include "shell/NavigationStore.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/sidebar/ActionSidebarRow.h"
#include "shell/sidebar/SidebarActions.h"
#include "shell/sidebar/WorkspaceListView.h"
#include "shell/window/MainWindowChrome.h"
#include "shell/window/MainWindowView.h"
#include "shell/window/WindowShortcutContext.h"
#include "state/QuickCommandRunStore.h"
#include "support/TestSupport.h"
#include "ui/ChromeIconButton.h"
#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The main window has the keyboard and no terminal is focused, as when the user presses a key there.
class KeyWindowContext : public WindowShortcutContext {
public:
    using WindowShortcutContext::WindowShortcutContext;
    // Fixed answers in place of the real focus. The shortcut monitor then treats a key as meant
    // for the main window, whichever window the desktop has active during the run.
    bool isApplicationActive() const override { return true; }
    KeyWindow keyWindow() const override { return KeyWindow::main; }
    bool terminalHasFocus() const override { return false; }
};

// A stand-in overlay: a transparent view filling the window with a small card in its middle.
QWidget *makeOverlay(const QString &name, std::function<void()> dismiss, std::function<void()> *keep)
{
    // Made without a parent; whoever calls the hook puts it into the window and gives it its size.
    auto *view = new QWidget;
    view->setObjectName(name);
    auto *layout = new QVBoxLayout(view);
    auto *card = new QLineEdit;
    card->setObjectName(name + QStringLiteral("Field"));
    // In a window of 1200 by 760 the centred card reaches from about 440 to 760 across and 360 to
    // 400 down. The window's centre lies on it, and a point such as (20, 20) lies beside it.
    card->setFixedSize(320, 40);
    layout->addWidget(card, 0, Qt::AlignCenter);
    // Keeps the callback only when a test wants to close the overlay from inside; otherwise it is
    // dropped and the keys remain.
    if (keep)
        *keep = std::move(dismiss);
    return view;
}

// A shown main window with a shortcut monitor that works on the same state and navigation store.
// The members are destroyed from last to first: the monitor goes before the context and the view,
// and those go before the navigation, theme and state they were given. Keep that order when adding
// members. Hooks that capture a test's locals by reference need those locals declared before this
// struct.
struct OverlayWindow {
    LoadedState s;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    NavigationStore navigation;
    std::unique_ptr<MainWindowView> view;
    std::unique_ptr<KeyWindowContext> context;
    std::unique_ptr<KeyboardShortcutMonitor> monitor;

    explicit OverlayWindow(MainWindowView::Options options = {})
    {
        // Replaces whatever a test put there. The window and the monitor must share one store, or
        // a target named by a pane would not be seen by the keys.
        options.navigation = &navigation;
        view = std::make_unique<MainWindowView>(*s.state, theme, std::move(options));
        view->resize(1200, 760);
        // Shown before the tests begin, because a child widget counts as visible only while its
        // ancestors are shown.
        view->show();
        // The function captures this struct's address, so an OverlayWindow has to stay where it
        // was built.
        context = std::make_unique<KeyWindowContext>(*s.state, [this] { return view.get(); });
        monitor = std::make_unique<KeyboardShortcutMonitor>(*s.state, navigation, *context);
        StateHarness::settle();
    }
    PanelUIStore &ui() { return s.state->panelUIStore(); }
    // Dereferenced without a check: the window has its overlays object even when no hook is
    // filled, as the test without hooks relies on.
    MainWindowOverlays &overlays() { return *view->overlays(); }
    // Hands the key straight to the monitor instead of sending a Qt event. A result of pass is
    // therefore just reported, and no widget receives the key. Posted work is settled before
    // returning, so callers can look at the state at once.
    KeyboardShortcutMonitor::Result press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const auto result = monitor->handleKeyDown(KeyPress::fromQt(key, modifiers));
        StateHarness::settle();
        return result;
    }
    // The widget a click at the window's centre lands on lies in `overlay`.
    bool coversTheCentre(QWidget *overlay) const
    {
        // childAt gives the deepest visible child at that point and skips widgets that let mouse
        // events through, so a picture drawn above an overlay does not count as the hit.
        QWidget *hit = view->childAt(view->rect().center());
        // A null overlay gives false, so callers may pass the result of a search that found
        // nothing.
        return overlay != nullptr && hit != nullptr && (hit == overlay || overlay->isAncestorOf(hit));
    }
};

struct OverlayCase {
    const char *name;
    MainWindowOverlays::Kind kind;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The getter in the UI store that tells whether this overlay is up; it lets one test body read
    // either flag.
    bool (PanelUIStore::*flag)() const;
};

class WindowOverlayKeys : public ::testing::TestWithParam<OverlayCase> {};

// Opens the overlay anew for each way of closing it. The flag must fall at once, while the view
// may stay until its closing has run, so the flag is checked directly and the view is waited for.
TEST_P(WindowOverlayKeys, ComesUpOverTheContentAndGoesByEscapeItsKeyOrAClickBeside)
{
    const OverlayCase &c = GetParam();
    std::function<void()> dismiss;
    MainWindowView::Options options;
    // The name is copied into the hook, but dismiss is reached by reference: each opening replaces
    // it, so it belongs to the overlay opened last.
    const auto hook = [&dismiss, name = QString::fromLatin1(c.name)](std::function<void()> d) {
        return makeOverlay(name, std::move(d), &dismiss);
    };
    (c.kind == MainWindowOverlays::Kind::commandPalette ? options.overlays.commandPalette
                                                        : options.overlays.quickAddTask) = hook;
    OverlayWindow w(std::move(options));
    const auto shown = [&] { return w.overlays().view(c.kind); };
    const auto isUp = [&] { return (w.ui().*c.flag)(); };

    EXPECT_EQ(w.press(c.key, c.modifiers), KeyboardShortcutMonitor::Result::consume);
    ASSERT_TRUE(isUp());
    ASSERT_NE(shown(), nullptr);
    EXPECT_TRUE(shown()->isVisible());
    // The overlay covers the whole window, not just the area of the views.
    EXPECT_EQ(shown()->geometry(), w.view->rect());
    EXPECT_TRUE(w.overlays().backdrop(c.kind)->isVisible());
    EXPECT_TRUE(w.coversTheCentre(shown()));

    EXPECT_EQ(w.press(Qt::Key_Escape), KeyboardShortcutMonitor::Result::consume);
    EXPECT_FALSE(isUp());
    ASSERT_TRUE(waitUntil([&] { return shown() == nullptr; }));
    // Searches by object name, since the overlays object may already have let go of a widget that
    // still exists. Such a remainder must not take clicks.
    EXPECT_FALSE(w.coversTheCentre(w.view->findChild<QWidget *>(QString::fromLatin1(c.name))));

    // Its key again closes it.
    w.press(c.key, c.modifiers);
    // The overlay has to be up here, or the next press would be the one that opens it and the
    // check would prove nothing.
    ASSERT_NE(shown(), nullptr);
    w.press(c.key, c.modifiers);
    EXPECT_FALSE(isUp());
    EXPECT_TRUE(waitUntil([&] { return shown() == nullptr; }));

    // A click beside the card closes it; one on the card does not.
    w.press(c.key, c.modifiers);
    ASSERT_NE(shown(), nullptr);
    // Without a position QTest clicks the middle of the widget, here the card itself.
    QTest::mouseClick(shown()->findChild<QLineEdit *>(), Qt::LeftButton);
    EXPECT_TRUE(isUp());
    // (20, 20) is far outside the centred card, so the click lands on the overlay's transparent
    // part.
    QTest::mouseClick(shown(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(isUp());
    EXPECT_TRUE(waitUntil([&] { return shown() == nullptr; }));

    // The overlay's own way out.
    w.press(c.key, c.modifiers);
    ASSERT_TRUE(isUp());
    // The callback the hook was handed, as a real overlay would call it after finishing its work.
    dismiss();
    EXPECT_FALSE(isUp());
    EXPECT_TRUE(waitUntil([&] { return shown() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(
    Overlays, WindowOverlayKeys,
    ::testing::Values(OverlayCase{"commandPalette", MainWindowOverlays::Kind::commandPalette, Qt::Key_P,
                                  Qt::ControlModifier, &PanelUIStore::isCommandPaletteVisible},
                      OverlayCase{"quickAddTask", MainWindowOverlays::Kind::quickAddTask, Qt::Key_T,
                                  Qt::ControlModifier | Qt::AltModifier, &PanelUIStore::isQuickAddTaskVisible}),
    caseName);

TEST(WindowOverlays, ThePaletteLiesOverTheTaskEntryAndEscapeClosesItFirst)
{
    MainWindowView::Options options;
    options.overlays.commandPalette = [](std::function<void()> d) {
        return makeOverlay(QStringLiteral("palette"), std::move(d), nullptr);
    };
    options.overlays.quickAddTask = [](std::function<void()> d) {
        return makeOverlay(QStringLiteral("task"), std::move(d), nullptr);
    };
    OverlayWindow w(std::move(options));
    using Kind = MainWindowOverlays::Kind;
    // The task entry is opened first and stays up, so the palette has something to cover.
    w.press(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    w.press(Qt::Key_P, Qt::ControlModifier);
    ASSERT_NE(w.overlays().view(Kind::quickAddTask), nullptr);
    EXPECT_TRUE(w.coversTheCentre(w.overlays().view(Kind::commandPalette)));
    EXPECT_NE(MainWindowOverlays::backdropColor(Kind::commandPalette),
              MainWindowOverlays::backdropColor(Kind::quickAddTask));

    w.press(Qt::Key_Escape);
    EXPECT_FALSE(w.ui().isCommandPaletteVisible());
    // One Escape takes away one overlay: the flag below the palette must still be set after the
    // first.
    EXPECT_TRUE(w.ui().isQuickAddTaskVisible());
    // Waits until the palette is gone before asking what lies at the centre, so that a closing
    // palette is not what gets hit.
    ASSERT_TRUE(waitUntil([&] { return w.overlays().view(Kind::commandPalette) == nullptr; }));
    EXPECT_TRUE(w.coversTheCentre(w.overlays().view(Kind::quickAddTask)));
    w.press(Qt::Key_Escape);
    EXPECT_FALSE(w.ui().isQuickAddTaskVisible());
}

// The palette grows in from 0.98 and shrinks back while it fades, taking nothing on the way out;
// its picture stands in while it scales. Under reduced motion it comes and goes at once.
TEST(WindowOverlays, ThePaletteScalesAndFadesUnlessMotionIsReduced)
{
    bool reduced = false;
    MainWindowView::Options options;
    options.overlays.commandPalette = [](std::function<void()> d) {
        return makeOverlay(QStringLiteral("palette"), std::move(d), nullptr);
    };
    // Reads the variable through a reference. The test changes it after the window is built, so
    // the setting has to be asked again for a later opening.
    options.overlays.reduceMotion = [&reduced] { return reduced; };
    OverlayWindow w(std::move(options));
    using Kind = MainWindowOverlays::Kind;
    const auto picture = [&w] { return w.view->findChild<QWidget *>(QStringLiteral("palettePicture")); };
    // Gives 0.0 when there is no picture. The animation stays between paletteScale and 1, so 0.0
    // cannot be mistaken for one of its values.
    const auto pictureScale = [&picture] { return picture() ? picture()->property("scale").toReal() : 0.0; };

    w.press(Qt::Key_P, Qt::ControlModifier);
    // The overlays delete the palette and its backdrop when closing ends; QPointer turns null
    // then, where a plain pointer would dangle.
    QPointer<QWidget> palette = w.overlays().view(Kind::commandPalette);
    QPointer<QWidget> backdrop = w.overlays().backdrop(Kind::commandPalette);
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(picture(), nullptr) << "the palette opens through its picture";
    EXPECT_GE(pictureScale(), MainWindowOverlays::paletteScale);
    EXPECT_LT(pictureScale(), 1.0);
    // The picture is only for the eye: clicks have to go through it to the real palette.
    EXPECT_TRUE(picture()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == palette || palette->isAncestorOf(focused)) << "it takes keys while it grows";
    // Lets the opening finish before Escape, so that the closing starts from full size. No picture
    // and no effect may be left on the palette by then.
    EXPECT_TRUE(waitUntil([&] { return picture() == nullptr && palette->graphicsEffect() == nullptr; }));

    w.press(Qt::Key_Escape);
    // view() stops reporting the palette as soon as closing begins, although its picture and
    // backdrop are still on the screen.
    EXPECT_EQ(w.overlays().view(Kind::commandPalette), nullptr);
    EXPECT_TRUE(palette.isNull() || !palette->isVisible());
    ASSERT_NE(picture(), nullptr) << "it closes through its picture";
    // Keys typed during the fade must not reach the palette that is going away.
    EXPECT_FALSE(palette && palette->isAncestorOf(QApplication::focusWidget()));
    EXPECT_NE(qobject_cast<QGraphicsOpacityEffect *>(backdrop->graphicsEffect()), nullptr) << "the backdrop fades";
    // Accepts a picture that is already gone, since on a slow machine the closing can be over
    // before the scale is read.
    EXPECT_TRUE(waitUntil([&] { return pictureScale() < 0.99 || picture() == nullptr; }));
    // A scale of 0.0 means the picture is gone and is counted as 1.0, so that the lower bound is
    // checked just while a picture exists.
    EXPECT_GE(pictureScale() == 0.0 ? 1.0 : pictureScale(), MainWindowOverlays::paletteScale);
    // If the wait runs out, the three printed values tell which of the widgets was left behind.
    EXPECT_TRUE(waitUntil([&] { return palette.isNull() && backdrop.isNull() && picture() == nullptr; }))
        << palette.isNull() << backdrop.isNull() << (picture() == nullptr);

    reduced = true;
    w.press(Qt::Key_P, Qt::ControlModifier);
    palette = w.overlays().view(Kind::commandPalette);
    ASSERT_NE(palette, nullptr);
    // Checked without waiting: under reduced motion neither a picture nor an effect may exist even
    // for a moment.
    EXPECT_EQ(picture(), nullptr);
    EXPECT_EQ(palette->graphicsEffect(), nullptr);
    w.press(Qt::Key_Escape);
    EXPECT_TRUE(palette.isNull() || !palette->isVisible());
    EXPECT_EQ(picture(), nullptr);
}

TEST(WindowOverlays, WithoutHooksEachCommandDoesNothingAndSaysSoOnce)
{
    OverlayWindow w;
    // Started after the window is built, so lines written during its setup are not captured.
    LogCapture log;
    using Kind = MainWindowOverlays::Kind;
    w.press(Qt::Key_P, Qt::ControlModifier);
    w.press(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    // The flag must not stay set when nothing could be shown, or the store would report an overlay
    // that is not there.
    EXPECT_FALSE(w.ui().isCommandPaletteVisible());
    EXPECT_FALSE(w.ui().isQuickAddTaskVisible());
    EXPECT_EQ(w.overlays().view(Kind::commandPalette), nullptr);
    EXPECT_EQ(w.overlays().backdrop(Kind::quickAddTask), nullptr);
    // Escape is not taken by an overlay that never showed.
    EXPECT_EQ(w.press(Qt::Key_Escape), KeyboardShortcutMonitor::Result::pass);
    // The voice key goes on to the focused widget.
    EXPECT_EQ(w.press(Qt::Key_Period, Qt::ControlModifier), KeyboardShortcutMonitor::Result::pass);
    // Puts the request into the store directly. The project is empty, which is why the last
    // expected line ends in an empty pair of quotes.
    w.ui().setWorktreeSheet(WorktreeSheet{WorktreeSheet::NewWorktree{Project{}, std::nullopt}});
    // A request that nobody can serve is cleared, so it does not stay pending in the store.
    ASSERT_TRUE(waitUntil([&] { return !w.ui().worktreeSheet().has_value(); }));
    // Compares the complete list, so a second line for the same command or a changed order fails
    // too.
    EXPECT_EQ(log.lines().filter(QStringLiteral(" is available")),
              (QStringList{QStringLiteral("[Window] No command palette is available"),
                           QStringLiteral("[Window] No quick task entry is available"),
                           QStringLiteral("[KeyboardShortcut] No voice input is available"),
                           QStringLiteral("[Window] No new-worktree sheet is available for \"\"")}));
    EXPECT_EQ(w.overlays().voiceWidget(), nullptr);
}

TEST(WindowOverlays, VoiceControlShowsWhileTheStatusBarIsHiddenAndItsKeyRecords)
{
    QList<VoiceContext> recorded;
    int pasted = 0;
    MainWindowView::Options options;
    options.overlays.voice.widget = [] {
        auto *control = new QWidget;
        // The object name is for telling the widget apart; the fixed size is what the positions
        // below are worked out from.
        control->setObjectName(QStringLiteral("voiceControl"));
        control->setFixedSize(120, 32);
        return control;
    };
    options.overlays.voice.toggleRecording = [&](const VoiceContext &context) { recorded.append(context); };
    options.overlays.voice.pasteLastTranscription = [&] { ++pasted; };
    OverlayWindow w(std::move(options));
    // With the status bar shown the control is not made yet.
    ASSERT_TRUE(w.ui().isStatusBarVisible());
    // Holds for a control that does not exist as well as for one that exists and is hidden.
    EXPECT_TRUE(!w.overlays().voiceWidget() || !w.overlays().voiceWidget()->isVisible());

    // The last argument is the status bar; the two rows before it stay visible in both calls of
    // this test.
    w.ui().setTabRowsVisible(true, true, false);
    StateHarness::settle();
    QWidget *control = w.overlays().voiceWidget();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isVisible());
    // Ten units from the right and bottom edges: in a window of 1200 by 760 the control starts at
    // 1070 across and 718 down.
    EXPECT_EQ(control->geometry(), QRect(w.view->width() - 10 - 120, w.view->height() - 10 - 32, 120, 32));
    w.view->resize(1000, 700);
    StateHarness::settle();
    // QRect's bottomRight is the last point inside, one less than left plus width. With a gap of
    // 10 the control starts at 870 and ends at 870 + 120 - 1 = 989, which is 1000 - 11.
    EXPECT_EQ(control->geometry().bottomRight(), QPoint(1000 - 11, 700 - 11));

    // With the hooks filled the voice keys are consumed; without them the first one is passed on,
    // as the test above checks.
    EXPECT_EQ(w.press(Qt::Key_Period, Qt::ControlModifier), KeyboardShortcutMonitor::Result::consume);
    EXPECT_EQ(recorded.size(), 1);
    EXPECT_EQ(w.press(Qt::Key_Period, Qt::ControlModifier | Qt::AltModifier), KeyboardShortcutMonitor::Result::consume);
    EXPECT_EQ(pasted, 1);

    w.ui().setTabRowsVisible(true, true, true);
    StateHarness::settle();
    // The control is hidden and not deleted when the status bar returns, as the pointer taken
    // earlier is still used here.
    EXPECT_FALSE(control->isVisible());
}

struct WorktreeCase {
    const char *name;
    bool hook;
};

class NewWorktreeRequest : public ::testing::TestWithParam<WorktreeCase> {};

TEST_P(NewWorktreeRequest, TheSidebarsRequestShowsTheHooksSheetOrIsDropped)
{
    QList<WorktreeSheet::NewWorktree> asked;
    std::function<void()> done;
    MainWindowView::Options options;
    // In the other case the hook stays empty, so the same request runs into a window that cannot
    // show a sheet.
    if (GetParam().hook) {
        options.newWorktree = [&](const WorktreeSheet::NewWorktree &request, std::function<void()> d) {
            asked.append(request);
            // Keeps the callback so that the test can end the sheet itself later on.
            done = std::move(d);
            auto *sheet = new QWidget;
            sheet->setObjectName(QStringLiteral("newWorktreeSheet"));
            sheet->setMinimumSize(300, 200);
            return sheet;
        };
    }
    OverlayWindow w(std::move(options));
    Project project;
    project.id = QUuid::createUuid();
    project.name = QStringLiteral("shop");
    project.rootPath = QStringLiteral("/tmp/shop");
    LogCapture log;
    SidebarActions actions = MainWindowChrome::sidebarActions(w.view.get(), *w.s.state, w.theme, nullptr);
    // The sidebar action is filled in both cases. Whether a sheet can be shown is decided later,
    // when the request reaches the window.
    ASSERT_TRUE(actions.newWorktree);
    actions.newWorktree(project);
    StateHarness::settle();

    if (!GetParam().hook) {
        EXPECT_TRUE(waitUntil([&] { return !w.ui().worktreeSheet().has_value(); }));
        EXPECT_EQ(log.lines().filter(QStringLiteral(" is available")),
                  QStringList{QStringLiteral("[Window] No new-worktree sheet is available for \"shop\"")});
        return;
    }
    ASSERT_EQ(asked.size(), 1);
    // The project was never added to the state, so the request has to carry the project itself and
    // not just its id.
    EXPECT_EQ(asked[0].project, project);
    EXPECT_FALSE(asked[0].startingAgent.has_value());
    // The request stays in the store while the sheet is up. Finishing the sheet clears it, which
    // the check after done() relies on.
    EXPECT_TRUE(w.ui().worktreeSheet().has_value());
    QPointer<QWidget> sheet = w.view->window()->findChild<QWidget *>(QStringLiteral("newWorktreeSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    done();
    EXPECT_FALSE(w.ui().worktreeSheet().has_value());
    // The sheet may be deleted or just hidden when it closes; either ends the wait.
    EXPECT_TRUE(waitUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_TRUE(log.lines().filter(QStringLiteral(" is available")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Hooks, NewWorktreeRequest,
                         ::testing::Values(WorktreeCase{"filled", true}, WorktreeCase{"empty", false}), caseName);

// ---- the window's other keys ----------------------------------------------------------------------

struct RowKeyCase {
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // What must be visible after one press, starting with the three rows shown and the dashboard
    // closed.
    bool tabBar, header, status, dashboard;
};

class WindowRowKeys : public ::testing::TestWithParam<RowKeyCase> {};

TEST_P(WindowRowKeys, ReachTheWindowsRowsAndDashboard)
{
    const RowKeyCase &c = GetParam();
    OverlayWindow w;
    // The keys toggle, so the expected values hold only from this starting state.
    ASSERT_TRUE(w.ui().isLayoutTabBarVisible() && w.ui().isWorkspaceHeaderVisible() && w.ui().isStatusBarVisible());
    EXPECT_EQ(w.press(c.key, c.modifiers), KeyboardShortcutMonitor::Result::consume);
    EXPECT_EQ(w.ui().isLayoutTabBarVisible(), c.tabBar);
    EXPECT_EQ(w.ui().isWorkspaceHeaderVisible(), c.header);
    EXPECT_EQ(w.ui().isStatusBarVisible(), c.status);
    EXPECT_EQ(w.ui().isDashboardDrawerVisible(), c.dashboard);
    // Without the header the title row does not exist at all, so code that uses titleRow() has to
    // expect null.
    EXPECT_EQ(w.view->titleRow() != nullptr, c.header);
}

// Zen mode takes away the three rows together, the two Ctrl+Alt keys one row each, and the
// dashboard key leaves the rows alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, WindowRowKeys,
    ::testing::Values(
        RowKeyCase{"zenMode", Qt::Key_B, Qt::ControlModifier, false, false, false, false},
        RowKeyCase{"viewTabBar", Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, false, true, true, false},
        RowKeyCase{"statusBar", Qt::Key_3, Qt::ControlModifier | Qt::AltModifier, true, true, false, false},
        RowKeyCase{"dashboard", Qt::Key_QuoteLeft, Qt::ControlModifier, true, true, true, true}),
    caseName);

TEST(WindowServiceSheets, TheAgentsTabHoldsTheLaunchSettingsEditor)
{
    OverlayWindow w;
    const Service web = makeService(QStringLiteral("web"));
    // The sheet gets just the id, so the service has to be in the state before the sheet is built.
    w.s.addWorkspace(QStringLiteral("Shop"), {web});
    ServiceEditSheet sheet(*w.s.state, w.theme, web.id);
    sheet.show();
    sheet.selectTab(ServiceEditSheet::Tab::agents);
    auto *editor = qobject_cast<AgentSettingsEditorView *>(sheet.agentSettingsEditor());
    // The cast gives null for a missing editor as well as for a widget of another type, so one
    // check covers both.
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->scope(), AgentSettingsScopeSource::project);
    // Asks for visibility relative to the sheet, so a tab that is not selected would fail here.
    EXPECT_TRUE(editor->isVisibleTo(&sheet));
}

// A link clicked in a log goes to the browser, and the window says where it went in a brief notice
// over its bottom edge, inside the window; a later notice takes the place of the earlier one.
TEST(WindowNotice, ALinkOpenedOutsideIsNamedInTheWindow)
{
    QList<QUrl> opened;
    MainWindowView::Options options;
    // Stands in for the desktop: it records the address and reports success, so no browser starts.
    options.links.openExternally = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    // Agrees at once through the callback, so the address is opened before open() returns and no
    // wait is needed.
    options.links.ask = [](const QUrl &, QWidget *, std::function<void(bool)> answer) { answer(true); };
    OverlayWindow w(std::move(options));
    ASSERT_EQ(w.view->notice(), nullptr) << "nothing shows before there is something to say";

    const struct {
        // The wording depends on the scheme: an http address is said to open in the web browser,
        // another scheme is named without saying where it goes.
        const char *url;
        const char *notice;
    } cases[] = {
        {"http://localhost:5173", "Opening http://localhost:5173 in your web browser"},
        {"vscode://file/tmp/a.txt", "Opening vscode://file/tmp/a.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        w.view->paneContext().links.open(QUrl(QString::fromLatin1(c.url)), w.view.get());
        // Comes before last(), which may not be called on an empty list.
        ASSERT_FALSE(opened.isEmpty());
        EXPECT_EQ(opened.last(), QUrl(QString::fromLatin1(c.url)));
        QLabel *notice = w.view->notice();
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), QString::fromLatin1(c.notice));
        EXPECT_TRUE(w.view->rect().contains(notice->geometry())) << "inside the window";
        EXPECT_GT(notice->geometry().center().y(), w.view->height() / 2) << "over the bottom half";
        // Counts the notices by object name. In the second round it shows that the earlier notice
        // did not stay beside the new one.
        EXPECT_EQ(w.view->findChildren<QLabel *>(QStringLiteral("windowNotice")).size(), 1);
    }
    // An address nobody agreed to open is not opened and not announced.
    MainWindowView::Options refusing;
    refusing.links.openExternally = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    refusing.links.ask = [](const QUrl &, QWidget *, std::function<void(bool)> answer) { answer(false); };
    // A second window, because the first one may still show its last notice and could not prove
    // that none was made.
    OverlayWindow r(std::move(refusing));
    const qsizetype before = opened.size();
    r.view->paneContext().links.open(QUrl(QStringLiteral("file:///etc/passwd")), r.view.get());
    // Both windows record into the same list, so the size from before the call is what counts.
    EXPECT_EQ(opened.size(), before);
    EXPECT_EQ(r.view->notice(), nullptr);
}

// The sidebar's key without a sidebar: the window says why nothing opens.
TEST(WindowNotice, TheSidebarKeyWithoutASidebarSaysWhy)
{
    OverlayWindow w;
    // The key is consumed although nothing opens, so it does not go on to the focused widget.
    EXPECT_EQ(w.press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier), KeyboardShortcutMonitor::Result::consume);
    // This text goes to the desktop's notices and not to the notice label inside the window.
    EXPECT_EQ(w.s.h.desktop->notices, QStringList{QString::fromLatin1(LayoutTabBar::drawerUnavailableText)});
}

// The browser keys act on the tab whose pane the pointer last entered (the pane names it as the
// active target through its pane actions), also while its page does not have the keyboard; pointing
// at an agent pane takes the target away again.
TEST(WindowBrowserKeys, TheInspectorKeyTogglesThePointedAtTab)
{
    OverlayWindow w;
    const QUuid tab = QUuid::createUuid();
    const PaneActions &actions = w.view->environment()->paneActions();
    // The pane names its own target and clears the other two. Clearing those must not take away
    // the browser target that was set just before.
    actions.setActiveBrowserSessionId(tab);
    actions.setActiveProjectId(std::nullopt);
    actions.setActiveAgentSessionId(std::nullopt);
    EXPECT_EQ(w.navigation.activeBrowserSessionId(), tab);
    // The state has to report the same tab as the navigation store, because the two are read in
    // different places.
    EXPECT_EQ(w.s.state->activeBrowserSessionId(), tab);

    // The inspector's state is kept by tab id in the UI store, so it can be read without a page or
    // a pane for that tab.
    const auto inspector = [&] { return w.ui().browserInspectorState(tab).isOpen; };
    EXPECT_EQ(w.press(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier), KeyboardShortcutMonitor::Result::consume);
    EXPECT_TRUE(inspector());
    EXPECT_EQ(w.press(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier), KeyboardShortcutMonitor::Result::consume);
    EXPECT_FALSE(inspector());

    const QUuid agent = QUuid::createUuid();
    // Here the browser target is cleared last, so the agent target has to survive it.
    actions.setActiveAgentSessionId(agent);
    actions.setActiveProjectId(std::nullopt);
    actions.setActiveBrowserSessionId(std::nullopt);
    EXPECT_EQ(w.navigation.activeBrowserSessionId(), std::nullopt);
    EXPECT_EQ(w.navigation.activeAgentSessionId(), agent);
    // No browser pane in the view: the key goes on to the window.
    EXPECT_EQ(w.press(Qt::Key_I, Qt::ControlModifier | Qt::AltModifier), KeyboardShortcutMonitor::Result::pass);
    // The earlier tab is no longer the target, so its inspector must not have been toggled again.
    EXPECT_FALSE(inspector());
}

// Without a drawer, the sidebar row of a quick command whose run has finished still acts: a click
// shows the run in a window over the main window with its output, and closing the run there lets the
// next click run the command again.
TEST(WindowQuickCommandRuns, AFinishedRunsRowShowsItsRunWithoutADrawer)
{
    OverlayWindow w;
    // The rest of the test is about a window without a drawer, so this has to hold first.
    ASSERT_FALSE(w.s.state->neighbours().drawer->isAvailable());
    TempDir tools;
    const QUuid workspace = w.s.addWorkspace(QStringLiteral("Shop"), {}).id;
    w.s.state->selectWorkspace(workspace);
    std::optional<Project> folder = w.s.state->addProject(tools.path(), workspace);
    ASSERT_TRUE(folder);
    const QuickCommand command{QUuid::createUuid(), QStringLiteral("greet"), QStringLiteral("echo greeting-done"),
                               QString(), QStringLiteral("terminal")};
    // The folder is a local copy; the command reaches the state through updateProject below.
    folder->quickCommands.append(command);
    w.s.state->updateProject(*folder);
    auto *sidebar = qobject_cast<WorkspaceListView *>(w.view->sidebar());
    ASSERT_NE(sidebar, nullptr);
    // Opens the folder in the sidebar so that its command gets a row.
    sidebar->setProjectsExpanded(true, {folder->id});
    StateHarness::settle();
    sidebar->rebuild();
    // Finds the row anew on each call, since a rebuild of the sidebar may replace its widgets.
    // Null means that the command has no row.
    const auto row = [&]() -> ActionSidebarRow * {
        for (const SidebarRow &r : sidebar->rows())
            if (r.kind == SidebarRow::Kind::action && r.action->command.id == command.id)
                return qobject_cast<ActionSidebarRow *>(sidebar->rowView(r.id()));
        return nullptr;
    };
    // Skips hidden views, because a closed run window may still exist as a child of the main view
    // for a while.
    const auto runWindow = [&]() -> QuickCommandRunnerView * {
        for (QuickCommandRunnerView *view : w.view->findChildren<QuickCommandRunnerView *>())
            if (view->isVisible())
                return view;
        return nullptr;
    };
    QuickCommandRunStore &runs = w.s.state->quickCommandRunStore();
    ASSERT_NE(row(), nullptr);

    // The first click runs the command; it finishes and stays listed.
    QTest::keyClick(row(), Qt::Key_Space);
    // Waits for a runner that exists and has stopped. The finished run keeps its runner in the
    // store, and that is what makes the next click show the run instead of starting it again.
    ASSERT_TRUE(waitUntil([&] {
        ServiceViewModel *runner = runs.runner(command.id);
        return runner && !runner->project().state.isRunningOrStarting();
    }));
    // Starting a command from its row must not open the run window by itself.
    EXPECT_EQ(runWindow(), nullptr);

    // A click on the finished run's row shows it, once however often it is clicked.
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(row(), nullptr);
        QTest::keyClick(row(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return runWindow() != nullptr; })) << "round " << round;
        EXPECT_EQ(runWindow()->runner(), runs.runner(command.id));
        EXPECT_EQ(runWindow()->window()->windowTitle(), QStringLiteral("greet"));
        // Counts hidden views too, so the second click has to reuse the window of the first.
        EXPECT_EQ(w.view->findChildren<QuickCommandRunnerView *>().size(), 1);
    }

    // Closing the run there closes it in the state; the next click runs the command afresh.
    QTest::mouseClick(runWindow()->closeButton(), Qt::LeftButton);
    // Closing has to remove the runner from the store as well. With the runner still there, the
    // next click would show the old run.
    ASSERT_TRUE(waitUntil([&] { return runWindow() == nullptr && runs.runner(command.id) == nullptr; }));
    ASSERT_NE(row(), nullptr);
    QTest::keyClick(row(), Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return runs.runner(command.id) != nullptr; }));
    EXPECT_EQ(runWindow(), nullptr);
    // The new run may still be going, so its process is stopped before the state is torn down.
    w.s.state->processManager().stopAll();
}

// Every way to "Add Quick Command" brings up the add sheet over the window: titled for adding, with
// Cancel and Save and no Delete, and the scripts of the service folder's package.json offered.
struct AddCommandCase {
    const char *name;
    // A plain function pointer, so the functions in the table cannot capture anything and get the
    // window and the owner as arguments.
    void (*open)(OverlayWindow &w, const QuickCommandOwner &owner);
};

class WindowAddQuickCommand : public ::testing::TestWithParam<AddCommandCase> {};

// Polls until an add sheet exists and is visible, since opening may finish later in the event
// loop. Gives null when the wait runs out, which the callers have to check.
EditQuickCommandSheet *shownAddSheet(OverlayWindow &w)
{
    EditQuickCommandSheet *sheet = nullptr;
    waitUntil([&] {
        sheet = w.view->window()->findChild<EditQuickCommandSheet *>();
        return sheet && sheet->isVisible();
    });
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

TEST_P(WindowAddQuickCommand, OffersTheFoldersScriptsAndSavesOrCancels)
{
    OverlayWindow w;
    TempDir folder;
    // The scripts are written in the order test, dev, Build and offered below as Build, dev, test,
    // so the sheet sorts them by name.
    folder.write(QStringLiteral("package.json"),
                 R"({"name": "shop", "scripts": {"test": "vitest", "dev": "vite", "Build": "vite build"}})");
    Service web = makeService(QStringLiteral("web"));
    web.workingDirectory = folder.path();
    w.s.addWorkspace(QStringLiteral("Shop"), {web});
    // Reads the service from the state again on each call, so the checks see what was saved and
    // not the local copy.
    const auto stored = [&] { return *w.s.state->serviceWithId(web.id); };

    // Cancel first: the sheet goes and nothing is added.
    GetParam().open(w, QuickCommandOwner{stored()});
    QPointer<EditQuickCommandSheet> sheet = shownAddSheet(w);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Add Quick Command"));
    EXPECT_FALSE(sheet->isEditing());
    // There is nothing to delete while adding, so the button is not made at all.
    EXPECT_EQ(sheet->deleteButton(), nullptr);
    auto *cancel = sheet->findChild<QPushButton *>(QStringLiteral("cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());
    // The sheet starts in the service's own folder, which is also where the suggestions come from.
    EXPECT_EQ(sheet->workingDirectory(), folder.path());
    ASSERT_NE(sheet->suggestionRow(), nullptr);
    EXPECT_TRUE(sheet->suggestionRow()->isVisible());
    QStringList offered;
    for (QPushButton *button : sheet->suggestionButtons())
        offered.append(button->text());
    EXPECT_EQ(offered, (QStringList{"Build", "dev", "test"}));
    // Nothing has been entered yet, so there is no command to save.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
    EXPECT_TRUE(stored().quickCommands.isEmpty());

    // Then a suggestion and Save: the command reaches the service and the sheet goes.
    GetParam().open(w, QuickCommandOwner{stored()});
    sheet = shownAddSheet(w);
    ASSERT_NE(sheet, nullptr);
    // Index 1 is "dev" in the sorted list. The click fills in the name and the command "npm run
    // dev", which is enough to enable Save.
    QTest::mouseClick(sheet->suggestionButtons().at(1), Qt::LeftButton);
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
    ASSERT_EQ(stored().quickCommands.size(), 1);
    EXPECT_EQ(stored().quickCommands.first().name, QStringLiteral("dev"));
    EXPECT_EQ(stored().quickCommands.first().command, QStringLiteral("npm run dev"));
    EXPECT_EQ(stored().quickCommands.first().workingDirectory, folder.path());
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowAddQuickCommand,
                         ::testing::Values(
                             // A service or agent pane asks the window's dialog presenter.
                             AddCommandCase{"paneHeader",
                                            [](OverlayWindow &w, const QuickCommandOwner &owner) {
                                                ProjectDialogPresenter *dialogs = w.view->paneContext().dialogs;
                                                // Leaves just this function when it fails; the test
                                                // body goes on and then stops at its own check for
                                                // the sheet.
                                                ASSERT_NE(dialogs, nullptr);
                                                dialogs->addQuickCommand(owner);
                                            }},
                             // The sidebar's folder and service menus call the window's sidebar action.
                             AddCommandCase{"sidebar",
                                            [](OverlayWindow &w, const QuickCommandOwner &owner) {
                                                // Built anew for this call from the window's view,
                                                // state and theme, like the actions in the worktree
                                                // test above.
                                                SidebarActions actions = MainWindowChrome::sidebarActions(
                                                    w.view.get(), *w.s.state, w.theme, nullptr);
                                                ASSERT_TRUE(actions.addQuickCommand);
                                                actions.addQuickCommand(owner);
                                            }}),
                         caseName);

} // namespace
