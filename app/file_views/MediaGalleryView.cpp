/*
 * Shows a media gallery as a scrolling grid of thumbnails with a header above it and a player bar
 * below. The gallery object holds the sections, the selection and the playing file: clicks in the
 * grid change it, and its signals make the grid lay itself out anew and the view refresh header
 * and player. relayout() computes the rectangles that painting and hit testing then read, so it
 * has to run after a change of width or content. Pictures are fetched while cells are painted, and
 * a ready signal repaints the grid. The store opens viewers, tabs and comparisons.
 */
#include "file_views/MediaGalleryView.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/MediaGallery.h"
#include "drawer/OpenFile.h"
#include "file_views/DrawerScrollTracker.h"
#include "file_views/FileDragSource.h"
#include "file_views/FileMenuItems.h"
#include "file_views/FilePlayerView.h"
#include "file_views/VideoStill.h"
#include "model/FileKind.h"
#include "model/GuideTask.h"
#include "state/PanelUIStore.h"
#include "ui/ElidedName.h"
#include "ui/PaneButtonFrame.h"
#include "ui/SymbolIcon.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace bramblet {

namespace {

// Measures of the grid in logical pixels. relayout() and paintCell() both use the name's gap and
// height, so a change here moves the painted name and the clickable area together.
constexpr int kPadding = 12;
constexpr int kColumnMinimum = 120;
constexpr int kColumnSpacing = 10;
constexpr int kRowSpacing = 14;
constexpr int kNameGap = 6;
constexpr int kNameHeight = 15;
constexpr int kHeaderHeight = 20;
constexpr int kHeaderSpace = 14;
constexpr int kNoteHeight = 14;

} // namespace

namespace {

// Only a count of 1 takes the singular; an empty section reads "0 files".
QString filesText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 file") : QString::number(count) + QStringLiteral(" files");
}

// Decides between the inline player and the viewer when a cell is opened: video and audio play in
// place.
bool isPlayable(const QString &path)
{
    const FileKind kind = filekind::fromPath(path);
    return kind == FileKind::video || kind == FileKind::audio;
}

// The accent "Compare" button of the header.
class CompareButton : public QAbstractButton {
public:
    CompareButton(Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setText(QStringLiteral("Compare"));
        setToolTip(QStringLiteral("Compare the Selected Images Side by Side"));
        setCursor(Qt::PointingHandCursor);
        setFont(systemFont(11, QFont::DemiBold));
        theme.repaintOnChange(this);
    }
    // The text's width plus 9 pixels on either side, at a fixed height of 22.
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 18, 22}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // While pressed the button shrinks to 92 percent. Moving the origin to the centre and back
        // around the scaling keeps it from sliding towards the top left corner.
        const qreal scale = isDown() ? 0.92 : 1.0;
        const QRectF frame = QRectF(rect());
        p.translate(frame.center());
        p.scale(scale, scale);
        p.translate(-frame.center());
        p.setPen(Qt::NoPen);
        p.setBrush(m_theme.accent());
        p.drawRoundedRect(frame, 5, 5);
        p.setPen(m_theme.onAccent());
        p.setFont(font());
        p.drawText(frame, Qt::AlignCenter, text());
    }

private:
    Theme &m_theme;
};

} // namespace

