/*
 * Animates and paints a soft coloured backdrop. A frame first steps: it reseeds if the style or
 * size has changed, advances a private clock and drops old clicks. Then it paints: the records and
 * the clock become placements, which are filled layer by layer into a reduced image, stretched
 * over the canvas and topped with stars or sparks. Both halves share the seeded lists, the clock
 * and the clicks, so the step has to come before the painting. Blobs are known only by their
 * position in the seeding order, which ties the group counts to the index ranges used for placing.
 */
#include "focus_timer/PomodoroNebulaEngine.h"

#include "focus_timer/SimplexNoise.h"

#include <QRadialGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bramblet {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

struct Interval {
    double low = 0, high = 0;
};

// One seeding group: how many blobs and the interval of every field. A ring group places its blobs
// around the canvas centre at a distance drawn from `ring` instead of from baseX and baseY.
struct SeedGroup {
    int count = 0;
    // Base positions are fractions of the canvas and radii are points, so a larger canvas spreads
    // the blobs out without enlarging them. The colour fields and the opacity are fractions from 0
    // to 1.
    Interval baseX, baseY;
    Interval radiusX, radiusY;
    Interval hue, saturation, brightness, opacity;
    std::optional<Interval> ring;
};

// Star positions are fractions of the canvas; the size is a radius in points, so a size of 2 gives
// a dot 4 points across.
struct StarSeed {
    int count = 0;
    Interval x, y, size;
};

// The order and the counts of the groups matter: seed() appends blobs group by group and
// placeBlobs() picks them by index, so a changed count moves later blobs into another range, with
// other motion and perhaps another layer. The lists are function statics, built on the first call,
// so the returned reference stays valid for the rest of the program.
const QList<SeedGroup> &seedGroups(PomodoroVisualStyle style)
{
    using I = Interval;
    static const QList<SeedGroup> floating{
        {6, I{0.05, 0.95}, I{0.05, 0.95}, I{400, 600}, I{400, 600}, I{0.58, 0.65}, I{0.6, 0.8}, I{0.3, 0.5},
         I{0.15, 0.25}, std::nullopt},
        {8, I{0.1, 0.9}, I{0.1, 0.9}, I{250, 400}, I{250, 400}, I{0.48, 0.56}, I{0.5, 0.8}, I{0.5, 0.8}, I{0.2, 0.4},
         std::nullopt},
        {4, I{0.2, 0.8}, I{0.2, 0.8}, I{150, 250}, I{150, 250}, I{0.5, 0.55}, I{0.3, 0.5}, I{0.85, 1.0}, I{0.3, 0.5},
         std::nullopt},
        {2, I{0.3, 0.7}, I{0.4, 0.8}, I{200, 350}, I{200, 350}, I{0.06, 0.12}, I{0.5, 0.7}, I{0.7, 0.9}, I{0.1, 0.2},
         std::nullopt},
    };
    // An empty I{} pair marks the ring groups, whose base intervals are never drawn from. The
    // counts 5, 8, 5 and 4 give the indices 0-4, 5-12, 13-17 and 18-21 that placeBlobs() uses.
    static const QList<SeedGroup> pulsate{
        {5, I{}, I{}, I{400, 550}, I{400, 550}, I{0.75, 0.82}, I{0.5, 0.7}, I{0.3, 0.5}, I{0.12, 0.22}, I{0.3, 0.45}},
        {8, I{}, I{}, I{250, 400}, I{250, 400}, I{0.66, 0.74}, I{0.5, 0.8}, I{0.5, 0.8}, I{0.2, 0.35}, I{0.1, 0.3}},
        {5, I{}, I{}, I{200, 350}, I{200, 350}, I{0.7, 0.74}, I{0.3, 0.5}, I{0.85, 1.0}, I{0.3, 0.5}, I{0, 0.15}},
        {4, I{0.1, 0.9}, I{0.1, 0.9}, I{150, 300}, I{150, 300}, I{0.48, 0.54}, I{0.4, 0.6}, I{0.6, 0.85}, I{0.12, 0.22},
         std::nullopt},
    };
    // The first three groups start at 0.3 of the height or lower, which leaves them room to rise.
    // The counts 6, 10, 5 and 4 give the indices 0-5, 6-15, 16-20 and 21-24.
    static const QList<SeedGroup> drift{
        {6, I{0.05, 0.95}, I{0.3, 1.0}, I{350, 550}, I{350, 550}, I{0.03, 0.08}, I{0.8, 1.0}, I{0.4, 0.7},
         I{0.15, 0.25}, std::nullopt},
        {10, I{0.1, 0.9}, I{0.3, 0.95}, I{200, 400}, I{200, 400}, I{0.07, 0.13}, I{0.7, 0.95}, I{0.7, 1.0}, I{0.2, 0.4},
         std::nullopt},
        {5, I{0.25, 0.75}, I{0.5, 0.9}, I{150, 300}, I{150, 300}, I{0.1, 0.15}, I{0.2, 0.45}, I{0.9, 1.0},
         I{0.35, 0.55}, std::nullopt},
        {4, I{0.1, 0.9}, I{0.1, 0.8}, I{180, 350}, I{180, 350}, I{0.88, 0.96}, I{0.5, 0.8}, I{0.5, 0.8}, I{0.1, 0.2},
         std::nullopt},
    };
    // Vertical radii are drawn from much larger intervals than horizontal ones, so these blobs are
    // tall and narrow. The counts 5, 7, 4 and 2 give the indices 0-4, 5-11, 12-15 and 16-17.
    static const QList<SeedGroup> glow{
        {5, I{0.05, 0.95}, I{0.2, 0.8}, I{200, 350}, I{500, 900}, I{0.75, 0.82}, I{0.6, 0.8}, I{0.3, 0.5},
         I{0.12, 0.22}, std::nullopt},
        {7, I{0.1, 0.9}, I{0.15, 0.85}, I{150, 300}, I{400, 700}, I{0.82, 0.9}, I{0.5, 0.8}, I{0.5, 0.85}, I{0.2, 0.35},
         std::nullopt},
        {4, I{0.2, 0.8}, I{0.2, 0.8}, I{100, 200}, I{300, 500}, I{0.85, 0.9}, I{0.2, 0.4}, I{0.9, 1.0}, I{0.3, 0.5},
         std::nullopt},
        {2, I{0.15, 0.85}, I{0.2, 0.8}, I{150, 250}, I{350, 600}, I{0.5, 0.56}, I{0.5, 0.7}, I{0.6, 0.85},
         I{0.15, 0.25}, std::nullopt},
    };
    switch (style) {
    case PomodoroVisualStyle::floatingBubbles:
        return floating;
    case PomodoroVisualStyle::softPulsate:
        return pulsate;
    case PomodoroVisualStyle::etherealDrift:
        return drift;
    case PomodoroVisualStyle::gentleGlow:
        return glow;
    }
    // The function has to return a reference on this path too, so a value that matches no case
    // gets the floating list.
    return floating;
}

