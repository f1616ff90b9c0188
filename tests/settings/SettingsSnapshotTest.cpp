// Every page of the settings window drawn offscreen in a dark and a light theme at 1x and 1.5x
// (written when BRAMBLET_SNAPSHOT_DIR is set), with the sidebar's selection in the theme's colours.

#include "SettingsTestSupport.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

class SettingsPageSnapshots : public ::testing::TestWithParam<NamedTheme> {};

} // namespace

TEST_P(SettingsPageSnapshots, EveryPageDrawsInTheTheme)
{
    SettingsHarness f;
    f.theme.setColors(builtInThemeColors(GetParam().theme));
    SettingsView &view = f.makeView();
    view.setPalette(f.theme.palette());
    view.show();
    for (SettingsSection section : allSettingsSections()) {
        view.sidebarRow(section)->click();
        ASSERT_EQ(view.shownSection(), section);
        const QImage image = renderAt(&view, 1.0);
        // The selected row is drawn on the theme's selection colour, the others on its chrome.
        const QRect selected = view.sidebarRow(section)->geometry().translated(
            view.sidebarRow(section)->parentWidget()->mapTo(&view, QPoint(0, 0)));
        EXPECT_TRUE(pixelIs(image, QPoint(selected.right() - 4, selected.center().y()), f.theme.selection()))
            << enumText(section).toStdString();
        EXPECT_TRUE(pixelIs(image, QPoint(4, view.height() - 4), f.theme.chrome()));
        const QString name =
            QStringLiteral("SettingsPage-%1-%2").arg(enumText(section), QLatin1String(GetParam().name));
        saveSnapshot(image, name + QStringLiteral("@1x"));
        saveSnapshot(renderAt(&view, 1.5), name + QStringLiteral("@1.5x"));
    }
}

TEST_P(SettingsPageSnapshots, EveryPageDrawsWholeWhenTheWindowIsTallEnough)
{
    SettingsHarness f;
    f.theme.setColors(builtInThemeColors(GetParam().theme));
    SettingsView &view = f.makeView();
    view.setPalette(f.theme.palette());
    view.show();
    for (SettingsSection section : allSettingsSections()) {
        view.sidebarRow(section)->click();
        auto *page = qobject_cast<QScrollArea *>(view.currentPage());
        // The content's height at the width it gets; wrapping texts make it depend on the width.
        const int contentHeight = page && page->widget() && page->widget()->layout()
            ? page->widget()->layout()->totalHeightForWidth(page->viewport()->width())
            : 0;
        view.resize(SettingsView::contentWidth,
                    std::max(SettingsView::minimumContentHeight, contentHeight + SettingsView::headerHeight + 1));
        const QImage image = renderAt(&view, 1.0);
        // The page's height for its width is what it takes: at that height nothing scrolls.
        if (page) {
            EXPECT_EQ(page->verticalScrollBar()->maximum(), 0) << enumText(section).toStdString();
        }
        saveSnapshot(
            image, QStringLiteral("SettingsPageWhole-%1-%2@1x").arg(enumText(section), QLatin1String(GetParam().name)));
        view.resize(SettingsView::contentWidth, SettingsView::minimumContentHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsWindow, SettingsPageSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);