// The painted grid: sections, cells and notes, and every pointer gesture on them.
class MediaGalleryGrid : public QWidget {
public:
    MediaGalleryGrid(Theme &theme, FileDrawerStore &store, MediaGallery *gallery, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
        , m_store(store)
        , m_gallery(gallery)
    {
        setMouseTracking(true);
        theme.repaintOnChange(this);
        // A finished thumbnail changes no sizes, so a repaint is enough and the layout stands.
        connect(&m_thumbnails, &MediaThumbnails::ready, this, qOverload<>(&QWidget::update));
        for (auto signal :
             {&MediaGallery::sectionsChanged, &MediaGallery::selectionChanged, &MediaGallery::playingChanged}) {
            // The three signals share one handler. The layout is renewed before the repaint is
            // asked for, so painting does not meet rectangles of an older content.
            connect(gallery, signal, this, [this] {
                relayout();
                update();
            });
        }
    }

    // One file in the grid. The square holds the picture; the whole also takes in the name below
    // it and is what pointer hits and repaint tests use.
    struct Cell {
        QString path;
        QRect square;
        QRect whole;
    };
    // One section's header and notes. Its cells are not listed here: they go into m_cells, one
    // flat list across the sections.
    struct Block {
        QString title; // empty: no header
        QString count;
        QRect header;
        QStringList notes;
        QRect notesArea;
    };

    // Rebuilds cells and blocks from the top down, with y as the running lower edge. Pointers from
    // cellAt() do not outlive this call, since the list is cleared.
    void relayout()
    {
        m_cells.clear();
        m_blocks.clear();
        if (!m_gallery) {
            setMinimumHeight(0);
            return;
        }
        const int width = std::max(this->width() - 2 * kPadding, kColumnMinimum);
        // n columns need n * 120 + (n - 1) * 10 pixels, hence the spacing added on both sides of
        // the division. A widget 534 wide leaves 510 after padding, which gives 520 / 130 = 4
        // columns with a side of (510 - 30) / 4 = 120.
        const int columns = std::max(1, (width + kColumnSpacing) / (kColumnMinimum + kColumnSpacing));
        const int side = (width - (columns - 1) * kColumnSpacing) / columns;
        int y = kPadding;
        const bool headers = m_gallery->showsSectionHeaders();
        const QList<MediaSection> &sections = m_gallery->sections();
        for (int s = 0; s < sections.size(); ++s) {
            // Without headers the first pass lays out the paths of the whole gallery in one block,
            // so the other sections must not add theirs again.
            if (!headers && s > 0)
                break;
            const MediaSection &section = sections.at(s);
            Block block;
            if (headers) {
                if (s > 0)
                    y += kHeaderSpace;
                block.title = section.label();
                block.count = filesText(section.entries.size());
                block.header = QRect(kPadding, y, width, kHeaderHeight);
                y += kHeaderHeight + kRowSpacing / 2;
            }
            const QStringList paths = headers ? section.paths() : m_gallery->paths();
            for (int i = 0; i < paths.size(); ++i) {
                const int column = i % columns;
                const int row = i / columns;
                const int left = kPadding + column * (side + kColumnSpacing);
                // With a side of 120 one row follows the next after 120 + 6 + 15 + 14 = 155
                // pixels.
                const int top = y + row * (side + kNameGap + kNameHeight + kRowSpacing);
                m_cells.append(
                    {paths.at(i), QRect(left, top, side, side), QRect(left, top, side, side + kNameGap + kNameHeight)});
            }
            // Rounds up: 9 files in 4 columns make (9 + 3) / 4 = 3 rows. These take 3 * 141 plus
            // two gaps of 14, so 451 pixels; no gap follows the last row.
            const int rows = int((paths.size() + columns - 1) / columns);
            y += rows * (side + kNameGap + kNameHeight) + std::max(0, rows - 1) * kRowSpacing;
            block.notes = section.replacementNotes();
            if (!block.notes.isEmpty()) {
                y += 8;
                // Each note takes its 14 pixels and 2 more, the same step paintEvent() uses from
                // line to line.
                block.notesArea = QRect(kPadding, y, width, int(block.notes.size()) * (kNoteHeight + 2));
                y += block.notesArea.height();
            }
            m_blocks.append(block);
        }
        y += kPadding;
        m_contentHeight = y;
        // The scroll area resizes the grid to its viewport but not below this height, and that is
        // what makes the content scroll.
        setMinimumHeight(y);
    }

    int contentHeight() const { return m_contentHeight; }
    const QList<Cell> &cells() const { return m_cells; }

    // Finds the cell whose picture or name lies under the point; the gaps between cells give null.
    // The pointer leads into m_cells and is good only until the next relayout(), so callers that
    // need the file later copy its path.
    const Cell *cellAt(const QPoint &point) const
    {
        for (const Cell &cell : m_cells) {
            if (cell.whole.contains(point))
                return &cell;
        }
        return nullptr;
    }

    // An action on a selected file covers the whole selection, one on an unselected file just that
    // file. With a and b selected, a drag from a takes both and a drag from c takes only c.
    QStringList actionPaths(const QString &path) const
    {
        return m_gallery->selection().contains(path) ? m_gallery->selectedPaths() : QStringList{path};
    }

    void open(const QString &path)
    {
        if (isPlayable(path)) {
            m_gallery->play(path);
            return;
        }
        const qsizetype index = m_gallery->paths().indexOf(path);
        // The viewer takes a position in the gallery's path order. A path that has left the
        // gallery gives -1 and opens nothing.
        if (index >= 0)
            m_store.openViewer(m_gallery, int(index));
    }

    void openInTabs(const QStringList &paths)
    {
        // Goes from last to first, so the first path is the one opened last.
        for (qsizetype i = paths.size() - 1; i >= 0; --i) {
            m_store.openFile(paths.at(i));
            // Both callbacks are optional; calling an unset std::function would throw.
            if (m_store.completeGuideTask)
                m_store.completeGuideTask(GuideTask::openFile);
            if (m_store.featureUsed)
                m_store.featureUsed(QStringLiteral("fileDrawer"), QStringLiteral("ui"));
        }
    }

    void selectAll()
    {
        for (const QString &path : m_gallery->paths()) {
            // The gallery is changed by toggling, so files already selected are skipped; toggling
            // them would take them out of the selection.
            if (!m_gallery->selection().contains(path))
                m_gallery->toggleSelection(path);
        }
    }

protected:
    // The number of columns and the cell size depend on the width, so each resize lays out again.
    void resizeEvent(QResizeEvent *) override { relayout(); }

    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(event->rect(), m_theme.pane());
        // Once the gallery is gone, only the background is painted.
        if (!m_gallery)
            return;
        const QFont title = systemFont(13, QFont::DemiBold);
        const QFont count = systemFont(11, QFont::Normal, false);
        const QFont name = systemFont(11);
        for (const Block &block : std::as_const(m_blocks)) {
            if (!block.title.isEmpty() && block.header.intersects(event->rect())) {
                p.setFont(count);
                const int countWidth = QFontMetrics(count).horizontalAdvance(block.count);
                p.setFont(title);
                const QFontMetrics metrics(title);
                // The count keeps its full width and the title gets what is left: with a header
                // 510 wide and a count of 40, the title has 510 - 40 - 8 = 462 pixels before it is
                // shortened.
                const QString shown =
                    elidedName(metrics, block.title, Qt::ElideMiddle, block.header.width() - countWidth - 8);
                p.setPen(m_theme.textStrong());
                p.drawText(block.header, Qt::AlignLeft | Qt::AlignVCenter, shown);
                p.setFont(count);
                p.setPen(m_theme.textTertiary());
                // Placed after the title as shown, not as stored, so the count follows directly on
                // a shortened name too.
                p.drawText(block.header.adjusted(metrics.horizontalAdvance(shown) + 8, 0, 0, 0),
                           Qt::AlignLeft | Qt::AlignVCenter, block.count);
            }
            if (!block.notes.isEmpty()) {
                p.setFont(name);
                p.setPen(m_theme.textTertiary());
                QRect line(block.notesArea.left(), block.notesArea.top(), block.notesArea.width(), kNoteHeight);
                for (const QString &note : block.notes) {
                    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                               elidedName(QFontMetrics(name), note, Qt::ElideMiddle, line.width()));
                    line.translate(0, kNoteHeight + 2);
                }
            }
        }
        // Thumbnails are requested for the screen's pixel ratio, so that they can be sharp on
        // dense displays.
        const qreal scale = devicePixelRatioF();
        for (const Cell &cell : std::as_const(m_cells)) {
            // Skipping cells outside the exposed area also means that no thumbnail is asked for
            // until its cell comes into view.
            if (!cell.whole.intersects(event->rect()))
                continue;
            paintCell(p, cell, scale, name);
        }
    }

    void paintCell(QPainter &p, const Cell &cell, qreal scale, const QFont &nameFont)
    {
        const bool selected = m_gallery->selection().contains(cell.path);
        const bool playing = m_gallery->playing() != nullptr && m_gallery->playing()->path() == cell.path;
        // The selected, the playing and the hovered cell share one look: accent border and strong
        // name. The badges below tell them apart.
        const bool highlighted = selected || playing || cell.path == m_hovered;
        const QRectF square = QRectF(cell.square);
        QPainterPath shape;
        shape.addRoundedRect(square, 6, 6);
        p.save();
        // Cuts the picture to the rounded corners; the badges and the border are drawn after
        // restore(), outside this clip.
        p.setClipPath(shape);
        p.fillRect(square, m_theme.paneHeader());
        const FileKind kind = filekind::fromPath(cell.path);
        const std::optional<QImage> image = m_thumbnails.thumbnail(cell.path, scale);
        // No image yet, or a null one, falls back to the symbol of the file's kind. When a
        // thumbnail becomes ready, the repaint takes the other branch.
        if (image && !image->isNull()) {
            // Fills the square and lets the longer side run over. A 200 by 100 picture in a square
            // of 120 is scaled to 240 by 120, and the clip hides 60 pixels at the left and the
            // right.
            const QSizeF fitted = QSizeF(image->size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
            QRectF target(QPointF(), fitted);
            target.moveCenter(square.center());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, *image);
        } else {
            const qreal icon = SymbolIcon::sideForPointSize(22);
            QRectF glyph(0, 0, icon, icon);
            glyph.moveCenter(square.center());
            SymbolIcon::paint(p, glyph, filekind::symbolName(kind), m_theme.textFaint());
        }
        p.restore();
        if (kind == FileKind::video || kind == FileKind::audio) {
            // A circle of 20 pixels, 6 in from the left and lower edges. The check badge mirrors
            // it in the upper right corner, so a selected video shows both without overlap.
            const QRectF badge(square.left() + 6, square.bottom() - 26, 20, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(playing ? m_theme.accent() : QColor(0, 0, 0, 140));
            p.drawEllipse(badge);
            // A video keeps its play symbol while it runs and shows the state by colour alone;
            // audio also changes from waveform to speaker.
            const QString symbol = kind == FileKind::video
                ? QStringLiteral("play.fill")
                : (playing ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("waveform"));
            SymbolIcon::paint(p, badge.adjusted(5.5, 5.5, -5.5, -5.5), symbol,
                              playing ? m_theme.onAccent() : QColor(Qt::white));
        }
        if (selected) {
            const QRectF badge(square.right() - 26, square.top() + 6, 20, 20);
            // A light ring keeps the badge readable on a picture of the accent's own colour.
            p.setPen(QPen(QColor(255, 255, 255, 220), 1.5));
            p.setBrush(m_theme.accent());
            p.drawEllipse(badge);
            SymbolIcon::paint(p, badge.adjusted(5.5, 5.5, -5.5, -5.5), QStringLiteral("checkmark"), m_theme.onAccent());
        }
        p.setBrush(Qt::NoBrush);
        const qreal line = highlighted ? 2 : 1;
        p.setPen(QPen(highlighted ? m_theme.accent() : m_theme.hairline(), line));
        // A pen straddles its path, so the rectangle is drawn in by half the line width and the
        // border stays within the square, 1 pixel for the thick line and 0.5 for the thin one.
        p.drawRoundedRect(square.adjusted(line / 2, line / 2, -line / 2, -line / 2), 6, 6);
        p.setFont(nameFont);
        p.setPen(highlighted ? m_theme.textStrong() : m_theme.textSecondary());
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height. For
        // a square at top 12 with side 120 it is 131, and the name starts at 131 + 1 + 6 = 138, as
        // relayout() reckoned.
        const QRect nameRect(cell.square.left(), cell.square.bottom() + 1 + kNameGap, cell.square.width(), kNameHeight);
        p.drawText(
            nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            elidedName(QFontMetrics(nameFont), QFileInfo(cell.path).fileName(), Qt::ElideMiddle, nameRect.width()));
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const Cell *cell = cellAt(event->position().toPoint());
        const QString hovered = cell != nullptr ? cell->path : QString();
        // Acts only when the pointer reaches another cell or leaves one, which spares a repaint
        // for each small movement.
        if (hovered != m_hovered) {
            m_hovered = hovered;
            setCursor(cell != nullptr ? Qt::PointingHandCursor : Qt::ArrowCursor);
            setToolTip(hovered);
            update();
        }
        // A drag starts only from a cell and after the pointer has gone the threshold distance,
        // measured as horizontal plus vertical way: 3 across and 4 down count as 7.
        if (m_pressed && (event->buttons() & Qt::LeftButton) && !m_pressedPath.isEmpty() &&
            (event->position().toPoint() - m_pressPoint).manhattanLength() >= FileDragSource::threshold) {
            // Cleared before the drag starts, so that the release after it is not taken for a
            // click and further moves do not start a second one.
            m_pressed = false;
            // Only files still on disk go out.
            FileDragSource::start(this, actionPaths(m_pressedPath));
        }
    }

    void leaveEvent(QEvent *) override
    {
        // Moves stop when the pointer leaves the grid, so the last hovered cell would otherwise
        // stay highlighted.
        if (!m_hovered.isEmpty()) {
            m_hovered.clear();
            update();
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // A press only records where it began; mouseReleaseEvent() does the work. A selection can
        // thus be dragged without the press having changed it first.
        m_pressed = true;
        m_pressPoint = event->position().toPoint();
        const Cell *cell = cellAt(m_pressPoint);
        // The path is stored, not the cell, because a layout between press and release replaces
        // the cells. An empty path stands for the background.
        m_pressedPath = cell != nullptr ? cell->path : QString();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // m_pressed is also false after a drag has begun, and then the release does nothing.
        if (event->button() != Qt::LeftButton || !m_pressed)
            return;
        m_pressed = false;
        if (m_pressedPath.isEmpty()) {
            m_gallery->clearSelection();
            return;
        }
        const QString path = m_pressedPath;
        // Shift is tested first, so Shift together with Ctrl extends the selection. A plain click
        // opens the file and leaves the selection as it is.
        if (event->modifiers() & Qt::ShiftModifier)
            m_gallery->extendSelection(path);
        else if (event->modifiers() & Qt::ControlModifier)
            m_gallery->toggleSelection(path);
        else
            open(path);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const Cell *cell = cellAt(event->pos());
        if (cell == nullptr)
            return;
        // A copy taken before the menu opens: exec() runs an event loop, during which the gallery
        // may change and the cell pointer may go stale.
        const QStringList paths = actionPaths(cell->path);
        QMenu menu(this);
        menu.addAction(paths.size() == 1 ? QStringLiteral("Open in Sidebar Tab")
                                         : QStringLiteral("Open %1 in Sidebar Tabs").arg(paths.size()),
                       this, [this, paths] { openInTabs(paths); });
        menu.addSeparator();
        // When everything is selected already, an empty function is handed over in place of the
        // select-all action.
        const bool allSelected = m_gallery->selectedPaths().size() == m_gallery->paths().size();
        FileMenuItems::add(
            menu, paths, allSelected ? std::function<void()>() : [this] { selectAll(); });
        menu.exec(event->globalPos());
    }

private:
    Theme &m_theme;
    FileDrawerStore &m_store;
    // Clears itself when the gallery is destroyed before this widget; relayout() and paintEvent()
    // test it for that case.
    QPointer<MediaGallery> m_gallery;
    MediaThumbnails m_thumbnails;
    QList<Cell> m_cells;
    QList<Block> m_blocks;
    int m_contentHeight = 0;
    QString m_hovered;
    bool m_pressed = false;
    QPoint m_pressPoint;
    QString m_pressedPath;
};

namespace {

// The compare tip's rounded control-coloured strip.
class CompareTipFill : public QWidget {
public:
    explicit CompareTipFill(Theme &theme)
        : m_theme(theme)
    {
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.control());
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    Theme &m_theme;
};

} // namespace

FilePlayerView *MediaGalleryView::player() const
{
    return m_player;
}

MediaGalleryView::MediaGalleryView(Theme &theme, FileDrawerStore &store, MediaGallery *gallery, PanelUIStore *panelUI,
                                   QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
    , m_store(store)
    , m_gallery(gallery)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new ThemeFill(
        theme, [](const Theme &t) { return t.paneHeader(); }, false, this);
    header->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    header->setFixedHeight(36);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 6, 1);
    row->setSpacing(8);
    m_title = new ThemedLabel(
        theme, gallery->title(), systemFont(13, QFont::DemiBold), [](const Theme &t) { return t.textStrong(); },
        header);
    m_title->setMinimumWidth(40);
    // Ignored means the text's own width does not count: a long title cannot widen the header, and
    // the label shrinks with it down to the 40 pixels set above.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    m_count = new ThemedLabel(
        theme, {}, systemFont(11), [](const Theme &t) { return t.textTertiary(); }, header);
    // The count is never cut; the title gives way.
    m_count->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    row->addWidget(m_count);
    row->addStretch(0);
    auto *compare = new CompareButton(theme, header);
    connect(compare, &QAbstractButton::clicked, this, [this] {
        if (m_gallery) {
            // Using the button shows that the tip has done its work, so it is put away before the
            // comparison opens.
            hideCompareTip();
            m_store.compare(m_gallery);
        }
    });
    m_compare = compare;
    row->addWidget(compare);
    auto *clear = new PaneIconButton(theme, QStringLiteral("xmark"), std::nullopt, false, true, 28,
                                     QStringLiteral("Clear Selection"), header);
    connect(clear, &QAbstractButton::clicked, this, [this] {
        if (m_gallery)
            m_gallery->clearSelection();
    });
    m_clear = clear;
    row->addWidget(clear);
    // The file actions for the selection, or for every file when nothing is selected.
    auto *actions = new PaneIconButton(theme, QStringLiteral("ellipsis"), std::nullopt, false, true, 28,
                                       QStringLiteral("File Actions"), header);
    actions->setObjectName(QStringLiteral("fileActions"));
    connect(actions, &QAbstractButton::clicked, this, [this, actions] {
        if (!m_gallery)
            return;
        const QStringList selected = m_gallery->selectedPaths();
        // In an empty gallery both counts are 0, so this is true there as well and no select-all
        // action is passed.
        const bool allSelected = selected.size() == m_gallery->paths().size();
        QMenu menu(this);
        FileMenuItems::add(
            menu, selected.isEmpty() ? m_gallery->paths() : selected,
            allSelected ? std::function<void()>() : [this] { m_grid->selectAll(); });
        menu.exec(actions->mapToGlobal(QPoint(0, actions->height())));
    });
    row->addWidget(actions);
    column->addWidget(header);

    m_panelUI = panelUI;
    auto *tip = new CompareTipFill(theme);
    tip->setObjectName(QStringLiteral("compareTip"));
    auto *tipRow = new QHBoxLayout(tip);
    tipRow->setContentsMargins(10, 5, 5, 5);
    tipRow->setSpacing(8);
    auto *tipText = new QLabel(tip);
    tipText->setObjectName(QStringLiteral("compareTipText"));
    tipText->setFont(systemFont(11.5));
    tipText->setWordWrap(true);
    // The colours are written into the rich text itself, so a theme change has to build the text
    // again. The label is the receiver of that connection, which therefore ends with it.
    const auto paintTip = [tipText, &theme] {
        const QString strong = theme.textStrong().name();
        tipText->setText(QStringLiteral("<span style='color:%1'>Ctrl</span><span style='color:%2'>-click 2 to 4 "
                                        "images, then press </span><span style='color:%1'>Compare</span><span "
                                        "style='color:%2'> to see them side by side.</span>")
                             .arg(strong, theme.textSecondary().name()));
    };
    paintTip();
    connect(&theme, &Theme::changed, tipText, paintTip);
    tipRow->addWidget(tipText, 1);
    auto *hideTip = new PaneIconButton(theme, QStringLiteral("xmark"), std::nullopt, false, true, 28,
                                       QStringLiteral("Hide This Tip"), tip);
    hideTip->setCursor(Qt::PointingHandCursor);
    connect(hideTip, &QAbstractButton::clicked, this, &MediaGalleryView::hideCompareTip);
    tipRow->addWidget(hideTip);
    // The outer margins belong to this holder, and it is the holder that gets hidden; hiding only
    // the strip would leave its 10 pixels of space above the grid.
    auto *tipHolder = new QWidget(this);
    auto *tipMargins = new QVBoxLayout(tipHolder);
    tipMargins->setContentsMargins(12, 10, 12, 0);
    tipMargins->addWidget(tip);
    m_tip = tipHolder;
    column->addWidget(tipHolder);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The grid follows the viewport's width, and its minimum height decides whether there is
    // anything to scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new MediaGalleryGrid(theme, store, gallery, m_scroll);
    m_scroll->setWidget(m_grid);
    column->addWidget(m_scroll, 1);

    // Put back where it was once the grid is tall enough, then remembered as it scrolls.
    new DrawerScrollTracker(QStringLiteral("gallery:") + gallery->title(), store, m_scroll, {}, this);
    // Taken before connecting, so that a later signal scrolls to the top only if the revision has
    // moved on since the view was built.
    m_seenRevision = gallery->sectionsRevision();
    connect(gallery, &MediaGallery::sectionsChanged, this, [this] {
        refreshHeader();
        // A new batch is at the top: show it.
        if (m_gallery && m_gallery->sectionsRevision() != m_seenRevision) {
            m_seenRevision = m_gallery->sectionsRevision();
            // The grid connected to the same signal in its own constructor, earlier than this, so
            // the layout is already renewed when the view scrolls up.
            m_scroll->verticalScrollBar()->setValue(0);
        }
    });
    connect(gallery, &MediaGallery::selectionChanged, this, &MediaGalleryView::refreshHeader);
    connect(gallery, &MediaGallery::sectionsChanged, this, &MediaGalleryView::refreshHeader);
    refreshHeader();

    // The player bar of the file playing inline, under the grid.
    auto *playerBar = new ThemeFill(theme, [](const Theme &t) { return t.paneHeader(); });
    playerBar->setObjectName(QStringLiteral("galleryPlayer"));
    playerBar->setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    m_playerBar = playerBar;
    new QVBoxLayout(m_playerBar);
    m_playerBar->layout()->setContentsMargins(0, 0, 0, 0);
    m_playerBar->layout()->setSpacing(0);
    m_playerBar->hide();
    column->addWidget(m_playerBar);
    connect(gallery, &MediaGallery::playingChanged, this, &MediaGalleryView::refreshPlayer);
    // The gallery may already be playing a file when the view is created, and no signal would
    // announce that.
    refreshPlayer();
}

