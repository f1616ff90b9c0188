// The break overlay's moving background: the noise against an independent implementation, what
// each look seeds, the frame clock, reseeding, clicks and their pull, the per-look motion rules
// that can be checked by hand, and frames actually painted.

#include "focus_timer/PomodoroNebulaEngine.h"
#include "focus_timer/SimplexNoise.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>

using namespace bramblet;

namespace {

using Style = PomodoroVisualStyle;
constexpr double twoPi = 2 * std::numbers::pi;

// A second implementation of the same noise, written separately in Python 3, gave these values.
struct NoiseCase {
    double x, y, z, expected;
};
// The points mix the origin, fractions, negative values and coordinates on both sides of 256.
// Table-driven noise commonly wraps its lattice index at 256, so a mistake in wrapping or in
// rounding negative numbers down would show up here.
const NoiseCase noiseCases[] = {
    {0, 0, 0, 0},
    {0.5, 0.5, 0.5, 0},
    {1.25, -3.5, 7.75, 0.2200494084362154},
    {12.3, 45.6, 78.9, 0.18111405866667579},
    {99.9, 0.01, 50, 0.42624190768872711},
    {-20.5, 13.25, -0.75, -0.8748489068930041},
    {3.14159, 2.71828, 1.41421, 0.17302705446382266},
    {255.5, 256.5, -257.5, 0.10787818930026238},
    {0.1, 0.2, 0.3, 0.63589036799999976},
    {57.5, 0.9, 58, -0.0085669439999999861},
};

// An engine with a clock in seconds that the test moves itself. step does not advance now, so two
// calls in a row without a change to it are frames with no time between them.
struct Frame {
    PomodoroNebulaEngine engine;
    double now = 1000;
    // Passes on what stepFrame returns, which is false when the canvas is too small to use.
    bool step(Style style, double w = 1200, double h = 800, bool reduce = false)
    {
        return engine.stepFrame(style, reduce, w, h, now);
    }
};

} // namespace

TEST(SimplexNoise, MatchesAnIndependentImplementation)
{
    for (const NoiseCase &c : noiseCases)
        EXPECT_NEAR(simplexNoise3D(c.x, c.y, c.z), c.expected, 1e-12) << c.x << ", " << c.y << ", " << c.z;
    // The same point has to give exactly the same value twice, so no tolerance here: the noise may
    // keep no state between calls.
    EXPECT_EQ(simplexNoise3D(4.2, 1.1, 9.9), simplexNoise3D(4.2, 1.1, 9.9));
}

TEST(NebulaSeeding, EachLookSeedsItsBlobsAndStars)
{
    struct Case {
        Style style;
        qsizetype blobs, stars;
        // Star positions are fractions of the canvas, so a limit of 0.5 for etherealDrift keeps
        // its stars in the upper half.
        double starYMax, starSizeMin, starSizeMax;
    };
    for (const Case &c :
         {Case{Style::floatingBubbles, 20, 30, 1, 1, 2.5}, Case{Style::softPulsate, 22, 15, 1, 1, 2},
          Case{Style::etherealDrift, 25, 20, 0.5, 1.5, 3}, Case{Style::gentleGlow, 18, 25, 1, 1, 2.5}}) {
        PomodoroNebulaEngine engine;
        // A new engine has no arrangement yet, so the first call has to seed and report true.
        ASSERT_TRUE(engine.reseedIfNeeded(c.style, 1200, 800));
        EXPECT_EQ(engine.blobs().size(), c.blobs) << int(c.style);
        EXPECT_EQ(engine.stars().size(), c.stars) << int(c.style);
        for (const CloudBlob &b : engine.blobs()) {
            for (double offset : {b.noiseOffsetX, b.noiseOffsetY, b.noiseOffsetZ}) {
                EXPECT_GE(offset, 0);
                EXPECT_LE(offset, 100);
            }
            // A phase anywhere in one full turn lets the blobs start at different points of their
            // cycle instead of moving in step.
            EXPECT_GE(b.phase, 0);
            EXPECT_LE(b.phase, twoPi);
        }
        for (const StarSparkle &s : engine.stars()) {
            EXPECT_LE(s.y, c.starYMax);
            EXPECT_GE(s.size, c.starSizeMin);
            EXPECT_LE(s.size, c.starSizeMax);
        }
    }
}

