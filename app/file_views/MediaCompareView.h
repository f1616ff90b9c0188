#pragma once

// Two to four images of a gallery side by side over the whole window, each under its section's
// label and its name. Every pane shares one zoom and pan: the wheel zooms about the pointer,
// dragging pans, a double click resets, in any pane alike. Escape or the close button ends it.

#include "drawer/MediaGallery.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace bramblet {

class FileDrawerStore;
class Theme;

// The shared magnification (1 to 8) and translation of every pane.
struct CompareZoom {
    double scale = 1;
    QPointF offset;
    // Zooms by `factor` about `anchor` (relative to a pane's centre): the point under it stays.
    void zoom(double factor, const QPointF &anchor);
    void pan(const QPointF &by) { offset += by; }
    void reset() { *this = CompareZoom(); }
};

class MediaCompareView : public QWidget {
    Q_OBJECT

public:
    // Covers `window` and follows its size.
    MediaCompareView(Theme &theme, FileDrawerStore &store, QWidget *window);
    ~MediaCompareView() override;

    QUuid comparisonId() const { return m_id; }
    const CompareZoom &zoom() const { return m_zoom; }
    // The panes' rectangles (their stages below the pane headers), in path order.
    QList<QRect> paneRects() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // A pinch on a touchpad zooms every pane about the point between the fingers.
    bool event(QEvent *event) override;
    // Files dragged in from elsewhere are refused, not dropped on the panes beneath.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QRect closeRect() const;
    std::optional<int> paneAt(const QPoint &point) const;

    Theme &m_theme;
    FileDrawerStore &m_store;
    QUuid m_id;
    QPointer<MediaGallery> m_gallery;
    QStringList m_paths;
    QStringList m_headings;
    QList<QImage> m_images;
    CompareZoom m_zoom;
    std::optional<QPointF> m_lastDrag;
};

} // namespace bramblet
