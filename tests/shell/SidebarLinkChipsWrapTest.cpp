// The workspace's own link chips under "No Project" in a narrow sidebar: they wrap onto further
// rows inside the sidebar instead of running off its edge, and go back onto one row when it
// widens. With BRAMBLET_SNAPSHOT_DIR set, the narrow sidebar is drawn in both themes.

#include "SidebarWorld.h"

#include "layout/sheets/ProjectLinksBar.h"
#include "shell/sidebar/SidebarLinksRow.h"
#include "ui/Snapshot.h"
#include "ui/UiTestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

class SidebarLinkChipsWrap : public ::testing::TestWithParam<NamedTheme> {};

// The distinct tops of the chips, in the sidebar's coordinates.
QSet<int> chipRowsOf(ProjectLinksBar *bar, QWidget *view)
{
    QSet<int> tops;
    for (LinkChip *chip : bar->chips())
        tops.insert(chip->mapTo(view, QPoint(0, 0)).y());
    return tops;
}

TEST_P(SidebarLinkChipsWrap, NarrowSidebarPutsTheChipsOnMoreRowsInsideIt)
{
    SidebarWorld w(GetParam().theme);
    const Theme &theme = w.theme;
    for (const char *label : {"Staging dashboard", "Production", "Docs", "Metrics board", "Errors"}) {
        w.s.state->addWorkspaceLink(
            ProjectLink{QUuid::createUuid(), QString::fromUtf8(label), QStringLiteral("https://example.org")},
            w.workspace.id);
    }
    w.view->resize(220, 400);
    w.view->show();
    w.settle();
    auto *row = w.row<SidebarLinksRow>(SidebarRow::Kind::links);
    ASSERT_NE(row, nullptr);
    ProjectLinksBar *bar = row->bar();
    ASSERT_EQ(bar->chips().size(), 5);
    ASSERT_TRUE(waitUntil([&] { return chipRowsOf(bar, w.view.get()).size() >= 2; })) << "the chips wrapped";

    const QImage image = render(w.view.get());
    saveSnapshot(image, QStringLiteral("Sidebar-link-chips-narrow-") + QLatin1String(GetParam().name));
    for (LinkChip *chip : bar->chips()) {
        const QRect area(chip->mapTo(w.view.get(), QPoint(0, 0)), chip->size());
        EXPECT_TRUE(w.view->rect().contains(area)) << chip->link().label.toStdString() << " runs off the sidebar";
        EXPECT_TRUE(pixelIs(image, area.topLeft() + QPoint(3, area.height() / 2), theme.control(), 8))
            << chip->link().label.toStdString() << " is drawn";
    }
    // The rows below the links row keep clear of the taller row.
    const QRect rowArea(row->mapTo(w.view.get(), QPoint(0, 0)), row->size());
    for (LinkChip *chip : bar->chips())
        EXPECT_TRUE(rowArea.contains(QRect(chip->mapTo(w.view.get(), QPoint(0, 0)), chip->size())));

    // Wide again, one row.
    w.view->resize(900, 400);
    EXPECT_TRUE(waitUntil([&] { return chipRowsOf(bar, w.view.get()).size() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Themes, SidebarLinkChipsWrap, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
