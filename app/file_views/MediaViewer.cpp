/*
 * Draws a nearly opaque dark overlay across its parent window and hosts one child view for the
 * gallery's current file. The gallery holds the position: arrows and swipes ask it to show another
 * index, and its signal comes back to loadImage(), which replaces the child view, and to a
 * repaint. Header, arrows and messages are painted here rather than being widgets, so painting and
 * mouse handling share the same rectangle methods and the same string ids for what is hovered or
 * pressed. Closing goes through the store.
 */
#include "file_views/MediaViewer.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/MediaGallery.h"
#include "drawer/OpenFile.h"
#include "file_views/FileDragSource.h"
#include "file_views/FileImageView.h"
#include "file_views/FileMenuItems.h"
#include "file_views/FilePlayerView.h"
#include "file_views/GallerySwipeMonitor.h"
#include "file_views/MediaGalleryView.h"
#include "model/FileKind.h"
#include "ui/ElidedName.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace bramblet {

namespace {

// Painting, hit areas and the stage all count from this height; the 28 px header buttons sit (52 -
// 28) / 2 = 12 px from the top.
constexpr int kViewerHeaderHeight = 52;

QColor white(double opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(opacity);
    return colour;
}

} // namespace

MediaViewer::MediaViewer(Theme &theme, FileDrawerStore &store, MediaGallery *gallery, QWidget *window)
    : QWidget(window)
    , m_theme(theme)
    , m_store(store)
    , m_gallery(gallery)
{
    setObjectName(QStringLiteral("mediaViewer"));
    // Without tracking, move events would come only while a button is held, and hovering would
    // show nothing.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Files dragged in from elsewhere are refused here rather than dropped on the panes beneath.
    setAcceptDrops(true);
    // A child widget doesn't resize with its parent by itself, so the window's resize events are
    // watched through the filter.
    setGeometry(window->rect());
    window->installEventFilter(this);
    // loadImage() goes first because painting reads the path it sets.
    connect(gallery, &MediaGallery::shownIndexChanged, this, [this] {
        loadImage();
        update();
    });
    // Sections show up here only in the painted position text, so a repaint is enough and the
    // playing file is left alone.
    connect(gallery, &MediaGallery::sectionsChanged, this, qOverload<>(&QWidget::update));
    loadImage();
    m_swipes = new GallerySwipeMonitor(this);
    // The callback may outlive the viewer, so it holds a guarded pointer and reports the swipe as
    // unused once the viewer is gone.
    m_swipes->start([self = QPointer<MediaViewer>(this)](int direction) {
        return self != nullptr && self->handleSwipe(direction);
    });
    // A child made after its window is on screen stays hidden until shown, and it has to lie above
    // its siblings to cover them.
    raise();
    show();
    setFocus();
}

bool MediaViewer::handleSwipe(int direction)
{
    if (!m_gallery)
        return false;
    // The margin above 1 absorbs rounding: a view at 1.005 still counts as fitted and lets the
    // swipe change files.
    if ((m_player != nullptr && m_player->magnification() > 1.01) ||
        (m_imageView != nullptr && m_imageView->magnification() > 1.01))
        return false;
    m_gallery->show(m_gallery->shownIndex() + (direction > 0 ? 1 : -1));
    // True whatever show() made of the index, so a swipe at either end of the gallery counts as
    // used too.
    return true;
}

MediaViewer::~MediaViewer() = default;

QString MediaViewer::positionText(const MediaGallery &gallery)
{
    QString text = QStringLiteral("%1 of %2").arg(gallery.shownIndex() + 1).arg(gallery.paths().size());
    // The range is tested before at(), which must not be given an index outside the list; an index
    // of -1 simply reads "0 of" the count.
    if (gallery.showsSectionHeaders() && gallery.shownIndex() >= 0 && gallery.shownIndex() < gallery.paths().size()) {
        if (const std::optional<MediaSection> section =
                gallery.sectionContaining(gallery.paths().at(gallery.shownIndex())))
            text += QStringLiteral(" \u00b7 ") + section->label();
    }
    return text;
}

bool MediaViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The new geometry has to be set before placePlayer(), which works from this widget's own
    // size. The event is then passed on, so the window still handles its resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePlayer();
    }
    return QWidget::eventFilter(watched, event);
}

QRect MediaViewer::stageRect() const
{
    // In a window of 1000 by 700 this is 1000 by 648, starting at y 52.
    return QRect(0, kViewerHeaderHeight, width(), height() - kViewerHeaderHeight);
}

