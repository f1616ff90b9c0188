// The main window's content follows the selected view: its panes while one is selected, built anew
// for another view, and a plain notice, drawn in the theme, when there is no view to show.

#include "ShellStateFixture.h"
#include "layout/PaneView.h"
#include "layout/SplitLayoutView.h"
#include "shell/WorkspaceContentView.h"
#include "state/SelectionStore.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

struct ContentFixture {
    LoadedState s;
    Theme theme{s.state->theme()};
    WorkspaceContentView view{*s.state, theme};

    ContentFixture()
    {
        view.resize(640, 400);
        view.show();
    }
    bool showsEmptyState() const { return view.splitView() == nullptr && view.emptyState()->isVisible(); }
    QStringList emptyStateTexts() const
    {
        QStringList texts;
        for (const QLabel *label : view.emptyState()->findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }
};

TEST(WorkspaceContent, WithNoViewItSaysSoInTheThemesColours)
{
    ContentFixture f;
    EXPECT_FALSE(f.s.state->selectionStore().selectedLayoutId().has_value());
    EXPECT_TRUE(f.showsEmptyState());
    EXPECT_EQ(f.view.shownLayoutId(), std::nullopt);
    EXPECT_TRUE(f.emptyStateTexts().contains(QStringLiteral("No view is open")))
        << f.emptyStateTexts().join(", ").toStdString();

    // The corner holds no label: it is the theme's window colour as drawn.
    const QImage drawn = f.view.grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(2, 2)), f.theme.window());
}

TEST(WorkspaceContent, ShowsTheSelectedViewsPanesAndFollowsTheSelection)
{
    ContentFixture f;
    // Panes of services that exist, so no pane is taken for dead and removed.
    Service one = makeService(QStringLiteral("one"));
    one.id = tree::uuid(901);
    Service two = makeService(QStringLiteral("two"));
    two.id = tree::uuid(902);
    const Workspace w = f.s.addWorkspace(QStringLiteral("Orchard"), {one, two});
    const Layout a = f.s.view(w.id, tree::project(1, 901), QStringLiteral("a"));
    const Layout b = f.s.view(w.id, tree::project(2, 902), QStringLiteral("b"));

    f.s.select(w.id, a.id);
    ASSERT_TRUE(waitUntil([&] { return f.view.shownLayoutId() == a.id; }));
    ASSERT_NE(f.view.splitView(), nullptr);
    EXPECT_TRUE(f.view.splitView()->isVisible());
    EXPECT_FALSE(f.view.emptyState()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return f.view.splitView()->panelView(tree::uuid(1)) != nullptr; }));
    EXPECT_EQ(f.view.splitView()->panelView(tree::uuid(2)), nullptr);

    f.s.select(w.id, b.id);
    ASSERT_TRUE(waitUntil([&] { return f.view.shownLayoutId() == b.id; }));
    ASSERT_NE(f.view.splitView(), nullptr);
    EXPECT_EQ(f.view.splitView()->layoutId(), b.id);
    EXPECT_TRUE(waitUntil([&] { return f.view.splitView()->panelView(tree::uuid(2)) != nullptr; }));
    EXPECT_EQ(f.view.splitView()->panelView(tree::uuid(1)), nullptr);

    // The shown view removed: whatever the state selects next is shown, or the notice.
    f.s.state->removeLayout(*f.s.state->layoutWithId(b.id));
    StateHarness::settle();
    ASSERT_TRUE(waitUntil([&] { return f.view.shownLayoutId() != b.id; }));
    if (f.s.state->selectedLayout()) {
        EXPECT_EQ(f.view.shownLayoutId(), f.s.state->selectionStore().selectedLayoutId());
    } else {
        EXPECT_TRUE(f.showsEmptyState());
    }

    f.s.state->selectionStore().setSelectedLayoutId(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return f.showsEmptyState(); }));
}

} // namespace
