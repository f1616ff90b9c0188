#pragma once

// The thin bar along the top of a page that had loaded while it loads again: a faint track with
// a segment that sweeps across from the left once every 1.2 s, its phase taken from the clock so
// that every bar on screen moves in step. With reduced motion it is a steady bar. It takes no
// pointer events, so the page beneath stays clickable.

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace bramblet {

class BrowserPageLoadBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 2;
    static constexpr double segmentFraction = 0.3;
    static constexpr double period = 1.2;

    explicit BrowserPageLoadBar(QColor color, QWidget *parent = nullptr);

    // Reduced motion: the steady bar. Unset: the bar moves.
    std::function<bool()> reduceMotion;

    // Where the segment lies in a bar `width` wide `seconds` after the clock's start.
    static QRectF segmentRect(double width, double height, double seconds);
    bool isAnimating() const { return m_frames.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool reducesMotion() const { return reduceMotion && reduceMotion(); }

    QColor m_color;
    QTimer m_frames;
};

} // namespace bramblet