// Sparks of etherealDrift stay in the upper half of the canvas (y up to 0.5); the other styles
// scatter their stars over the full height.
StarSeed starSeed(PomodoroVisualStyle style)
{
    switch (style) {
    case PomodoroVisualStyle::floatingBubbles:
        return {30, {0, 1}, {0, 1}, {1, 2.5}};
    case PomodoroVisualStyle::softPulsate:
        return {15, {0, 1}, {0, 1}, {1, 2}};
    case PomodoroVisualStyle::etherealDrift:
        return {20, {0, 1}, {0, 0.5}, {1.5, 3}};
    case PomodoroVisualStyle::gentleGlow:
        return {25, {0, 1}, {0, 1}, {1, 2.5}};
    }
    return {};
}

double n3(double a, double b, double c)
{
    return simplexNoise3D(a, b, c);
}

// Three octaves of noise.
double fbm(double a, double b, double c)
{
    // The weights 1, 0.5 and 0.25 add up to 1.75, so the division keeps the sum within the range
    // of a single octave. Each octave doubles the frequency, adding finer wobble at half the
    // strength.
    return (n3(a, b, c) + 0.5 * n3(2 * a, 2 * b, 2 * c) + 0.25 * n3(4 * a, 4 * b, 4 * c)) / 1.75;
}

// The layer's gradients reach this far further, at this share of their opacity, standing in for a
// blur of that radius: the blob's light is spread over the larger ellipse.
double blurOpacityFactor(double radius, double blur)
{
    // A radius or blur of zero or less leaves the opacity as it is, which also keeps the division
    // below away from zero. Otherwise the factor is the ratio of the two circle areas: radius 400
    // with blur 50 gives 160000 / 202500, about 0.79.
    if (radius <= 0 || blur <= 0)
        return 1;
    const double widened = radius + blur;
    return (radius * radius) / (widened * widened);
}

} // namespace

