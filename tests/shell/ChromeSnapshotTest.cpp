// The title row, the view tab bar and the status bar as a person sees them, in a dark and a light
// theme: several workspaces (one selected, one with a running service, one marked unread), several
// views (selected, running, unread, coloured, a long name cut short) and the Focus tab with a view.
// With BRAMBLET_SNAPSHOT_DIR set the pictures are written there to be looked at.

#include "ChromeHarness.h"

#include "model/BuiltInTheme.h"
#include "shell/chrome/LayoutTab.h"
#include "shell/chrome/LayoutTabBar.h"
#include "shell/chrome/WindowStatusBar.h"
#include "shell/chrome/WindowTitleRow.h"
#include "shell/chrome/WorkspaceTab.h"
#include "shell/chrome/WorkspaceTabBar.h"
#include "ui/Snapshot.h"
#include "ui/ThemedLabel.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

class ChromeSnapshots : public ::testing::TestWithParam<NamedTheme> {};

// Each theme's name becomes the suffix of its test and, further down, part of its picture's file
// name, so the themes do not overwrite each other's pictures.
INSTANTIATE_TEST_SUITE_P(Themes, ChromeSnapshots, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(ChromeSnapshots, TitleRowViewRowAndStatusBar)
{
    ChromeWorld w;
    Configuration::Settings settings = w.state->settings();
    // The theme is set through the state's settings because the harness's own theme follows the
    // state; setting colours on the widgets directly would bypass that path.
    settings.theme = builtInThemeId(GetParam().theme);
    // With collapsing on, tabs that are not selected have no name label, and the check on the long
    // name below needs one.
    settings.collapseInactiveViews = false;
    w.state->updateSettings(settings);
    StateHarness::settle();

    const Service api = makeService(QStringLiteral("api"));
    const Service web = makeService(QStringLiteral("web"));
    Workspace shop = makeWorkspace(QStringLiteral("Shop"), {api, web});
    shop.color = QStringLiteral("34D399");
    w.state->addWorkspace(shop);
    Workspace docs = makeWorkspace(QStringLiteral("Documentation"));
    docs.color = QStringLiteral("F472B6");
    w.state->addWorkspace(docs);
    Workspace infra = makeWorkspace(QStringLiteral("Infrastructure"));
    infra.color = QStringLiteral("FB923C");
    w.state->addWorkspace(infra);

    const Layout main = w.s.view(shop.id, tree::project(1, 900), QStringLiteral("Main"));
    // This panel shows the api service that is started further down, which makes Backend the
    // running view.
    LayoutNode running = LayoutNode::panel(QUuid::createUuid(), PanelContent::project(api.id));
    const Layout backend = w.s.view(shop.id, running, QStringLiteral("Backend"));
    Layout coloured = w.s.view(shop.id, tree::project(2, 901), QStringLiteral("Design review"));
    coloured.color = QStringLiteral("A855F7");
    coloured.icon = QStringLiteral("paintbrush");
    // The layout returned by view() is a local copy, so its new colour and icon reach the state
    // only through this call.
    w.state->persistLayout(coloured);
    const Layout unread = w.s.view(shop.id, tree::project(3, 902), QStringLiteral("Logs"));
    w.s.view(shop.id, tree::project(4, 903),
             QStringLiteral("A view with a very long name that the tab has to cut short somewhere"));
    const Layout docsView = w.s.view(docs.id, tree::project(5, 904), QStringLiteral("Drafts"));
    w.state->addLayoutToFocus(backend.id);
    w.s.h.sessions->unreadLayoutIds.insert(unread.id);
    // A view of a workspace that is not selected, so the unread mark has to show on the
    // Documentation tab in the title row.
    w.s.h.sessions->unreadLayoutIds.insert(docsView.id);
    w.s.select(shop.id, main.id);

    QCoro::waitFor(w.state->startService(api.id));
    // Waiting for the start call is not taken as proof that the service runs, so the count itself
    // is awaited. Shop was added first, hence first().
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state->workspaces().first().runningServiceCount() == 1; },
                                bramblet::test::kProgramDeadlineMs));

    auto *row = w.place(new WindowTitleRow(*w.state, w.theme));
    auto *views = w.place(new LayoutTabBar(*w.state, w.theme, shop.id));
    auto *status = w.place(new WindowStatusBar(*w.state, w.theme));
    // The height is exactly the sum of the three bars, so the stretch that show() appends to the
    // column has no room left to fill.
    w.window->resize(1100, WindowTitleRow::rowHeight + LayoutTabBar::barHeight + WindowStatusBar::barHeight);
    w.show();
    row->workspaceTabBar()->rebuild();
    views->rebuild();
    StateHarness::settle();

    WorkspaceTab *shopTab = row->workspaceTabBar()->tabFor(shop.id);
    ASSERT_NE(shopTab, nullptr);
    // One of Shop's two services runs, api but not web. Documentation has no services, and its tab
    // shows no count instead of "0/0".
    EXPECT_EQ(shopTab->countText(), QStringLiteral("1/2"));
    EXPECT_TRUE(row->workspaceTabBar()->tabFor(docs.id)->countText().isEmpty());
    // The view with the long name was added last, so its tab is the last one. The label's text
    // ends in an ellipsis, while the tooltip still gives the full name.
    LayoutTab *longTab = views->tabs().last();
    EXPECT_TRUE(longTab->nameLabel()->text().endsWith(QChar(0x2026))) << "a long name is cut short";
    EXPECT_EQ(longTab->toolTip(), longTab->layout().name);

    const QImage image = render(w.window.get());
    saveSnapshot(image, QStringLiteral("Chrome-rows-") + QLatin1String(GetParam().name));
    saveSnapshot(renderAt(w.window.get(), 2), QStringLiteral("Chrome-rows@2x-") + QLatin1String(GetParam().name));

    // The selected tabs join what lies below them; the others sit on their row's colour.
    const Theme &t = w.theme;
    // The sample points lie 2 pixels in from the left and 3 above the bottom of the tab, near the
    // seam with the row below. They are read from the first picture, not the one at scale 2,
    // because mapTo gives unscaled coordinates.
    EXPECT_TRUE(pixelIs(image, shopTab->mapTo(w.window.get(), QPoint(2, shopTab->height() - 3)), t.viewRow()));
    LayoutTab *selected = views->tabFor(main.id);
    const QPoint selectedAt = selected->mapTo(w.window.get(), QPoint(2, selected->height() - 3));
    EXPECT_TRUE(pixelIs(image, selectedAt, t.paneHeader()));
    // No widgets were put into the status bar here, so its middle shows the plain background.
    EXPECT_TRUE(pixelIs(image, status->mapTo(w.window.get(), QPoint(status->width() / 2, 14)), t.chrome()));
}

} // namespace
} // namespace bramblet::test
