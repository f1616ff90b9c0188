#pragma once

// The break overlay's moving background: a few dozen large, soft, coloured ellipses ("blobs") that
// drift, breathe and pulse in one of four looks, small twinkling stars, and clicks that pull the
// blobs towards the pointer for four seconds (every second click pushes them away). The engine
// holds the seeded records and the animation clock; each frame it works out where every blob is
// (`placeBlobs`, a pure function of the records, the clock and the live clicks) and paints them.
//
// QPainter has no blur filter, so the blobs are painted into a quarter-size image and scaled up
// smoothly: the scaling softens them as a blur would, and it makes a frame at 1920x1080 affordable
// on the GUI thread (a full-size frame fills some 25 million pixels with gradients). Each layer's
// blur radius also widens its gradients by that radius.

#include "model/PomodoroSettings.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace bramblet {

// One soft ellipse; positions are fractions of the canvas, radii points.
struct CloudBlob {
    double baseX = 0, baseY = 0;
    double radiusX = 0, radiusY = 0;
    double hue = 0, saturation = 0, brightness = 0;
    double opacity = 0;
    double noiseOffsetX = 0, noiseOffsetY = 0, noiseOffsetZ = 0;
    double phase = 0;
};

struct StarSparkle {
    double x = 0, y = 0;
    double size = 0;
    double flickerOffset = 0;
};

struct TouchAttractor {
    double x = 0, y = 0;
    double birthTime = 0;
    bool attract = true;
};

class PomodoroNebulaEngine {
public:
    // A uniform draw from the closed interval [low, high]; the system's random source by default.
    using Random = std::function<double(double low, double high)>;

    // Where one blob is drawn this frame, and in which of its style's layers.
    struct Placement {
        int index = 0;
        int layer = 0;
        double cx = 0, cy = 0;
        double rx = 0, ry = 0;
        double opacity = 0;
    };
    struct Layer {
        double blur = 0;
        QPainter::CompositionMode mode = QPainter::CompositionMode_Screen;
    };

    explicit PomodoroNebulaEngine(Random random = {});

    // One frame at `now` (seconds of any steady clock) on a canvas of the given size in points.
    // Nothing happens on a canvas of 10 points or less in either direction.
    void renderFrame(QPainter &painter, PomodoroVisualStyle style, bool reduceMotion, double width, double height,
                     double now);
    // The clock, the seeding and the clicks of a frame, without painting (renderFrame's first steps).
    // False when the canvas is too small for a frame.
    bool stepFrame(PomodoroVisualStyle style, bool reduceMotion, double width, double height, double now);

    // Rebuilds blobs and stars for a new style, or for a size more than 100 points from the last
    // seeding's; true when it did.
    bool reseedIfNeeded(PomodoroVisualStyle style, double width, double height);
    void addAttractor(double x, double y, double width, double height);
    QPointF attractorOffset(double nx, double ny, double width, double height) const;

    // The current style's blobs for this frame, each moved by the live attractors.
    QList<Placement> placeBlobs(double width, double height) const;
    // etherealDrift's blobs rise by the frame's step and wrap to below the bottom edge.
    void advanceEtherealDrift(double step, double height);
    static QList<Layer> layers(PomodoroVisualStyle style);
    static QColor baseColor(PomodoroVisualStyle style);

    static void fillBlob(QPainter &painter, double cx, double cy, double rx, double ry, double hue, double saturation,
                         double brightness, double opacity, double blur = 0);
    // The twinkling stars of every style but etherealDrift, whose sparks are drawn instead.
    void drawStars(QPainter &painter, double width, double height) const;
    void drawSparks(QPainter &painter, double width, double height) const;
    // A star's opacity this frame; none while it is not drawn.
    std::optional<double> starOpacity(const StarSparkle &star) const;
    std::optional<double> sparkOpacity(const StarSparkle &star) const;

    std::optional<PomodoroVisualStyle> currentStyle() const { return m_currentStyle; }
    QSizeF lastSize() const { return m_lastSize; }
    double globalTime() const { return m_globalTime; }
    std::optional<double> lastUpdateTime() const { return m_lastUpdateTime; }
    const QList<CloudBlob> &blobs() const { return m_blobs; }
    const QList<StarSparkle> &stars() const { return m_stars; }
    const QList<TouchAttractor> &attractors() const { return m_attractors; }
    int clickCount() const { return m_clickCount; }
    // Tests set records and the clock directly.
    QList<CloudBlob> &mutableBlobs() { return m_blobs; }
    void setGlobalTime(double time) { m_globalTime = time; }

private:
    void seed(PomodoroVisualStyle style);
    void paintBlobs(QPainter &painter, PomodoroVisualStyle style, double width, double height);

    Random m_random;
    std::optional<PomodoroVisualStyle> m_currentStyle;
    QSizeF m_lastSize{0, 0};
    std::optional<double> m_lastUpdateTime;
    double m_globalTime = 0;
    QList<CloudBlob> m_blobs;
    QList<StarSparkle> m_stars;
    QList<TouchAttractor> m_attractors;
    int m_clickCount = 0;
    // The quarter-size layer the blobs are painted into, kept between frames.
    QImage m_layerImage;
};

} // namespace bramblet