// An empty std::function tests as false and is replaced by the global generator. Passing a
// scripted source instead makes the seeding repeatable, since all random draws go through
// m_random.
PomodoroNebulaEngine::PomodoroNebulaEngine(Random random)
    : m_random(random ? std::move(random) : Random([](double low, double high) {
        return low + (high - low) * QRandomGenerator::global()->generateDouble();
    }))
{}

// The position in the returned list is the layer number that placements carry, and it is also the
// paint order from back to front. The front layer uses Plus, which adds light and lets overlapping
// highlights build up faster than Screen does.
QList<PomodoroNebulaEngine::Layer> PomodoroNebulaEngine::layers(PomodoroVisualStyle style)
{
    const auto screen = QPainter::CompositionMode_Screen;
    const auto plus = QPainter::CompositionMode_Plus;
    switch (style) {
    case PomodoroVisualStyle::floatingBubbles:
    case PomodoroVisualStyle::softPulsate:
        return {{50, screen}, {35, screen}, {20, plus}};
    case PomodoroVisualStyle::etherealDrift:
        return {{45, screen}, {30, screen}, {20, plus}};
    case PomodoroVisualStyle::gentleGlow:
        return {{50, screen}, {35, screen}, {25, plus}};
    }
    return {};
}

QColor PomodoroNebulaEngine::baseColor(PomodoroVisualStyle style)
{
    switch (style) {
    case PomodoroVisualStyle::floatingBubbles:
        return QColor(0x04, 0x0C, 0x16);
    case PomodoroVisualStyle::softPulsate:
        return QColor(0x08, 0x08, 0x1A);
    case PomodoroVisualStyle::etherealDrift:
        return QColor(0x10, 0x0C, 0x04);
    case PomodoroVisualStyle::gentleGlow:
        return QColor(0x0C, 0x06, 0x14);
    }
    return Qt::black;
}

bool PomodoroNebulaEngine::reseedIfNeeded(PomodoroVisualStyle style, double width, double height)
{
    // The comparison is with the size at the last seeding, not with the previous frame, so slow
    // resizing adds up. Seeded at 800 wide, the arrangement survives 870 and 900 but is rebuilt at
    // 901.
    if (m_currentStyle && *m_currentStyle == style && std::abs(width - m_lastSize.width()) <= 100 &&
        std::abs(height - m_lastSize.height()) <= 100)
        return false;
    m_currentStyle = style;
    m_lastSize = QSizeF(width, height);
    // Only the animation clock restarts. m_lastUpdateTime is kept, so the next step is still
    // measured from the previous frame.
    m_globalTime = 0;
    // Clicks belong to the arrangement they were made on; the new clock starts without them.
    m_attractors.clear();
    seed(style);
    return true;
}

// Fills both lists from the injected random source. The order of the draws is part of the result:
// a repeatable source gives another arrangement if two draws are swapped or one is added.
void PomodoroNebulaEngine::seed(PomodoroVisualStyle style)
{
    m_blobs.clear();
    m_stars.clear();
    const auto draw = [this](const Interval &i) { return m_random(i.low, i.high); };
    for (const SeedGroup &group : seedGroups(style)) {
        for (int i = 0; i < group.count; ++i) {
            CloudBlob blob;
            if (group.ring) {
                // The distance is a fraction of each axis, so on a canvas that isn't square the
                // ring becomes an ellipse: 0.3 at 1920x1080 is 576 points across but 324 down.
                // Drawing the distance evenly also crowds blobs towards the centre.
                const double angle = m_random(0, twoPi);
                const double distance = draw(*group.ring);
                blob.baseX = 0.5 + distance * std::cos(angle);
                blob.baseY = 0.5 + distance * std::sin(angle);
            } else {
                blob.baseX = draw(group.baseX);
                blob.baseY = draw(group.baseY);
            }
            blob.radiusX = draw(group.radiusX);
            blob.radiusY = draw(group.radiusY);
            blob.hue = draw(group.hue);
            blob.saturation = draw(group.saturation);
            blob.brightness = draw(group.brightness);
            blob.opacity = draw(group.opacity);
            // Separate places in the noise field and a separate phase keep blobs of one group from
            // moving in step.
            blob.noiseOffsetX = m_random(0, 100);
            blob.noiseOffsetY = m_random(0, 100);
            blob.noiseOffsetZ = m_random(0, 100);
            blob.phase = m_random(0, twoPi);
            m_blobs.append(blob);
        }
    }
    const StarSeed stars = starSeed(style);
    for (int i = 0; i < stars.count; ++i) {
        StarSparkle star;
        star.x = draw(stars.x);
        star.y = draw(stars.y);
        star.size = draw(stars.size);
        star.flickerOffset = m_random(0, twoPi);
        m_stars.append(star);
    }
}

