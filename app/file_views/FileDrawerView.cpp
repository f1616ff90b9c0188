/*
 * Lays out the file drawer as a column (tab row, stack of content widgets, optional agents
 * section, bottom section) and keeps it in step with the store. The store's changed signal runs
 * refresh, which updates the tabs, swaps the content for the active tab, asks about a file waiting
 * to close and opens or closes the window-wide viewers; fileChanged updates the tabs alone.
 * Content views last only while their tab is in front, but the guide and the file editors are kept
 * across switches. The view also plugs its video player into the store's callbacks and unplugs it
 * in the destructor, so the store has to outlive the view. Files dropped on the content area go to
 * the store, whose next change brings them on screen.
 */
#include "file_views/FileDrawerView.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/ChangesView.h"
#include "file_views/DrawerBottomSection.h"
#include "file_views/FileContentView.h"
#include "file_views/FileDrawerKeyCap.h"
#include "file_views/FileDrawerTabRow.h"
#include "file_views/FileEditor.h"
#include "file_views/MediaCompareView.h"
#include "file_views/MediaGalleryView.h"
#include "file_views/MediaViewer.h"
#include "file_views/VideoPlayer.h"
#include "layout/sheets/QuickCommandRunnerView.h"
#include "model/ConfirmationRequest.h"
#include "processes/ServiceViewModel.h"
#include "state/PanelUIStore.h"
#include "ui/ConfirmationPanel.h"
#include "ui/FixedColor.h"
#include "ui/KitPainting.h"
#include "ui/PaneButtonFrame.h"
#include "ui/QuickCommandRunIcons.h"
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