QRect MediaViewer::previousRect() const
{
    const QRect stage = stageRect();
    // The button spans x 16 to 56, inside the 72 px margin that placePlayer() leaves, so the child
    // view never covers it. nextRect() mirrors it on the right.
    return QRect(16, stage.center().y() - 20, 40, 40);
}

QRect MediaViewer::nextRect() const
{
    const QRect stage = stageRect();
    return QRect(width() - 16 - 40, stage.center().y() - 20, 40, 40);
}

QRect MediaViewer::menuRect() const
{
    if (m_imagePath.isEmpty())
        return {};
    // Same size as the close button with a 2 px gap: in a window 1000 wide, close starts at x 960
    // and the menu at 930. The empty rectangle returned without a file contains no point, so hit
    // tests need no check of their own.
    return closeRect().translated(-28 - 2, 0);
}

QRect MediaViewer::titleRect() const
{
    // The 90 px kept free on each side clear the two header buttons, and the width stops at 0 in
    // windows narrower than 180. paintEvent() uses the same numbers for its title block, so change
    // both together.
    return QRect(90, 8, std::max(0, width() - 180), kViewerHeaderHeight - 16);
}

// Hides the viewer by opacity rather than hide(), runs the drag to its end, then either restores
// the viewer or closes it.
void MediaViewer::dragShownFile()
{
    if (m_imagePath.isEmpty())
        return;
    // While the file is dragged the viewer is invisible and lets everything through, so the file
    // can be dropped on whatever lies beneath it.
    m_store.isDraggingFromViewer = true;
    // The widget owns its effect, so setting a null one below also deletes this.
    auto *fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAcceptDrops(false);
    // Events go on being handled during the drag and may delete the viewer, so no member is
    // touched afterwards until this pointer has been checked.
    QPointer<MediaViewer> self(this);
    const Qt::DropAction done = FileDragSource::start(this, {m_imagePath});
    if (self == nullptr)
        return;
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setAcceptDrops(true);
    setGraphicsEffect(nullptr);
    m_store.isDraggingFromViewer = false;
    // An ignored drop means nothing took the file, and the viewer simply reappears; any other
    // action closes it. This comes last, so nothing here uses the viewer after closing.
    if (done != Qt::IgnoreAction)
        m_store.closeViewer();
}

QRect MediaViewer::closeRect() const
{
    return QRect(width() - 12 - 28, (kViewerHeaderHeight - 28) / 2, 28, 28);
}

// Fits whichever child view exists to the stage. It must run after each resize and after each new
// view, since no layout does this.
void MediaViewer::placePlayer()
{
    // Inside the stage's margins, so the previous and next buttons stay on top of nothing.
    const QRect stage = stageRect().adjusted(72, 16, -72, -24);
    if (m_imageView != nullptr)
        m_imageView->setGeometry(stage);
    if (m_player == nullptr)
        return;
    if (m_player->isVideo()) {
        m_player->setGeometry(stage);
        return;
    }
    // For audio in a window of 1000 by 700 the inner stage spans x 72 to 927 and y 68 to 675, so
    // the player is 600 wide at x 199 and 60 high from y 616. The + 1 is there because
    // QRect::bottom() is the last row inside the rectangle, not the one after it.
    const int width = std::min(600, stage.width());
    m_player->setGeometry(stage.center().x() - width / 2, stage.bottom() + 1 - 60, width, 60);
}

void MediaViewer::loadImage()
{
    // Cleared before the early returns, so a gallery without a valid index leaves no path behind
    // and the menu, title and file messages disappear with it.
    m_imagePath.clear();
    // Moving to another file makes a new item: the old player view goes, which pauses its file
    // once no other view shows it.
    delete m_player;
    // Both pointers are QPointers and turn null on deletion, which placePlayer() and handleSwipe()
    // rely on.
    delete m_imageView;
    if (!m_gallery || m_gallery->shownIndex() < 0 || m_gallery->shownIndex() >= m_gallery->paths().size())
        return;
    const QString path = m_gallery->paths().at(m_gallery->shownIndex());
    // Set before the file is checked, so that a missing or unsupported file keeps its name and
    // menu and paintEvent() can say what is wrong.
    m_imagePath = path;
    const FileKind kind = filekind::fromPath(path);
    if ((kind == FileKind::video || kind == FileKind::audio) && QFileInfo::exists(path)) {
        // Without an open file there is no player, and the painted symbol of the kind is all the
        // stage shows.
        if (OpenFile *file = m_gallery->shownFile()) {
            m_player = new FilePlayerView(m_theme, file, true, &m_store, this);
            placePlayer();
            m_player->show();
        }
        return;
    }
    if (kind != FileKind::image || !QFileInfo::exists(path))
        return;
    // The picture's own view: fitted, a changed file read again, magnified with Ctrl and the
    // wheel, an animated image playing.
    OpenFile *file = m_gallery->shownFile();
    m_imageView = new FileImageView(this);
    m_imageView->setFrameShape(QFrame::NoFrame);
    // Keeps the view from filling its background, so the dark backdrop shows around the picture.
    m_imageView->viewport()->setAutoFillBackground(false);
    m_imageView->setStyleSheet(QString());
    m_imageView->setSource(FileImageView::Source::file(path, file != nullptr ? file->mediaRevision() : 0));
    if (file != nullptr) {
        // The image view is the connection's context, so moving to another file deletes the view
        // and drops the connection with it; a late reload can't reach a deleted view.
        connect(file, &OpenFile::mediaReloaded, m_imageView, [view = m_imageView.data(), file] {
            view->setSource(FileImageView::Source::file(file->path(), file->mediaRevision()));
        });
    }
    placePlayer();
    m_imageView->show();
}

void MediaViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 240 of 255 is about 94 percent, so the window beneath stays faintly visible.
    p.fillRect(rect(), QColor(0, 0, 0, 240));
    if (!m_gallery)
        return;
    const bool shows = !m_imagePath.isEmpty();
    const FileKind kind = filekind::fromPath(m_imagePath);

    // The title block, kept clear of both sides.
    const QRect titles(90, 8, std::max(0, width() - 180), kViewerHeaderHeight - 16);
    const QFont name = systemFont(12, QFont::DemiBold);
    const QFontMetrics nameMetrics(name);
    // The 20 px taken off leave room for the kind's symbol, which with its gap takes 16.
    const QString fileName = shows
        ? elidedName(nameMetrics, QFileInfo(m_imagePath).fileName(), Qt::ElideMiddle, titles.width() - 20)
        : QString();
    const int nameWidth = nameMetrics.horizontalAdvance(fileName);
    // Symbol and name are centred as one line: a name 100 px wide makes 116, so the symbol starts
    // 58 px left of the middle.
    const int lineWidth = (shows ? 16 : 0) + nameWidth;
    int x = titles.center().x() - lineWidth / 2;
    if (shows) {
        SymbolIcon::paint(p, QRectF(x, titles.top() + 3, 11, 11), filekind::symbolName(kind), white(0.7));
        x += 16;
    }
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRect(x, titles.top(), nameWidth + 2, 18), Qt::AlignVCenter, fileName);
    p.setFont(systemFont(11));
    p.setPen(white(0.55));
    p.drawText(QRect(titles.left(), titles.top() + 20, titles.width(), 16), Qt::AlignCenter, positionText(*m_gallery));

    // Close.
    if (m_hovered == u"close") {
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.12));
        p.drawRoundedRect(closeRect(), 6, 6);
    }
    SymbolIcon::paint(p, QRectF(closeRect()).adjusted(7, 7, -7, -7), QStringLiteral("xmark"), white(0.85));
    if (!menuRect().isEmpty()) {
        if (m_hovered == u"menu") {
            p.setPen(Qt::NoPen);
            p.setBrush(white(0.12));
            p.drawRoundedRect(menuRect(), 6, 6);
        }
        SymbolIcon::paint(p, QRectF(menuRect()).adjusted(7, 7, -7, -7), QStringLiteral("ellipsis"), white(0.85));
    }

    // The stage.
    const QRect stage = stageRect().adjusted(72, 16, -72, -24);
    if (!shows) {
    } else if (!QFileInfo::exists(m_imagePath)) {
        const QRectF glyph(stage.center().x() - 17, stage.center().y() - 30, 34, 34);
        SymbolIcon::paint(p, glyph, QStringLiteral("questionmark.square.dashed"), white(0.5));
        p.setFont(systemFont(12));
        p.setPen(white(0.5));
        p.drawText(QRect(stage.left(), stage.center().y() + 14, stage.width(), 18), Qt::AlignCenter,
                   QStringLiteral("The file no longer exists."));
    } else if (kind == FileKind::image) {
        // Drawn by its own view.
    } else {
        // A video's player covers this symbol, while an audio player at the foot of the stage
        // leaves it in view above.
        const QRectF glyph(stage.center().x() - 22, stage.center().y() - 36, 44, 44);
        SymbolIcon::paint(p, glyph, filekind::symbolName(kind), white(0.4));
        if (kind != FileKind::video && kind != FileKind::audio) {
            p.setFont(systemFont(12));
            p.setPen(white(0.5));
            p.drawText(QRect(stage.left(), stage.center().y() + 14, stage.width(), 18), Qt::AlignCenter,
                       QStringLiteral("This file isn't an image, video or audio file."));
        }
    }

    // Previous and next.
    const int index = m_gallery->shownIndex();
    // An arrow with nowhere to go isn't drawn, and mouseMoveEvent() uses the same index tests, so
    // it can't be hovered or pressed either.
    const auto paintArrow = [&](const QRect &area, const QString &symbol, bool enabled, const QString &id) {
        if (!enabled)
            return;
        QRectF circle(area);
        if (m_pressed == id) {
            const QPointF centre = circle.center();
            // setSize() keeps the top left corner, so the circle, now 36.8 px instead of 40, is
            // moved back to its centre.
            circle.setSize(circle.size() * 0.92);
            circle.moveCenter(centre);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(white(m_hovered == id ? 0.2 : 0.12));
        p.drawEllipse(circle);
        SymbolIcon::paint(p, circle.adjusted(11, 11, -11, -11), symbol, white(0.85));
    };
    paintArrow(previousRect(), QStringLiteral("chevron.left"), index > 0, QStringLiteral("previous"));
    // The size is signed: with no files this compares -1 with -1 and the arrow stays away.
    paintArrow(nextRect(), QStringLiteral("chevron.right"), index < m_gallery->paths().size() - 1,
               QStringLiteral("next"));
}

