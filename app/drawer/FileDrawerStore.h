#pragma once

// The one store behind the file drawer on the right of the main window: its top tabs and the
// active one, the Getting Started guide shown as a tab of its own, whether the drawer is shown,
// and the scroll positions its views remember. All of it is written to the machine-local state
// through the save callback `restore` installs, and rebuilt from there at launch.
//
// Tabs are identified by the id of what they hold, made fresh on every launch; new tabs go in
// front. A file tab holds its OpenFile, a change review tab its ChangesReview, a job-run tab the
// job and run it shows, a gallery tab its MediaGallery. The full-window viewer and the image
// comparison are open while `viewedGallery` and `comparison` are set; neither is saved. GUI thread
// only.

#include "drawer/MediaGallery.h"
#include "drawer/MediaListing.h"
#include "model/FileDrawerState.h"
#include "model/GuideTask.h"
#include "worktrees/JobWorktreeLookup.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QTimer;

namespace bramblet {

class ChangesReview;
class OpenFile;
class ServiceViewModel;

struct JobRunTab {
    QUuid id;
    QUuid jobId;
    QUuid runId;
    bool operator==(const JobRunTab &) const = default;
};

// A quick command's run listed in the bottom section; one per quick command (its id).
struct QuickCommandRun {
    QUuid id;
    QString serviceName;
    QPointer<ServiceViewModel> runner;
};

// A tab of the bottom section: the video player, or a run by its id.
struct DrawerBottomTab {
    enum class Kind { video, run };
    Kind kind = Kind::video;
    QUuid runId;
    static DrawerBottomTab video() { return {}; }
    static DrawerBottomTab run(const QUuid &id) { return {Kind::run, id}; }
    bool operator==(const DrawerBottomTab &) const = default;
};

struct DrawerTab {
    std::variant<std::shared_ptr<MediaGallery>, std::shared_ptr<ChangesReview>, JobRunTab, std::shared_ptr<OpenFile>>
        value;

    QUuid id() const;
    ChangesReview *review() const;
    const JobRunTab *jobRun() const;
    OpenFile *file() const;
    MediaGallery *gallery() const;
};

// Two to four selected images of a gallery shown side by side.
struct MediaComparison {
    QUuid id;
    std::shared_ptr<MediaGallery> gallery;
    QStringList paths;
};

class FileDrawerStore : public QObject {
    Q_OBJECT

public:
    explicit FileDrawerStore(std::shared_ptr<JobWorktreeLookup> jobs = nullptr, QObject *parent = nullptr);
    ~FileDrawerStore() override;

    // Feature use ("changesView" with the source), and the guide closed by the user.
    std::function<void(const QString &feature, const QString &source)> featureUsed;
    std::function<void()> onGuideClosed;
    std::function<void(GuideTask)> completeGuideTask;

    const QList<DrawerTab> &tabs() const { return m_tabs; }
    std::optional<QUuid> activeTabId() const { return m_activeTabId; }
    std::optional<DrawerTab> activeTab() const;
    bool isVisible() const { return m_visible; }
    bool isGuideOpen() const { return m_guideOpen; }
    bool isGuideSelected() const { return m_guideSelected; }
    bool isShowingGuide() const;
    // The guide has a step to show: its tab is marked until the guide is looked at.
    bool guideWantsAttention() const { return m_guideWantsAttention; }
    void setGuideWantsAttention(bool wants);
    const FileDrawerState &saved() const { return m_saved; }

    // Opens (or selects) the tab of a file; a leading tilde and dot components are resolved first.
    void openFile(const QString &path);
    OpenFile *activeFile() const;
    QList<OpenFile *> openFiles() const;
    // A refusal text for a folder of a job's worktree; else opens (or selects) the review tab.
    std::optional<QString> openChanges(const QString &title, const QString &folder, const QString &source);
    void openJobRun(const QUuid &jobId, const QUuid &runId);
    void selectTab(const QUuid &id);
    // Removes the tab without asking; the neighbour that takes its place becomes active.
    void closeTab(const QUuid &id);
    void moveTab(const QUuid &id, int position);
    // Closes a tab, writing a file's edits first; a file that still has edits afterwards waits in
    // `fileAwaitingCloseConfirmation` for the user's answer and stays open.
    void requestClose(const QUuid &id);
    void closeSelected();
    void closeOthers(const QUuid &keptId);
    OpenFile *fileAwaitingCloseConfirmation() const { return m_awaitingClose; }
    void clearCloseConfirmation();
    // At quit: writes every file's edits that can be written safely. Returns the files whose edits
    // are still unsaved (a conflict with the disk, a deleted or unreadable file, a failed write).
    QList<OpenFile *> saveEdits();
    // Galleries: the first gallery tab titled exactly so; adding a batch to it, made at the front
    // when there is none; a drop onto the drawer; the comparison; the full-window viewer.
    using Drop = FileDrawerDrop;
    struct GalleryOpening {
        MediaGallery *gallery = nullptr;
        bool isNew = false;
        MediaGallery::Change change;
    };
    MediaGallery *galleryTab(const QString &title) const;
    GalleryOpening addToGallery(const QString &title, const QStringList &paths, const std::optional<QString> &name,
                                MediaSection::Source source);
    void openDropped(const Drop &drop);
    void compare(MediaGallery *gallery);
    const std::optional<MediaComparison> &comparison() const { return m_comparison; }
    void closeComparison();
    void openViewer(MediaGallery *gallery, int index);
    void openFileInViewer(OpenFile *file);
    void closeViewer();
    MediaGallery *viewedGallery() const { return m_viewedGallery.get(); }
    bool isDraggingFromViewer = false;

