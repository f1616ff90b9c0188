// The window's own areas as drawn, in a dark and a light theme at 1x and 1.5x: the view area, an
// agent pane, a service pane with its header and quick-commands bar, an empty pane, a pane that
// stands in for content this build has no view for, the placeholder of a floated pane, the floating
// window with its header, the dividers between panes and the process manager's window. Each takes
// its colour from the theme, and 1-pixel lines stay one device pixel thick at 1.5x. With
// BRAMBLET_SNAPSHOT_DIR set the pictures are written there.

#include "ShellStateFixture.h"
#include "layout/EmptyPaneView.h"
#include "layout/FloatingPaneHeader.h"
#include "layout/FloatingPaneWindow.h"
#include "layout/PaneHeaderBar.h"
#include "layout/PaneView.h"
#include "layout/SplitLayoutView.h"
#include "layout/sheets/QuickCommandsBar.h"
#include "shell/AuxiliaryWindows.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/chrome/QuickCommandRunsButton.h"
#include "shell/window/MainWindowContentArea.h"
#include "shell/window/MainWindowView.h"
#include "shell/window/SharedWorkspaceLayoutView.h"
#include "state/QuickCommandRunStore.h"
#include "support/TestSupport.h"
#include "ui/ChromeIconButton.h"
#include "ui/Snapshot.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Agent terminals that exist for every session.
struct FillsTerminals : AgentTerminalPort {
    bool hasTerminalView(const QUuid &) const override { return true; }
    std::optional<QSizeF> terminalHostSize(const QUuid &) const override { return QSizeF(400, 300); }
};

struct FilledWindow {
    LoadedState s{std::make_shared<FillsTerminals>()};
    Theme theme;
    std::unique_ptr<MainWindowView> view;
    QUuid layoutId;

    explicit FilledWindow(BuiltInTheme themeName, MainWindowView::Options options = {})
        : theme(builtInThemeColors(themeName))
    {
        Service web = makeService(QStringLiteral("web"));
        web.id = tree::uuid(900);
        web.quickCommands = {QuickCommand{QUuid::createUuid(), QStringLiteral("Tests"), QStringLiteral("npm test"),
                                          QString(), QStringLiteral("terminal")}};
        const Workspace w = s.addWorkspace(QStringLiteral("Orchard"), {web});
        for (int session : {50, 51}) {
            AgentSession agent = s.addAgent(tree::uuid(session));
            agent.name = QStringLiteral("Reviewer %1").arg(session);
            s.h.sessions->agentSessions.insert(agent.id, agent);
        }
        layoutId = s.view(w.id,
                          tree::h(10, tree::v(11, tree::agent(1, 50), tree::project(2, 900)),
                                  tree::v(12, tree::h(13, tree::device(3, std::nullopt), tree::agent(5, 51)),
                                          LayoutNode::panel(tree::uuid(4), PanelContent::emptyPane()))))
                       .id;
        view = std::make_unique<MainWindowView>(*s.state, theme, std::move(options));
        view->resize(1200, 760);
        view->show();
        s.select(w.id, layoutId);
    }
    SplitLayoutView *split() const
    {
        SharedWorkspaceLayoutView *area = view->contentArea()->layoutArea();
        return area != nullptr ? area->splitView(layoutId) : nullptr;
    }
    QRect inWindow(const QWidget *widget) const { return QRect(widget->mapTo(view.get(), QPoint()), widget->size()); }
};

// The device pixels of `image` (drawn at `scale`) across a vertical line at logical x `x`, along
// the row at logical y `y`: how many of them show `color` in full and how many are a blend.
struct LineCut {
    int full = 0;
    int blended = 0;
};

LineCut cutAcross(const QImage &image, qreal scale, int x, int y, const QColor &line, const QColor &beside)
{
    LineCut cut;
    const int row = int(y * scale);
    for (int px = int((x - 2) * scale); px <= int((x + 3) * scale); ++px) {
        const QColor c = image.pixelColor(px, row);
        if (pixelIs(image, {px, row}, line, 3))
            ++cut.full;
        else if (!pixelIs(image, {px, row}, beside, 3) && c != line)
            ++cut.blended;
    }
    return cut;
}

