// The window's service panes carry the "Start Agent" button, and it opens the agent picker.

#include "ShellStateFixture.h"
#include "agent_panes/AgentPickerPopover.h"
#include "agent_panes/AgentToggleButton.h"
#include "shell/NavigationStore.h"
#include "shell/window/MainWindowView.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

// Shows the main window over a loaded state, then adds a workspace with one service and selects a
// layout that holds it, so the pane and its button come from a change made after the window is up.
TEST(AgentLauncherHeaderButton, AServicePaneOffersStartAgentWhichOpensThePicker)
{
    LoadedState s;
    Theme theme(s.state->theme());
    NavigationStore navigation;
    MainWindowView::Options options;
    options.navigation = &navigation;
    MainWindowView view(*s.state, theme, options);
    view.resize(1400, 800);
    view.show();
    Service service = makeService(QStringLiteral("api"));
    // The layout refers to the service by this number: tree::project(1, 900) below has to name the
    // same 900.
    service.id = tree::uuid(900);
    const Workspace w = s.addWorkspace(QStringLiteral("Orchard"), {service});
    const Layout layout = s.view(w.id, tree::project(1, 900), QStringLiteral("a"));
    s.select(w.id, layout.id);

    AgentToggleButton *button = nullptr;
    // The pane may appear some time after select(), so the lookup is repeated until it succeeds,
    // and the assignment inside the condition keeps the button it found.
    ASSERT_TRUE(
        waitUntil([&] { return (button = view.findChild<AgentToggleButton *>(QStringLiteral("pane.startAgent"))); }));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Start Agent"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isPickerOpen());
    ASSERT_NE(button->picker(), nullptr);
    EXPECT_TRUE(button->picker()->listedTypes().contains(AgentType(QStringLiteral("shell"))));
    button->closePicker();
}
