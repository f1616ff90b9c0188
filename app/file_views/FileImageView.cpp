/*
 * Draws one picture, raster, animated or SVG, in a scroll area whose content is the viewport
 * magnified, not the picture itself. setSource decodes into either m_image or m_svg, and an
 * animated source keeps copying its current frame into m_image, so painting and sizing deal with
 * just those two. Fitting, zooming and scrolling meet in contentRect, which gives both the
 * rectangle painted and the one a press must hit. Whatever changes the viewport size or the
 * magnification must also refresh the scroll bar ranges.
 */
#include "file_views/FileImageView.h"

#include "file_views/FileDragSource.h"

#include <QDrag>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace bramblet {

namespace {

// White with two light grey squares, 12 pixels a tile; made once.
const QBrush &checkerboardBrush()
{
    // Built on the first call, not at program start, because a QPixmap needs the application
    // object to exist.
    static const QBrush brush = [] {
        QPixmap tile(12, 12);
        tile.fill(Qt::white);
        QPainter painter(&tile);
        const QColor grey = QColor::fromRgbF(0.88, 0.88, 0.88);
        painter.fillRect(0, 0, 6, 6, grey);
        painter.fillRect(6, 6, 6, 6, grey);
        return QBrush(tile);
    }();
    return brush;
}

} // namespace

FileImageView::FileImageView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("fileImage"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With neither the viewport nor the view filling itself, the margin around the picture shows
    // what lies behind.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
}

// Defined here because the header only declares QMovie and QSvgRenderer, and unique_ptr needs the
// full types to delete them.
FileImageView::~FileImageView() = default;

void FileImageView::setSource(const Source &source)
{
    if (m_shown == source)
        return;
    // Recorded before decoding, so a source that fails to read is not tried again until its path,
    // revision or text differs.
    m_shown = source;
    // All three are emptied first: a failed read then leaves hasImage false instead of the
    // previous picture.
    m_image = QImage();
    m_svg.reset();
    m_movie.reset();
    if (source.kind == Source::Kind::svg) {
        m_isVector = true;
        auto renderer = std::make_unique<QSvgRenderer>(source.svg.toUtf8());
        // An SVG without a default size is dropped, since fittedRect would have no proportions to
        // scale.
        if (renderer->isValid() && !renderer->defaultSize().isEmpty())
            m_svg = std::move(renderer);
    } else {
        m_isVector = false;
        QImageReader reader(source.path);
        // Applies the orientation stored in the file, so imageSize and the fit use the upright
        // dimensions.
        reader.setAutoTransform(true);
        // An animated image (a GIF, an animated WebP or PNG) plays; a still one is read once.
        if (reader.supportsAnimation() && reader.imageCount() != 1) {
            auto movie = std::make_unique<QMovie>(source.path);
            if (movie->isValid()) {
                connect(movie.get(), &QMovie::frameChanged, this, [this] {
                    m_image = m_movie->currentImage();
                    viewport()->update();
                });
                // The movie must be in m_movie before jumpToFrame, which emits frameChanged at
                // once, and the slot above reads m_movie.
                m_movie = std::move(movie);
                m_movie->jumpToFrame(0);
                m_image = m_movie->currentImage();
                // A hidden view stays on frame 0 until showEvent starts the movie.
                if (isVisible())
                    m_movie->start();
            }
        }
        // Also reached when the movie turned out invalid, so the file still gets a chance as a
        // still image.
        if (m_movie == nullptr)
            m_image = reader.read();
    }
    // The zoom carries over from the last source, lowered only if the new one allows less.
    m_magnification = std::min(m_magnification, maximumMagnification());
    updateScrollBars();
    updateCursor();
    viewport()->update();
}

void FileImageView::setOnClick(std::function<void()> onClick)
{
    m_onClick = std::move(onClick);
    updateCursor();
}

bool FileImageView::hasImage() const
{
    return m_svg != nullptr || !m_image.isNull();
}

QSize FileImageView::imageSize() const
{
    if (m_svg)
        return m_svg->defaultSize();
    return m_image.size();
}

// Empty for SVG text, which has no path, and for a file that could not be decoded.
std::optional<QString> FileImageView::dragPath() const
{
    if (!m_shown || m_shown->kind != Source::Kind::file || m_image.isNull())
        return std::nullopt;
    return m_shown->path;
}

