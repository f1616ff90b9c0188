#pragma once

// The live screen of one Android device in its pane. The picture comes from the device's shared
// screen stream and is fitted into the view at the device's aspect ratio, with the device outline
// around it when the shape asks for one. The view streams only while its host marks it active and
// it is shown in a window that is not minimised.
//
// Input goes to the device through adb's `input` commands, which know taps, swipes and whole key
// presses but no separate finger-down and finger-up: so a click becomes a tap where the button went
// down, a drag (or a press held in place) one swipe from where it began to where it ended over the
// time it took, a two-finger trackpad scroll one swipe as well, and a right click the Back key.
// Printable text is typed, other keys are pressed by their Android key codes, with Ctrl, Alt and
// Shift held as a key combination. Like a terminal, a focused screen takes every key before the
// window's shortcuts, except Ctrl+Shift ones; Ctrl+Shift+V types the clipboard when adb can type
// it and says why not otherwise.

#include "device_panes/DeviceFrameLayer.h"
#include "device_panes/DeviceScreenShape.h"
#include "devices/AndroidScreenStream.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace bramblet {

// Where the view's input goes; the default hands everything to the device's adb input shell. Each
// answers the sentence to show when the input could not be handed on.
struct AndroidScreenInput {
    std::function<std::optional<QString>(QPoint)> tap;
    std::function<std::optional<QString>(QPoint from, QPoint to, int durationMs)> swipe;
    std::function<std::optional<QString>(int keyCode)> pressKey;
    std::function<std::optional<QString>(const QList<int> &modifierKeyCodes, int keyCode)> pressKeyCombination;
    std::function<std::optional<QString>(const QString &text)> type;

    static AndroidScreenInput forSerial(const QString &serial);
};

class AndroidScreenView : public QWidget, public AndroidScreenObserver {
    Q_OBJECT
public:
    // A press that moves less than this (in device pixels) and lifts sooner than kLongPressMs is a tap.
    static constexpr int kTapSlop = 12;
    static constexpr int kLongPressMs = 450;
    static constexpr int kKeyBack = 4;

    explicit AndroidScreenView(const QString &serial, QWidget *parent = nullptr);
    AndroidScreenView(const QString &serial, AndroidScreenInput input, QWidget *parent = nullptr);
    ~AndroidScreenView() override;

    QString serial() const { return m_serial; }

    std::function<void(bool)> onSurfaceChange;
    std::function<void(const QString &)> onFailure;
    // A sentence for the person: input that could not be delivered.
    std::function<void(const QString &)> onNotice;

    void setShape(const DeviceScreenShape &shape);
    DeviceScreenShape shape() const { return m_shape; }
    void setMargin(double margin);
    double margin() const { return m_margin; }
    void setActive(bool active);
    bool isActive() const { return m_active; }

    bool isStreaming() const { return m_streaming; }
    bool hasPicture() const { return !m_picture.isNull(); }
    std::optional<QSize> videoSize() const { return m_videoSize; }
    const DeviceFrameLayer &frameLayer() const { return m_frame; }
    // Where the picture sits in the view; none without a video size or room.
    std::optional<QRect> videoRect() const;
    // A point of the view as a device pixel; outside the picture (grown by 24) none unless allowed,
    // allowed points land on its edge pixels.
    std::optional<QPoint> devicePoint(QPointF point, bool allowOutside) const;

    // Starts or stops the stream as the view's state asks.
    void updateStreaming();
    // Ends a touch in progress (handing it to the device).
    void releaseInput();
    // Lets go of the picture, as the host does before removing the view.
    void clearPicture();

    // The stream's side.
    void screenVideoSizeChanged(const std::optional<QSize> &size) override;
    void screenFrame(const QImage &image) override;
    void screenFailed(const QString &message) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void setVideoSize(const std::optional<QSize> &size);
    void layoutFrame();
    void beginTouch(QPointF at, bool scroll);
    void endTouch();
    void deliver(const std::optional<QString> &problem);
    void paste();
    void watchWindow();

    QString m_serial;
    AndroidScreenInput m_input;
    AndroidScreenStream *m_stream = nullptr;
    DeviceFrameLayer m_frame;
    DeviceScreenShape m_shape;
    double m_margin = 0;
    bool m_active = false;
    std::optional<QSize> m_videoSize;
    QImage m_picture;
    bool m_streaming = false;
    QPointer<QWidget> m_watchedWindow;
    // The touch in progress: where it began (device pixels), where it is (view points), since when.
    std::optional<QPoint> m_touchStart;
    QPointF m_touchLocation;
    bool m_scrollTouch = false;
    QElapsedTimer m_touchTime;
};

} // namespace bramblet