void MediaViewer::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}

void MediaViewer::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

// Starts a drag of the title or works out what lies under the pointer. mousePressEvent() relies on
// the second part too.
void MediaViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // The distance is the sum of both axes, so 6 px across and 4 down count as 10.
    if (m_pressed == u"title" && event->buttons().testFlag(Qt::LeftButton) &&
        (at - m_pressedAt).manhattanLength() >= FileDragSource::threshold) {
        // Cleared before the drag, since the release that ends it may not arrive here and later
        // moves would otherwise start another drag.
        m_pressed.clear();
        dragShownFile();
        return;
    }
    const int index = m_gallery ? m_gallery->shownIndex() : -1;
    const int count = m_gallery ? int(m_gallery->paths().size()) : 0;
    QString hovered;
    if (closeRect().contains(at))
        hovered = QStringLiteral("close");
    else if (menuRect().contains(at))
        hovered = QStringLiteral("menu");
    else if (index > 0 && previousRect().contains(at))
        hovered = QStringLiteral("previous");
    else if (index < count - 1 && nextRect().contains(at))
        hovered = QStringLiteral("next");
    else if (!m_imagePath.isEmpty() && titleRect().contains(at))
        hovered = QStringLiteral("title");
    // Cursor, tooltip and repaint are touched only when the target changes, not at every pixel
    // moved.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        setCursor(hovered.isEmpty()         ? Qt::ArrowCursor
                      : hovered == u"title" ? Qt::OpenHandCursor
                                            : Qt::PointingHandCursor);
        // For video and audio the tooltips leave out the arrow keys.
        const bool media =
            filekind::fromPath(m_imagePath) == FileKind::video || filekind::fromPath(m_imagePath) == FileKind::audio;
        setToolTip(hovered == u"close" ? QStringLiteral("Close (Esc)")
                       : hovered == u"previous"
                       ? (media ? QStringLiteral("Previous") : QStringLiteral("Previous (\u2190)"))
                       : hovered == u"next" ? (media ? QStringLiteral("Next") : QStringLiteral("Next (\u2192)"))
                                            : QString());
        update();
    }
}

void MediaViewer::mousePressEvent(QMouseEvent *event)
{
    // Brings m_hovered up to date first: the file may have changed under a resting pointer, and
    // the press must count for what is there now.
    mouseMoveEvent(event);
    m_pressed = m_hovered;
    m_pressedAt = event->position().toPoint();
    update();
}

void MediaViewer::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken and cleared before anything else, so every release ends the pressed look, also one of
    // another button or one that does nothing.
    const QString pressed = std::exchange(m_pressed, QString());
    update();
    if (!m_gallery || event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // A button acts only when pressed and released inside it; sliding off before letting go
    // cancels. A press on the title matches no branch and does nothing on release.
    if (pressed == u"close" && closeRect().contains(at)) {
        m_store.closeViewer();
    } else if (pressed == u"menu" && menuRect().contains(at)) {
        QMenu menu(this);
        FileMenuItems::add(menu, {m_imagePath});
        // Runs until the menu closes, which lets the menu live on the stack.
        menu.exec(mapToGlobal(menuRect().bottomLeft()));
    } else if (pressed == u"previous" && previousRect().contains(at)) {
        m_gallery->show(m_gallery->shownIndex() - 1);
    } else if (pressed == u"next" && nextRect().contains(at)) {
        m_gallery->show(m_gallery->shownIndex() + 1);
    }
}

} // namespace bramblet