    // The review of the folder (compared with links in its parent folders resolved), at most one.
    void closeChangesTab(const QString &folder);
    // Reviews of job worktrees that may not be opened now.
    void closeUnopenableChanges();
    void changeVisibility(bool visible);
    void hideWhenEmpty();
    void openGuide();
    void selectGuide();
    void closeGuide();

    // The bottom section: quick-command runs and the video player with its queue.
    const QList<QuickCommandRun> &runs() const { return m_runs; }
    QList<DrawerBottomTab> bottomTabs() const;
    std::optional<DrawerBottomTab> currentBottomTab() const;
    std::optional<QuickCommandRun> currentRun() const;
    bool isShowingRun(const QUuid &id) const;
    bool isBottomCollapsed() const { return m_bottomCollapsed; }
    void setBottomCollapsed(bool collapsed);
    const QSet<QUuid> &unseenFailures() const { return m_unseenFailures; }
    std::optional<QuickCommandRun> runAwaitingCloseConfirmation() const;
    void selectBottomTab(const DrawerBottomTab &tab);
    void markShownRunSeen();
    // Adds a run, or replaces the run of that id in place. `reveal` when the user started it.
    void addRun(const QUuid &id, const QString &serviceName, ServiceViewModel *runner, bool reveal);
    void closeRun(const QUuid &id);
    // Closes a finished run; a run still going waits in `runAwaitingCloseConfirmation`.
    void closeRunAsking(const QUuid &id);
    void clearRunCloseConfirmation();
    void noteRunFinished(ServiceViewModel *runner);
    void showRun(const QUuid &id);
    void toggleRuns();
    // Whether the drawer, and within it the bottom section, holds the keyboard.
    bool isActive = false;
    bool isBottomActive = false;
    // Asked to close a run the section shows (its runner is stopped and removed by the owner).
    std::function<void(const QUuid &)> dismissRun;
    // A shown run's terminal takes the keyboard a moment later.
    std::function<void(ServiceViewModel *)> focusRunTerminal;

    const std::optional<YouTubeLink> &nowPlaying() const { return m_nowPlaying; }
    const QList<YouTubeLink> &queue() const { return m_queue; }
    const QMap<QUuid, QString> &titles() const { return m_titles; }
    bool hasFinished() const { return m_hasFinished; }
    const std::optional<YouTubeLink> &resumePoint() const { return m_resumePoint; }
    void queueVideo(const YouTubeLink &link);
    void playVideo(const YouTubeLink &link);
    void playNextVideo();
    void stopVideo();
    void removeQueuedVideo(const QUuid &id);
    void clearVideoQueue();
    void videoFinished();
    void videoProgressed(double seconds, const std::optional<QString> &videoId);
    // The player page: load a link (autoplay or waiting), stop and unload it, pause it when hidden.
    std::function<void(const YouTubeLink &, bool autoplay)> loadVideo;
    std::function<void()> unloadVideo;
    std::function<void()> pauseVideo;
    // Looks a link's title up and calls back with it, or with nothing.
    std::function<void(const YouTubeLink &, std::function<void(std::optional<QString>)>)> lookUpTitle;

    void setScrollOffset(const QString &key, double offset);
    std::optional<double> savedScrollOffset(const QString &key) const;
    void flushScrollOffsets();
    bool isScrollSavePending() const;
    void persist();
    void restore(const FileDrawerState &state, std::function<void(const FileDrawerState &)> save);

    // The folder with the links of its parents resolved; the folder itself need not exist.
    static QString canonicalFolder(const QString &path);
    // How long scroll positions wait before they are written (tests shorten it).
    int scrollSaveDelayMs = 500;

signals:
    void changed();
    // An open file's text, errors or changes moved on.
    void fileChanged();

private:
    void onRunnerChanged();
    void restoreVideo(const std::optional<FileDrawerState::Video> &video);
    void startVideo(const YouTubeLink &link);
    void requeueCurrentVideo();
    void saveVideoState();
    void fetchVideoTitle(const YouTubeLink &link);
    std::optional<QString> jobFolderProblem(const QString &folder) const;
    void setActive(std::optional<QUuid> id);
    void hand();

    std::shared_ptr<MediaGallery> galleryPointer(const MediaGallery *gallery) const;
    std::shared_ptr<OpenFile> filePointer(const OpenFile *file) const;
    std::optional<DrawerTab> restoreGallery(const FileDrawerState::Tab::Gallery &stored);

    std::shared_ptr<JobWorktreeLookup> m_jobs;
    std::shared_ptr<MediaGallery> m_viewedGallery;
    std::optional<MediaComparison> m_comparison;
    QList<DrawerTab> m_tabs;
    std::optional<QUuid> m_activeTabId;
    bool m_visible = false;
    bool m_guideOpen = false;
    bool m_guideSelected = false;
    bool m_guideWantsAttention = false;
    FileDrawerState m_saved;
    std::function<void(const FileDrawerState &)> m_save;
    QMap<QString, double> m_scrollOffsets;
    QTimer *m_scrollSave = nullptr;
    OpenFile *m_awaitingClose = nullptr;
    QList<QuickCommandRun> m_runs;
    std::optional<DrawerBottomTab> m_selectedBottomTab;
    bool m_bottomCollapsed = false;
    QSet<QUuid> m_unseenFailures;
    std::optional<QUuid> m_runAwaitingClose;
    std::optional<YouTubeLink> m_nowPlaying;
    QList<YouTubeLink> m_queue;
    QMap<QUuid, QString> m_titles;
    std::optional<YouTubeLink> m_resumePoint;
    bool m_hasFinished = false;
};

} // namespace bramblet
