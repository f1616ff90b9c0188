/*
 * Lays the images of the store's current comparison over a window as panes that share one
 * CompareZoom. The constructor reads the files once into lists that run parallel to the paths;
 * painting and hit testing both take their geometry from paneRects(), so they agree. Wheel, pinch
 * and drag events change m_zoom and ask for a repaint, which applies the same scale and offset in
 * each pane. Anchors and offsets are measured from a stage's centre, the stage being the pane
 * below its header. Closing is left to the store through closeComparison().
 */
#include "file_views/MediaCompareView.h"

#include "drawer/FileDrawerStore.h"
#include "ui/ElidedName.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace bramblet {

namespace {

constexpr int kCompareHeaderHeight = 52;
constexpr int kPaneHeaderHeight = 32;

QColor whiteAt(double opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(opacity);
    return colour;
}

} // namespace

// Keeps the image point under the anchor in place. From scale 1 with no offset, factor 2 about
// (100, 0) gives ratio 2 and offset 100 - 2 * 100 = -100; the point once at 100 is now at -100 + 2
// * 100 = 100.
void CompareZoom::zoom(double factor, const QPointF &anchor)
{
    const double next = std::clamp(scale * factor, 1.0, 8.0);
    // Taken from the clamped scale, not from the factor: at the limit of 8 the ratio is 1 and a
    // further zoom in does not shift the image.
    const double ratio = next / scale;
    offset = anchor - ratio * (anchor - offset);
    scale = next;
    // The clamp yields exactly 1.0 at its lower end, so the comparison holds. Fully zoomed out,
    // the images return to their centres.
    if (scale == 1.0)
        offset = QPointF();
}

MediaCompareView::MediaCompareView(Theme &theme, FileDrawerStore &store, QWidget *window)
    : QWidget(window)
    , m_theme(theme)
    , m_store(store)
{
    setObjectName(QStringLiteral("mediaCompare"));
    setFocusPolicy(Qt::StrongFocus);
    // Drops are switched on so that the drag handlers below get called; they then refuse the drag.
    setAcceptDrops(true);
    // Without tracking, moves would arrive only with a button held, and the hover cursor and
    // tooltip would not follow the pointer.
    setMouseTracking(true);
    if (const std::optional<MediaComparison> &comparison = store.comparison()) {
        m_id = comparison->id;
        m_gallery = comparison->gallery.get();
        m_paths = comparison->paths;
        // Each path adds one heading and one image, even if empty, because painting reads the
        // three lists by the same index.
        for (const QString &path : m_paths) {
            const std::optional<MediaSection> section = m_gallery ? m_gallery->sectionContaining(path) : std::nullopt;
            m_headings.append(section ? section->label() : QString());
            QFile file(path);
            QImage image;
            // Decoding from the bytes lets Qt detect the format from the content. A file that
            // cannot be opened or decoded leaves a null image.
            if (file.open(QIODevice::ReadOnly))
                image.loadFromData(file.readAll());
            m_images.append(image);
        }
    }
    setGeometry(window->rect());
    window->installEventFilter(this);
    raise();
    show();
    setFocus();
}

MediaCompareView::~MediaCompareView() = default;

bool MediaCompareView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only watched, not consumed, so the window still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

QRect MediaCompareView::closeRect() const
{
    // In a window 1000 wide the button is 28 square with its left edge at 960 and its top at (52 -
    // 28) / 2 = 12.
    return QRect(width() - 12 - 28, (kCompareHeaderHeight - 28) / 2, 28, 28);
}

