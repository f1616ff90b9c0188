/*
 * Fits streamed frames into a widget and turns pointer and key events into calls on a set of input
 * functions. Frames and sizes arrive through the observer methods, which refresh the picture, the
 * outline and the host's callbacks. Painting, the outline and the mapping to device pixels all
 * take their geometry from videoRect(), so they agree. A touch is recorded between beginTouch()
 * and endTouch(), and nothing of it reaches the device until it ends. updateStreaming() compares
 * what the view's state asks with m_streaming, so it can be called after any change without
 * attaching twice.
 */
#include "device_panes/AndroidScreenView.h"

#include "devices/AndroidDeviceInput.h"
#include "devices/AndroidKeyCodes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

// Android's left-hand modifier keys, held around a key in a key combination.
constexpr int kKeyShiftLeft = 59;
constexpr int kKeyAltLeft = 57;
constexpr int kKeyCtrlLeft = 113;

// Decides between typing a key's text and pressing its code. One control character (below 32, or
// 127) or one private-use character in the tested range rejects the whole text: "a" is typed,
// while Return, whose text is a carriage return, and an arrow key, whose text is empty, go on to
// the key-code path.
bool isTypedText(const QString &text)
{
    if (text.isEmpty()) {
        return false;
    }
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 32 || u == 127 || (u >= 0xF700 && u <= 0xF8FF);
    });
}

} // namespace

AndroidScreenInput AndroidScreenInput::forSerial(const QString &serial)
{
    // The device's input shell is looked up at each use: it lives on after the view and is shared.
    AndroidScreenInput input;
    input.tap = [serial](QPoint at) { return AndroidDeviceInput::forSerial(serial)->tap(at); };
    input.swipe = [serial](QPoint from, QPoint to, int ms) {
        return AndroidDeviceInput::forSerial(serial)->swipe(from, to, ms);
    };
    input.pressKey = [serial](int code) { return AndroidDeviceInput::forSerial(serial)->pressKey(code); };
    input.pressKeyCombination = [serial](const QList<int> &modifiers, int code) {
        return AndroidDeviceInput::forSerial(serial)->pressKeyCombination(modifiers, code);
    };
    input.type = [serial](const QString &text) { return AndroidDeviceInput::forSerial(serial)->type(text); };
    return input;
}

AndroidScreenView::AndroidScreenView(const QString &serial, QWidget *parent)
    : AndroidScreenView(serial, AndroidScreenInput::forSerial(serial), parent)
{}

AndroidScreenView::AndroidScreenView(const QString &serial, AndroidScreenInput input, QWidget *parent)
    : QWidget(parent)
    , m_serial(serial)
    , m_input(std::move(input))
{
    setFocusPolicy(Qt::StrongFocus);
    // The area around the picture is left unpainted, so Qt has to keep drawing the background
    // there.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setObjectName(QStringLiteral("device.screen.android"));
}

AndroidScreenView::~AndroidScreenView()
{
    // After screenFailed() the flag is already false, so a stream that has let go of the view is
    // not detached again.
    if (m_streaming) {
        AndroidScreenStream::detach(m_serial, this);
    }
}

void AndroidScreenView::setShape(const DeviceScreenShape &shape)
{
    if (shape == m_shape) {
        return;
    }
    m_shape = shape;
    layoutFrame();
    update();
}

void AndroidScreenView::setMargin(double margin)
{
    if (margin == m_margin) {
        return;
    }
    m_margin = margin;
    layoutFrame();
    update();
}

void AndroidScreenView::setActive(bool active)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    updateStreaming();
}

std::optional<QRect> AndroidScreenView::videoRect() const
{
    if (!m_videoSize || m_videoSize->width() <= 0 || m_videoSize->height() <= 0 || width() <= 0 || height() <= 0) {
        return std::nullopt;
    }
    const double vw = m_videoSize->width();
    const double vh = m_videoSize->height();
    // Room for the outline is reserved in video pixels, before scaling. A 1080x2400 video in a
    // 400x800 view without margin gets an allowance of 59.1, so the height decides: 800 / 2459.1 =
    // 0.3253. The picture is 351x780 at (25, 10), and its bezel of 9 fits into the 10 left above
    // and below. Rounding the size down keeps the picture from outgrowing that room.
    const double allowance = m_shape.showsFrame ? 2 * std::min(vw, vh) * 11.0 / 402.0 : 0;
    const double availableWidth = std::max(width() - 2 * m_margin, 1.0);
    const double availableHeight = std::max(height() - 2 * m_margin, 1.0);
    const double scale = std::min(availableWidth / (vw + allowance), availableHeight / (vh + allowance));
    const int pictureWidth = int(std::floor(scale * vw));
    const int pictureHeight = int(std::floor(scale * vh));
    const int x = int(std::lround((width() - pictureWidth) / 2.0));
    const int y = int(std::lround((height() - pictureHeight) / 2.0));
    return QRect(x, y, pictureWidth, pictureHeight);
}