// Does the stateful half of a frame. It should run once per frame, because a call moves the clock
// and, for etherealDrift, the blobs themselves.
bool PomodoroNebulaEngine::stepFrame(PomodoroVisualStyle style, bool reduceMotion, double width, double height,
                                     double now)
{
    if (width <= 10 || height <= 10)
        return false;
    reseedIfNeeded(style, width, height);
    // With no earlier frame to measure from, the first step is taken as one frame at 60 per
    // second.
    double step = 1.0 / 60.0;
    // The lower bound holds the animation still if the given time runs backwards. The upper bound
    // turns a long gap into a small move: after a 10 second pause the clock advances by 1/15
    // second, so nothing jumps.
    if (m_lastUpdateTime)
        step = std::clamp(now - *m_lastUpdateTime, 0.0, 1.0 / 15.0);
    m_lastUpdateTime = now;
    // Reduced motion slows the clock to a quarter, so clicks age more slowly as well: their 4
    // seconds last about 16 seconds of real time.
    if (reduceMotion)
        step *= 0.25;
    m_globalTime += step;
    m_attractors.erase(std::remove_if(m_attractors.begin(), m_attractors.end(),
                                      [this](const TouchAttractor &a) { return m_globalTime - a.birthTime > 4; }),
                       m_attractors.end());
    if (style == PomodoroVisualStyle::etherealDrift)
        advanceEtherealDrift(step, height);
    return true;
}

// Stars and sparks are painted straight onto the target after the blobs, at full resolution, so
// they stay sharp above the softened image.
void PomodoroNebulaEngine::renderFrame(QPainter &painter, PomodoroVisualStyle style, bool reduceMotion, double width,
                                       double height, double now)
{
    if (!stepFrame(style, reduceMotion, width, height, now))
        return;
    paintBlobs(painter, style, width, height);
    if (style == PomodoroVisualStyle::etherealDrift)
        drawSparks(painter, width, height);
    else
        drawStars(painter, width, height);
}

void PomodoroNebulaEngine::paintBlobs(QPainter &painter, PomodoroVisualStyle style, double width, double height)
{
    constexpr double scale = 0.25;
    // Rounding up keeps a partly covered last pixel, and the minimum of 1 avoids an empty image. A
    // canvas of 1920x1080 gives 480x270, and a width of 1001 gives 251.
    const QSize size(std::max(1, int(std::ceil(width * scale))), std::max(1, int(std::ceil(height * scale))));
    if (m_layerImage.size() != size)
        m_layerImage = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // The image is reused between frames and the base colour below is only 45% opaque, so without
    // this the previous frame would show through.
    m_layerImage.fill(Qt::transparent);
    {
        // The scope ends this painter before m_layerImage is read as a source further down.
        // Scaling it lets the code below work in canvas points.
        QPainter layer(&m_layerImage);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.scale(scale, scale);
        // This fill uses the default mode, before Screen or Plus is set, and gives the blobs a
        // dark ground to brighten. Being partly transparent, it lets what lies behind the overlay
        // show.
        QColor base = baseColor(style);
        base.setAlphaF(0.45);
        layer.fillRect(QRectF(0, 0, width, height), base);
        const QList<Layer> styleLayers = layers(style);
        const QList<Placement> placements = placeBlobs(width, height);
        // Placements arrive grouped by index range, not by layer, so the list is scanned once per
        // layer. That keeps the paint order right however placeBlobs() orders its ranges.
        for (int l = 0; l < styleLayers.size(); ++l) {
            layer.setCompositionMode(styleLayers[l].mode);
            for (const Placement &p : placements) {
                if (p.layer != l)
                    continue;
                const CloudBlob &b = m_blobs[p.index];
                fillBlob(layer, p.cx, p.cy, p.rx, p.ry, b.hue, b.saturation, b.brightness, p.opacity,
                         styleLayers[l].blur);
            }
        }
    }
    painter.save();
    // Smooth filtering does part of the softening. Without it each small pixel would show as a
    // block of about 4 by 4 points.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, width, height), m_layerImage);
    painter.restore();
}

