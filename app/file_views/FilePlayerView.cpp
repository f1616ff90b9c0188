/*
 * Puts a picture, a control bar and mouse handling around a media player that it gets from an
 * OpenFile and does not own. Commands go out to the file or its player, and the player's signals
 * come back through refreshControls and refreshFirstFrame, so the play buttons, slider and time
 * show the player's state, not the last click. For a video, a still read on a pool thread covers
 * the video item until playback begins or the position moves. The constructor registers the view
 * with the file and the destructor takes it off again, which must stay paired.
 */
#include "file_views/FilePlayerView.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileDragSource.h"
#include "file_views/VideoStill.h"
#include "ui/PaneButtonFrame.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"

#include <QApplication>
#include <QAudioOutput>
#include <QDrag>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace bramblet {

FilePlayerView::FilePlayerView(Theme &theme, OpenFile *file, bool playsOnAppear, FileDrawerStore *store,
                               QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_file(file)
    , m_store(store)
{
    setObjectName(QStringLiteral("filePlayer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QMediaPlayer *player = file->mediaPlayer();

    // Other kinds get no scene, view or still, and setZoom, fitPicture and refreshFirstFrame then
    // return early.
    if (file->kind() == FileKind::video) {
        m_scene = new QGraphicsScene(this);
        m_video = new QGraphicsVideoItem;
        m_video->setAspectRatioMode(Qt::KeepAspectRatio);
        m_scene->addItem(m_video);
        m_view = new QGraphicsView(m_scene, this);
        m_view->setObjectName(QStringLiteral("playerPicture"));
        m_view->setFrameShape(QFrame::NoFrame);
        m_view->setBackgroundBrush(Qt::black);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_view->setTransformationAnchor(QGraphicsView::AnchorViewCenter);
        m_view->setCursor(Qt::PointingHandCursor);
        // Mouse events of a graphics view arrive at its viewport, so the filter has to sit there
        // and not on the view.
        m_view->viewport()->installEventFilter(this);
        player->setVideoOutput(m_video);
        connect(m_video, &QGraphicsVideoItem::nativeSizeChanged, this, &FilePlayerView::fitPicture);
        m_firstFrame = new QGraphicsPixmapItem;
        // Above the video item, which stays at the default of 0, so the still covers it while
        // shown.
        m_firstFrame->setZValue(1);
        m_firstFrame->setTransformationMode(Qt::SmoothTransformation);
        m_firstFrame->hide();
        m_scene->addItem(m_firstFrame);
        connect(player, &QMediaPlayer::playbackStateChanged, this, &FilePlayerView::refreshFirstFrame);
        connect(player, &QMediaPlayer::positionChanged, this, &FilePlayerView::refreshFirstFrame);
        // Returns at once; the still stays hidden until the image arrives.
        loadFirstFrame();
        column->addWidget(m_view, 1);
    }

    auto *bar = new ThemeFill(theme, [](const Theme &t) { return t.paneHeader(); });
    bar->setObjectName(QStringLiteral("playerControls"));
    bar->setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    bar->setFixedHeight(36);
    buildControls(bar);
    // Without a picture to fill the column, the stretch keeps the bar at the bottom.
    if (m_video == nullptr)
        column->addStretch(1);
    column->addWidget(bar);

    connect(player, &QMediaPlayer::playbackStateChanged, this, &FilePlayerView::refreshControls);
    connect(player, &QMediaPlayer::positionChanged, this, &FilePlayerView::refreshControls);
    connect(player, &QMediaPlayer::durationChanged, this, &FilePlayerView::refreshControls);
    file->addPlayerView();
    if (playsOnAppear) {
        // A file played to its end starts over. The duration check leaves out one whose length is
        // not known yet, where 0 >= 0 would also hold.
        if (player->duration() > 0 && player->position() >= player->duration())
            player->setPosition(0);
        player->play();
    }
    // The signals report only changes, so the state the player already has must be read once here.
    refreshControls();
}

FilePlayerView::~FilePlayerView()
{
    if (m_file == nullptr)
        return;
    // Another view of the same file may have put its own item on the player since, and that one
    // must keep its picture. If the output is still this view's, it is taken off now, before the
    // scene deletes the item.
    if (QMediaPlayer *player = m_file->player();
        player != nullptr && m_video != nullptr && player->videoOutput() == m_video)
        player->setVideoOutput(nullptr);
    m_file->removePlayerView();
}

void FilePlayerView::buildControls(QWidget *bar)
{
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 10, 0);
    row->setSpacing(6);
    // Play and Pause take turns in one place.
    m_play = new PaneIconButton(m_theme, QStringLiteral("play.fill"), std::nullopt, false, true, 28,
                                QStringLiteral("Play"), bar);
    m_play->setObjectName(QStringLiteral("playerPlay"));
    m_pause = new PaneIconButton(m_theme, QStringLiteral("pause.fill"), std::nullopt, false, true, 28,
                                 QStringLiteral("Pause"), bar);
    m_pause->setObjectName(QStringLiteral("playerPause"));
    // Both buttons toggle, which is enough because refreshControls shows only the one that fits
    // the state.
    for (PaneIconButton *button : {m_play, m_pause}) {
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (m_file != nullptr)
                m_file->togglePlayback();
        });
        row->addWidget(button);
    }
    m_position = new QSlider(Qt::Horizontal, bar);
    m_position->setObjectName(QStringLiteral("playerPosition"));
    m_position->setAccessibleName(QStringLiteral("Position"));
    // While this is set, refreshControls leaves the slider alone; otherwise each position change
    // would pull the handle away from the pointer.
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_seeking = true; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        // Cleared before the seek, so the position change it causes moves the slider again.
        m_seeking = false;
        if (m_file != nullptr && m_file->player() != nullptr)
            m_file->player()->setPosition(m_position->value());
    });
    // This signal comes before the slider's value is updated, so the target is read from
    // sliderPosition, not value.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks and keys on the track seek at once; a drag seeks when it is let go.
        if (action != QAbstractSlider::SliderMove && m_file != nullptr && m_file->player() != nullptr)
            m_file->player()->setPosition(m_position->sliderPosition());
    });
    row->addWidget(m_position, 1);
    m_time = new QLabel(bar);
    m_time->setObjectName(QStringLiteral("playerTime"));
    m_time->setFont(systemFont(11, QFont::Normal, true));
    row->addWidget(m_time);
    m_sound = new PaneIconButton(m_theme, QStringLiteral("speaker.wave.2.fill"), std::nullopt, false, true, 28,
                                 QStringLiteral("Mute"), bar);
    m_sound->setObjectName(QStringLiteral("playerSound"));
    connect(m_sound, &QAbstractButton::clicked, this, [this] {
        if (m_file == nullptr || m_file->player() == nullptr || m_file->player()->audioOutput() == nullptr)
            return;
        QAudioOutput *output = m_file->player()->audioOutput();
        output->setMuted(!output->isMuted());
        m_sound->setOn(output->isMuted());
        m_sound->setToolTip(output->isMuted() ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    });
    row->addWidget(m_sound);
}

