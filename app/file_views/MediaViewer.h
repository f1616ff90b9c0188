#pragma once

// The full-window viewer of a gallery's file: a dark backdrop over the whole window, a header with
// the file's kind, name and place ("3 of 12 · Checkout flow") and the close button, the picture
// fitted to the stage (a video or audio file playing in the file's own player), and round previous
// and next buttons. Its keys (the arrows, space, Escape)
// are read by the window's shortcut monitor. It shows the drawer store's viewed gallery and
// changes nothing but through the store and the gallery.

#include "drawer/MediaGallery.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace bramblet {

class FileDrawerStore;
class FileImageView;
class FilePlayerView;
class GallerySwipeMonitor;
class Theme;

class MediaViewer : public QWidget {
    Q_OBJECT

public:
    // Covers `window` and follows its size.
    MediaViewer(Theme &theme, FileDrawerStore &store, MediaGallery *gallery, QWidget *window);
    ~MediaViewer() override;

    MediaGallery *gallery() const { return m_gallery; }
    // The player of the shown video or audio file; null for other files.
    FilePlayerView *player() const { return m_player; }
    // The view of the shown image file; null for other files.
    FileImageView *imageView() const { return m_imageView; }
    // Moves on a touchpad swipe: false (the gesture passes) when the gallery is gone or the shown
    // video is magnified, so that it pans instead.
    bool handleSwipe(int direction);
    GallerySwipeMonitor *swipes() const { return m_swipes; }
    // "3 of 12", with " · " and the section's label when the gallery shows sections.
    static QString positionText(const MediaGallery &gallery);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRect previousRect() const;
    QRect nextRect() const;
    QRect closeRect() const;
    // The shown file's menu, beside the close button; empty when no file is shown.
    QRect menuRect() const;
    // The title block: dragging it drags the shown file out.
    QRect titleRect() const;
    void dragShownFile();
    QRect stageRect() const;
    void loadImage();
    // A video fills the stage between the arrows; an audio file's player sits at its foot.
    void placePlayer();

    Theme &m_theme;
    FileDrawerStore &m_store;
    QPointer<MediaGallery> m_gallery;
    QString m_imagePath;
    QPointer<FilePlayerView> m_player;
    QPointer<FileImageView> m_imageView;
    GallerySwipeMonitor *m_swipes = nullptr;
    QString m_pressed;
    QPoint m_pressedAt;
    QString m_hovered;
};

} // namespace bramblet