// Draws a circle of the larger grown radius and squeezes it into the ellipse, so the gradient is
// squeezed along with it. With rx 200, ry 500 and blur 50 the circle has radius 550 and the scale
// is 250/550 by 1, giving radii of 250 and 550.
void PomodoroNebulaEngine::fillBlob(QPainter &painter, double cx, double cy, double rx, double ry, double hue,
                                    double saturation, double brightness, double opacity, double blur)
{
    const double radius = std::max(rx, ry);
    if (rx <= 0 || ry <= 0 || opacity <= 0)
        return;
    const double o = opacity * blurOpacityFactor(radius, blur);
    const double grownX = rx + blur, grownY = ry + blur;
    const double grown = std::max(grownX, grownY);
    // QColor::fromHsvF accepts only components from 0 to 1, so all four are clamped before the
    // call.
    const auto colour = [&](double b, double a) {
        return QColor::fromHsvF(float(std::clamp(hue, 0.0, 1.0)), float(std::clamp(saturation, 0.0, 1.0)),
                                float(std::clamp(b, 0.0, 1.0)), float(std::clamp(a, 0.0, 1.0)));
    };
    // The gradient follows the ellipse, so it has faded out wherever the ellipse ends: a blur
    // would have softened that edge, which a circular gradient cut by the ellipse leaves hard.
    QRadialGradient gradient(QPointF(0, 0), grown);
    // Light falls off quickly: full opacity at the centre, 30% halfway out and none at the rim.
    // The colour also darkens outwards, which keeps the core the brightest part.
    gradient.setColorAt(0, colour(brightness, o));
    gradient.setColorAt(0.5, colour(0.8 * brightness, 0.3 * o));
    gradient.setColorAt(1, colour(0.5 * brightness, 0));
    painter.save();
    painter.translate(cx, cy);
    painter.scale(grownX / grown, grownY / grown);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(0, 0), grown, grown);
    painter.restore();
}

// The sine is mapped to 0..1 and its lowest 30% counts as hidden. The rest is stretched to start
// at 0, so a star fades in without a jump, and it peaks at 0.55: a = 0.65 gives 0.5 * 0.55 =
// 0.275.
std::optional<double> PomodoroNebulaEngine::starOpacity(const StarSparkle &star) const
{
    const double a = (std::sin(star.flickerOffset + 1.5 * m_globalTime) + 1) * 0.5;
    if (a <= 0.3)
        return std::nullopt;
    return (a - 0.3) / 0.7 * 0.55;
}

std::optional<double> PomodoroNebulaEngine::sparkOpacity(const StarSparkle &star) const
{
    // The star's offset picks its track through the noise field and the clock moves along it, so
    // sparks flare at irregular moments where stars follow a regular sine. A noise value of 0.7
    // gives an opacity of 0.3; values up to 0.2 hide the spark.
    const double s = n3(5 * star.flickerOffset, 0.6 * m_globalTime, 0);
    if (s <= 0.2)
        return std::nullopt;
    return (s - 0.2) * 0.6;
}

void PomodoroNebulaEngine::drawStars(QPainter &painter, double width, double height) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Save and restore around the loop keep this mode, the pen and the brush from leaking into the
    // caller's later painting.
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    painter.setPen(Qt::NoPen);
    for (const StarSparkle &star : m_stars) {
        const std::optional<double> opacity = starOpacity(star);
        if (!opacity)
            continue;
        painter.setBrush(QColor::fromRgbF(1, 1, 1, float(*opacity)));
        painter.drawEllipse(QPointF(star.x * width, star.y * height), star.size, star.size);
    }
    painter.restore();
}

void PomodoroNebulaEngine::drawSparks(QPainter &painter, double width, double height) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(Qt::NoPen);
    for (const StarSparkle &star : m_stars) {
        const std::optional<double> opacity = sparkOpacity(star);
        if (!opacity)
            continue;
        painter.setBrush(QColor::fromHsvF(0.08f, 0.6f, 1.0f, float(std::min(1.0, *opacity))));
        painter.drawEllipse(QPointF(star.x * width, star.y * height), star.size, star.size);
    }
    painter.restore();
}

