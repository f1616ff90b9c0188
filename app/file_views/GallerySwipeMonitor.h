#pragma once

// Two-finger horizontal swipes on a touchpad move the full-window viewer to the next or previous
// file. While the viewer is on screen the monitor watches every scroll event of the application:
// a gesture is summed from its begin phase, decided once it reaches 60 pixels either way, and taken
// only when it is clearly horizontal (more than 1.5 times the vertical distance). A taken gesture
// moves at most one file and swallows the rest of its events, momentum included, until the next
// begin; a vertical one, or one the handler refuses (a magnified picture that pans), passes on
// untouched. Wheel events without phases, as from a mouse, never navigate. GUI thread.

#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

class QWheelEvent;

namespace bramblet {

class GallerySwipeMonitor : public QObject {
    Q_OBJECT

public:
    // Takes a direction (+1 next, -1 previous) and answers whether it took the gesture.
    using Handler = std::function<bool(int direction)>;

    static constexpr double threshold = 60;
    static constexpr double horizontalRatio = 1.5;

    explicit GallerySwipeMonitor(QObject *parent = nullptr);
    ~GallerySwipeMonitor() override;

    // Watches the application's scroll events of windows titled "Bramblet"; a second start
    // replaces the first.
    void start(Handler handler);
    void stop();
    bool isInstalled() const { return m_installed; }

    // One scroll event of the gesture: true to swallow it. The deltas are the event's pixel deltas,
    // `inverted` whether its direction is inverted from the device (natural scrolling).
    bool handle(Qt::ScrollPhase phase, double deltaX, double deltaY, bool inverted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
    bool m_installed = false;
    double m_deltaX = 0;
    double m_deltaY = 0;
    bool m_isDone = false;
    bool m_isConsuming = false;
    // The last event from the window system, known again in its copies.
    struct Seen {
        quint64 timestamp = 0;
        QPoint delta;
        Qt::ScrollPhase phase = Qt::NoScrollPhase;
        bool operator==(const Seen &) const = default;
    };
    std::optional<Seen> m_last;
    bool m_lastAnswer = false;
};

} // namespace bramblet
