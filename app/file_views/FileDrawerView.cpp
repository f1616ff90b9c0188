#include "file_views/FileDrawerView.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/ChangesView.h"
#include "file_views/DrawerBottomHeight.h"
#include "file_views/FileContentView.h"
#include "file_views/FileDrawerKeyCap.h"
#include "file_views/FileDrawerTabRow.h"
#include "file_views/FileEditor.h"
#include "file_views/MediaCompareView.h"
#include "file_views/MediaGalleryView.h"
#include "file_views/MediaViewer.h"
#include "file_views/QuickCommandRunIcons.h"
#include "file_views/VideoPlayer.h"
#include "layout/sheets/QuickCommandRunnerView.h"
#include "model/ConfirmationRequest.h"
#include "processes/ServiceViewModel.h"
#include "state/PanelUIStore.h"
#include "ui/ConfirmationPanel.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/PaneButtonFrame.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"
#include "worktrees/ChangesReview.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace bramblet {

namespace {

// One tab of the drawer's rows: its title, a dot while a file has unsaved edits, and a close
// mark on the selected or hovered tab.
class DrawerTabButton : public QAbstractButton {
public:
    DrawerTabButton(Theme &theme, const QString &title, bool selected, bool dirty, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
        , m_selected(selected)
        , m_dirty(dirty)
    {
        setText(title);
        setToolTip(title);
        setObjectName(QStringLiteral("drawerTab"));
        setAccessibleName(title);
        setFocusPolicy(Qt::TabFocus);
        setMouseTracking(true);
        setFont(systemFont(12, selected ? QFont::Medium : QFont::Normal));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    std::function<void()> onClose;
    bool isSelected() const { return m_selected; }
    // A run's or the video's icon before the title, and a colour for the title (a failure not
    // yet looked at).
    void setIcon(QWidget *icon)
    {
        m_icon = icon;
        icon->setParent(this);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        icon->move(10, (30 - icon->height()) / 2);
    }
    void setTitleColor(std::function<QColor()> color) { m_titleColor = std::move(color); }
    QSize sizeHint() const override
    {
        const int advance = std::min(fontMetrics().horizontalAdvance(text()) + 1, m_icon ? 150 : 190);
        return {std::clamp(advance + 12 + 22 + iconRoom(), 60, 190 + iconRoom()), 30};
    }
    QSize minimumSizeHint() const override { return {48, 30}; }

protected:
    QRect closeRect() const { return QRect(width() - 22, (height() - 16) / 2, 16, 16); }
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (closeRect().contains(event->position().toPoint()) && onClose) {
            onClose();
            return;
        }
        QAbstractButton::mouseReleaseEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF body = QRectF(rect()).adjusted(2, 4, -2, -4);
        if (m_selected || m_hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_selected ? m_theme.selection() : m_theme.hover());
            painter.drawRoundedRect(body, 5, 5);
        }
        painter.setFont(font());
        painter.setPen(m_titleColor ? m_titleColor() : m_selected ? m_theme.textStrong() : m_theme.textSecondary());
        const QRect textArea(10 + iconRoom(), 0, width() - 10 - iconRoom() - 24, height());
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea.width()));
        // The close mark while hovered; otherwise a dot for unsaved edits, else the mark on the
        // selected tab.
        const QRectF mark = closeRect();
        if (m_hovered || (m_selected && !m_dirty)) {
            QPen pen(m_theme.textTertiary(), 1.3);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            const QRectF cross = mark.adjusted(4.5, 4.5, -4.5, -4.5);
            painter.drawLine(cross.topLeft(), cross.bottomRight());
            painter.drawLine(cross.topRight(), cross.bottomLeft());
        } else if (m_dirty) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_selected ? m_theme.accent() : m_theme.textSecondary());
            painter.drawEllipse(mark.center(), 3, 3);
        }
        if (hasFocus() && focusPolicy() != Qt::NoFocus)
            paintFocusRing(painter, body, 5, m_theme.accent());
    }

private:
    int iconRoom() const { return m_icon ? m_icon->width() + 7 : 0; }

    Theme &m_theme;
    bool m_selected;
    bool m_dirty;
    bool m_hovered = false;
    QWidget *m_icon = nullptr;
    std::function<QColor()> m_titleColor;
};