TEST(NebulaSeeding, GroupsKeepTheirColoursAndTheRingsTheirDistance)
{
    // Hue intervals tell the groups apart, so a group landing at the wrong index shows here.
    struct Group {
        Style style;
        // Both ends belong to the group: 0 to 5 are six blobs.
        int first, last;
        double hueLow, hueHigh;
        // Distances from the canvas centre in fractions of its size. A negative ringLow means the
        // group has no ring to check.
        double ringLow = -1, ringHigh = -1;
    };
    const Group groups[] = {
        {Style::floatingBubbles, 0, 5, 0.58, 0.65},
        {Style::floatingBubbles, 6, 13, 0.48, 0.56},
        {Style::floatingBubbles, 14, 17, 0.5, 0.55},
        {Style::floatingBubbles, 18, 19, 0.06, 0.12},
        {Style::softPulsate, 0, 4, 0.75, 0.82, 0.3, 0.45},
        {Style::softPulsate, 5, 12, 0.66, 0.74, 0.1, 0.3},
        {Style::softPulsate, 13, 17, 0.7, 0.74, 0, 0.15},
        {Style::softPulsate, 18, 21, 0.48, 0.54},
        {Style::etherealDrift, 0, 5, 0.03, 0.08},
        {Style::etherealDrift, 21, 24, 0.88, 0.96},
        {Style::gentleGlow, 0, 4, 0.75, 0.82},
        {Style::gentleGlow, 16, 17, 0.5, 0.56},
    };
    // Seeding is random, so one arrangement could meet the limits by luck. Twenty rounds with a
    // new engine for each group make a wrong range far more likely to show.
    for (int round = 0; round < 20; ++round) {
        for (const Group &g : groups) {
            PomodoroNebulaEngine engine;
            engine.reseedIfNeeded(g.style, 1000, 1000);
            for (int i = g.first; i <= g.last; ++i) {
                const CloudBlob &b = engine.blobs()[i];
                EXPECT_GE(b.hue, g.hueLow) << int(g.style) << " blob " << i;
                EXPECT_LE(b.hue, g.hueHigh) << int(g.style) << " blob " << i;
                if (g.ringLow >= 0) {
                    // The ring is measured back from the stored position, which brings rounding
                    // with it; the 1e-9 below allows for a blob seeded exactly on an edge.
                    const double r = std::hypot(b.baseX - 0.5, b.baseY - 0.5);
                    EXPECT_GE(r, g.ringLow - 1e-9);
                    EXPECT_LE(r, g.ringHigh + 1e-9);
                }
            }
        }
    }
}

TEST(NebulaClock, FirstFrameSlowFrameAndTinyCanvas)
{
    Frame f;
    // The height of 500 would do, but one side that is too small is enough to refuse the frame.
    // Nothing may be seeded and the clock may not start, as the next two checks show.
    EXPECT_FALSE(f.step(Style::softPulsate, 10, 500)) << "10 points is too small";
    EXPECT_FALSE(f.engine.currentStyle());
    EXPECT_EQ(f.engine.globalTime(), 0);

    ASSERT_TRUE(f.step(Style::softPulsate));
    EXPECT_EQ(f.engine.currentStyle(), Style::softPulsate);
    // The first frame has no earlier one to measure from, so it counts as a sixtieth of a second,
    // whatever the clock reads.
    EXPECT_DOUBLE_EQ(f.engine.globalTime(), 1.0 / 60);
    f.now += 5; // a stalled frame
    f.step(Style::softPulsate);
    // Five seconds passed, but a single frame may add no more than 1/15 of a second, so blobs do
    // not jump after a stall.
    EXPECT_DOUBLE_EQ(f.engine.globalTime(), 1.0 / 60 + 1.0 / 15);
    f.now -= 1; // a clock that went back moves nothing
    f.step(Style::softPulsate);
    EXPECT_DOUBLE_EQ(f.engine.globalTime(), 1.0 / 60 + 1.0 / 15);

    Frame reduced;
    reduced.step(Style::softPulsate, 1200, 800, true);
    // Reduced motion runs the engine's time at a quarter of its speed: 0.25 of the first frame's
    // 1/60.
    EXPECT_DOUBLE_EQ(reduced.engine.globalTime(), 0.25 / 60);
}