// Stores the click as fractions of the canvas, so it keeps its relative place if the size changes.
// The birth time is read from the animation clock, the same clock that later ages it.
void PomodoroNebulaEngine::addAttractor(double x, double y, double width, double height)
{
    if (width <= 0 || height <= 0)
        return;
    // Counted only after the size check, so an ignored click doesn't disturb the alternation. The
    // count also survives a reseed: odd clicks attract and even ones repel, whatever happened in
    // between.
    ++m_clickCount;
    // At most five clicks are live; a sixth pushes out the oldest.
    if (m_attractors.size() >= 5)
        m_attractors.removeFirst();
    m_attractors.append(TouchAttractor{x / width, y / height, m_globalTime, m_clickCount % 2 == 1});
}

// Adds up the pushes and pulls of the live clicks on a point given as fractions of the canvas.
QPointF PomodoroNebulaEngine::attractorOffset(double nx, double ny, double width, double height) const
{
    if (m_attractors.isEmpty())
        return {};
    const double m = std::max(width, height);
    QPointF result;
    for (const TouchAttractor &a : m_attractors) {
        // The influence fades evenly over 4 seconds, to 0.75 after one. The check below is still
        // needed because stepFrame() removes a click only once it is older than 4 seconds, and at
        // exactly 4 the fade is 0.
        const double fade = 1 - (m_globalTime - a.birthTime) * 0.25;
        if (fade <= 0)
            continue;
        const double vx = a.x - nx, vy = a.y - ny;
        const double d = std::hypot(vx, vy);
        // Too close to the click the direction is meaningless, and at distance 0 the division by d
        // would yield NaN and spoil the sum.
        if (d <= 0.005)
            continue;
        const double strength = fade * 150 / (m * d + 80);
        const double sign = a.attract ? 1 : -1;
        result += QPointF(sign * strength * vx / d, sign * strength * vy / d);
    }
    return result;
}

// Unlike the other styles, whose positions follow from the clock, this one changes the seeded
// records, so its height depends on the steps taken so far.
void PomodoroNebulaEngine::advanceEtherealDrift(double step, double height)
{
    const double h = std::max(1.0, height);
    for (CloudBlob &blob : m_blobs) {
        // More opaque blobs rise faster. At opacity 0.4 the speed is 0.9 * 0.012 = 0.0108 canvas
        // heights per second, about 93 seconds for one full height.
        blob.baseY -= (blob.opacity + 0.5) * step * 0.012;
        // The wrap happens once the centre is a full radius above the top: with radius 300 on a
        // height of 1000, a blob passing -0.3 reappears at 1.3. A new x keeps it from repeating
        // the same column.
        if (blob.baseY < -blob.radiusY / h) {
            blob.baseY = 1 + blob.radiusY / h;
            blob.baseX = m_random(0.15, 0.85);
        }
    }
}