// Drops the fraction of a second and pads the minutes only after an hour: 65000 gives "1:05" and
// 3725000 gives "1:02:05". Negative input gives "0:00".
QString FilePlayerView::clockText(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2")
            .arg(hours > 0 ? QStringLiteral("%1").arg((seconds / 60) % 60, 2, 10, QChar(u'0'))
                           : QString::number((seconds / 60) % 60))
            .arg(seconds % 60, 2, 10, QChar(u'0'));
    return hours > 0 ? QString::number(hours) + u':' + minutesAndSeconds : minutesAndSeconds;
}

QString FilePlayerView::timeText() const
{
    return m_time->text();
}

void FilePlayerView::refreshControls()
{
    if (m_file == nullptr || m_file->player() == nullptr)
        return;
    QMediaPlayer *player = m_file->player();
    const bool playing = player->playbackState() == QMediaPlayer::PlayingState;
    m_play->setVisible(!playing);
    m_pause->setVisible(playing);
    if (!m_seeking) {
        // The range goes first, since setValue clamps to it. The player counts in 64 bits and the
        // slider in int, so longer times stop at INT_MAX milliseconds, about 24 days.
        m_position->setRange(0, static_cast<int>(std::min<qint64>(player->duration(), INT_MAX)));
        m_position->setValue(static_cast<int>(std::min<qint64>(player->position(), INT_MAX)));
    }
    QPalette palette = m_time->palette();
    palette.setColor(QPalette::WindowText, m_theme.textSecondary());
    m_time->setPalette(palette);
    m_time->setText(clockText(player->position()) + QStringLiteral(" / ") + clockText(player->duration()));
}

void FilePlayerView::setZoom(double value)
{
    if (m_view == nullptr)
        return;
    m_magnification = std::clamp(value, 1.0, 16.0);
    // Replaces the transform instead of multiplying it, so repeated calls do not add up. The scene
    // keeps its size, and the view's scroll bars cover the part that no longer fits.
    m_view->setTransform(QTransform::fromScale(m_magnification, m_magnification));
}

