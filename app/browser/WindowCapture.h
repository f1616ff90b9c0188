#pragma once

// Records one rectangle of one of our own windows into a movie (HEVC in a QuickTime file): the
// widget is grabbed on the GUI thread at up to 60 frames a second and each frame is encoded on a
// thread of its own, so the GUI thread only draws. Frames that arrive while eight still wait for
// the encoder are dropped. Sizes are rounded down to even pixels; colours are BT.709; the bit
// rate is width x height x 4.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QTimer;
class QWidget;

namespace bramblet {

class WindowCapture : public QObject {
    Q_OBJECT
public:
    static constexpr int framesPerSecond = 60;
    static constexpr int queueDepth = 8;

    explicit WindowCapture(QString path, QObject *parent = nullptr);
    ~WindowCapture() override;

    // Starts recording `sourceRect` (the widget's own coordinates) of `widget`; returns once the
    // first frame is in the movie. The reason when it could not start.
    std::optional<QString> start(QWidget *widget, const QRect &sourceRect);
    // Ends the movie; its length in seconds, or the reason it could not be finished.
    std::optional<double> stop(QString *error = nullptr);
    // The same, with the encoder's last frames and the file's end written on a thread of their
    // own: `done` runs later on this object's thread with the length, or none and the reason. A
    // capture destroyed first waits for that thread and calls nothing.
    void stopInBackground(std::function<void(std::optional<double>, QString)> done);

    QString path() const { return m_path; }
    int pixelWidth() const { return m_pixelWidth; }
    int pixelHeight() const { return m_pixelHeight; }
    double pointPixelScale() const { return m_scale; }
    // The wall-clock time of the first frame.
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    int droppedFrames() const;
    int writtenFrames() const;

    // Grabs one frame now and hands it to the encoder (the timer calls it 60 times a second).
    void captureFrame();

private:
    struct Encoder;

    QString m_path;
    QPointer<QWidget> m_widget;
    QRect m_source;
    int m_pixelWidth = 0;
    int m_pixelHeight = 0;
    double m_scale = 1.0;
    std::optional<QDateTime> m_startedAt;
    qint64 m_firstFrameMs = 0;
    std::unique_ptr<Encoder> m_encoder;
    std::thread m_finisher;
    // The counts once the movie is finished.
    int m_written = 0;
    int m_dropped = 0;
    QTimer *m_timer = nullptr;
};

} // namespace bramblet