// Four images form a 2 by 2 grid, other counts a single row. Panes are 1 pixel apart: two of them
// in a width of 1001 are each 500 wide and start at 0 and 501. Integer division can leave a few
// pixels over at the right or bottom.
QList<QRect> MediaCompareView::paneRects() const
{
    const QRect area(0, kCompareHeaderHeight + 1, width(), height() - kCompareHeaderHeight - 1);
    const int count = int(m_paths.size());
    const int columns = count == 4 ? 2 : std::max(count, 1);
    const int rows = count == 4 ? 2 : 1;
    const int paneWidth = (area.width() - (columns - 1)) / columns;
    const int paneHeight = (area.height() - (rows - 1)) / rows;
    QList<QRect> panes;
    for (int i = 0; i < count; ++i) {
        const int column = i % columns, row = i / columns;
        panes.append(
            QRect(area.left() + column * (paneWidth + 1), area.top() + row * (paneHeight + 1), paneWidth, paneHeight));
    }
    return panes;
}

std::optional<int> MediaCompareView::paneAt(const QPoint &point) const
{
    const QList<QRect> panes = paneRects();
    for (int i = 0; i < panes.size(); ++i) {
        // The pane's header is left out, so zooming and dragging start only over the stage.
        if (panes.at(i).adjusted(0, kPaneHeaderHeight, 0, 0).contains(point))
            return i;
    }
    return std::nullopt;
}

void MediaCompareView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 240));
    const QRect titles(90, 9, std::max(0, width() - 180), kCompareHeaderHeight - 18);
    p.setFont(systemFont(12, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(QRect(titles.left(), titles.top(), titles.width(), 17), Qt::AlignCenter,
               QStringLiteral("Comparing %1 images").arg(m_paths.size()));
    p.setFont(systemFont(11));
    p.setPen(whiteAt(0.55));
    // A narrow window shortens the line rather than cutting letters at both ends.
    p.drawText(QRect(titles.left(), titles.top() + 19, titles.width(), 15), Qt::AlignCenter,
               QFontMetrics(p.font()).elidedText(QStringLiteral("Zoom or drag one image and all of them move together"),
                                                 Qt::ElideRight, titles.width()));
    SymbolIcon::paint(p, QRectF(closeRect()).adjusted(7, 7, -7, -7), QStringLiteral("xmark"), whiteAt(0.85));

    // This faint white covers the whole body and the panes are painted over it; what remains
    // visible are the 1 pixel lines between them.
    p.fillRect(QRect(0, kCompareHeaderHeight, width(), height() - kCompareHeaderHeight), whiteAt(0.10));
    const QList<QRect> panes = paneRects();
    for (int i = 0; i < panes.size(); ++i) {
        const QRect pane = panes.at(i);
        p.fillRect(pane, QColor(4, 5, 8));
        // The header: the section's label whole, then the name as far as it fits.
        const QFont heading = systemFont(12, QFont::DemiBold);
        const QFont name = systemFont(11);
        const int headingWidth = QFontMetrics(heading).horizontalAdvance(m_headings.at(i));
        const QRect header =
            pane.adjusted(12, 8, -12, 0).intersected(QRect(pane.left(), pane.top(), pane.width(), kPaneHeaderHeight));
        p.setFont(heading);
        p.setPen(Qt::white);
        p.drawText(QRect(header.left(), header.top(), headingWidth + 1, 16), Qt::AlignVCenter, m_headings.at(i));
        // The name starts 8 pixels after the heading, or at the left edge when the path has no
        // section.
        const int nameLeft = header.left() + (headingWidth > 0 ? headingWidth + 8 : 0);
        p.setFont(name);
        p.setPen(whiteAt(0.55));
        p.drawText(QRect(nameLeft, header.top(), std::max(0, header.right() - nameLeft), 16), Qt::AlignVCenter,
                   elidedName(QFontMetrics(name), QFileInfo(m_paths.at(i)).fileName(), Qt::ElideMiddle,
                              std::max(0, header.right() - nameLeft)));

        const QRect stage = pane.adjusted(0, kPaneHeaderHeight, 0, 0);
        p.save();
        // Keeps an enlarged or shifted image inside its own pane; restore() lifts the clip before
        // the next header is drawn.
        p.setClipRect(stage);
        const QImage &image = m_images.at(i);
        if (!image.isNull() && image.width() > 0 && image.height() > 0) {
            // The cap of 1.0 keeps small images at their own size. A 2000 by 1000 image on a 500
            // by 400 stage gets min(0.25, 0.4, 1) = 0.25 and is drawn 500 by 250, or 1000 by 500
            // at zoom 2.
            const double fit =
                std::min({double(stage.width()) / image.width(), double(stage.height()) / image.height(), 1.0});
            QSizeF size(image.width() * fit * m_zoom.scale, image.height() * fit * m_zoom.scale);
            QRectF frame(QPointF(), size);
            frame.moveCenter(QRectF(stage).center() + m_zoom.offset);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(frame, image);
        } else if (!QFileInfo::exists(m_paths.at(i))) {
            p.setFont(systemFont(12));
            p.setPen(whiteAt(0.5));
            p.drawText(stage, Qt::AlignCenter, QStringLiteral("The file no longer exists."));
        }
        p.restore();
    }
}

void MediaCompareView::wheelEvent(QWheelEvent *event)
{
    const std::optional<int> pane = paneAt(event->position().toPoint());
    if (!pane)
        return;
    // Trackpads give pixel deltas; a wheel's notch is 120 angle units, taken as 10 points.
    double dy = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 10 : event->pixelDelta().y();
    if (dy == 0)
        return;
    const QRect stage = paneRects().at(*pane).adjusted(0, kPaneHeaderHeight, 0, 0);
    // The exponential makes equal steps up and down cancel out. One wheel notch counts as 10, so
    // it zooms by exp(0.022), about 2.2 percent.
    m_zoom.zoom(std::exp(0.0022 * dy), event->position() - QRectF(stage).center());
    event->accept();
    update();
}

bool MediaCompareView::event(QEvent *event)
{
    if (event->type() != QEvent::NativeGesture)
        return QWidget::event(event);
    auto *gesture = static_cast<QNativeGestureEvent *>(event);
    if (gesture->gestureType() != Qt::ZoomNativeGesture)
        return QWidget::event(event);
    const std::optional<int> pane = paneAt(gesture->position().toPoint());
    if (pane) {
        const QRect stage = paneRects().at(*pane).adjusted(0, kPaneHeaderHeight, 0, 0);
        // The gesture reports a change relative to the current size: 0.05 enlarges by 5 percent,
        // -0.05 shrinks by as much.
        m_zoom.zoom(1 + gesture->value(), gesture->position() - QRectF(stage).center());
        update();
    }
    event->accept();
    return true;
}

void MediaCompareView::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}

