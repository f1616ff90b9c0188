#pragma once

// Shows, over a pane a pane is dragged across, where the dragged pane would land: the zone under
// the pointer tinted in the highlight colour and, for an edge zone, a 3-pixel bar along its inner
// border. Panes under 64 pixels tall have no side zones: the whole pane is tinted instead. It
// takes no mouse events; drops and clicks reach the pane below.

#include "model/DropZone.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace bramblet {

class DropZoneOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kHighlightHex = "#667eea";

    explicit DropZoneOverlay(QWidget *parent = nullptr);

    void setActiveZone(std::optional<DropZone> zone);
    std::optional<DropZone> activeZone() const { return m_zone; }
    void setColor(const QColor &color);
    void setEdgeSize(double edge);

    // What is drawn for a pane of `size`: the tinted rectangle with its opacity and the bar.
    struct Shapes {
        std::optional<QRectF> tint;
        double tintOpacity = 0;
        std::optional<QRectF> bar;
    };
    static Shapes shapes(QSizeF size, std::optional<DropZone> zone, double edge);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<DropZone> m_zone;
    QColor m_color{kHighlightHex};
    double m_edge = 0.25;
};

} // namespace bramblet