TEST(NebulaClock, ResizesUpTo100PointsKeepTheArrangementAndMoreReseed)
{
    Frame f;
    f.step(Style::gentleGlow, 1000, 700);
    const double firstBase = f.engine.blobs()[0].baseX;
    f.now += 0.5;
    // Width and height each differ by exactly 100 from the seeding size, which is still within the
    // limit.
    f.step(Style::gentleGlow, 1100, 600); // 100 and 100: kept
    EXPECT_EQ(f.engine.blobs()[0].baseX, firstBase);
    EXPECT_GT(f.engine.globalTime(), 0.05);
    f.now += 0.05;
    f.step(Style::gentleGlow, 1060, 650); // small steps from the seeding size...
    // lastSize stays at the size that was seeded, not the size of the latest frame. Otherwise a
    // slow drag in small steps would never reach the limit, however far it went.
    EXPECT_EQ(f.engine.lastSize(), QSizeF(1000, 700));
    f.now += 0.05;
    f.step(Style::gentleGlow, 1101, 650); // ...that add up to 101 reseed
    // The width is only 41 more than in the frame before but 101 more than at seeding, and one
    // side over the limit is enough.
    EXPECT_EQ(f.engine.lastSize(), QSizeF(1101, 650));
    // Reseeding sets the time to zero and the same frame then adds its own 0.05. The tolerance
    // covers the rounding of differences between clock values near 1000.
    EXPECT_NEAR(f.engine.globalTime(), 0.05, 1e-9) << "the clock starts again";

    EXPECT_FALSE(f.engine.reseedIfNeeded(Style::gentleGlow, 1101, 650));
    // The size is unchanged here, so a new look alone is a reason to reseed.
    EXPECT_TRUE(f.engine.reseedIfNeeded(Style::softPulsate, 1101, 650));
    EXPECT_EQ(f.engine.globalTime(), 0);
    EXPECT_EQ(f.engine.blobs().size(), 22);
}

TEST(NebulaClicks, AlternateAndKeepTheNewestFive)
{
    PomodoroNebulaEngine engine;
    engine.reseedIfNeeded(Style::floatingBubbles, 800, 600);
    engine.addAttractor(10, 10, 0, 600);
    // The refused click must not count, because the count decides whether the next click pulls or
    // pushes.
    EXPECT_EQ(engine.clickCount(), 0) << "no size: ignored";
    for (int i = 0; i < 6; ++i) {
        // The six clicks lie within half a second, well inside their four-second life, so it is
        // the limit of five that drops the first and not its age.
        engine.setGlobalTime(0.1 * i);
        engine.addAttractor(80 * i, 60, 800, 600);
    }
    EXPECT_EQ(engine.clickCount(), 6);
    ASSERT_EQ(engine.attractors().size(), 5);
    // Click 0 was at x = 0. Click 1 was at 80 of 800 points, stored as the fraction 0.1, and is
    // now the oldest.
    EXPECT_DOUBLE_EQ(engine.attractors().first().x, 0.1) << "the first click was dropped";
    QList<bool> pulls;
    for (const TouchAttractor &a : engine.attractors())
        pulls.append(a.attract);
    // Clicks 0, 2 and 4 pull, 1, 3 and 5 push. With click 0 gone the list starts with a push. The
    // turn follows the running count: by list length, which stays at five, further clicks would
    // stop alternating.
    EXPECT_EQ(pulls, (QList<bool>{false, true, false, true, false}));
    EXPECT_DOUBLE_EQ(engine.attractors().first().y, 0.1);
}