// The band over the bottom section's top edge that resizes it: reports how far the pointer has
// moved down since the press (negative: up), and the release.
class BottomResizeArea : public QWidget {
public:
    BottomResizeArea(std::function<void(double)> onChanged, std::function<void()> onEnded, QWidget *parent)
        : QWidget(parent)
        , m_onChanged(std::move(onChanged))
        , m_onEnded(std::move(onEnded))
    {
        setObjectName(QStringLiteral("drawerBottomResize"));
        setCursor(Qt::SizeVerCursor);
        setFixedHeight(10);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressY = event->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (m_pressY)
            m_onChanged(event->globalPosition().y() - *m_pressY);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !m_pressY)
            return;
        m_pressY.reset();
        m_onEnded();
    }

private:
    std::function<void(double)> m_onChanged;
    std::function<void()> m_onEnded;
    std::optional<double> m_pressY;
};

// The accent line just inside the content area while files are dragged over it.
class DropTargetBorder : public QWidget {
public:
    DropTargetBorder(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("drawerDropBorder"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPen pen(m_theme.accent(), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    Theme &m_theme;
};

} // namespace

FileDrawerView::FileDrawerView(Theme &theme, FileDrawerStore &store, Options options, QWidget *parent)
    : ThemeFill(
          theme, [](const Theme &t) { return t.pane(); }, false, parent)
    , m_theme(theme)
    , m_store(store)
    , m_options(std::move(options))
{
    setAcceptDrops(true);
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("sidebar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    FileDrawerTabRow::Options rowOptions;
    rowOptions.jobName = m_options.jobName;
    rowOptions.guideProgress = m_options.guideProgress;
    rowOptions.reduceMotion = m_options.reduceMotion;
    m_tabRow = new FileDrawerTabRow(theme, store, rowOptions, this);
    column->addWidget(m_tabRow);

    auto *upper = new QWidget;
    m_upper = upper;
    upper->installEventFilter(this);
    m_content = new QStackedLayout(upper);
    // The empty state: what the drawer is for and how to open a file.
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("drawerEmpty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(16, 0, 16, 40);
    empty->setSpacing(10);
    empty->addStretch(1);
    auto *symbol = new SymbolView(theme, QStringLiteral("doc.text"), 22, [](const Theme &t) { return t.textFaint(); });
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *title = new ThemedLabel(theme, QStringLiteral("No open files"), systemFont(13, QFont::Medium),
                                  [](const Theme &t) { return t.textSecondary(); });
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    // "Press", the palette's key as a cap, "and type a file name".
    m_emptyHint = new QWidget;
    auto *hint = new QHBoxLayout(m_emptyHint);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(6);
    const auto hintText = [&theme](const QString &text) {
        return new ThemedLabel(theme, text, systemFont(12), [](const Theme &t) { return t.textTertiary(); });
    };
    hint->addWidget(hintText(QStringLiteral("Press")));
    m_emptyKey = new FileDrawerKeyCap(theme, {});
    hint->addWidget(m_emptyKey, 0, Qt::AlignVCenter);
    hint->addWidget(hintText(QStringLiteral("and type a file name")));
    empty->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_content->addWidget(m_empty);
    m_placeholder =
        new ThemedLabel(theme, {}, systemFont(13, QFont::Medium), [](const Theme &t) { return t.textSecondary(); });
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_content->addWidget(m_placeholder);
    column->addWidget(upper, 1);

    // The agents shown in views, between the files and the bottom section.
    if (m_options.agentsSection) {
        m_agents = m_options.agentsSection();
        column->addWidget(m_agents);
    }

    // The bottom section: a row of run (and video) tabs and their controls over the one shown.
    auto *bottomFill = new ThemeFill(theme, [](const Theme &t) { return t.viewRow(); });
    bottomFill->setEdgeLine(Qt::TopEdge, [](const Theme &t) { return t.hairline(); });
    m_bottom = bottomFill;
    m_bottom->setObjectName(QStringLiteral("drawerBottom"));
    m_bottom->installEventFilter(this);
    m_bottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *bottom = new QVBoxLayout(m_bottom);
    bottom->setContentsMargins(0, 1, 0, 0);
    bottom->setSpacing(0);
    auto *bottomRow = new ThemeFill(theme, [](const Theme &t) { return t.viewRow(); });
    bottomRow->setEdgeLine(Qt::BottomEdge, [](const Theme &t) { return t.hairline(); });
    bottomRow->setFixedHeight(36);
    auto *header = new QHBoxLayout(bottomRow);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    m_bottomTabs = new QHBoxLayout;
    m_bottomTabs->setContentsMargins(4, 3, 0, 3);
    m_bottomTabs->setSpacing(2);
    header->addLayout(m_bottomTabs, 1);
    m_bottomControls = new QHBoxLayout;
    m_bottomControls->setContentsMargins(4, 0, 6, 0);
    m_bottomControls->setSpacing(0);
    header->addLayout(m_bottomControls);
    bottom->addWidget(bottomRow);
    m_bottomBody = new QWidget;
    m_bottomBody->setObjectName(QStringLiteral("drawerBottomContent"));
    m_bottomContent = new QStackedLayout(m_bottomBody);
    m_videoPlaceholder = new ThemedLabel(theme, {}, systemFont(12), [](const Theme &t) { return t.textSecondary(); });
    m_videoPlaceholder->setAlignment(Qt::AlignCenter);
    m_videoPlaceholder->setWordWrap(true);
    m_bottomContent->addWidget(m_videoPlaceholder);
    bottom->addWidget(m_bottomBody);
    column->addWidget(m_bottom);
    // Dragging the top edge: up makes the section taller; the height is kept at the release.
    m_bottomResize = new BottomResizeArea(
        [this](double distance) {
            if (!m_dragStartHeight)
                m_dragStartHeight = bottomContentHeight();
            m_draggedHeight = drawer_bottom::draggedHeight(*m_dragStartHeight, distance, bottomDrawerHeight());
            layOutBottom();
        },
        [this] {
            if (m_draggedHeight) {
                if (PanelUIStore *ui = m_options.panelUI ? m_options.panelUI() : nullptr) {
                    InterfaceState next = ui->interface();
                    next.fileDrawerBottomHeight = *m_draggedHeight;
                    ui->setInterface(next);
                }
            }
            m_draggedHeight.reset();
            m_dragStartHeight.reset();
            layOutBottom();
        },
        this);

    // The application's one video player, unless the store has one already.
    if (!store.loadVideo) {
        m_videoPlayer = m_options.videoService ? new VideoPlayer(*m_options.videoService, this) : new VideoPlayer(this);
        QPointer<FileDrawerView> self(this);
        m_videoPlayer->onFinished = [self] {
            if (self != nullptr)
                self->m_store.videoFinished();
        };
        m_videoPlayer->onProgress = [self](std::optional<QString> videoId, double seconds) {
            if (self != nullptr)
                self->m_store.videoProgressed(seconds, videoId);
        };
        store.loadVideo = [self](const YouTubeLink &link, bool autoplay) {
            if (self != nullptr) {
                self->m_videoPlayer->load(link, autoplay);
                self->refreshBottom();
            }
        };
        store.unloadVideo = [self] {
            if (self != nullptr)
                self->m_videoPlayer->unload();
        };
        store.pauseVideo = [self] {
            if (self != nullptr)
                self->m_videoPlayer->pause();
        };
        if (!store.lookUpTitle) {
            store.lookUpTitle = [self](const YouTubeLink &link, std::function<void(std::optional<QString>)> done) {
                if (self != nullptr)
                    self->m_videoPlayer->fetchTitle(link, std::move(done));
            };
        }
        // A video restored before the drawer was built.
        if (store.nowPlaying())
            m_videoPlayer->load(*store.nowPlaying(), false);
    }

    connect(&store, &FileDrawerStore::changed, this, &FileDrawerView::refresh);
    connect(&store, &FileDrawerStore::fileChanged, this, &FileDrawerView::rebuildTabs);
    refresh();
}

FileDrawerView::~FileDrawerView()
{
    if (m_videoPlayer != nullptr) {
        m_store.loadVideo = nullptr;
        m_store.unloadVideo = nullptr;
        m_store.pauseVideo = nullptr;
        m_store.lookUpTitle = nullptr;
        m_videoPlayer->unload();
    }
    // Editors are shown inside content views; those go first, then the editors.
    if (m_shown != nullptr)
        delete m_shown;
    for (const QPointer<FileEditor> &editor : std::as_const(m_editors))
        delete editor.data();
}

QWidget *FileDrawerView::content() const
{
    return m_content->currentWidget();
}

FileEditor *FileDrawerView::editorFor(OpenFile *file)
{
    QPointer<FileEditor> &editor = m_editors[file->id()];
    if (editor == nullptr) {
        editor = new FileEditor(m_theme, file);
        editor->trackScroll(m_store);
    }
    return editor;
}

void FileDrawerView::enterEvent(QEnterEvent *event)
{
    m_store.isActive = true;
    ThemeFill::enterEvent(event);
}

bool FileDrawerView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter)
        m_store.isBottomActive = watched == m_bottom;
    if (event->type() == QEvent::Resize && watched == m_upper && m_dropBorder != nullptr)
        m_dropBorder->setGeometry(m_upper->rect());
    // The section measures its width; the 16:9 height follows it.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched == m_bottom) {
        if (event->type() == QEvent::Resize && m_bottomWidth != m_bottom->width()) {
            m_bottomWidth = m_bottom->width();
            QTimer::singleShot(0, this, [self = QPointer<FileDrawerView>(this)] {
                if (self)
                    self->layOutBottom();
            });
        }
        placeBottomResize();
    }
    return ThemeFill::eventFilter(watched, event);
}

void FileDrawerView::refresh()
{
    // The guide goes with its tab; it stays while other tabs are in front.
    if (!m_store.isGuideOpen() && m_guide != nullptr) {
        m_content->removeWidget(m_guide);
        m_guide->deleteLater();
        m_guide = nullptr;
    }
    rebuildTabs();
    showActive();
    refreshBottom();
    askAboutClosingFile();
    askAboutClosingRun();
    followViewer();
}

namespace {

QStringList droppedLocalPaths(const QMimeData *mime)
{
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

bool FileDrawerView::takesDropAt(const QPoint &point, const QMimeData *mime) const
{
    // Only the content area takes files: not the tab row, nor the bottom section.
    return m_upper->geometry().contains(point) && !droppedLocalPaths(mime).isEmpty();
}

void FileDrawerView::setDropTargeted(bool targeted)
{
    if (targeted == isDropTargeted())
        return;
    if (!targeted) {
        delete m_dropBorder.data();
        return;
    }
    auto *border = new DropTargetBorder(m_theme, m_upper);
    border->setGeometry(m_upper->rect());
    border->show();
    border->raise();
    m_dropBorder = border;
}

void FileDrawerView::dragEnterEvent(QDragEnterEvent *event)
{
    // Refused over the tab row and the bottom section; moving on into the content area enters a
    // widget of it and so asks again.
    dragMoveEvent(event);
}

void FileDrawerView::dragMoveEvent(QDragMoveEvent *event)
{
    const bool takes = takesDropAt(event->position().toPoint(), event->mimeData());
    setDropTargeted(takes);
    if (takes)
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileDrawerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    ThemeFill::dragLeaveEvent(event);
}

void FileDrawerView::dropEvent(QDropEvent *event)
{
    setDropTargeted(false);
    if (!takesDropAt(event->position().toPoint(), event->mimeData()))
        return;
    const FileDrawerDrop drop = FileDrawerDrop::make(droppedLocalPaths(event->mimeData()));
    if (drop.files.isEmpty() && drop.media.isEmpty())
        return;
    event->acceptProposedAction();
    m_store.openDropped(drop);
}

void FileDrawerView::followViewer()
{
    // The comparison lies over the viewer when both are open.
    const std::optional<MediaComparison> &comparison = m_store.comparison();
    if (!comparison || !m_compare || m_compare->comparisonId() != comparison->id) {
        delete m_compare.data();
        if (comparison && window() != nullptr)
            m_compare = new MediaCompareView(m_theme, m_store, window());
    }
    MediaGallery *viewed = m_store.viewedGallery();
    if (m_viewer && m_viewer->gallery() == viewed)
        return;
    delete m_viewer.data();
    if (viewed != nullptr && window() != nullptr) {
        m_viewer = new MediaViewer(m_theme, m_store, viewed, window());
        if (m_compare)
            m_compare->raise();
    }
}

void FileDrawerView::rebuildTabs()
{
    m_tabRow->refresh();
}

void FileDrawerView::showActive()
{
    const std::optional<DrawerTab> tab = m_store.activeTab();
    const std::optional<QUuid> id = m_store.isShowingGuide() ? std::optional<QUuid>(QUuid()) : std::optional<QUuid>();
    const std::optional<QUuid> wanted = id ? id : (tab ? std::optional<QUuid>(tab->id()) : std::nullopt);
    if (!wanted) {
        // The palette's key may have changed in the settings since.
        const QString key = m_options.paletteKey ? m_options.paletteKey() : QString();
        m_emptyKey->setKey(key);
        m_emptyHint->setVisible(!key.isEmpty());
    }
    if (wanted == m_shownId && (m_shown != nullptr || !wanted))
        return;
    if (m_shown != nullptr) {
        m_content->removeWidget(m_shown);
        delete m_shown;
        m_shown = nullptr;
    }
    m_shownId = wanted;
    if (m_store.isShowingGuide()) {
        if (m_guide == nullptr && m_options.guideView) {
            m_guide = m_options.guideView();
            if (m_guide != nullptr)
                m_content->addWidget(m_guide);
        }
        if (m_guide != nullptr) {
            m_content->setCurrentWidget(m_guide);
            return;
        }
        m_placeholder->setText(QStringLiteral("Getting Started"));
        m_content->setCurrentWidget(m_placeholder);
        return;
    }
    if (!tab) {
        m_content->setCurrentWidget(m_empty);
        return;
    }
    if (OpenFile *file = tab->file()) {
        FileContentView::Options content;
        content.projectForPath = m_options.projectForPath;
        content.openInSameServerTab = m_options.openInSameServerTab;
        m_shown = new FileContentView(
            m_theme, m_store, file, [this](OpenFile *f) { return editorFor(f); }, content);
        m_content->addWidget(m_shown);
        m_content->setCurrentWidget(m_shown);
        // Editors of files no longer open go with them.
        QSet<QUuid> open;
        for (const OpenFile *each : m_store.openFiles())
            open.insert(each->id());
        for (auto it = m_editors.begin(); it != m_editors.end();) {
            if (!open.contains(it.key())) {
                delete it.value().data();
                it = m_editors.erase(it);
            } else {
                ++it;
            }
        }
        return;
    }
    if (MediaGallery *gallery = tab->gallery()) {
        m_shown = new MediaGalleryView(m_theme, m_store, gallery, m_options.panelUI ? m_options.panelUI() : nullptr);
        m_content->addWidget(m_shown);
        m_content->setCurrentWidget(m_shown);
        return;
    }
    if (const JobRunTab *run = tab->jobRun(); run != nullptr && m_options.jobRunView) {
        if ((m_shown = m_options.jobRunView(run->jobId, run->runId))) {
            m_content->addWidget(m_shown);
            m_content->setCurrentWidget(m_shown);
            return;
        }
    }
    if (ChangesReview *review = tab->review()) {
        m_shown = new ChangesView(m_theme, m_store, review);
        m_content->addWidget(m_shown);
        m_content->setCurrentWidget(m_shown);
        return;
    }
    m_placeholder->setText(FileDrawerTabRow::faceOf(*tab, m_options.jobName).title);
    m_content->setCurrentWidget(m_placeholder);
}

void FileDrawerView::refreshBottom()
{
    const QList<DrawerBottomTab> tabs = m_store.bottomTabs();
    if (m_bottom->isHidden() && !tabs.isEmpty()) {
        // Shown afresh: no drag carries over.
        m_draggedHeight.reset();
        m_dragStartHeight.reset();
    }
    m_bottom->setVisible(!tabs.isEmpty());
    while (QLayoutItem *item = m_bottomTabs->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    while (QLayoutItem *item = m_bottomControls->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<DrawerBottomTab> current = m_store.currentBottomTab();
    for (const DrawerBottomTab &tab : tabs) {
        const bool selected = tab == current && !m_store.isBottomCollapsed();
        QString title = QStringLiteral("Video");
        QString help;
        ServiceViewModel *runner = nullptr;
        if (tab.kind == DrawerBottomTab::Kind::run) {
            for (const QuickCommandRun &run : m_store.runs()) {
                if (run.id == tab.runId) {
                    runner = run.runner;
                    title = runner != nullptr ? runner->project().name : run.serviceName;
                    help = runner != nullptr ? runner->project().command + QStringLiteral(" \u00B7 ") + run.serviceName
                                             : run.serviceName;
                }
            }
        } else if (m_store.nowPlaying()) {
            title = m_store.titles().value(m_store.nowPlaying()->id);
            if (title.isEmpty())
                title = QStringLiteral("YouTube");
            help = title;
        }
        auto *button = new DrawerTabButton(m_theme, title, selected, false, m_bottom);
        button->setToolTip(help);
        button->setFont(systemFont(13, QFont::Medium));
        button->setCursor(Qt::PointingHandCursor);
        if (runner != nullptr) {
            auto *icon = new QuickCommandRunStatusIcon(m_theme, runner->quickCommandRunStatus());
            icon->setObjectName(QStringLiteral("drawerRunStatusIcon"));
            icon->setReduceMotion(m_options.reduceMotion);
            button->setIcon(icon);
        } else if (tab.kind == DrawerBottomTab::Kind::video && m_store.nowPlaying()) {
            const bool playlist = m_store.nowPlaying()->playlistId.has_value();
            button->setIcon(new SymbolView(
                m_theme, playlist ? QStringLiteral("list.and.film") : QStringLiteral("play.rectangle"), 10.5,
                [selected](const Theme &t) { return selected ? t.textSecondary() : t.textTertiary(); }));
        }
        if (m_store.unseenFailures().contains(tab.runId) && tab.kind == DrawerBottomTab::Kind::run)
            button->setTitleColor([this] { return m_theme.fixed(FixedColor::removalRed); });
        connect(button, &QAbstractButton::clicked, this, [this, tab] { m_store.selectBottomTab(tab); });
        button->onClose = [this, tab] {
            if (tab.kind == DrawerBottomTab::Kind::video)
                m_store.stopVideo();
            else
                m_store.closeRunAsking(tab.runId);
        };
        m_bottomTabs->addWidget(button);
        button->show();
    }
    m_bottomTabs->addStretch(1);
    rebuildBottomControls();
    m_bottomBody->setVisible(!m_store.isBottomCollapsed());
    layOutBottom();

    const std::optional<QuickCommandRun> run = m_store.currentRun();
    if (run && run->runner != nullptr) {
        if (m_runView == nullptr || m_runView->runner() != run->runner) {
            delete m_runView.data();
            m_runView = new QuickCommandRunnerView(m_theme, run->runner);
            const QUuid id = run->id;
            connect(m_runView, &QuickCommandRunnerView::closeRequested, this,
                    [this, id] { m_store.closeRunAsking(id); });
            m_bottomContent->addWidget(m_runView);
        }
        m_bottomContent->setCurrentWidget(m_runView);
        return;
    }
    delete m_runView.data();
    // The one player's page moves into this section; it is never loaded again for that.
    if (QWebEngineView *web = m_videoPlayer != nullptr ? m_videoPlayer->webView() : nullptr;
        web != nullptr && m_store.nowPlaying()) {
        if (m_bottomContent->indexOf(web) < 0)
            m_bottomContent->addWidget(web);
        web->show();
        m_bottomContent->setCurrentWidget(web);
        return;
    }
    if (m_store.nowPlaying()) {
        const QString title = m_store.titles().value(m_store.nowPlaying()->id);
        m_videoPlaceholder->setText(title.isEmpty() ? m_store.nowPlaying()->watchURL().toString() : title);
    } else {
        m_videoPlaceholder->clear();
    }
    m_bottomContent->setCurrentWidget(m_videoPlaceholder);
}

void FileDrawerView::rebuildBottomControls()
{
    // The section's own controls, then its collapse button.
    const bool collapsed = m_store.isBottomCollapsed();
    const auto addCollapse = [this, collapsed] {
        m_bottomCollapse = new PaneIconButton(
            m_theme, collapsed ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), std::nullopt, false,
            true, 28, collapsed ? QStringLiteral("Show this section") : QStringLiteral("Hide this section"));
        m_bottomCollapse->setObjectName(QStringLiteral("drawerBottomCollapse"));
        connect(m_bottomCollapse, &QAbstractButton::clicked, this, [this] {
            m_store.setBottomCollapsed(!m_store.isBottomCollapsed());
            m_store.markShownRunSeen();
        });
        m_bottomControls->addWidget(m_bottomCollapse);
    };
    const auto iconButton = [this](const QString &icon, std::optional<QColor> tint, bool enabled, const QString &help,
                                   std::function<void()> action) {
        auto *button = new PaneIconButton(m_theme, icon, tint, false, enabled, 28, help);
        button->setObjectName(QStringLiteral("drawerBottomControl"));
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        m_bottomControls->addWidget(button);
        return button;
    };
    if (const std::optional<QuickCommandRun> run = m_store.currentRun(); run && run->runner != nullptr) {
        QPointer<ServiceViewModel> runner(run->runner);
        const ProcessState state = runner->project().state;
        if (state == ProcessState::starting || state == ProcessState::running)
            iconButton(QStringLiteral("stop.fill"), m_theme.fixed(FixedColor::errorRed), true,
                       QStringLiteral("Stop Command"), [runner] {
                           if (runner)
                               runner->detachManagedTerminal();
                       });
        iconButton(QStringLiteral("arrow.clockwise"), m_theme.fixed(FixedColor::warningAmber), true,
                   QStringLiteral("Restart Command"), [runner] {
                       if (runner)
                           runner->rerunQuickCommand();
                   });
        addCollapse();
        return;
    }
    const std::optional<YouTubeLink> &playing = m_store.nowPlaying();
    if (!playing) {
        addCollapse();
        return;
    }
    if (!m_store.queue().isEmpty()) {
        auto *count = new QLabel(QStringLiteral("%1 queued").arg(m_store.queue().size()));
        count->setObjectName(QStringLiteral("drawerBottomQueued"));
        count->setFont(systemFont(12, QFont::Normal, true));
        count->setContentsMargins(0, 0, 4, 0);
        QPalette palette = count->palette();
        palette.setColor(QPalette::WindowText, m_theme.textTertiary());
        count->setPalette(palette);
        m_bottomControls->addWidget(count);
    }
    iconButton(QStringLiteral("forward.end"), std::nullopt, !m_store.queue().isEmpty(),
               QStringLiteral("Play Next in Queue"), [this] { m_store.playNextVideo(); });
    const QUrl watch = playing->watchURL();
    iconButton(QStringLiteral("arrow.up.forward.square"), std::nullopt, true, QStringLiteral("Open on YouTube"),
               [this, watch] {
                   if (watch.isEmpty())
                       return;
                   if (m_store.pauseVideo)
                       m_store.pauseVideo();
                   QDesktopServices::openUrl(watch);
               });
    addCollapse();
}

double FileDrawerView::bottomDrawerHeight() const
{
    return height() - (m_agents != nullptr && m_agents->isVisible() ? m_agents->height() : 0);
}

double FileDrawerView::bottomContentHeight() const
{
    const PanelUIStore *ui = m_options.panelUI ? m_options.panelUI() : nullptr;
    const std::optional<DrawerBottomTab> current = m_store.currentBottomTab();
    return drawer_bottom::contentHeight(m_store.isBottomCollapsed(), m_draggedHeight,
                                        ui ? ui->interface().fileDrawerBottomHeight : std::nullopt, m_bottomWidth,
                                        bottomDrawerHeight(), current && current->kind == DrawerBottomTab::Kind::video);
}

void FileDrawerView::layOutBottom()
{
    const int content = int(std::round(bottomContentHeight()));
    m_bottomBody->setFixedHeight(content);
    m_bottom->setFixedHeight(1 + 36 + content);
    placeBottomResize();
}

void FileDrawerView::placeBottomResize()
{
    const bool shown = m_bottom->isVisible() && !m_store.isBottomCollapsed();
    m_bottomResize->setVisible(shown);
    if (!shown)
        return;
    // Straddling the section's top edge.
    m_bottomResize->setGeometry(m_bottom->x(), m_bottom->y() - 5, m_bottom->width(), 10);
    m_bottomResize->raise();
}

void FileDrawerView::resizeEvent(QResizeEvent *event)
{
    ThemeFill::resizeEvent(event);
    layOutBottom();
}

ConfirmationRequest FileDrawerView::closeFileRequest(const OpenFile &file)
{
    const QString name = QFileInfo(file.path()).fileName();
    ConfirmationRequest request;
    if (file.changedOnDisk()) {
        request.title = name + QStringLiteral(" changed on disk.");
        request.message = QStringLiteral("Your edits and the changes on disk touch the same lines. Overwrite the "
                                         "file with your version, or discard your edits?");
        request.buttons = {
            ConfirmationButton{QStringLiteral("Overwrite"), ConfirmationButton::Role::normal, {}},
            ConfirmationButton{QStringLiteral("Discard My Edits"), ConfirmationButton::Role::destructive, {}},
            ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
        return request;
    }
    request.title = QStringLiteral("Save changes to ") + name + QStringLiteral("?");
    request.message = QStringLiteral("Your edits are lost if you don't save them.");
    request.buttons = {ConfirmationButton{QStringLiteral("Save"), ConfirmationButton::Role::normal, {}},
                       ConfirmationButton{QStringLiteral("Don't Save"), ConfirmationButton::Role::destructive, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

void FileDrawerView::askAboutClosingFile()
{
    OpenFile *file = m_store.fileAwaitingCloseConfirmation();
    if (file == nullptr || m_askingFile == file)
        return;
    m_askingFile = file;
    const QUuid id = file->id();
    const bool conflict = file->changedOnDisk();
    QPointer<FileDrawerView> self(this);
    QPointer<OpenFile> guarded(file);
    const auto answered = [self, guarded, id, conflict](std::optional<int> chosen) {
        if (self == nullptr)
            return;
        self->m_askingFile = nullptr;
        self->m_store.clearCloseConfirmation();
        if (guarded == nullptr || !chosen)
            return;
        if (*chosen == 0) {
            // Save, or for a conflict Overwrite; a failed write keeps the tab with its error.
            if (conflict ? guarded->overwriteDisk() : guarded->save(); !guarded->isDirty())
                self->m_store.closeTab(id);
        } else if (*chosen == 1) {
            self->m_store.closeTab(id);
        }
    };
    const ConfirmationRequest request = closeFileRequest(*file);
    if (m_options.ask) {
        m_options.ask(request, answered);
        return;
    }
    auto *panel = new ConfirmationPanel(request, m_theme);
    panel->beginSheet(window(), [answered](std::optional<int> chosen, bool) { answered(chosen); });
}

void FileDrawerView::askAboutClosingRun()
{
    const std::optional<QuickCommandRun> run = m_store.runAwaitingCloseConfirmation();
    if (!run || m_askingRun == run->id)
        return;
    m_askingRun = run->id;
    ConfirmationRequest request;
    const QString name = run->runner != nullptr ? run->runner->project().name : run->serviceName;
    request.title = name + QStringLiteral(" is still running.");
    request.message = QStringLiteral("Closing its run stops the command.");
    request.buttons = {ConfirmationButton{QStringLiteral("Stop and Close"), ConfirmationButton::Role::destructive, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    QPointer<FileDrawerView> self(this);
    const QUuid id = run->id;
    const auto answered = [self, id](std::optional<int> chosen) {
        if (self == nullptr)
            return;
        self->m_askingRun.reset();
        self->m_store.clearRunCloseConfirmation();
        if (chosen != 0)
            return;
        // The owner stops the command and forgets the run, which takes it off the drawer.
        if (self->m_store.dismissRun)
            self->m_store.dismissRun(id);
        self->m_store.closeRun(id);
    };
    if (m_options.ask) {
        m_options.ask(request, answered);
        return;
    }
    auto *panel = new ConfirmationPanel(request, m_theme);
    panel->beginSheet(window(), [answered](std::optional<int> chosen, bool) { answered(chosen); });
}

} // namespace bramblet
