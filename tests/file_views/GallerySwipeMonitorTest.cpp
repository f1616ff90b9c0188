// Touchpad swipes in the full-window viewer: the gesture rules as a table of scroll-event
// sequences, then real wheel events sent to a shown viewer over a real gallery.

#include "file_views/GallerySwipeMonitor.h"
#include "drawer/FileDrawerStore.h"
#include "drawer/MediaGallery.h"
#include "file_views/FileDrawerView.h"
#include "file_views/MediaViewer.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// One scroll event as the monitor receives it. The deltas are those of this event alone; the
// monitor adds them up over the gesture.
struct Step {
    Qt::ScrollPhase phase;
    double dx;
    double dy;
};

struct SwipeCase {
    const char *name;
    bool inverted;
    // The handler's answer in this case. With false the monitor must let the events through, even
    // though the gesture was a clear swipe.
    bool handlerTakes;
    std::vector<Step> steps;
    std::vector<int> directions; // what the handler was asked
    // Needs exactly one entry for each step, as the whole vectors are compared and a different
    // length counts as a failure.
    std::vector<bool> swallowed; // per step
};

// GoogleTest accepts only letters, digits and underscores here, and each name may occur once in
// the suite.
std::string swipeCaseName(const testing::TestParamInfo<SwipeCase> &info)
{
    return info.param.name;
}

class GallerySwipeRules : public testing::TestWithParam<SwipeCase> {};

TEST_P(GallerySwipeRules, DecideOnceAtSixtyPixels)
{
    const SwipeCase &c = GetParam();
    GallerySwipeMonitor monitor;
    std::vector<int> asked;
    // Records each question put to the handler, so a second one within the same gesture shows up
    // as an extra entry in asked.
    monitor.start([&](int direction) {
        asked.push_back(direction);
        return c.handlerTakes;
    });
    std::vector<bool> swallowed;
    for (const Step &step : c.steps)
        swallowed.push_back(monitor.handle(step.phase, step.dx, step.dy, c.inverted));
    EXPECT_EQ(asked, c.directions);
    EXPECT_EQ(swallowed, c.swallowed);
}

constexpr auto B = Qt::ScrollBegin, U = Qt::ScrollUpdate, E = Qt::ScrollEnd, M = Qt::ScrollMomentum,
               N = Qt::NoScrollPhase;

// In the first case the sum is 30 after one update, which waits, and 61 after the next, which asks
// the handler once with 1; from then on everything is swallowed, the end and the momentum
// included. Inverted scrolling turns -61 into the same 1. In the mostly vertical case the sums end
// at 170 and 70, wide enough for a swipe, but the gesture has already been judged vertical and
// stays so. A sum of 60 against 40 is exactly 1.5 times and still vertical.
INSTANTIATE_TEST_SUITE_P(
    Cases, GallerySwipeRules,
    testing::Values(
        // Fingers to the left without natural scrolling: a positive delta, so the next file.
        SwipeCase{"leftSwipeGoesOn",
                  false,
                  true,
                  {{B, 0, 0}, {U, 30, 0}, {U, 31, 2}, {U, 40, 0}, {E, 0, 0}, {M, 20, 0}},
                  {1},
                  {false, false, true, true, true, true}},
        SwipeCase{"theSameSwipeWithNaturalScrolling",
                  true,
                  true,
                  {{B, 0, 0}, {U, -30, 0}, {U, -31, 2}},
                  {1},
                  {false, false, true}},
        SwipeCase{"rightSwipeGoesBack", false, true, {{B, 0, 0}, {U, -61, 0}}, {-1}, {false, true}},
        SwipeCase{
            "justUnderTheThresholdWaits", false, true, {{B, 0, 0}, {U, 59, 0}, {E, 0, 0}}, {}, {false, false, false}},
        SwipeCase{"mostlyVerticalPasses",
                  false,
                  true,
                  {{B, 0, 0}, {U, 40, 50}, {U, 40, 20}, {U, 90, 0}},
                  {},
                  {false, false, false, false}},
        SwipeCase{"exactlyOneAndAHalfIsVertical", false, true, {{B, 0, 0}, {U, 60, 40}}, {}, {false, false}},
        SwipeCase{"refusedGesturePasses",
                  false,
                  false,
                  {{B, 0, 0}, {U, 80, 0}, {U, 80, 0}, {M, 80, 0}},
                  {1},
                  {false, false, false, false}},
        SwipeCase{"aNewBeginStartsOver",
                  false,
                  true,
                  {{B, 0, 0}, {U, 70, 0}, {E, 0, 0}, {B, 0, 0}, {U, -70, 0}},
                  {1, -1},
                  {false, true, true, false, true}},
        SwipeCase{"aMouseWheelNeverNavigates", false, true, {{N, 200, 0}, {N, 200, 0}}, {}, {false, false}}),
    swipeCaseName);

QString picture(const TempDir &dir, const QString &name)
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

// Passes the same delta as pixels and as angle, marked as not inverted, so a positive x asks for
// the next file. sendEvent delivers before it returns, which lets the test check the gallery
// straight afterwards.
void sendSwipe(QWidget *target, Qt::ScrollPhase phase, QPoint delta)
{
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent wheel(at, target->mapToGlobal(at), delta, delta, Qt::NoButton, Qt::NoModifier, phase, false);
    QApplication::sendEvent(target, &wheel);
}

TEST(GallerySwipeMonitor, ASwipeOverTheShownViewerMovesOneFile)
{
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    store.restore({}, [](const FileDrawerState &) {});
    FileDrawerView drawer(theme, store);
    drawer.setWindowTitle(QStringLiteral("Bramblet"));
    drawer.resize(800, 500);
    drawer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawer));
    store.addToGallery("Shots", {picture(dir, "a.png"), picture(dir, "b.png"), picture(dir, "c.png")}, std::nullopt,
                       MediaSection::Source::agent);
    MediaGallery *gallery = store.galleryTab("Shots");
    store.openViewer(gallery, 0);
    MediaViewer *viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (viewer = drawer.findChild<MediaViewer *>()) != nullptr; }));
    // The events below only mean something if the viewer's monitor is listening, so the test stops
    // here if it is not.
    ASSERT_TRUE(viewer->swipes()->isInstalled());

    sendSwipe(viewer, Qt::ScrollBegin, {0, 0});
    // Six updates of 25 make 150. The limit of 60 is passed at the third, with 75, and the rest
    // must not move a second time although they would add up to another 75.
    for (int i = 0; i < 6; ++i)
        sendSwipe(viewer, Qt::ScrollUpdate, {25, 0});
    sendSwipe(viewer, Qt::ScrollEnd, {0, 0});
    EXPECT_EQ(gallery->shownIndex(), 1) << "one gesture moves one file";
    sendSwipe(viewer, Qt::ScrollBegin, {0, 0});
    sendSwipe(viewer, Qt::ScrollUpdate, {-70, 0});
    EXPECT_EQ(gallery->shownIndex(), 0);
    // No ScrollEnd came before this: the new begin alone must clear the last gesture. The swipe
    // back then meets the first file and leaves the index at 0 instead of wrapping round.
    sendSwipe(viewer, Qt::ScrollBegin, {0, 0});
    sendSwipe(viewer, Qt::ScrollUpdate, {-70, 0});
    EXPECT_EQ(gallery->shownIndex(), 0) << "the first file stays";

    // The viewer is not necessarily gone when this returns, so its disappearance is waited for.
    store.closeViewer();
    EXPECT_TRUE(waitUntil([&] { return drawer.findChild<MediaViewer *>() == nullptr; }));
}

} // namespace