void MediaCompareView::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

void MediaCompareView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (closeRect().contains(event->position().toPoint())) {
        m_store.closeComparison();
        // Returns straight away, so nothing of this view is touched after the store has ended the
        // comparison.
        return;
    }
    if (paneAt(event->position().toPoint())) {
        m_lastDrag = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void MediaCompareView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_lastDrag) {
        // Pans by the step since the last event, not by the distance from the press, so a zoom in
        // the middle of a drag is not undone.
        m_zoom.pan(event->position() - *m_lastDrag);
        m_lastDrag = event->position();
        update();
        return;
    }
    const QPoint at = event->position().toPoint();
    setCursor(closeRect().contains(at) ? Qt::PointingHandCursor : paneAt(at) ? Qt::OpenHandCursor : Qt::ArrowCursor);
    setToolTip(closeRect().contains(at) ? QStringLiteral("Close (Esc)") : QString());
}

void MediaCompareView::mouseReleaseEvent(QMouseEvent *)
{
    if (m_lastDrag) {
        m_lastDrag.reset();
        setCursor(Qt::OpenHandCursor);
    }
}

void MediaCompareView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (paneAt(event->position().toPoint())) {
        m_zoom.reset();
        // The drag ends too, so moving on with the button still held does not shift the images
        // just reset.
        m_lastDrag.reset();
        update();
    }
}

} // namespace bramblet