std::optional<QPoint> AndroidScreenView::devicePoint(QPointF point, bool allowOutside) const
{
    const std::optional<QRect> picture = videoRect();
    // A NaN or infinite coordinate has no defined conversion to int, so it is turned away before
    // the arithmetic below.
    if (!picture || picture->isEmpty() || !std::isfinite(point.x()) || !std::isfinite(point.y())) {
        return std::nullopt;
    }
    const QRectF area(*picture);
    if (!allowOutside && !area.adjusted(-24, -24, 24, 24).contains(point)) {
        return std::nullopt;
    }
    // The position becomes a share of the picture, then of the video. With a 1080x2400 video shown
    // at (25, 10) in 351x780, the point (200.5, 400) is half way both ways and gives (540, 1200).
    // The far edge would give 1080, one past the last column, which the clamp turns into 1079; a
    // point just left of the picture gives column 0.
    const double fx = (point.x() - area.left()) / area.width();
    const double fy = (point.y() - area.top()) / area.height();
    const int w = m_videoSize->width();
    const int h = m_videoSize->height();
    const int x = std::clamp(int(std::trunc(fx * w)), 0, w - 1);
    const int y = std::clamp(int(std::trunc(fy * h)), 0, h - 1);
    return QPoint(x, y);
}

// Must run after each change to the size, the shape, the margin or the presence of a picture,
// since the outline keeps its own copy of the geometry. Without a picture it is hidden, even when
// the video size is known.
void AndroidScreenView::layoutFrame()
{
    const std::optional<QRect> picture = videoRect();
    if (hasPicture() && picture) {
        m_frame.update(m_shape.showsFrame, picture->width(), picture->height(), m_shape.cornerShare);
        m_frame.setPosition(QRectF(*picture).center());
    } else {
        m_frame.setHidden(true);
    }
}

void AndroidScreenView::paintEvent(QPaintEvent *)
{
    const std::optional<QRect> picture = videoRect();
    if (!hasPicture() || !picture) {
        return;
    }
    QPainter painter(this);
    // The outline goes first: the picture is drawn over the slab's middle and leaves the bezel
    // showing.
    m_frame.paint(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The same share of the shorter side that the outline adds its bezel to, so both curves have a
    // common centre.
    const double radius = std::min(picture->width(), picture->height()) * m_shape.cornerShare;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(*picture), radius, radius);
    painter.setClipPath(clip);
    painter.fillRect(*picture, Qt::black);
    painter.drawImage(QRectF(*picture), m_picture);
}

void AndroidScreenView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFrame();
}

void AndroidScreenView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchWindow();
    updateStreaming();
}

void AndroidScreenView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateStreaming();
}

// A child widget still counts as visible while its window is minimised and gets no hide event for
// it, so the window itself is watched through eventFilter(). Runs at each show because the view
// may have moved to another window; the old one is let go first. When the view is itself the
// window, its own show and hide events have to do.
void AndroidScreenView::watchWindow()
{
    QWidget *top = window();
    if (top == m_watchedWindow) {
        return;
    }
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
    }
    m_watchedWindow = top;
    if (top != nullptr && top != this) {
        top->installEventFilter(this);
    }
}

bool AndroidScreenView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Hide ||
         event->type() == QEvent::Show)) {
        updateStreaming();
    }
    return QWidget::eventFilter(watched, event);
}

void AndroidScreenView::updateStreaming()
{
    const QWidget *top = window();
    const bool shown = isVisible() && top != nullptr && !top->isMinimized();
    const bool wanted = m_active && shown;
    if (wanted == m_streaming) {
        return;
    }
    if (wanted) {
        // Set before attaching, because screenFrame() drops frames while the flag is false,
        // including one handed over during the call.
        m_streaming = true;
        m_stream = AndroidScreenStream::attach(m_serial, this);
        return;
    }
    m_streaming = false;
    // The touch in progress is finished while the view is still attached, so a drag cut short by
    // hiding the view still reaches the device.
    releaseInput();
    AndroidScreenStream::detach(m_serial, this);
    m_stream = nullptr;
}