// Works from the style last seeded, not from a parameter, so the index ranges fit the blobs in the
// list; before the first seeding the result is empty. Width and height must not be zero, as
// centres are divided by them.
QList<PomodoroNebulaEngine::Placement> PomodoroNebulaEngine::placeBlobs(double W, double H) const
{
    QList<Placement> out;
    if (!m_currentStyle)
        return out;
    const double t = m_globalTime;
    const qsizetype count = m_blobs.size();
    const auto add = [&](int index, int layer, double cx, double cy, double rx, double ry, double opacity) {
        // The click offset is taken at the animated centre, after sway and orbit, so it points
        // from where the blob would be drawn this frame.
        const QPointF shift = attractorOffset(cx / W, cy / H, W, H);
        out.append(Placement{index, layer, cx + shift.x(), cy + shift.y(), rx, ry, opacity});
    };
    // Blobs first..last of the seeded list, as far as they exist.
    const auto each = [&](int first, int last, const std::function<void(int, const CloudBlob &)> &place) {
        for (int i = first; i <= last && i < count; ++i)
            place(i, m_blobs[i]);
    };
    switch (*m_currentStyle) {
    case PomodoroVisualStyle::floatingBubbles:
        // Each centre wanders through noise around its base. The x and y tracks use different
        // offsets, and the extra 50 in the last argument sets them further apart, so the path
        // isn't a diagonal line. The radius breathes by 12%: 500 swings between 440 and 560.
        each(0, 5, [&](int i, const CloudBlob &b) {
            const double k = 1 + 0.12 * std::sin(b.phase + 0.15 * t);
            add(i, 0, b.baseX * W + 180 * n3(b.noiseOffsetX, 0.09 * t, b.noiseOffsetZ),
                b.baseY * H + 150 * n3(b.noiseOffsetY, 0.07 * t, b.noiseOffsetZ + 50), k * b.radiusX, k * b.radiusY,
                b.opacity);
        });
        each(6, 15, [&](int i, const CloudBlob &b) {
            // A slow orbit is added to the noise. Its radius itself swings between 15 and 85
            // points, and one turn takes about 126 seconds of the animation clock.
            const double theta = 0.05 * t + b.phase;
            const double rho = 50 + 35 * std::sin(0.1 * t + b.phase);
            const double k = 1 + 0.14 * std::sin(b.phase + 0.18 * t);
            add(i, 1, b.baseX * W + 150 * n3(b.noiseOffsetX, 0.11 * t, b.noiseOffsetZ) + rho * std::cos(theta),
                b.baseY * H + 120 * n3(b.noiseOffsetY, 0.09 * t, b.noiseOffsetZ + 50) + rho * std::sin(theta),
                k * b.radiusX, k * b.radiusY, b.opacity);
        });
        each(16, 19, [&](int i, const CloudBlob &b) {
            const double k = 1 + 0.15 * std::sin(b.phase + 0.22 * t);
            add(i, 2, b.baseX * W + 120 * n3(b.noiseOffsetX, 0.13 * t, b.noiseOffsetZ),
                b.baseY * H + 100 * n3(b.noiseOffsetY, 0.11 * t, b.noiseOffsetZ + 50), k * b.radiusX, k * b.radiusY,
                b.opacity);
        });
        break;
    case PomodoroVisualStyle::softPulsate: {
        const double m = std::max(W, H);
        // Makes the pulse depend on the distance from the canvas centre. With equal phases, a blob
        // half the longer side away runs 2 radians ahead of one in the middle. The scale stays
        // between 0.75 and 1.25, and the animated centre must be known first.
        const auto ripple = [&](double cx, double cy, const CloudBlob &b) {
            const double dist = std::hypot(cx - W / 2, cy - H / 2);
            return 1 + 0.25 * std::sin(4 * dist / m + 0.4 * t + b.phase);
        };
        each(0, 4, [&](int i, const CloudBlob &b) {
            const double cx = b.baseX * W + 90 * n3(b.noiseOffsetX, 0.08 * t, b.noiseOffsetZ);
            const double cy = b.baseY * H + 90 * n3(b.noiseOffsetY, 0.065 * t, b.noiseOffsetZ + 50);
            const double q = ripple(cx, cy, b);
            // The factor runs from 0.6 to 1, so the seeded opacity is the peak: 0.2 dims to 0.12
            // and back.
            add(i, 0, cx, cy, q * b.radiusX, q * b.radiusY, b.opacity * (0.8 + 0.2 * std::sin(b.phase + 0.32 * t)));
        });
        each(18, 21, [&](int i, const CloudBlob &b) {
            const double k = 1 + 0.2 * std::sin(b.phase + 0.45 * t);
            add(i, 0, b.baseX * W + 100 * n3(b.noiseOffsetX, 0.09 * t, b.noiseOffsetZ),
                b.baseY * H + 100 * n3(b.noiseOffsetY, 0.08 * t, b.noiseOffsetZ + 50), k * b.radiusX, k * b.radiusY,
                b.opacity);
        });
        each(5, 12, [&](int i, const CloudBlob &b) {
            const double cx = b.baseX * W + 70 * n3(b.noiseOffsetX, 0.08 * t, b.noiseOffsetZ);
            const double cy = b.baseY * H + 70 * n3(b.noiseOffsetY, 0.07 * t, b.noiseOffsetZ + 50);
            const double q = ripple(cx, cy, b);
            add(i, 1, cx, cy, q * b.radiusX, q * b.radiusY, b.opacity * (0.8 + 0.2 * std::sin(b.phase + 0.3 * t)));
        });
        each(13, 17, [&](int i, const CloudBlob &b) {
            const double k = 1 + 0.22 * std::sin(0.4 * t + b.phase);
            add(i, 2, b.baseX * W + 50 * n3(b.noiseOffsetX, 0.09 * t, b.noiseOffsetZ),
                b.baseY * H + 50 * n3(b.noiseOffsetY, 0.085 * t, b.noiseOffsetZ + 50), k * b.radiusX, k * b.radiusY,
                b.opacity * (0.75 + 0.25 * std::sin(b.phase + 0.32 * t)));
        });
        break;
    }
    case PomodoroVisualStyle::etherealDrift:
        // The height comes straight from baseY, which advanceEtherealDrift() moves. Because baseY
        // also feeds the noise, the sideways sway changes as a blob climbs, and the sway scales
        // with the canvas width.
        each(0, 5, [&](int i, const CloudBlob &b) {
            const double k = 1 + 0.15 * n3(b.noiseOffsetX, 0.2 * t, b.noiseOffsetZ);
            add(i, 0, b.baseX * W + 0.1 * W * fbm(b.noiseOffsetX, 2 * b.baseY, 0.06 * t), b.baseY * H, k * b.radiusX,
                k * b.radiusY, b.opacity);
        });
        each(21, 24, [&](int i, const CloudBlob &b) {
            const double k = 1 + 0.12 * n3(b.noiseOffsetX, 0.18 * t, b.noiseOffsetZ);
            // Seeded offsets lie between 0 and 100, so adding 200 starts these blobs in a part of
            // the noise field where the other groups' offsets don't fall.
            add(i, 0, b.baseX * W + 0.08 * W * fbm(b.noiseOffsetX + 200, 2 * b.baseY, 0.07 * t), b.baseY * H,
                k * b.radiusX, k * b.radiusY, b.opacity);
        });
        each(6, 15, [&](int i, const CloudBlob &b) {
            const double k = 1 + 0.18 * n3(b.noiseOffsetX, 0.25 * t, b.noiseOffsetZ);
            add(i, 1, b.baseX * W + 0.12 * W * fbm(b.noiseOffsetX, 2.5 * b.baseY, 0.08 * t), b.baseY * H, k * b.radiusX,
                k * b.radiusY, b.opacity);
        });
        each(16, 20, [&](int i, const CloudBlob &b) {
            const double k = 1 + 0.2 * n3(b.noiseOffsetX, 0.3 * t, b.noiseOffsetZ);
            add(i, 2, b.baseX * W + 0.08 * W * fbm(b.noiseOffsetX, 2 * b.baseY, 0.09 * t), b.baseY * H, k * b.radiusX,
                k * b.radiusY, b.opacity);
        });
        break;
    case PomodoroVisualStyle::gentleGlow:
        // Only the horizontal radius breathes; the height stays as seeded. The sine takes baseY as
        // part of its angle, so blobs at different heights sway out of step: 0.2 and 0.8 differ by
        // 1.8 radians before their own phases are added.
        each(0, 4, [&](int i, const CloudBlob &b) {
            add(i, 0,
                b.baseX * W + 130 * std::sin(3 * b.baseY + 0.16 * t + b.phase) +
                    100 * n3(b.noiseOffsetX, 0.1 * t, 2 * b.baseY),
                b.baseY * H + 35 * n3(b.noiseOffsetY, 0.04 * t, b.noiseOffsetZ),
                b.radiusX * (1 + 0.12 * std::sin(b.phase + 0.2 * t)), b.radiusY, b.opacity);
        });
        each(16, 17, [&](int i, const CloudBlob &b) {
            add(i, 0, b.baseX * W + 100 * std::sin(2.5 * b.baseY + 0.2 * t + b.phase), b.baseY * H,
                b.radiusX * (1 + 0.12 * std::sin(b.phase + 0.16 * t)), b.radiusY, b.opacity);
        });
        each(5, 11, [&](int i, const CloudBlob &b) {
            add(i, 1,
                b.baseX * W + 115 * std::sin(3 * b.baseY + 0.16 * t + b.phase) +
                    85 * n3(b.noiseOffsetX, 0.12 * t, 2 * b.baseY),
                b.baseY * H + 25 * n3(b.noiseOffsetY, 0.05 * t, b.noiseOffsetZ),
                b.radiusX * (1 + 0.1 * std::sin(b.phase + 0.22 * t)), b.radiusY, b.opacity);
        });
        each(12, 15, [&](int i, const CloudBlob &b) {
            add(i, 2, b.baseX * W + 85 * std::sin(3.5 * b.baseY + 0.18 * t + b.phase), b.baseY * H,
                b.radiusX * (1 + 0.14 * std::sin(b.phase + 0.26 * t)), b.radiusY, b.opacity);
        });
        break;
    }
    return out;
}

} // namespace bramblet