class WindowFills : public ::testing::TestWithParam<NamedTheme> {
protected:
    QString snap(const QString &what, qreal scale) const
    {
        return what + u'-' + QLatin1String(GetParam().name) + QStringLiteral("@%1x").arg(scale);
    }
};

TEST_P(WindowFills, AreasTakeTheThemesColoursAndLinesStayOneDevicePixel)
{
    FilledWindow f(GetParam().theme);
    ASSERT_TRUE(waitUntil([&] { return f.split() != nullptr && f.split()->panelView(tree::uuid(5)) != nullptr; }));
    f.s.state->detachPanel(f.layoutId, tree::uuid(5));
    FloatingPaneWindow *floating = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        floating = f.view->floatingWindows()->window(tree::uuid(5));
        return floating != nullptr && floating->isVisible() &&
            f.split()->panelView(tree::uuid(5))->shows() == PaneView::Shows::detached;
    }));
    floating->resize(420, 300);
    StateHarness::settle();
    const Theme &t = f.theme;

    auto *bar = f.view->findChild<QuickCommandsBar *>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->isVisible());
    auto *empty = f.view->findChild<EmptyPaneView *>();
    ASSERT_NE(empty, nullptr);
    auto *standIn = f.view->findChild<PaneStandIn *>();
    ASSERT_NE(standIn, nullptr);
    auto *placeholder = f.split()->panelView(tree::uuid(5))->findChild<PanePlaceholder *>();
    ASSERT_NE(placeholder, nullptr);
    PaneView *service = f.split()->panelView(tree::uuid(2));
    auto *header = service->findChild<PaneHeaderBar *>();
    ASSERT_NE(header, nullptr);
    PaneView *agent = f.split()->panelView(tree::uuid(1));
    ASSERT_NE(agent, nullptr);
    const QList<SplitDragHandle *> handles = f.split()->findChildren<SplitDragHandle *>();
    ASSERT_FALSE(handles.isEmpty());

    for (const qreal scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        const QImage window = renderAt(f.view.get(), scale);
        const QImage floated = renderAt(floating, scale);
        saveSnapshot(window, snap(QStringLiteral("WindowFills"), scale));
        saveSnapshot(floated, snap(QStringLiteral("WindowFillsFloating"), scale));
        const auto at = [scale](QPoint logical) { return QPoint(int(logical.x() * scale), int(logical.y() * scale)); };

        const QRect barRect = f.inWindow(bar);
        EXPECT_TRUE(pixelIs(window, at(barRect.bottomRight() - QPoint(3, 3)), t.paneHeader())) << "quick bar";
        EXPECT_TRUE(pixelIs(window, at(QPoint(barRect.right() - 3, barRect.top())), t.hairline())) << "its top line";
        const QRect headerRect = f.inWindow(header);
        EXPECT_TRUE(pixelIs(window, at(headerRect.topLeft() + QPoint(3, 3)), t.paneHeader())) << "pane header";
        const QRect emptyRect = f.inWindow(empty);
        EXPECT_TRUE(pixelIs(window, at(emptyRect.bottomLeft() + QPoint(4, -4)), t.pane())) << "empty pane";
        const QRect standInRect = f.inWindow(standIn);
        EXPECT_TRUE(pixelIs(window, at(standInRect.bottomRight() - QPoint(4, 4)), t.pane())) << "stand-in";
        const QRect placeholderRect = f.inWindow(placeholder);
        EXPECT_TRUE(pixelIs(window, at(placeholderRect.topLeft() + QPoint(4, 4)), t.pane())) << "placeholder";
        const QRect agentRect = f.inWindow(agent);
        EXPECT_TRUE(pixelIs(window, at(agentRect.bottomRight() - QPoint(4, 4)), t.pane())) << "agent pane";

        EXPECT_TRUE(pixelIs(floated, at(QPoint(4, 4)), t.paneHeader())) << "floating header";
        const int headerBottom = floating->header()->height() - 1;
        EXPECT_TRUE(pixelIs(floated, QPoint(int(30 * scale), int(std::ceil(headerBottom * scale))), t.hairline()))
            << "floating header's bottom line";
        EXPECT_TRUE(pixelIs(floated, at(QPoint(6, floating->height() - 6)), t.pane())) << "floating body";

        // The lines between panes: one device pixel of the hairline colour, no blend beside it.
        for (SplitDragHandle *handle : handles) {
            const QRect r = f.inWindow(handle);
            if (r.width() > r.height()) // a line across a stacked split
                continue;
            const int x = r.left() + r.width() / 2 - 1;
            const int y = r.top() + r.height() * 3 / 4;
            const QColor beside = window.pixelColor(int((x - 2) * scale), int(y * scale));
            const LineCut cut = cutAcross(window, scale, x, y, t.hairline(), beside);
            EXPECT_EQ(cut.full, 1) << "divider at x " << x;
        }
    }

    // The process manager's window: its own background in the theme's window colour.
    ProcessManagerWindow processes(f.theme);
    processes.resize(300, 200);
    processes.show();
    StateHarness::settle();
    const QImage image = renderAt(&processes, 1.0);
    saveSnapshot(image, snap(QStringLiteral("WindowFillsProcesses"), 1.0));
    EXPECT_TRUE(pixelIs(image, QPoint(290, 190), t.window()));
}