// Losing the size also drops the picture, as it can no longer be placed. The host hears of it when
// there was a picture to lose, so repeated calls without a size stay silent. A new size keeps the
// old picture, which is drawn stretched to the new rectangle until the next frame.
void AndroidScreenView::setVideoSize(const std::optional<QSize> &size)
{
    if (!size) {
        if (!m_videoSize) {
            return;
        }
        m_videoSize.reset();
        const bool had = hasPicture();
        m_picture = QImage();
        layoutFrame();
        update();
        if (had && onSurfaceChange) {
            onSurfaceChange(false);
        }
        return;
    }
    if (m_videoSize == size) {
        return;
    }
    m_videoSize = size;
    layoutFrame();
    update();
}

void AndroidScreenView::screenVideoSizeChanged(const std::optional<QSize> &size)
{
    setVideoSize(size);
}

// Every frame replaces the picture, but the outline and the host are brought up to date just for
// the first one after a gap. A late frame that arrives once streaming has stopped is ignored, so
// it cannot bring back a picture.
void AndroidScreenView::screenFrame(const QImage &image)
{
    if (!m_streaming || image.isNull()) {
        return;
    }
    const bool had = hasPicture();
    m_picture = image;
    // A frame can come before its size was announced; its own size then stands in, as videoRect()
    // gives nothing without one.
    if (!m_videoSize) {
        m_videoSize = image.size();
    }
    if (!had) {
        layoutFrame();
        if (onSurfaceChange) {
            onSurfaceChange(true);
        }
    }
    update();
}

// All state is cleared before the callbacks run, so a host that queries the view from them sees it
// stopped and empty. m_active stays as it was: the next show, window change or updateStreaming()
// call attaches again if the view is still wanted.
void AndroidScreenView::screenFailed(const QString &message)
{
    // The stream has let go of the view already: nothing more is sent, the touch is dropped.
    m_streaming = false;
    m_stream = nullptr;
    m_touchStart.reset();
    m_scrollTouch = false;
    m_videoSize.reset();
    const bool had = hasPicture();
    m_picture = QImage();
    layoutFrame();
    update();
    if (onSurfaceChange && had) {
        onSurfaceChange(false);
    }
    if (onFailure) {
        onFailure(message);
    }
}

void AndroidScreenView::clearPicture()
{
    m_picture = QImage();
    layoutFrame();
    update();
}

// An empty answer means the input was handed on; a sentence goes to the host, if it listens.
void AndroidScreenView::deliver(const std::optional<QString> &problem)
{
    if (problem && onNotice) {
        onNotice(*problem);
    }
}

// A start too far outside the picture leaves no touch, and the later move and release events then
// find nothing to act on. The start is fixed in device pixels now, while the location stays in
// view points until the touch ends.
void AndroidScreenView::beginTouch(QPointF at, bool scroll)
{
    const std::optional<QPoint> start = devicePoint(at, false);
    if (!start) {
        return;
    }
    m_touchStart = start;
    m_touchLocation = at;
    m_scrollTouch = scroll;
    m_touchTime.start();
}

// Sends the recorded touch as one command. Moving exactly 12 device pixels in 100 ms is still a
// tap at the start; 13 make it a swipe. Holding still for 600 ms gives a swipe of 600 ms from the
// start to itself. The end may lie outside the picture and then lands on its edge.
void AndroidScreenView::endTouch()
{
    if (!m_touchStart) {
        return;
    }
    const QPoint from = *m_touchStart;
    const std::optional<QPoint> to = devicePoint(m_touchLocation, true);
    // The duration is capped at ten seconds, and below a swipe gets at least 80 ms: a 30 ms flick
    // is sent as 80.
    const int elapsed = int(std::min<qint64>(m_touchTime.elapsed(), 10000));
    // Cleared before anything is sent, so a callback that makes the view lose focus cannot send
    // the same touch again through releaseInput().
    m_touchStart.reset();
    m_scrollTouch = false;
    if (!to || !m_input.tap) {
        return;
    }
    const bool moved = (std::abs(to->x() - from.x()) > kTapSlop || std::abs(to->y() - from.y()) > kTapSlop);
    if (!moved && elapsed < kLongPressMs) {
        deliver(m_input.tap(from));
        return;
    }
    // A press held in place is a swipe that goes nowhere: the device reads it as a long press.
    deliver(m_input.swipe(from, moved ? *to : from, std::max(elapsed, 80)));
}

void AndroidScreenView::releaseInput()
{
    endTouch();
}