TEST(NebulaClicks, PullFadesOverFourSecondsAndSparesABlobAtThePoint)
{
    PomodoroNebulaEngine engine;
    engine.reseedIfNeeded(Style::floatingBubbles, 1000, 500);
    EXPECT_EQ(engine.attractorOffset(0.2, 0.2, 1000, 500), QPointF());
    engine.addAttractor(500, 250, 1000, 500); // a pull at the centre
    const QPointF fresh = engine.attractorOffset(0.3, 0.5, 1000, 500);
    // Distance 0.2: strength 150 / (1000 * 0.2 + 80), towards +x.
    EXPECT_NEAR(fresh.x(), 150.0 / 280.0, 1e-12);
    EXPECT_NEAR(fresh.y(), 0, 1e-12);
    // The distance is 0.003. So close to the point there is no useful direction, and dividing by
    // the distance would give wild values.
    EXPECT_EQ(engine.attractorOffset(0.503, 0.5, 1000, 500), QPointF()) << "within 0.005 of the point";

    engine.setGlobalTime(2);
    // Half of the four seconds are over, so half the strength is left: 0.5 * 150 / 280, about
    // 0.268.
    EXPECT_NEAR(engine.attractorOffset(0.3, 0.5, 1000, 500).x(), 0.5 * 150.0 / 280.0, 1e-12);
    engine.setGlobalTime(4);
    EXPECT_EQ(engine.attractorOffset(0.3, 0.5, 1000, 500), QPointF()) << "faded out at exactly four seconds";
    // Asking for the offset removes nothing. At four seconds the strength is zero, but the entry
    // stays until a frame finds it older than that.
    EXPECT_EQ(engine.attractors().size(), 1) << "still alive at four";

    engine.addAttractor(500, 250, 1000, 500); // the second click pushes
    // The first click has faded to zero at this moment, so the sign comes from the second one
    // alone: away from the centre, towards -x.
    EXPECT_LT(engine.attractorOffset(0.3, 0.5, 1000, 500).x(), 0);

    // The first frame in which the first one is older than four seconds drops it.
    Frame f;
    f.step(Style::floatingBubbles, 1000, 500);
    f.engine.addAttractor(10, 10, 1000, 500);
    // 61 frames of 1/15 second are about 4.07 seconds, just past the limit; 60 would land on it
    // and leave the outcome to rounding.
    for (int i = 0; i < 61; ++i) {
        f.now += 1.0 / 15;
        f.step(Style::floatingBubbles, 1000, 500);
    }
    EXPECT_TRUE(f.engine.attractors().isEmpty());
}

TEST(NebulaMotion, FloatingBubblesAtTimeZeroAndItsLayers)
{
    PomodoroNebulaEngine engine;
    engine.reseedIfNeeded(Style::floatingBubbles, 1200, 800);
    const QList<PomodoroNebulaEngine::Placement> placed = engine.placeBlobs(1200, 800);
    ASSERT_EQ(placed.size(), 20);
    const CloudBlob &b = engine.blobs()[0];
    const PomodoroNebulaEngine::Placement &p = placed[0];
    // No frame was stepped, so the engine's time is zero and the whole position follows from the
    // seeded values: the base point in pixels plus up to 180 points of noise.
    EXPECT_NEAR(p.cx, b.baseX * 1200 + 180 * simplexNoise3D(b.noiseOffsetX, 0, b.noiseOffsetZ), 1e-9);
    // The shift of 50 in the third coordinate reads another part of the noise, so height and width
    // do not wander together.
    EXPECT_NEAR(p.cy, b.baseY * 800 + 150 * simplexNoise3D(b.noiseOffsetY, 0, b.noiseOffsetZ + 50), 1e-9);
    // The radius swings by 12 percent: a phase of pi / 2 gives 1.12 times the seeded value.
    EXPECT_NEAR(p.rx, (1 + 0.12 * std::sin(b.phase)) * b.radiusX, 1e-9);
    // Keyed by the blob's own index, so the layer checks do not depend on the order in which the
    // blobs are placed.
    QMap<int, int> layerOf;
    for (const auto &placement : placed)
        layerOf[placement.index] = placement.layer;
    EXPECT_EQ(layerOf[14], 1);
    EXPECT_EQ(layerOf[15], 1);
    EXPECT_EQ(layerOf[16], 2);
    EXPECT_EQ(layerOf[17], 2);
    EXPECT_EQ(layerOf[0], 0);
}