// The accent line just inside the content area while files are dragged over it.
class DropTargetBorder : public QWidget {
public:
    DropTargetBorder(Theme &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(theme)
    {
        setObjectName(QStringLiteral("drawerDropBorder"));
        // The border covers the content while it is shown, so the mouse has to reach what lies
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPen pen(m_theme.accent(), 2);
        // A pen's default bevel join would cut the corners off; a miter join keeps them square.
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // A pen 2 wide paints 1 to each side of its path, so the path is inset by 1. In an area
        // 100 wide it runs from x = 1 to x = 99 and paints 0 to 2 and 98 to 100, with nothing
        // clipped.
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    Theme &m_theme;
};

} // namespace

// The order of construction matters. The video player comes before the bottom section, which is
// handed it; the event filter on the agents section goes in after the bottom section, which it
// calls; and refresh runs last, since it touches them all and takes over whatever the store
// already holds.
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
    // The filter reports the pointer entering the content area and the area's resizes, which the
    // drop border has to follow.
    upper->installEventFilter(this);
    m_content = new QStackedLayout(upper);
    // The empty state: what the drawer is for and how to open a file.
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("drawerEmpty"));
    auto *empty = new QVBoxLayout(m_empty);
    // With equal stretches above and below, a bottom margin of 40 against none on top puts the
    // group 20 pixels above the middle.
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
    // Starts without a key; showActive fills it in and hides the whole hint when there is no key
    // to name.
    m_emptyKey = new FileDrawerKeyCap(theme, {});
    hint->addWidget(m_emptyKey, 0, Qt::AlignVCenter);
    hint->addWidget(hintText(QStringLiteral("and type a file name")));
    empty->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    // Added first, so the stack makes it current by itself. showActive depends on that: with
    // nothing open at the start it finds nothing to change and returns before choosing a widget.
    m_content->addWidget(m_empty);
    // Stands in for a tab that has no view to show, with just the tab's title.
    m_placeholder =
        new ThemedLabel(theme, {}, systemFont(13, QFont::Medium), [](const Theme &t) { return t.textSecondary(); });
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_content->addWidget(m_placeholder);
    // The one item with a stretch, so the content gets the height the other sections leave.
    column->addWidget(upper, 1);

    // The agents shown in views, between the files and the bottom section.
    if (m_options.agentsSection) {
        m_agents = m_options.agentsSection();
        column->addWidget(m_agents);
    }

    // The application's one video player, unless the store has one already.
    if (!store.loadVideo) {
        m_videoPlayer = m_options.videoService ? new VideoPlayer(*m_options.videoService, this) : new VideoPlayer(this);
        // The callbacks below can be called when the drawer is gone, so each goes through this
        // guarded pointer and then does nothing.
        QPointer<FileDrawerView> self(this);
        m_videoPlayer->onFinished = [self] {
            if (self != nullptr)
                self->m_store.videoFinished();
        };
        // The arguments change places here: the player reports the id first, the store takes the
        // seconds first.
        m_videoPlayer->onProgress = [self](std::optional<QString> videoId, double seconds) {
            if (self != nullptr)
                self->m_store.videoProgressed(seconds, videoId);
        };
        // Refreshes the bottom section after loading, so it must not be called before m_bottom
        // exists. That is why a restored video, further down, is loaded on the player directly.
        store.loadVideo = [self](const YouTubeLink &link, bool autoplay) {
            if (self != nullptr) {
                self->m_videoPlayer->load(link, autoplay);
                self->m_bottom->refresh();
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
            // With the drawer gone, done is dropped without being called.
            store.lookUpTitle = [self](const YouTubeLink &link, std::function<void(std::optional<QString>)> done) {
                if (self != nullptr)
                    self->m_videoPlayer->fetchTitle(link, std::move(done));
            };
        }
        // A video restored before the drawer was built.
        if (store.nowPlaying())
            m_videoPlayer->load(*store.nowPlaying(), false);
    }

    // The bottom section: a row of run (and video) tabs and their controls over the one shown.
    DrawerBottomSection::Options bottomOptions;
    bottomOptions.panelUI = m_options.panelUI;
    bottomOptions.reduceMotion = m_options.reduceMotion;
    bottomOptions.ask = m_options.ask;
    // The player is null here when the store already had a loadVideo of its own.
    m_bottom = new DrawerBottomSection(theme, store, m_videoPlayer, bottomOptions, this);
    m_bottom->installEventFilter(this);
    column->addWidget(m_bottom);
    // The agents section's height bounds the bottom section's.
    if (m_agents != nullptr)
        m_agents->installEventFilter(this);

    connect(&store, &FileDrawerStore::changed, this, &FileDrawerView::refresh);
    connect(&store, &FileDrawerStore::fileChanged, this, &FileDrawerView::rebuildTabs);
    refresh();
}

FileDrawerView::~FileDrawerView()
{
    // A player exists only if this drawer found loadVideo free and set it; a drawer that found it
    // taken leaves the store's callbacks alone.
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
    // The entries are guarded pointers: an editor already deleted along with a parent widget reads
    // as null, and deleting null does nothing.
    for (const QPointer<FileEditor> &editor : std::as_const(m_editors))
        delete editor.data();
}

QWidget *FileDrawerView::content() const
{
    return m_content->currentWidget();
}

// Gives the one editor kept for a file, making it at first use, so a tab that comes back to the
// front gets the same editor. The null test covers both a new entry and an editor deleted
// elsewhere, and the reference lets the new one be stored in place. showActive drops the entries
// of closed files.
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