// Scales by the tighter side and centres the result. A 400x200 image in 1024x524 bounds has a
// 1000x500 area, so the scale is 2.5; without mayEnlarge it drops to 1 and the rectangle is
// 400x200 at (312, 162). Bounds of 24 pixels or less on a side leave no area and give an empty
// rectangle.
QRectF FileImageView::fittedRect(const QSizeF &image, const QRectF &bounds, bool mayEnlarge)
{
    const QRectF area = bounds.adjusted(inset, inset, -inset, -inset);
    if (image.width() <= 0 || image.height() <= 0 || area.width() <= 0 || area.height() <= 0)
        return {};
    double scale = std::min(area.height() / image.height(), area.width() / image.width());
    if (scale > 1 && !mayEnlarge)
        scale = 1;
    const QSizeF size(image.width() * scale, image.height() * scale);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF FileImageView::fittedRect() const
{
    if (!hasImage())
        return {};
    return fittedRect(QSizeF(imageSize()), QRectF(QPointF(0, 0), QSizeF(viewport()->size())), m_isVector);
}

double FileImageView::maximumMagnification() const
{
    const QRectF fitted = fittedRect();
    if (!m_isVector || fitted.isEmpty())
        return 16.0;
    // An SVG fitted to 800 pixels at a device ratio of 2 may grow to 4096 / 1600 = 2.56 times. One
    // already past 4096 device pixels gets 1, never less. Without a native window yet, a ratio of
    // 2 is assumed.
    const double side = std::max(fitted.width(), fitted.height());
    const double scale = window() != nullptr && window()->windowHandle() != nullptr ? devicePixelRatioF() : 2.0;
    return std::clamp(4096.0 / (side * scale), 1.0, 16.0);
}

void FileImageView::setZoom(double value)
{
    const double zoom = std::clamp(value, 1.0, maximumMagnification());
    if (zoom == m_magnification)
        return;
    // The middle of what is visible stays in the middle.
    const QSizeF view = QSizeF(viewport()->size());
    // The middle is kept as a fraction of the whole content. In a view 400 wide at zoom 1 it is
    // 200 / 400 = 0.5; at zoom 2 the bar goes to 0.5 * 800 - 200 = 200, the centre of its 0 to 400
    // range.
    const double middleX = (horizontalScrollBar()->value() + view.width() / 2) / (view.width() * m_magnification);
    const double middleY = (verticalScrollBar()->value() + view.height() / 2) / (view.height() * m_magnification);
    m_magnification = zoom;
    // The ranges must grow before the values are set, or setValue would clamp them to the old
    // range.
    updateScrollBars();
    horizontalScrollBar()->setValue(qRound(middleX * view.width() * zoom - view.width() / 2));
    verticalScrollBar()->setValue(qRound(middleY * view.height() * zoom - view.height() / 2));
    viewport()->update();
}

// At magnification 1 both ranges are 0 to 0, so the bars, shown as needed, stay away.
void FileImageView::updateScrollBars()
{
    const QSize view = viewport()->size();
    const int width = qRound(view.width() * m_magnification);
    const int height = qRound(view.height() * m_magnification);
    horizontalScrollBar()->setRange(0, std::max(0, width - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setRange(0, std::max(0, height - view.height()));
    verticalScrollBar()->setPageStep(view.height());
}

void FileImageView::updateCursor()
{
    // A click action wins over the drag cursor, though the picture can still be dragged.
    if (m_onClick)
        viewport()->setCursor(Qt::PointingHandCursor);
    else if (dragPath())
        viewport()->setCursor(Qt::OpenHandCursor);
    else
        viewport()->unsetCursor();
}

QRectF FileImageView::contentRect() const
{
    const QRectF fitted = fittedRect();
    if (fitted.isEmpty())
        return {};
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Fitted coordinates are scaled about the viewport's origin, then shifted by the scroll: a
    // left edge at 100 with zoom 2 and scroll 150 lands at 50.
    QRectF rect(fitted.topLeft() * m_magnification - offset, fitted.size() * m_magnification);
    // Whole device pixels, so the edges stay sharp.
    const double ratio = devicePixelRatioF();
    const auto snap = [ratio](double v) { return std::round(v * ratio) / ratio; };
    return QRectF(QPointF(snap(rect.left()), snap(rect.top())), QPointF(snap(rect.right()), snap(rect.bottom())));
}

void FileImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QRectF target = contentRect();
    if (target.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(target, checkerboardBrush());
    if (m_svg)
        m_svg->render(&painter, target);
    else
        painter.drawImage(target, m_image);
}

void FileImageView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // NotRunning covers a movie loaded while hidden and one that has finished its loops, which
    // starts over; a paused one resumes where it stopped.
    if (m_movie != nullptr && m_movie->state() == QMovie::NotRunning)
        m_movie->start();
    else if (m_movie != nullptr)
        m_movie->setPaused(false);
}

void FileImageView::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    // A tab out of sight does not keep decoding frames.
    if (m_movie != nullptr && m_movie->state() == QMovie::Running)
        m_movie->setPaused(true);
}

void FileImageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A larger viewport enlarges a fitted SVG and so lowers its limit. This also runs when a
    // scroll bar takes room from the viewport.
    m_magnification = std::min(m_magnification, maximumMagnification());
    updateScrollBars();
}

// Nothing is moved here: contentRect reads the bars, so a full repaint puts the picture in its new
// place.
void FileImageView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void FileImageView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers().testFlag(Qt::ControlModifier) && hasImage()) {
        // One wheel notch of 120 gives 1.0015^120, about 1.2, and a notch back undoes it unless
        // setZoom clamped.
        setZoom(m_magnification * std::pow(1.0015, event->angleDelta().y()));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void FileImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && contentRect().contains(event->position()))
        m_pressAt = event->position().toPoint();
    QAbstractScrollArea::mousePressEvent(event);
}

void FileImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressAt && (event->position().toPoint() - *m_pressAt).manhattanLength() >= 4) {
        // Cleared before the drag, so the release that follows is no click, even when there is
        // nothing to drag.
        m_pressAt.reset();
        if (const std::optional<QString> path = dragPath()) {
            // Used only for pictures over 96 pixels on a side, as scaling would enlarge smaller
            // ones.
            const QImage preview = m_image.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            FileDragSource::start(
                this, {*path}, std::nullopt,
                QPixmap::fromImage(m_image.width() > 96 || m_image.height() > 96 ? preview : m_image));
        }
        return;
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void FileImageView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool clicked = m_pressAt.has_value() && event->button() == Qt::LeftButton;
    // Cleared before the action runs, so whatever the action does to the view finds no press
    // pending.
    m_pressAt.reset();
    if (clicked && m_onClick) {
        m_onClick();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

} // namespace bramblet