// Makes the scene exactly as large as the viewport, so at zoom 1 there is nothing to scroll. It
// has to run again whenever the viewport, the video's native size or the still changes.
void FilePlayerView::fitPicture()
{
    if (m_view == nullptr || m_video == nullptr)
        return;
    const QSizeF area = QSizeF(m_view->viewport()->size());
    m_video->setSize(area);
    m_scene->setSceneRect(QRectF(QPointF(0, 0), area));
    if (m_firstFrame != nullptr && !m_firstFrameImage.isNull() && !area.isEmpty()) {
        // Fitted and centred like the video item's own picture.
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels, then marked with the ratio so it draws at logical size. For an
        // 800x450 area at ratio 2, a 4:3 still becomes 1200x900, shows as 600x450 and sits at x =
        // 100, y = 0.
        QImage fitted =
            m_firstFrameImage.scaled((area * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        fitted.setDevicePixelRatio(ratio);
        const QSizeF shown = QSizeF(fitted.size()) / ratio;
        m_firstFrame->setPixmap(QPixmap::fromImage(fitted));
        m_firstFrame->setPos((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2);
    }
}

void FilePlayerView::loadFirstFrame()
{
    QPointer<FilePlayerView> self(this);
    // Copied here because the pool thread should not touch m_file, which belongs to the GUI
    // thread.
    const QString path = m_file->path();
    QThreadPool::globalInstance()->start([self, path] {
        QImage image = VideoStill::read(path, 0);
        // Posted to the application, not to the view, which may be destroyed while the still is
        // read. The pointer is tested only inside the queued call, on the GUI thread, where the
        // view cannot vanish between the test and its use.
        QMetaObject::invokeMethod(
            qApp,
            [self, image = std::move(image)] {
                if (self == nullptr)
                    return;
                self->m_firstFrameImage = image;
                // Fitting sets the pixmap, so it comes before the refresh that may show it.
                self->fitPicture();
                self->refreshFirstFrame();
            },
            Qt::QueuedConnection);
    });
}

bool FilePlayerView::showsFirstFrame() const
{
    return m_firstFrame != nullptr && m_firstFrame->isVisible();
}

// Runs on every state or position change, so seeking hides the still and returning to 0 while not
// playing brings it back.
void FilePlayerView::refreshFirstFrame()
{
    if (m_firstFrame == nullptr || m_file == nullptr || m_file->player() == nullptr)
        return;
    const QMediaPlayer *player = m_file->player();
    // Until the player plays or moves it has no frame of its own to show. A pause at the start
    // (the last view of a file going pauses it, played or not) still shows the first frame.
    m_firstFrame->setVisible(!m_firstFrameImage.isNull() && player->playbackState() != QMediaPlayer::PlayingState &&
                             player->position() == 0);
}

void FilePlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitPicture();
}

void FilePlayerView::startDrag()
{
    if (m_file == nullptr || !QFileInfo::exists(m_file->path()))
        return;
    const bool fromViewer = m_store != nullptr && m_store->viewedGallery() != nullptr;
    // Marks the drag for the store while it runs; start returns the drop action, so the lines
    // after it see the outcome.
    if (fromViewer)
        m_store->isDraggingFromViewer = true;
    const Qt::DropAction done = FileDragSource::start(this, {m_file->path()});
    // The store may be gone or the flag cleared during the drag, and then the viewer is left as it
    // is. Otherwise a completed drop closes the viewer and a cancelled one keeps it open.
    if (fromViewer && m_store != nullptr && m_store->isDraggingFromViewer) {
        m_store->isDraggingFromViewer = false;
        if (done != Qt::IgnoreAction)
            m_store->closeViewer();
    }
}

// Turns the viewport's presses into play toggles and file drags. Returning true keeps an event
// from the graphics view; false lets the view handle it as well.
bool FilePlayerView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view == nullptr || watched != m_view->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            m_pressAt = mouse->position().toPoint();
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // The second click of a double click toggles nothing.
        m_afterDoubleClick = true;
        m_pressAt.reset();
        return true;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_pressAt && (mouse->position().toPoint() - *m_pressAt).manhattanLength() >= 4) {
            // Cleared before the drag starts, so later moves start no second one and the release
            // does not toggle playback.
            m_pressAt.reset();
            startDrag();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        // A double click arrives as press, release, double click, release. The first release has
        // already toggled playback, so the flag makes the last one do nothing and then resets for
        // the next click.
        const bool click = m_pressAt.has_value() && !m_afterDoubleClick;
        m_pressAt.reset();
        m_afterDoubleClick = false;
        if (click && m_file != nullptr)
            m_file->togglePlayback();
        return true;
    }
    // The viewport can change size without this widget doing so, as when scroll bars appear on
    // zooming, so resizeEvent alone would miss it.
    case QEvent::Resize:
        fitPicture();
        return false;
    default:
        return false;
    }
}

} // namespace bramblet
