// The placeholder of a pane whose content sits in a floating window, drawn in a dark and a light
// theme: its "Reattach" button is a bordered button of the pane's own theme in both, whatever the
// application's palette is. With BRAMBLET_SNAPSHOT_DIR set the pane is written there.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

class DetachedPlaceholderLook : public ::testing::TestWithParam<NamedTheme> {};

TEST_P(DetachedPlaceholderLook, ReattachIsABorderedButtonInThePanesTheme)
{
    PaneHarness f(GetParam().theme);
    const Service web = makeService(QStringLiteral("web"));
    const QUuid panel = QUuid::createUuid();
    f.context->isPanelDetached = [&](const QUuid &id) { return id == panel; };
    f.showView({web}, panelOf(panel, web.id), {520, 320});
    PaneView *container = f.view->panelView(panel);
    ASSERT_EQ(container->shows(), PaneView::Shows::detached);
    auto *button = container->findChild<QAbstractButton *>(QStringLiteral("placeholder.button"));
    ASSERT_NE(button, nullptr);

    const QImage image = render(f.view.get());
    saveSnapshot(image, QStringLiteral("PaneDetached-") + QLatin1String(GetParam().name));
    const QRect body(button->mapTo(f.view.get(), QPoint(0, 0)), button->size());
    const Theme &theme = f.theme;
    EXPECT_TRUE(pixelIs(image, body.topLeft() + QPoint(4, body.height() / 2), theme.control(), 6)) << "filled";
    EXPECT_TRUE(anyPixelIs(image, QRect(body.left() + 8, body.top(), body.width() - 16, 1), theme.hairline(), 6))
        << "bordered";
    EXPECT_TRUE(anyPixelIs(image, body.adjusted(6, 4, -6, -4), theme.text(), 60)) << "labelled";
    EXPECT_TRUE(pixelIs(image, body.topLeft() + QPoint(-6, body.height() / 2), theme.pane(), 2));
}

INSTANTIATE_TEST_SUITE_P(Themes, DetachedPlaceholderLook, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
