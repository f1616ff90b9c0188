#pragma once

// The drawer on the right of the main window: its tab row, the content of the active tab (or an
// empty state), and the bottom section with quick-command runs while there are any. It asks
// before a file with unsaved edits is closed and before a running command's run is closed. All it
// shows lives in the drawer store; the view keeps only the editors of the open files.

#include "drawer/OpenFile.h"
#include "file_views/VideoPlayer.h"
#include "model/Project.h"
#include "ui/ThemeFill.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class QMimeData;
class QStackedLayout;

namespace bramblet {

class DrawerBottomSection;
class FileDrawerStore;
class FileDrawerKeyCap;
class FileDrawerTabRow;
class PanelUIStore;
class FileEditor;
class OpenFile;
class MediaCompareView;
class MediaViewer;
class Theme;
class ThemedLabel;
class VideoPlayer;
struct ConfirmationRequest;

class FileDrawerView : public ThemeFill {
    Q_OBJECT

public:
    struct Options {
        // The command palette's key, shown in the empty state.
        std::function<QString()> paletteKey;
        // Asks a question and gives the chosen button's index; a sheet over the window when unset.
        std::function<void(const ConfirmationRequest &, std::function<void(std::optional<int>)>)> ask;
        // The view of a job run tab; empty: the tab's title stands in.
        std::function<QWidget *(const QUuid &jobId, const QUuid &runId)> jobRunView;
        // The Getting Started guide; made when its tab first shows and kept (hidden behind other
        // tabs) until the tab closes. Empty: the tab's title stands in.
        std::function<QWidget *()> guideView;
        // The folder of a workspace that holds a file, for the file header's folder label.
        std::function<std::optional<Project>(const QString &path)> projectForPath;
        // A web link from a Markdown preview: true when a browser pane of the same server showed it.
        std::function<bool(const QUrl &)> openInSameServerTab;
        // Where the video player's page gets the service's player (tests point it at a local server).
        std::optional<VideoPlayer::Service> videoService;
        // The window's interface preferences (the galleries' compare tip); none: no tip.
        std::function<PanelUIStore *()> panelUI;
        // A job's name for its run tab; the guide tab's progress; the desktop's reduce-motion wish.
        std::function<std::optional<QString>(const QUuid &jobId)> jobName;
        std::function<QString()> guideProgress;
        std::function<bool()> reduceMotion;
        // The strip of agents shown in views, under the content; empty: none.
        std::function<QWidget *()> agentsSection;
    };

    FileDrawerView(Theme &theme, FileDrawerStore &store, Options options = {}, QWidget *parent = nullptr);
    ~FileDrawerView() override;

    // The question before closing a file whose edits could not be written. A file in conflict
    // with the disk is asked about as such, and Save never writes over the other version unasked.
    static ConfirmationRequest closeFileRequest(const OpenFile &file);
    FileEditor *editorFor(OpenFile *file);
    FileDrawerTabRow *tabRow() const { return m_tabRow; }
    // The palette's key in the empty state's hint.
    FileDrawerKeyCap *emptyKeyCap() const { return m_emptyKey; }
    // Files dragged over the content area: its accent border shows.
    bool isDropTargeted() const { return m_dropBorder != nullptr; }
    // The guide's progress moved on (a task done or skipped elsewhere).
    void refreshTabs() { rebuildTabs(); }
    QWidget *content() const;
    // The guide panel while its tab is open.
    QWidget *guide() const { return m_guide; }
    DrawerBottomSection *bottomSection() const { return m_bottom; }
    QWidget *agentsSection() const { return m_agents; }
    // The application's video player, when this drawer made it.
    VideoPlayer *videoPlayer() const { return m_videoPlayer; }

protected:
    void enterEvent(QEnterEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Files and folders dropped on the drawer open as tabs, their media in a gallery.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool takesDropAt(const QPoint &point, const QMimeData *mime) const;
    void setDropTargeted(bool targeted);
    void refresh();
    void rebuildTabs();
    void showActive();
    void followViewer();
    // The drawer's height less the agents section: what bounds the bottom section.
    double bottomDrawerHeight() const;
    void askAboutClosingFile();

    Theme &m_theme;
    FileDrawerStore &m_store;
    Options m_options;
    FileDrawerTabRow *m_tabRow = nullptr;
    QWidget *m_upper = nullptr;
    QWidget *m_agents = nullptr;
    QPointer<QWidget> m_dropBorder;
    QStackedLayout *m_content = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_emptyHint = nullptr;
    FileDrawerKeyCap *m_emptyKey = nullptr;
    ThemedLabel *m_placeholder = nullptr;
    QWidget *m_shown = nullptr;
    QPointer<QWidget> m_guide;
    std::optional<QUuid> m_shownId;
    DrawerBottomSection *m_bottom = nullptr;
    QHash<QUuid, QPointer<FileEditor>> m_editors;
    QPointer<OpenFile> m_askingFile;
    // The full-window viewer of the store's viewed gallery, over the whole window.
    QPointer<MediaViewer> m_viewer;
    QPointer<MediaCompareView> m_compare;
    VideoPlayer *m_videoPlayer = nullptr;
};

} // namespace bramblet