// The notice a link opened outside leaves over the window's bottom edge, and the controls of the
// drawer this build has not, shown disabled: in the popover look and the kit's disabled look.
TEST_P(WindowFills, TheNoticeAndTheDisabledDrawerControls)
{
    MainWindowView::Options options;
    options.links.openExternally = [](const QUrl &) { return true; };
    options.links.ask = [](const QUrl &, QWidget *, std::function<void(bool)> answer) { answer(true); };
    FilledWindow f(GetParam().theme, std::move(options));
    const Theme &t = f.theme;
    const Service web = *f.s.state->serviceWithId(tree::uuid(900));
    QCoro::waitFor(f.s.state->quickCommandRunStore().run(web.quickCommands.first(), QuickCommandOwner{web},
                                                         QStringLiteral("test"), false));
    auto *tabBar = qobject_cast<LayoutTabBar *>(f.view->layoutTabBar());
    ASSERT_NE(tabBar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tabBar->runsButton() != nullptr && tabBar->runsButton()->isVisible(); }));
    QuickCommandRunsButton *runs = tabBar->runsButton();
    ChromeIconButton *drawer = tabBar->drawerButton();
    EXPECT_FALSE(runs->isEnabled());
    EXPECT_FALSE(drawer->isEnabled());

    f.view->paneContext().links.open(QUrl(QStringLiteral("http://localhost:5173")), f.view.get());
    QLabel *notice = f.view->notice();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    StateHarness::settle();

    for (const qreal scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        const QImage window = renderAt(f.view.get(), scale);
        const auto cut = [&](const QRect &logical) {
            return window.copy(QRect(QPoint(int(logical.x() * scale), int(logical.y() * scale)),
                                     QSize(int(logical.width() * scale), int(logical.height() * scale))));
        };
        const QRect noticeRect = f.inWindow(notice);
        const QImage shownNotice = cut(noticeRect.adjusted(-16, -16, 16, 16));
        saveSnapshot(shownNotice, snap(QStringLiteral("WindowNotice"), scale));
        const QRect controls = f.inWindow(runs).united(f.inWindow(drawer)).adjusted(-8, -6, 8, 6);
        saveSnapshot(cut(controls), snap(QStringLiteral("DrawerControlsDisabled"), scale));

        // A rounded card in the popover colour with a hairline edge, the text in the strong colour.
        const auto at = [scale](QPoint logical) { return QPoint(int(logical.x() * scale), int(logical.y() * scale)); };
        EXPECT_TRUE(pixelIs(window, at(QPoint(noticeRect.left() + 3, noticeRect.center().y())), t.popover(), 3));
        EXPECT_TRUE(anyPixelIs(
            window, QRect(at(QPoint(noticeRect.center().x() - 20, noticeRect.top())), QSize(int(40 * scale), 2)),
            t.hairline(), 4))
            << "its edge";
        EXPECT_TRUE(anyPixelIs(
            window, QRect(at(noticeRect.topLeft() + QPoint(8, 4)), at(noticeRect.bottomRight() - QPoint(8, 4))),
            t.textStrong(), 40))
            << "its text";
        // Its corner shows what lies beside the card.
        EXPECT_TRUE(
            pixelIs(window, at(noticeRect.topLeft()), window.pixelColor(at(noticeRect.topLeft() - QPoint(4, 0))), 6))
            << "its corners are rounded";
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowFills, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
