// The drawer's bottom section: quick-command runs and the video player with its queue.

#include "drawer/FileDrawerStore.h"

#include "processes/ServiceViewModel.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bramblet {

namespace {

// Accepts exactly 11 characters, each an ASCII letter, a digit, "-" or "_". The limit of 128 is
// needed because isLetterOrNumber() alone also passes letters and digits of other scripts.
bool isPageVideoId(const QString &id)
{
    if (id.size() != 11)
        return false;
    return std::all_of(id.cbegin(), id.cend(),
                       [](QChar c) { return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_'); });
}

} // namespace

QList<DrawerBottomTab> FileDrawerStore::bottomTabs() const
{
    QList<DrawerBottomTab> tabs;
    if (m_nowPlaying)
        tabs.append(DrawerBottomTab::video());
    for (const QuickCommandRun &run : m_runs)
        tabs.append(DrawerBottomTab::run(run.id));
    return tabs;
}

// The stored selection may name a tab that has since gone, so it is checked against the present
// tabs on each call. When it no longer fits, the first tab stands in: the video if one is loaded,
// otherwise the run at the head of the list.
std::optional<DrawerBottomTab> FileDrawerStore::currentBottomTab() const
{
    const QList<DrawerBottomTab> tabs = bottomTabs();
    if (m_selectedBottomTab && tabs.contains(*m_selectedBottomTab))
        return m_selectedBottomTab;
    return tabs.isEmpty() ? std::nullopt : std::optional<DrawerBottomTab>(tabs.first());
}

std::optional<QuickCommandRun> FileDrawerStore::currentRun() const
{
    const std::optional<DrawerBottomTab> current = currentBottomTab();
    if (!current || current->kind != DrawerBottomTab::Kind::run)
        return std::nullopt;
    for (const QuickCommandRun &run : m_runs) {
        if (run.id == current->runId)
            return run;
    }
    return std::nullopt;
}

// The tab comparison is between optionals, so with no tab at all this is false. Being selected is
// not enough: the drawer must be visible and the section expanded.
bool FileDrawerStore::isShowingRun(const QUuid &id) const
{
    return m_visible && !m_bottomCollapsed && currentBottomTab() == DrawerBottomTab::run(id);
}

void FileDrawerStore::setBottomCollapsed(bool collapsed)
{
    if (collapsed == m_bottomCollapsed)
        return;
    m_bottomCollapsed = collapsed;
    markShownRunSeen();
    emit changed();
}

std::optional<QuickCommandRun> FileDrawerStore::runAwaitingCloseConfirmation() const
{
    for (const QuickCommandRun &run : m_runs) {
        if (run.id == m_runAwaitingClose)
            return run;
    }
    return std::nullopt;
}

void FileDrawerStore::selectBottomTab(const DrawerBottomTab &tab)
{
    m_selectedBottomTab = tab;
    m_bottomCollapsed = false;
    markShownRunSeen();
    emit changed();
}

// Reads the visibility, collapse and selection as they stand, so callers change those first and
// call this afterwards. It emits nothing itself and leaves that to the caller.
void FileDrawerStore::markShownRunSeen()
{
    if (!m_visible || m_bottomCollapsed)
        return;
    if (const std::optional<QuickCommandRun> run = currentRun())
        m_unseenFailures.remove(run->id);
}

void FileDrawerStore::addRun(const QUuid &id, const QString &serviceName, ServiceViewModel *runner, bool reveal)
{
    // Must be read before the run is appended: afterwards currentBottomTab() would already fall
    // back to the new run and this would be false.
    const bool noneCurrent = !currentBottomTab().has_value();
    const QuickCommandRun run{id, serviceName, runner};
    const auto at = std::find_if(m_runs.begin(), m_runs.end(), [&id](const QuickCommandRun &r) { return r.id == id; });
    if (at != m_runs.end()) {
        // Adding a known id replaces the entry in place, so its tab keeps its position. A
        // different earlier runner is cut off first, or its changes would still arrive here.
        if (at->runner != nullptr && at->runner != runner)
            disconnect(at->runner, nullptr, this, nullptr);
        *at = run;
    } else {
        m_runs.append(run);
    }
    if (runner != nullptr) {
        // The same runner can be added again for a repeated run. The unique connection keeps one
        // change from being handled twice.
        connect(runner, &ServiceViewModel::changed, this, &FileDrawerStore::onRunnerChanged, Qt::UniqueConnection);
    }
    // A new start wipes the failure mark left by the previous run under this id.
    m_unseenFailures.remove(id);
    if (noneCurrent || reveal) {
        m_selectedBottomTab = DrawerBottomTab::run(id);
        // Revealing expands the section only in a drawer that is already visible. It does not open
        // a hidden drawer; showRun() does that.
        if (reveal && m_visible)
            m_bottomCollapsed = false;
    }
    emit changed();
}

void FileDrawerStore::closeRun(const QUuid &id)
{
    const QList<DrawerBottomTab> tabs = bottomTabs();
    const qsizetype position = tabs.indexOf(DrawerBottomTab::run(id));
    if (position < 0)
        return;
    // The selection moves to the tab that slides into the freed position, or to the new last one.
    // With [video, A, B], closing A at 1 leaves [video, B] and selects B; closing B at 2 gives
    // min(2, 1) = 1, which is A.
    if (currentBottomTab() == DrawerBottomTab::run(id)) {
        QList<DrawerBottomTab> rest = tabs;
        rest.removeAt(position);
        m_selectedBottomTab = rest.isEmpty()
            ? std::nullopt
            : std::optional<DrawerBottomTab>(rest.at(std::min(position, rest.size() - 1)));
    }
    // Done before the entry is removed, since the entry holds the pointer needed to disconnect.
    for (const QuickCommandRun &run : std::as_const(m_runs)) {
        if (run.id == id && run.runner != nullptr)
            disconnect(run.runner, nullptr, this, nullptr);
    }
    m_runs.removeIf([&id](const QuickCommandRun &run) { return run.id == id; });
    m_unseenFailures.remove(id);
    if (m_runAwaitingClose == id)
        m_runAwaitingClose.reset();
    // Closing may have brought another run into view, whose failure then counts as seen.
    markShownRunSeen();
    hideWhenEmpty();
    emit changed();
}

void FileDrawerStore::closeRunAsking(const QUuid &id)
{
    for (const QuickCommandRun &run : std::as_const(m_runs)) {
        if (run.id != id)
            continue;
        if (run.runner != nullptr && run.runner->project().state.isRunningOrStarting()) {
            // A run still going is not closed here. Only its id is noted, which
            // runAwaitingCloseConfirmation() resolves to the run until the question is cleared or
            // the run is closed.
            m_runAwaitingClose = id;
            emit changed();
            return;
        }
        // The owner stops and forgets its runner and then takes the run off the list here.
        if (dismissRun)
            dismissRun(id);
        // If the callback has already led to closeRun(), this call finds no tab and returns. The
        // loop must end right after, because the list it walks has changed.
        closeRun(id);
        return;
    }
}

void FileDrawerStore::clearRunCloseConfirmation()
{
    if (!m_runAwaitingClose)
        return;
    m_runAwaitingClose.reset();
    emit changed();
}

// Runs on each change of a runner, not just at its end. Any status other than failed clears the
// mark, and a failure is marked only when its run is not on show at that moment.
void FileDrawerStore::noteRunFinished(ServiceViewModel *runner)
{
    for (const QuickCommandRun &run : std::as_const(m_runs)) {
        if (run.runner != runner)
            continue;
        if (runner->quickCommandRunStatus() != ServiceViewModel::QuickCommandRunStatus::failed || isShowingRun(run.id))
            m_unseenFailures.remove(run.id);
        else
            m_unseenFailures.insert(run.id);
        emit changed();
        return;
    }
}

void FileDrawerStore::onRunnerChanged()
{
    // sender() is meaningful only while a signal is being delivered, so this slot must not be
    // called directly; noteRunFinished() takes the runner as an argument instead.
    if (auto *runner = qobject_cast<ServiceViewModel *>(sender()))
        noteRunFinished(runner);
}

void FileDrawerStore::showRun(const QUuid &id)
{
    const auto at =
        std::find_if(m_runs.cbegin(), m_runs.cend(), [&id](const QuickCommandRun &r) { return r.id == id; });
    if (at == m_runs.cend())
        return;
    // The drawer is shown first, so that selectBottomTab() finds the run in view and clears its
    // failure mark.
    changeVisibility(true);
    selectBottomTab(DrawerBottomTab::run(id));
    isActive = true;
    isBottomActive = true;
    // By the time the timer fires the user may have hidden the drawer or picked another tab, so
    // both are checked again and the runner is looked up afresh rather than captured. Passing
    // `this` as context drops the call if the store is destroyed first.
    QTimer::singleShot(200, this, [this, id] {
        if (!isShowingRun(id) || !focusRunTerminal)
            return;
        if (const std::optional<QuickCommandRun> run = currentRun(); run && run->runner != nullptr)
            focusRunTerminal(run->runner);
    });
}

// An unseen failure goes first, even when another run is on show. Otherwise a run in view is
// collapsed, a current one out of view is shown, and with the video tab current the newest entry
// of the list is chosen.
void FileDrawerStore::toggleRuns()
{
    for (const QuickCommandRun &run : std::as_const(m_runs)) {
        if (m_unseenFailures.contains(run.id))
            return showRun(run.id);
    }
    if (m_visible && !m_bottomCollapsed && currentRun()) {
        m_bottomCollapsed = true;
        emit changed();
        return;
    }
    if (const std::optional<QuickCommandRun> run = currentRun())
        return showRun(run->id);
    if (!m_runs.isEmpty())
        showRun(m_runs.last().id);
}

void FileDrawerStore::queueVideo(const YouTubeLink &link)
{
    m_queue.append(link);
    fetchVideoTitle(link);
    saveVideoState();
    emit changed();
}

void FileDrawerStore::playVideo(const YouTubeLink &link)
{
    // Taken out of the queue first, so a queued video that is played now does not come round a
    // second time.
    m_queue.removeIf([&link](const YouTubeLink &queued) { return queued.id == link.id; });
    // Has to precede startVideo(), which overwrites the playing video and its position. The
    // interrupted video lands at the head of the queue and is next in line.
    requeueCurrentVideo();
    selectBottomTab(DrawerBottomTab::video());
    startVideo(link);
}

void FileDrawerStore::startVideo(const YouTubeLink &link)
{
    m_nowPlaying = link;
    // The position belongs to the previous video. Left in place, saveVideoState() would store it
    // instead of the new link.
    m_resumePoint.reset();
    m_hasFinished = false;
    changeVisibility(true);
    if (loadVideo)
        loadVideo(link, true);
    fetchVideoTitle(link);
    saveVideoState();
    emit changed();
}

void FileDrawerStore::requeueCurrentVideo()
{
    if (!m_nowPlaying)
        return;
    // A video watched to its end is not queued again, so its title is no longer needed.
    if (m_hasFinished) {
        m_titles.remove(m_nowPlaying->id);
        return;
    }
    // The resume point is a copy of the link with a later start, so a video left at 95 seconds
    // goes back with startSeconds 95 and the same id, under which its title is kept.
    m_queue.prepend(m_resumePoint ? *m_resumePoint : *m_nowPlaying);
}

void FileDrawerStore::playNextVideo()
{
    if (m_queue.isEmpty())
        return;
    // Moving on does not put the current video back in the queue, unlike playVideo() and
    // stopVideo(), so its title is dropped.
    if (m_nowPlaying)
        m_titles.remove(m_nowPlaying->id);
    startVideo(m_queue.takeFirst());
}

void FileDrawerStore::stopVideo()
{
    requeueCurrentVideo();
    // Cleared before hideWhenEmpty(), which keeps the drawer open as long as a video is loaded.
    m_nowPlaying.reset();
    m_resumePoint.reset();
    m_hasFinished = false;
    if (unloadVideo)
        unloadVideo();
    hideWhenEmpty();
    saveVideoState();
    emit changed();
}

void FileDrawerStore::removeQueuedVideo(const QUuid &id)
{
    m_queue.removeIf([&id](const YouTubeLink &queued) { return queued.id == id; });
    m_titles.remove(id);
    saveVideoState();
    emit changed();
}

void FileDrawerStore::clearVideoQueue()
{
    for (const YouTubeLink &link : std::as_const(m_queue))
        m_titles.remove(link.id);
    m_queue.clear();
    saveVideoState();
    emit changed();
}

void FileDrawerStore::videoFinished()
{
    if (!m_queue.isEmpty())
        return playNextVideo();
    // With nothing queued the video stays loaded and its tab remains. The flag only keeps it out
    // of the saved state, so it is not loaded again at the next restore.
    m_hasFinished = true;
    saveVideoState();
    emit changed();
}

void FileDrawerStore::videoProgressed(double seconds, const std::optional<QString> &videoId)
{
    if (!m_nowPlaying)
        return;
    // A position the page cannot have meant is ignored rather than stored.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > double(std::numeric_limits<qint32>::max()))
        return;
    // A position reported after the end means the video is playing again, so it becomes worth
    // saving once more.
    m_hasFinished = false;
    YouTubeLink point = *m_nowPlaying;
    // The page may have gone on to another video. Its id is taken over only if it has the right
    // form; otherwise the id of the loaded link stays. The fraction of a second is cut off below,
    // so 95.8 becomes 95.
    if (videoId && isPageVideoId(*videoId))
        point.videoId = *videoId;
    point.startSeconds = qint64(seconds);
    m_resumePoint = point;
    saveVideoState();
}

void FileDrawerStore::saveVideoState()
{
    // There is no save function until restore() has set one. After that only the video part of
    // m_saved is replaced, and the rest goes out as last stored.
    if (!m_save)
        return;
    FileDrawerState::Video video;
    if (!m_hasFinished)
        video.nowPlaying = m_resumePoint ? m_resumePoint : m_nowPlaying;
    video.queue = m_queue;
    m_saved.video = video;
    m_save(m_saved);
}

void FileDrawerStore::fetchVideoTitle(const YouTubeLink &link)
{
    if (!lookUpTitle)
        return;
    // The answer may come after the store is gone, hence the guarded pointer, or after the video
    // was removed, hence the search below. Without that search, titles would pile up for videos no
    // longer listed.
    QPointer<FileDrawerStore> self(this);
    lookUpTitle(link, [self, id = link.id](std::optional<QString> title) {
        if (self == nullptr || !title)
            return;
        const bool listed = (self->m_nowPlaying && self->m_nowPlaying->id == id) ||
            std::any_of(self->m_queue.cbegin(), self->m_queue.cend(),
                        [&id](const YouTubeLink &queued) { return queued.id == id; });
        if (!listed)
            return;
        self->m_titles.insert(id, *title);
        emit self->changed();
    });
}

void FileDrawerStore::restoreVideo(const std::optional<FileDrawerState::Video> &video)
{
    if (!video)
        return;
    m_queue.clear();
    for (const YouTubeLink &link : video->queue) {
        if (link.isValid())
            m_queue.append(link);
    }
    if (video->nowPlaying && video->nowPlaying->isValid()) {
        m_nowPlaying = video->nowPlaying;
        // Passes false where startVideo() passes true. Visibility is left alone too, since
        // restore() has already set it from the saved state.
        if (loadVideo)
            loadVideo(*m_nowPlaying, false);
    }
    if (m_nowPlaying)
        fetchVideoTitle(*m_nowPlaying);
    for (const YouTubeLink &link : std::as_const(m_queue))
        fetchVideoTitle(link);
}

} // namespace bramblet