MediaGalleryView::~MediaGalleryView() = default;

void MediaGalleryView::closePlayer()
{
    if (!m_gallery || m_gallery->playing() == nullptr)
        return;
    // Paused while playing() still returns the file; once it is set to null the player could not
    // be reached this way.
    MediaGallery::pausePlayer(m_gallery->playing());
    m_gallery->setPlaying(nullptr);
}

// Audio gets a fixed 60 pixels. A video takes the 16:9 height for the view's width, but at most 60
// percent of the view's height: a view of 640 by 800 gives 360, one of 1600 by 800 gives 480
// instead of 900.
int MediaGalleryView::playerHeight() const
{
    OpenFile *file = m_gallery ? m_gallery->playing() : nullptr;
    if (file == nullptr || file->kind() != FileKind::video)
        return 60;
    return std::min(int(0.6 * height()), width() * 9 / 16);
}

void MediaGalleryView::refreshPlayer()
{
    OpenFile *file = m_gallery ? m_gallery->playing() : nullptr;
    if (file == nullptr) {
        delete m_player.data();
        m_playerBar->hide();
        return;
    }
    // A repeated signal for the same file keeps the existing player, so that running playback is
    // not broken off.
    if (m_player != nullptr && m_player->file() == file)
        return;
    // Another file gets a fresh bar and player.
    QLayout *column = m_playerBar->layout();
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    auto *row = new QHBoxLayout;
    row->setContentsMargins(14, 6, 6, 0);
    row->setSpacing(6);
    const FileKind kind = file->kind();
    row->addWidget(new SymbolView(m_theme,
                                  kind == FileKind::video ? QStringLiteral("film") : QStringLiteral("waveform"), 10.5,
                                  [](const Theme &t) { return t.textSecondary(); }));
    auto *name = new ThemedLabel(m_theme, QFileInfo(file->path()).fileName(), systemFont(13, QFont::DemiBold),
                                 [](const Theme &t) { return t.textStrong(); });
    name->setToolTip(file->path());
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    // The full screen button is for videos only, and only if the gallery lists the file, as the
    // viewer needs its position there.
    if (const qsizetype index = m_gallery->paths().indexOf(file->path()); kind == FileKind::video && index >= 0) {
        auto *full = new PaneIconButton(m_theme, QStringLiteral("arrow.up.left.and.arrow.down.right"), std::nullopt,
                                        false, true, 28, QStringLiteral("Full Screen"));
        connect(full, &QAbstractButton::clicked, this, [this, index] {
            if (m_gallery)
                m_store.openViewer(m_gallery, int(index));
        });
        row->addWidget(full);
    }
    auto *close = new PaneIconButton(m_theme, QStringLiteral("xmark"), std::nullopt, false, true, 28,
                                     QStringLiteral("Stop and Close Player"));
    close->setObjectName(QStringLiteral("galleryPlayerClose"));
    connect(close, &QAbstractButton::clicked, this, &MediaGalleryView::closePlayer);
    row->addWidget(close);
    // layout() returns the general type, which has no addLayout(). The cast holds because the
    // constructor gave the bar a QVBoxLayout.
    static_cast<QVBoxLayout *>(column)->addLayout(row);
    m_player = new FilePlayerView(m_theme, file, false, &m_store);
    m_player->setFixedHeight(playerHeight());
    column->addWidget(m_player);
    m_playerBar->show();
}

void MediaGalleryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The player's height is fixed and derived from the size of this view, so it has to be set
    // again whenever that changes.
    if (m_player != nullptr)
        m_player->setFixedHeight(playerHeight());
}

QWidget *MediaGalleryView::gridWidget() const
{
    return m_grid;
}

// The area in the grid's own coordinates, name included. A path that is not laid out gives a null
// rectangle.
QRect MediaGalleryView::cellRect(const QString &path) const
{
    for (const MediaGalleryGrid::Cell &cell : m_grid->cells()) {
        if (cell.path == path)
            return cell.whole;
    }
    return {};
}

// Reads "2 of 9 selected" while there is a selection and "9 files" otherwise.
QString MediaGalleryView::countText(const MediaGallery &gallery)
{
    const qsizetype selected = gallery.selectedPaths().size();
    if (selected > 0)
        return QStringLiteral("%1 of %2 selected").arg(selected).arg(gallery.paths().size());
    return filesText(gallery.paths().size());
}

bool MediaGalleryView::showsCompareTip() const
{
    if (m_panelUI == nullptr || m_panelUI->interface().hasHiddenCompareTip || !m_gallery)
        return false;
    int images = 0;
    for (const QString &path : m_gallery->paths()) {
        // The count rises only for images because the kind is tested first. The search stops at
        // the second one, the fewest that can be compared.
        if (filekind::fromPath(path) == FileKind::image && ++images >= 2)
            return true;
    }
    return false;
}

void MediaGalleryView::hideCompareTip()
{
    // The stored state is copied, changed in one flag and written back whole, so the other
    // settings survive. A tip already hidden causes no further write, and without a panel store
    // nothing is remembered.
    if (m_panelUI != nullptr && !m_panelUI->interface().hasHiddenCompareTip) {
        InterfaceState state = m_panelUI->interface();
        state.hasHiddenCompareTip = true;
        m_panelUI->setInterface(state);
    }
    refreshHeader();
}

void MediaGalleryView::refreshHeader()
{
    if (!m_gallery)
        return;
    // The tip's visibility follows from the stored flag and the gallery's images, so this one call
    // both hides a dismissed tip and shows it once a second image arrives.
    if (m_tip != nullptr)
        m_tip->setVisible(showsCompareTip());
    m_count->setText(countText(*m_gallery));
    const qsizetype comparable = m_gallery->comparableImages().size();
    // The button appears only for two to four comparable images; with one or five it is hidden, so
    // a comparison cannot be started from the header.
    m_compare->setVisible(comparable >= 2 && comparable <= 4);
    m_clear->setVisible(!m_gallery->selectedPaths().isEmpty());
}

} // namespace bramblet
