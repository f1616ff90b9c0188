// The panes as a person sees them, in a dark and a light theme: a running service beside a
// stopped one and an empty pane, and the drop overlay over a pane. With BRAMBLET_SNAPSHOT_DIR
// set the pictures are written there to be looked at.

#include "PaneHarness.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "layout/DropZoneOverlay.h"
#include "layout/PaneDragData.h"
#include "layout/ServicePaneView.h"
#include "ui/logs/UnifiedLogView.h"

#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Renders a split view of three panes offscreen and checks single pixels against the theme's
// colours, once per contrasting theme. ThreePaneView builds the view and can start the web
// service; each test then brings the panes into the state it wants, renders the whole view into
// one image and saves it before checking. Pixel positions are in the view's coordinates, so points
// inside a pane are first mapped from the pane to the view. The fixed offsets depend on the view
// size and split ratios chosen in ThreePaneView.
class PaneSnapshots : public ::testing::TestWithParam<NamedTheme> {
protected:
    QString snap(const QString &what) const { return what + u'-' + QLatin1String(GetParam().name); }
};

struct ThreePaneView {
    PaneHarness f;
    // The script prints two lines to stdout and one to stderr, the three entries startWeb() waits
    // for. It then loops so that the service stays running, and the trap lets it exit with 0 when
    // it is told to stop.
    Service web = makeService(QStringLiteral("web"),
                              QStringLiteral("trap 'exit 0' INT TERM HUP; echo 'vite v5.2.0 dev server'; "
                                             "echo '  ➜  Local:   http://localhost:5173/'; echo 'ready in 312 ms' >&2; "
                                             "while :; do sleep 0.1; done"));
    Service api = makeService(QStringLiteral("api"));
    QUuid webPanel = QUuid::createUuid();
    QUuid apiPanel = QUuid::createUuid();
    QUuid emptyPanel = QUuid::createUuid();
    QUuid layoutId;

    explicit ThreePaneView(BuiltInTheme theme)
        : f(theme)
    {
        // The links must be set before showView(), which is given copies of the services.
        api.links = {
            ProjectLink{QUuid::createUuid(), QStringLiteral("docs"), QStringLiteral("http://localhost:4000/")}};
        layoutId =
            f.showView({web, api},
                       LayoutNode::split(QUuid::createUuid(), SplitAxis::horizontal, 0.55, panelOf(webPanel, web.id),
                                         LayoutNode::split(QUuid::createUuid(), SplitAxis::vertical, 0.5,
                                                           panelOf(apiPanel, api.id),
                                                           LayoutNode::panel(emptyPanel, PanelContent::emptyPane()))),
                       {1100, 640});
    }

    bool startWeb()
    {
        QCoro::connect(f.state->startService(web.id), f.state, [](bool) {});
        auto *pane = qobject_cast<ServicePaneView *>(f.view->panelView(webPanel)->content());
        // The process state, the log buffer and the drawn log can each lag behind the one before.
        // The picture needs all three, so waiting for the running state alone could catch an empty
        // log.
        return QTest::qWaitFor(
            [&] {
                return f.state->viewModel(web.id)->project().state == ProcessState::running &&
                    f.state->logBuffer(web.id)->entries().size() >= 3 &&
                    pane->logView()->renderedEntryOrder().size() >= 3;
            },
            bramblet::test::kProgramDeadlineMs);
    }
};

TEST_P(PaneSnapshots, ThreePanesWithARunningService)
{
    ThreePaneView v(GetParam().theme);
    ASSERT_TRUE(v.startWeb());
    auto *web = qobject_cast<ServicePaneView *>(v.f.view->panelView(v.webPanel)->content());
    // No real pointer moves over an offscreen view, so the enter event is sent by hand to have the
    // pane drawn as hovered.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), web->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(web, &enter);
    StateHarness::settle();
    const QImage image = render(v.f.view.get());
    saveSnapshot(image, snap(QStringLiteral("Panes-three")));
    saveSnapshot(renderAt(v.f.view.get(), 2), snap(QStringLiteral("Panes-three@2x")));

    const Theme &t = v.f.theme;
    // Header row, hairline under it, pane body; the divider between the columns.
    const int dividerX = v.f.view->panelView(v.webPanel)->width();
    EXPECT_TRUE(pixelIs(image, {dividerX, 300}, t.hairline()));
    EXPECT_TRUE(pixelIs(image, {200, 4}, t.paneHeader()));
    EXPECT_TRUE(pixelIs(image, {200, 36}, t.hairline()));
    PaneView *apiPane = v.f.view->panelView(v.apiPanel);
    const QRect apiHeader(apiPane->mapTo(v.f.view.get(), QPoint(0, 0)), apiPane->size());
    EXPECT_TRUE(pixelIs(image, apiHeader.topLeft() + QPoint(apiHeader.width() - 60, 4), t.paneHeader()));
    // The running dot of the web pane is green, the stopped one of the api pane grey.
    EXPECT_TRUE(
        anyPixelIs(image, QRect(12, 14, 10, 10), ServicePaneView::stateColor(ProcessState::running, t.isLight()), 30));
    // The api pane is at the top of the right column, so its dot has the same y as the web pane's
    // and only x is shifted. Looking for one matching pixel in a 10 x 10 square allows for the
    // dot's smoothed edge.
    EXPECT_TRUE(anyPixelIs(image, QRect(apiHeader.x() + 12, 14, 10, 10),
                           ServicePaneView::stateColor(ProcessState::stopped, t.isLight()), 30));
}

TEST_P(PaneSnapshots, DropOverlayOverAPane)
{
    ThreePaneView v(GetParam().theme);
    PaneView *target = v.f.view->panelView(v.apiPanel);
    std::unique_ptr<QMimeData> mime(PaneDragData{v.webPanel, PanelContent::project(v.web.id), false}.mimeData());
    const QPoint left(target->width() / 10, target->height() / 2);
    QDragEnterEvent enter(left, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    ASSERT_EQ(target->activeDropZone(), DropZone::left);
    const QImage image = render(v.f.view.get());
    saveSnapshot(image, snap(QStringLiteral("Panes-drop-left")));

    // The left band is tinted with the highlight colour, the bar lies on its inner border, and
    // the rest of the pane keeps its own colour.
    const QPoint origin = target->mapTo(v.f.view.get(), QPoint(0, 0));
    // The tint is blended over a pane colour that differs by theme, so the check is only that blue
    // outweighs red, not an exact colour.
    const QColor tint = image.pixelColor(origin + QPoint(10, target->height() / 2 + 20));
    EXPECT_GT(tint.blue(), tint.red());
    // The left band covers a quarter of the pane. At a width of 400 the bar is expected around x =
    // 100, and the search covers 98 to 101.
    const int barX = qRound(target->width() * 0.25);
    EXPECT_TRUE(anyPixelIs(image, QRect(origin + QPoint(barX - 2, target->height() / 2), QSize(4, 1)),
                           QColor(QString::fromLatin1(DropZoneOverlay::kHighlightHex)), 6));
    EXPECT_TRUE(pixelIs(image, origin + QPoint(target->width() - 20, target->height() / 2), v.f.theme.pane(), 3));
}

// The theme name ends both the test name and, through snap(), the picture's file name, so two
// themes with one name would overwrite each other's pictures.
INSTANTIATE_TEST_SUITE_P(Themes, PaneSnapshots, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace bramblet::test