void AndroidScreenView::mousePressEvent(QMouseEvent *event)
{
    // Focus is taken even when there is no picture yet, so keys reach the view once the stream
    // runs.
    setFocus(Qt::MouseFocusReason);
    if (!m_streaming || !hasPicture()) {
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (m_input.pressKey) {
            deliver(m_input.pressKey(kKeyBack));
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // A trackpad scroll may still be under way; it is finished first, since there is room for
        // one touch.
        endTouch();
        beginTouch(event->position(), false);
    }
    event->accept();
}

void AndroidScreenView::mouseMoveEvent(QMouseEvent *event)
{
    // A scroll moves its own location by deltas, so pointer movement must not overwrite it.
    if (m_touchStart && !m_scrollTouch) {
        m_touchLocation = event->position();
    }
    event->accept();
}

void AndroidScreenView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_touchStart && !m_scrollTouch) {
        m_touchLocation = event->position();
        endTouch();
    }
    event->accept();
}

void AndroidScreenView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    if (!m_streaming || !hasPicture()) {
        return;
    }
    // Only a trackpad's two-finger gesture moves a finger on the device; a wheel's clicks and the
    // coasting after the fingers lift do nothing.
    switch (event->phase()) {
    case Qt::ScrollBegin: {
        const std::optional<QRect> picture = videoRect();
        // Stricter than a click: a scroll has to begin on the picture itself, without the 24-point
        // border, and never replaces a touch in progress.
        if (!m_touchStart && picture && QRectF(*picture).contains(event->position())) {
            beginTouch(event->position(), true);
        }
        break;
    }
    case Qt::ScrollUpdate:
        if (m_touchStart && m_scrollTouch) {
            // The deltas add up to an imagined finger: from (100, 300), updates totalling (0,
            // -120) end at (100, 180), and ScrollEnd sends that path as one swipe.
            m_touchLocation += QPointF(event->pixelDelta());
        }
        break;
    case Qt::ScrollEnd:
        if (m_touchStart && m_scrollTouch) {
            endTouch();
        }
        break;
    case Qt::NoScrollPhase:
    case Qt::ScrollMomentum:
        break;
    }
}

bool AndroidScreenView::event(QEvent *event)
{
    // A focused screen takes every key the device can read before the window's shortcuts do,
    // except the Ctrl+Shift ones, which stay the application's.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers held = key->modifiers();
        if (!(held.testFlag(Qt::ControlModifier) && held.testFlag(Qt::ShiftModifier))) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void AndroidScreenView::paste()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard != nullptr ? clipboard->text() : QString();
    if (text.isEmpty() || !m_input.type) {
        return;
    }
    deliver(m_input.type(text));
}

// Sorts each key into one of three ways: application shortcut, typed text or key code. Ctrl+Shift
// keys are ignored so that they travel on to the parent, apart from V while streaming. Everything
// else is accepted even without a stream, so it does not act elsewhere.
void AndroidScreenView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers held = event->modifiers();
    const bool control = held.testFlag(Qt::ControlModifier);
    if (control && held.testFlag(Qt::ShiftModifier)) {
        if (event->key() == Qt::Key_V && m_streaming) {
            paste();
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    event->accept();
    if (!m_streaming) {
        return;
    }
    // Shift is already part of the text, so Shift+A types "A" with no modifier held. With Ctrl
    // down the text is passed over and the key goes by its code.
    if (!control && isTypedText(event->text())) {
        if (m_input.type) {
            deliver(m_input.type(event->text()));
        }
        return;
    }
    // Shift+Tab arrives as its own key; the device wants Tab with Shift held.
    const Qt::Key key = event->key() == Qt::Key_Backtab ? Qt::Key_Tab : Qt::Key(event->key());
    const std::optional<int> code = AndroidDevices::qtKeyCode(key, held.testFlag(Qt::KeypadModifier));
    if (!code) {
        return;
    }
    // Ctrl+Alt+Left becomes the list 113, 57 with the arrow's code; a plain arrow has an empty
    // list and is pressed alone.
    QList<int> modifiers;
    if (control) {
        modifiers << kKeyCtrlLeft;
    }
    if (held.testFlag(Qt::AltModifier)) {
        modifiers << kKeyAltLeft;
    }
    if (held.testFlag(Qt::ShiftModifier)) {
        modifiers << kKeyShiftLeft;
    }
    if (modifiers.isEmpty()) {
        if (m_input.pressKey) {
            deliver(m_input.pressKey(*code));
        }
    } else if (m_input.pressKeyCombination) {
        deliver(m_input.pressKeyCombination(modifiers, *code));
    }
}

void AndroidScreenView::focusOutEvent(QFocusEvent *event)
{
    // The button's release may go elsewhere once focus is lost, so the touch ends here with the
    // last known location.
    releaseInput();
    QWidget::focusOutEvent(event);
}

} // namespace bramblet