TEST(NebulaMotion, EtherealDriftRisesAndWrapsBelowTheBottom)
{
    PomodoroNebulaEngine engine;
    engine.reseedIfNeeded(Style::etherealDrift, 900, 600);
    QList<CloudBlob> &blobs = engine.mutableBlobs();
    // A radius of 300 on a height of 600 is 0.5, so with baseY at -0.5 the blob's lower edge lies
    // exactly on the top of the canvas.
    blobs[0].radiusY = 300;
    blobs[0].opacity = 0.5;
    blobs[0].baseY = -0.5;
    blobs[1].baseY = 0.5;
    const double before = blobs[1].baseY;
    engine.advanceEtherealDrift(0, 600);
    EXPECT_DOUBLE_EQ(engine.blobs()[0].baseY, -0.5) << "exactly at the edge: not yet gone";
    engine.advanceEtherealDrift(0.01, 600);
    // It comes back at 1 + 0.5, with its upper edge on the bottom of the canvas, so it rises into
    // view instead of popping up.
    EXPECT_DOUBLE_EQ(engine.blobs()[0].baseY, 1.5);
    // The column is drawn afresh on a wrap, so the range is checked and not a value.
    EXPECT_GE(engine.blobs()[0].baseX, 0.15);
    EXPECT_LE(engine.blobs()[0].baseX, 0.85);
    // Rise is (opacity + 0.5) * seconds * 0.012, so stronger blobs climb faster: an opacity of 0.5
    // gives 0.00012 of the height in this step. Blob 1 starts in the middle and cannot wrap here.
    EXPECT_NEAR(before - engine.blobs()[1].baseY, (engine.blobs()[1].opacity + 0.5) * 0.01 * 0.012, 1e-12);
}

TEST(NebulaMotion, GentleGlowKeepsItsHeights)
{
    Frame f;
    for (int i = 0; i < 30; ++i) {
        // Half a second counts as 1/15 at most, so the 30 frames cover nearly two seconds of
        // motion.
        f.now += 0.5;
        f.step(Style::gentleGlow);
        // Compared exactly: this look may change other parts of a blob's placement, but its height
        // has to be the seeded number itself.
        for (const auto &p : f.engine.placeBlobs(1200, 800))
            EXPECT_EQ(p.ry, f.engine.blobs()[p.index].radiusY);
    }
}

TEST(NebulaStars, TwinkleThreshold)
{
    PomodoroNebulaEngine engine;
    StarSparkle star;
    // a = (sin(offset) + 1) / 2 at time 0.
    star.flickerOffset = std::asin(-0.4); // a = 0.3
    // Below the threshold the star has no opacity at all, an empty optional and not a zero, so it
    // can be left out of the painting.
    EXPECT_FALSE(engine.starOpacity(star));
    star.flickerOffset = std::numbers::pi / 2; // a = 1
    ASSERT_TRUE(engine.starOpacity(star));
    EXPECT_NEAR(*engine.starOpacity(star), 0.55, 1e-12);
}

TEST(NebulaPainting, EveryLookPaintsLightOverItsBase)
{
    for (Style style : {Style::floatingBubbles, Style::softPulsate, Style::etherealDrift, Style::gentleGlow}) {
        PomodoroNebulaEngine engine;
        QImage image(480, 320, QImage::Format_ARGB32_Premultiplied);
        for (int frame = 0; frame < 3; ++frame) {
            // Each frame starts from black, so light cannot build up over the three frames and
            // pass the check by itself.
            image.fill(Qt::black);
            QPainter painter(&image);
            // Nothing seeds the engine beforehand: renderFrame has to do that on its first call as
            // well as paint. The time moves on by 1/60 of a second per frame.
            engine.renderFrame(painter, style, false, 480, 320, 10 + frame / 60.0);
        }
        // Some pixel is clearly lighter than the base colour and the picture is not flat.
        int brightest = 0, darkest = 255;
        // Every fourth pixel in both directions, 9600 in all, is plenty for soft shapes.
        // Brightness alone would let an evenly filled canvas through, so the spread between
        // lightest and darkest is checked too.
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                const int v = qGray(image.pixel(x, y));
                brightest = std::max(brightest, v);
                darkest = std::min(darkest, v);
            }
        }
        EXPECT_GT(brightest, 30) << int(style);
        EXPECT_GT(brightest - darkest, 10) << int(style);
    }
}
