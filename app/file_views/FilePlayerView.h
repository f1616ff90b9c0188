#pragma once

// The video or audio of an open file with our own control bar: play and pause, the position, the
// time, and the sound. The player belongs to the file, so every view of it (the tab, the gallery,
// the viewer) shows the same playback; the last view to go pauses it. A single click on a video's
// picture plays or pauses it, a drag on it drags the file out, and the header's zoom buttons
// magnify it up to sixteen times. Until a video is first played its first frame, decoded off the
// GUI thread, stands in for the black picture.

#include "file_views/MediaZoomTarget.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsVideoItem;
class QGraphicsView;
class QLabel;
class QSlider;

namespace bramblet {

class FileDrawerStore;
class OpenFile;
class PaneIconButton;
class Theme;

class FilePlayerView : public QWidget, public MediaZoomTarget {
    Q_OBJECT

public:
    FilePlayerView(Theme &theme, OpenFile *file, bool playsOnAppear, FileDrawerStore *store = nullptr,
                   QWidget *parent = nullptr);
    ~FilePlayerView() override;

    OpenFile *file() const { return m_file; }
    bool isVideo() const { return m_video != nullptr; }
    QGraphicsView *picture() const { return m_view; }
    QString timeText() const;
    // A video not yet played shows its first frame instead of black.
    bool showsFirstFrame() const;

    double magnification() const override { return m_magnification; }
    void setZoom(double value) override;

    // "1:05" or "1:02:03".
    static QString clockText(qint64 milliseconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls(QWidget *bar);
    void refreshControls();
    void fitPicture();
    void startDrag();
    void loadFirstFrame();
    void refreshFirstFrame();

    Theme &m_theme;
    QPointer<OpenFile> m_file;
    FileDrawerStore *m_store;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QGraphicsVideoItem *m_video = nullptr;
    QGraphicsPixmapItem *m_firstFrame = nullptr;
    QImage m_firstFrameImage;
    PaneIconButton *m_play = nullptr;
    PaneIconButton *m_pause = nullptr;
    PaneIconButton *m_sound = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
    double m_magnification = 1.0;
    std::optional<QPoint> m_pressAt;
    bool m_afterDoubleClick = false;
    bool m_seeking = false;
};

} // namespace bramblet