// Watches the content area, the bottom section and the agents section. It only takes note of
// events and passes them on, so the widgets still handle them as usual.
bool FileDrawerView::eventFilter(QObject *watched, QEvent *event)
{
    // Entering the bottom section sets the flag; entering either of the other watched widgets
    // clears it.
    if (event->type() == QEvent::Enter)
        m_store.isBottomActive = watched == m_bottom;
    // The border is in no layout, so its size has to be set by hand.
    if (event->type() == QEvent::Resize && watched == m_upper && m_dropBorder != nullptr)
        m_dropBorder->setGeometry(m_upper->rect());
    // Show and Hide count as well as Resize, because a hidden agents section takes no height from
    // the bottom section's bound.
    if (watched == m_agents &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        m_bottom->setDrawerHeight(bottomDrawerHeight());
    return ThemeFill::eventFilter(watched, event);
}

// The guide is dropped first, so that showActive cannot put a closed one in front. Safe to call
// repeatedly: each step compares the store with what is on screen and leaves alone what already
// matches.
void FileDrawerView::refresh()
{
    // The guide goes with its tab; it stays while other tabs are in front.
    if (!m_store.isGuideOpen() && m_guide != nullptr) {
        m_content->removeWidget(m_guide);
        // Deleted later, not at once, since the change may come from a click inside the guide
        // whose handler is still running.
        m_guide->deleteLater();
        m_guide = nullptr;
    }
    rebuildTabs();
    showActive();
    m_bottom->refresh();
    askAboutClosingFile();
    followViewer();
}

namespace {

// Gives the local paths of a drag in their given order, duplicates included. Anything else is left
// out: a drag of one file and one web address gives one path. Null data or data without URLs gives
// an empty list.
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

// The point is in the drawer's coordinates, as is the geometry of the content area, its direct
// child.
bool FileDrawerView::takesDropAt(const QPoint &point, const QMimeData *mime) const
{
    // Only the content area takes files: not the tab row, nor the bottom section.
    return m_upper->geometry().contains(point) && !droppedLocalPaths(mime).isEmpty();
}

void FileDrawerView::setDropTargeted(bool targeted)
{
    // Drag moves arrive in quick succession; without this test each would stack another border on
    // the last.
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

// Tests anew at every move, so the border goes as soon as the pointer leaves the content area,
// even while still inside the drawer.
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
    // A drop ends the drag without a leave event, so the border has to be taken down here, before
    // any of the early returns.
    setDropTargeted(false);
    if (!takesDropAt(event->position().toPoint(), event->mimeData()))
        return;
    const FileDrawerDrop drop = FileDrawerDrop::make(droppedLocalPaths(event->mimeData()));
    // The drop is accepted only once there is something to open.
    if (drop.files.isEmpty() && drop.media.isEmpty())
        return;
    event->acceptProposedAction();
    m_store.openDropped(drop);
}

// Matches the two overlays to the store. Both are children of the window, not of the drawer, so
// they can cover all of it.
void FileDrawerView::followViewer()
{
    // The comparison lies over the viewer when both are open.
    const std::optional<MediaComparison> &comparison = m_store.comparison();
    // An open comparison stays as long as its id matches; otherwise it is deleted, and a new one
    // is made only if the store holds one.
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
        // A new child widget is stacked above its siblings, so the viewer just made would hide a
        // comparison left open.
        if (m_compare)
            m_compare->raise();
    }
}

void FileDrawerView::rebuildTabs()
{
    m_tabRow->refresh();
}

// Puts the widget for the store's selection in front. m_shown is the view built for the current
// tab and owned by this switch; the guide, the placeholder and the empty state stay in the stack
// and leave m_shown null.
void FileDrawerView::showActive()
{
    const std::optional<DrawerTab> tab = m_store.activeTab();
    // A null id stands for the guide, so m_shownId tells three states apart: no value for the
    // empty state, the null id for the guide, and any other id for a tab. The guide wins over an
    // active tab.
    const std::optional<QUuid> id = m_store.isShowingGuide() ? std::optional<QUuid>(QUuid()) : std::optional<QUuid>();
    const std::optional<QUuid> wanted = id ? id : (tab ? std::optional<QUuid>(tab->id()) : std::nullopt);
    if (!wanted) {
        // The palette's key may have changed in the settings since.
        const QString key = m_options.paletteKey ? m_options.paletteKey() : QString();
        // Done ahead of the early return below, so a new key appears even when the drawer was
        // already empty.
        m_emptyKey->setKey(key);
        m_emptyHint->setVisible(!key.isEmpty());
    }
    // A tab with a live view is left as it is, which keeps its state through refreshes. The guide
    // and the placeholder have no m_shown, so they pass through each time, and a changed title or
    // a view that has become available is picked up.
    if (wanted == m_shownId && (m_shown != nullptr || !wanted))
        return;
    if (m_shown != nullptr) {
        m_content->removeWidget(m_shown);
        delete m_shown;
        m_shown = nullptr;
    }
    m_shownId = wanted;
    if (m_store.isShowingGuide()) {
        // Built the first time it is shown and added to the stack once. It is not put in m_shown,
        // so switching tabs does not delete it.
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
        // The view asks for its editor through this callback, and so gets the one kept in
        // m_editors.
        m_shown = new FileContentView(
            m_theme, m_store, file, [this](OpenFile *f) { return editorFor(f); }, content);
        m_content->addWidget(m_shown);
        m_content->setCurrentWidget(m_shown);
        // Editors of files no longer open go with them.
        QSet<QUuid> open;
        for (const OpenFile *each : m_store.openFiles())
            open.insert(each->id());
        // The former content view is already deleted, the same order the destructor keeps. erase
        // returns the next entry, so the loop steps on by itself only when it keeps one.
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
        // The assignment is intended: a null view leaves m_shown null, and the tab falls through
        // to the cases below.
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
    // Uses the tab row's own naming, so the placeholder and the tab read the same.
    m_placeholder->setText(FileDrawerTabRow::faceOf(*tab, m_options.jobName).title);
    m_content->setCurrentWidget(m_placeholder);
}

// The height the bottom section may reckon with: a drawer 800 high with a visible agents section
// of 120 gives 680, and 800 when that section is hidden or there is none.
double FileDrawerView::bottomDrawerHeight() const
{
    return height() - (m_agents != nullptr && m_agents->isVisible() ? m_agents->height() : 0);
}

void FileDrawerView::resizeEvent(QResizeEvent *event)
{
    ThemeFill::resizeEvent(event);
    // If this resize also changes the agents section's height, eventFilter sends the corrected
    // bound.
    m_bottom->setDrawerHeight(bottomDrawerHeight());
}

// Both forms keep one button order, which askAboutClosingFile reads by index: 0 writes the edits,
// 1 drops them, 2 cancels. A button added or moved here has to be matched there. Only the file's
// name is shown, not its path.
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

// Runs at every refresh, so m_askingFile remembers the file being asked about and keeps a second
// panel from opening until the answer comes.
void FileDrawerView::askAboutClosingFile()
{
    OpenFile *file = m_store.fileAwaitingCloseConfirmation();
    if (file == nullptr || m_askingFile == file)
        return;
    m_askingFile = file;
    const QUuid id = file->id();
    // Fixed when the question is put, so the first button does what its label said even if the
    // file changes on disk while the panel is open.
    const bool conflict = file->changedOnDisk();
    QPointer<FileDrawerView> self(this);
    QPointer<OpenFile> guarded(file);
    const auto answered = [self, guarded, id, conflict](std::optional<int> chosen) {
        if (self == nullptr)
            return;
        // Cleared whatever the answer, so after a cancel the same file can be asked about again.
        self->m_askingFile = nullptr;
        self->m_store.clearCloseConfirmation();
        if (guarded == nullptr || !chosen)
            return;
        // The write is the init part of the if; the condition proper looks only at whether the
        // file is still dirty afterwards.
        if (*chosen == 0) {
            // Save, or for a conflict Overwrite; a failed write keeps the tab with its error.
            if (conflict ? guarded->overwriteDisk() : guarded->save(); !guarded->isDirty())
                self->m_store.closeTab(id);
        } else if (*chosen == 1) {
            // Closes without writing. Cancel, index 2, matches neither branch and leaves the tab
            // open.
            self->m_store.closeTab(id);
        }
    };
    const ConfirmationRequest request = closeFileRequest(*file);
    if (m_options.ask) {
        m_options.ask(request, answered);
        return;
    }
    auto *panel = new ConfirmationPanel(request, m_theme);
    // The sheet reports a second value that the answer has no use for, so the lambda drops it.
    panel->beginSheet(window(), [answered](std::optional<int> chosen, bool) { answered(chosen); });
}

} // namespace bramblet
