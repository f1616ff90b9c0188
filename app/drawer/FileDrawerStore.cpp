/*
 * Keeps the drawer's tabs (files, change reviews, galleries, job runs) and its guide, decides what
 * is on show, and passes the state to a save callback. Opening looks for a matching tab before
 * putting a new one in front, then activates it, shows the drawer, persists and emits changed().
 * Closing ends in closeTab(), which first drops other references to the tab. persist() rebuilds
 * the stored tabs from the live ones and flushScrollOffsets() hands them over; restore() goes the
 * other way and installs the callback only once everything is read back.
 */
#include "drawer/FileDrawerStore.h"

#include "drawer/OpenFile.h"
#include "model/Paths.h"
#include "worktrees/ChangesReview.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace bramblet {

namespace {

// QFileInfo::exists() follows links and is false for one whose target is missing. The second test
// makes such a link count as present, so its tab survives a restore.
bool somethingExistsAt(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

QString insideJobWorktreeText()
{
    return QStringLiteral("This folder is inside a job worktree. Open the worktree with Review Changes on its item.");
}

} // namespace

// The pointers are dereferenced unchecked, so a tab must never be built around a null one. The
// last line throws if the value is some further kind: a new kind of tab needs a branch here.
QUuid DrawerTab::id() const
{
    if (const auto *gallery = std::get_if<std::shared_ptr<MediaGallery>>(&value)) {
        return (*gallery)->id();
    }
    if (const auto *review = std::get_if<std::shared_ptr<ChangesReview>>(&value)) {
        return (*review)->id();
    }
    if (const auto *open = std::get_if<std::shared_ptr<OpenFile>>(&value)) {
        return (*open)->id();
    }
    return std::get<JobRunTab>(value).id;
}

// Gives a borrowed pointer, or null when the tab is of another kind. It stays valid only while a
// tab or another holder keeps the file; review() and gallery() follow the same rule.
OpenFile *DrawerTab::file() const
{
    const auto *open = std::get_if<std::shared_ptr<OpenFile>>(&value);
    return open != nullptr ? open->get() : nullptr;
}

ChangesReview *DrawerTab::review() const
{
    const auto *review = std::get_if<std::shared_ptr<ChangesReview>>(&value);
    return review != nullptr ? review->get() : nullptr;
}

MediaGallery *DrawerTab::gallery() const
{
    const auto *gallery = std::get_if<std::shared_ptr<MediaGallery>>(&value);
    return gallery != nullptr ? gallery->get() : nullptr;
}

// Points into this tab's own value, so the result must not outlive the DrawerTab it was asked of,
// which matters when that tab is a copy.
const JobRunTab *DrawerTab::jobRun() const
{
    return std::get_if<JobRunTab>(&value);
}

// A missing lookup is replaced by a default one, because m_jobs is used without a null check
// further down.
FileDrawerStore::FileDrawerStore(std::shared_ptr<JobWorktreeLookup> jobs, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs ? std::move(jobs) : std::make_shared<JobWorktreeLookup>())
{}

FileDrawerStore::~FileDrawerStore() = default;

// Returns a copy of the tab, which shares ownership of its content. Empty when the active id is
// unset or matches no tab.
std::optional<DrawerTab> FileDrawerStore::activeTab() const
{
    for (const DrawerTab &tab : m_tabs) {
        if (tab.id() == m_activeTabId) {
            return tab;
        }
    }
    return std::nullopt;
}

// An open guide also shows when it is not selected but no tab is active, so closing the last tab
// brings it up.
bool FileDrawerStore::isShowingGuide() const
{
    return m_guideOpen && (m_guideSelected || !activeTab());
}

// Gives the text to show when a folder can't be opened as changes, or nothing when it can. A
// worktree without a git directory is reported as gone before the lookup is asked for any other
// obstacle.
std::optional<QString> FileDrawerStore::jobFolderProblem(const QString &folder) const
{
    const JobWorktreeLookup::Known known = m_jobs->lookupKnown(folder);
    if (known.kind == JobWorktreeLookup::Kind::inside) {
        return insideJobWorktreeText();
    }
    if (known.kind == JobWorktreeLookup::Kind::worktree && known.gitDirectory.isEmpty()) {
        return QStringLiteral("The worktree is gone");
    }
    if (known.kind == JobWorktreeLookup::Kind::worktree) {
        return m_jobs->openingProblem(folder);
    }
    return std::nullopt;
}

void FileDrawerStore::openFile(const QString &path)
{
    m_guideSelected = false;
    // Normalised before the comparison, and new files are created with the normalised path, so two
    // spellings of one path lead to the same tab.
    const QString standard = paths::normalize(path);
    std::optional<QUuid> found;
    for (const DrawerTab &tab : std::as_const(m_tabs)) {
        if (const OpenFile *file = tab.file(); file != nullptr && file->path() == standard) {
            found = file->id();
            break;
        }
    }
    if (!found) {
        auto file = std::make_shared<OpenFile>(standard);
        // Connected only where the file is created, so reopening an existing tab does not add a
        // second connection.
        connect(file.get(), &OpenFile::changed, this, &FileDrawerStore::fileChanged);
        found = file->id();
        m_tabs.prepend(DrawerTab{file});
    }
    setActive(found);
    changeVisibility(true);
    persist();
    emit changed();
}

OpenFile *FileDrawerStore::activeFile() const
{
    const std::optional<DrawerTab> tab = activeTab();
    return tab ? tab->file() : nullptr;
}

QList<OpenFile *> FileDrawerStore::openFiles() const
{
    QList<OpenFile *> files;
    for (const DrawerTab &tab : m_tabs) {
        if (OpenFile *file = tab.file())
            files.append(file);
    }
    return files;
}

void FileDrawerStore::requestClose(const QUuid &id)
{
    for (const DrawerTab &tab : std::as_const(m_tabs)) {
        if (tab.id() != id)
            continue;
        if (OpenFile *file = tab.file()) {
            // Saving is tried first, so the user is asked only about edits that are still unsaved
            // afterwards.
            file->autosaveNow();
            if (file->isDirty()) {
                // Only one file can wait for an answer: a second request that ends here replaces
                // the first. The pointer does not own the file, which is why closeTab() clears it.
                m_awaitingClose = file;
                emit changed();
                return;
            }
        }
        // The loop has to end here, as closeTab() changes the list it walks.
        closeTab(id);
        return;
    }
}

void FileDrawerStore::closeSelected()
{
    if (isShowingGuide()) {
        closeGuide();
    } else if (const std::optional<DrawerTab> tab = activeTab()) {
        requestClose(tab->id());
    }
}

void FileDrawerStore::closeOthers(const QUuid &keptId)
{
    // Closing removes entries from m_tabs, so the loop runs over a copy, which also keeps the
    // contents alive until it is done.
    const QList<DrawerTab> snapshot = m_tabs;
    for (const DrawerTab &tab : snapshot) {
        if (tab.id() != keptId)
            requestClose(tab.id());
    }
}

void FileDrawerStore::clearCloseConfirmation()
{
    if (m_awaitingClose == nullptr)
        return;
    m_awaitingClose = nullptr;
    emit changed();
}

// Returns the files that are still dirty after an attempt to save, as borrowed pointers. An empty
// list means no open file has edits left.
QList<OpenFile *> FileDrawerStore::saveEdits()
{
    QList<OpenFile *> unsaved;
    for (OpenFile *file : openFiles()) {
        file->autosaveNow();
        if (file->isDirty())
            unsaved.append(file);
    }
    return unsaved;
}

std::optional<QString> FileDrawerStore::openChanges(const QString &title, const QString &folder, const QString &source)
{
    // Checked before anything changes, so a refused folder leaves tabs, guide and visibility as
    // they were and is not counted as a use of the feature.
    if (std::optional<QString> problem = jobFolderProblem(folder)) {
        return problem;
    }
    if (featureUsed) {
        featureUsed(QStringLiteral("changesView"), source);
    }
    m_guideSelected = false;
    std::optional<QUuid> found;
    for (const DrawerTab &tab : std::as_const(m_tabs)) {
        if (const ChangesReview *review = tab.review(); review != nullptr && review->folder() == folder) {
            found = tab.id();
            break;
        }
    }
    // A tab already open for the folder is reused as it is, so a different title passed in has no
    // effect on it.
    if (!found) {
        auto review = std::make_shared<ChangesReview>(title, folder, m_jobs);
        found = review->id();
        m_tabs.prepend(DrawerTab{review});
    }
    setActive(found);
    changeVisibility(true);
    persist();
    emit changed();
    return std::nullopt;
}

void FileDrawerStore::openJobRun(const QUuid &jobId, const QUuid &runId)
{
    m_guideSelected = false;
    std::optional<QUuid> found;
    for (const DrawerTab &tab : std::as_const(m_tabs)) {
        // Matched by the run, not by the job, so several runs of one job can be open side by side.
        // The tab has an id of its own, distinct from both.
        if (const JobRunTab *run = tab.jobRun(); run != nullptr && run->runId == runId) {
            found = run->id;
            break;
        }
    }
    if (!found) {
        const JobRunTab run{QUuid::createUuid(), jobId, runId};
        found = run.id;
        m_tabs.prepend(DrawerTab{run});
    }
    setActive(found);
    changeVisibility(true);
    persist();
    emit changed();
}

void FileDrawerStore::selectTab(const QUuid &id)
{
    // Needed because isShowingGuide() prefers a selected guide to the active tab.
    m_guideSelected = false;
    setActive(id);
    persist();
    emit changed();
}

void FileDrawerStore::setActive(std::optional<QUuid> id)
{
    m_activeTabId = id;
}

void FileDrawerStore::closeTab(const QUuid &id)
{
    const auto at =
        std::find_if(m_tabs.cbegin(), m_tabs.cend(), [&id](const DrawerTab &tab) { return tab.id() == id; });
    if (at == m_tabs.cend()) {
        return;
    }
    const qsizetype position = at - m_tabs.cbegin();
    // The pointer would dangle once the tab, possibly the file's last owner, is removed.
    if (m_awaitingClose != nullptr && m_awaitingClose->id() == id) {
        m_awaitingClose = nullptr;
    }
    // The viewer and the comparison share ownership of the gallery and would otherwise stay open
    // after its tab has gone.
    if (m_viewedGallery && m_viewedGallery->id() == id) {
        closeViewer();
    }
    if (m_comparison && m_comparison->gallery->id() == id) {
        m_comparison.reset();
    }
    m_tabs.removeAt(position);
    // The tab that moves into the freed position becomes active, or the new last one. In [A, B,
    // C], closing an active B selects C, and closing an active C gives min(2, 1) = 1, which is B.
    // Closing an inactive tab leaves the selection alone.
    if (m_activeTabId == id) {
        m_activeTabId = m_tabs.isEmpty() ? std::nullopt
                                         : std::optional<QUuid>(m_tabs.at(std::min(position, m_tabs.size() - 1)).id());
    }
    hideWhenEmpty();
    persist();
    emit changed();
}

void FileDrawerStore::moveTab(const QUuid &id, int position)
{
    const auto at =
        std::find_if(m_tabs.cbegin(), m_tabs.cend(), [&id](const DrawerTab &tab) { return tab.id() == id; });
    if (at == m_tabs.cend()) {
        return;
    }
    // Copied before the removal, which invalidates the iterator.
    const DrawerTab tab = *at;
    m_tabs.removeAt(at - m_tabs.cbegin());
    // The position counts in the list without the tab. Moving A to 2 in [A, B, C] first leaves [B,
    // C], then gives [B, C, A]; a position of 9 is clamped to 2 and ends the same way.
    m_tabs.insert(std::clamp<qsizetype>(position, 0, m_tabs.size()), tab);
    persist();
    emit changed();
}

// Resolves links in the parent only and appends the last name unchanged. canonicalFilePath() is
// empty for a path that does not exist, so resolving the whole path would fail for a folder that
// has been deleted while its parent remains. If the parent is gone as well, the normalised path is
// used.
QString FileDrawerStore::canonicalFolder(const QString &path)
{
    const QString standard = paths::normalize(path);
    const QFileInfo info(standard);
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    return parent.isEmpty() ? standard : paths::join(parent, info.fileName());
}

void FileDrawerStore::closeChangesTab(const QString &folder)
{
    // Both sides go through canonicalFolder(), so a tab is found even if it was opened by way of a
    // linked parent folder.
    const QString wanted = canonicalFolder(folder);
    for (const DrawerTab &tab : std::as_const(m_tabs)) {
        if (const ChangesReview *review = tab.review();
            review != nullptr && canonicalFolder(review->folder()) == wanted) {
            closeTab(tab.id());
            return;
        }
    }
}

void FileDrawerStore::closeUnopenableChanges()
{
    // A copy again, because closeTab() shortens m_tabs during the loop.
    const QList<DrawerTab> snapshot = m_tabs;
    for (const DrawerTab &tab : snapshot) {
        const ChangesReview *review = tab.review();
        if (review == nullptr) {
            continue;
        }
        // Here the full path is resolved, including a link in the last part. For a folder that no
        // longer exists the result is empty, and the normalised path is looked up instead, so that
        // a vanished worktree can still be recognised.
        const QString real = QFileInfo(review->folder()).canonicalFilePath();
        if (jobFolderProblem(real.isEmpty() ? paths::normalize(review->folder()) : real)) {
            closeTab(tab.id());
        }
    }
}

void FileDrawerStore::changeVisibility(bool visible)
{
    if (visible == m_visible) {
        return;
    }
    // Without this a video would play on in a hidden drawer.
    if (!visible && m_nowPlaying && pauseVideo) {
        pauseVideo();
    }
    m_visible = visible;
    // Only the flag is updated here; the tabs in m_saved stay as last persisted. Callers that also
    // changed tabs or the guide therefore call persist() afterwards.
    m_saved.isVisible = visible;
    if (m_save) {
        m_save(m_saved);
    }
    // Showing the drawer may bring a failed run into view.
    markShownRunSeen();
    emit changed();
}

// Queued videos do not count as content: with nothing loaded, the drawer hides even if some are
// waiting. It never shows a drawer, so it can be called after any removal.
void FileDrawerStore::hideWhenEmpty()
{
    if (m_tabs.isEmpty() && !m_guideOpen && !m_nowPlaying && m_runs.isEmpty()) {
        changeVisibility(false);
    }
}

void FileDrawerStore::openGuide()
{
    m_guideOpen = true;
    m_guideSelected = true;
    changeVisibility(true);
    persist();
    emit changed();
}

void FileDrawerStore::setGuideWantsAttention(bool wants)
{
    if (m_guideWantsAttention == wants) {
        return;
    }
    m_guideWantsAttention = wants;
    emit changed();
}

void FileDrawerStore::selectGuide()
{
    if (!m_guideOpen) {
        return;
    }
    m_guideSelected = true;
    persist();
    emit changed();
}

void FileDrawerStore::closeGuide()
{
    // Called while the guide still counts as open, and also when it was not open to begin with.
    if (onGuideClosed) {
        onGuideClosed();
    }
    m_guideWantsAttention = false;
    // Must be cleared before the two calls below: hideWhenEmpty() would keep the drawer open, and
    // persist() would store the guide as open and keep its scroll position.
    m_guideOpen = false;
    m_guideSelected = false;
    hideWhenEmpty();
    persist();
    emit changed();
}

void FileDrawerStore::setScrollOffset(const QString &key, double offset)
{
    // An unchanged offset returns early, so it does not push back a save that is already pending.
    const auto it = m_scrollOffsets.constFind(key);
    if (it != m_scrollOffsets.cend() && *it == offset) {
        return;
    }
    m_scrollOffsets.insert(key, offset);
    if (m_scrollSave == nullptr) {
        m_scrollSave = new QTimer(this);
        m_scrollSave->setSingleShot(true);
        connect(m_scrollSave, &QTimer::timeout, this, &FileDrawerStore::flushScrollOffsets);
    }
    // Starting a running timer begins its delay anew, so continued scrolling leads to one save
    // after it has paused rather than one per step.
    m_scrollSave->start(scrollSaveDelayMs);
}

std::optional<double> FileDrawerStore::savedScrollOffset(const QString &key) const
{
    const auto it = m_scrollOffsets.constFind(key);
    return it != m_scrollOffsets.cend() ? std::optional<double>(*it) : std::nullopt;
}

bool FileDrawerStore::isScrollSavePending() const
{
    return m_scrollSave != nullptr && m_scrollSave->isActive();
}

// Forgets the offsets whose tab is gone, then saves. The prefixes here must match those used with
// setScrollOffset(): an offset under a key not collected below is lost at the next flush, and
// persist() flushes each time.
void FileDrawerStore::flushScrollOffsets()
{
    // This call does the work of a pending timer, so that one is cancelled.
    if (m_scrollSave != nullptr) {
        m_scrollSave->stop();
    }
    QSet<QString> keep;
    if (m_guideOpen) {
        keep.insert(QStringLiteral("guide"));
    }
    for (const DrawerTab &tab : std::as_const(m_tabs)) {
        if (const ChangesReview *review = tab.review()) {
            keep.insert(QStringLiteral("changes:") + review->folder());
        } else if (const OpenFile *file = tab.file()) {
            keep.insert(QStringLiteral("preview:") + file->path());
            keep.insert(QStringLiteral("source:") + file->path());
        } else if (const MediaGallery *gallery = tab.gallery()) {
            keep.insert(QStringLiteral("gallery:") + gallery->title());
        }
    }
    m_scrollOffsets.removeIf([&keep](const auto &entry) { return !keep.contains(entry.key()); });
    m_saved.scrollOffsets = m_scrollOffsets;
    hand();
}

void FileDrawerStore::hand()
{
    if (m_save) {
        m_save(m_saved);
    }
}

void FileDrawerStore::persist()
{
    // Before restore() has supplied a callback, m_saved is left untouched and the offsets are not
    // pruned.
    if (!m_save) {
        return;
    }
    m_saved.tabs.clear();
    m_saved.activeTabIndex.reset();
    for (const DrawerTab &tab : std::as_const(m_tabs)) {
        // Read before the tab is appended, so the size equals the index it is about to get. This
        // holds because each branch below appends exactly one entry.
        if (!m_saved.activeTabIndex && tab.id() == m_activeTabId) {
            m_saved.activeTabIndex = m_saved.tabs.size();
        }
        if (const MediaGallery *gallery = tab.gallery()) {
            // The flat path list is stored next to the sections; restoreGallery() falls back on it
            // only when the sections are absent.
            FileDrawerState::Tab::Gallery stored{gallery->title(), gallery->paths(),
                                                 QList<FileDrawerState::GridSection>()};
            for (const MediaSection &section : gallery->sections()) {
                FileDrawerState::GridSection grid{
                    section.name, section.added, section.addedBy, section.paths(), QList<FileDrawerState::GridEntry>(),
                    std::nullopt};
                // The stamp is stored as two separate optionals, time and size. Both are empty for
                // an entry without a stamp.
                for (const MediaEntry &entry : section.entries) {
                    grid.entries->append({entry.path, entry.stamp ? std::optional(entry.stamp->modified) : std::nullopt,
                                          entry.stamp ? std::optional(entry.stamp->size) : std::nullopt});
                }
                // An empty list is stored as absent, and restoreGallery() turns absent back into
                // an empty list.
                if (!section.replaced.isEmpty())
                    grid.replaced = section.replaced;
                stored.sections->append(grid);
            }
            m_saved.tabs.append({stored});
        } else if (const ChangesReview *review = tab.review()) {
            m_saved.tabs.append({FileDrawerState::Tab::Changes{review->title(), review->folder()}});
        } else if (const OpenFile *file = tab.file()) {
            m_saved.tabs.append({FileDrawerState::Tab::File{file->path()}});
        } else {
            // The other three kinds are ruled out above, so the pointer is not null here.
            const JobRunTab &run = *tab.jobRun();
            m_saved.tabs.append({FileDrawerState::Tab::Job{run.jobId, run.runId}});
        }
    }
    m_saved.isGuideOpen = m_guideOpen;
    m_saved.isGuideSelected = m_guideSelected;
    // Also hands m_saved to the callback, so no separate save follows.
    flushScrollOffsets();
}

void FileDrawerStore::restore(const FileDrawerState &state, std::function<void(const FileDrawerState &)> save)
{
    // These refer to the tabs that are about to be replaced.
    m_awaitingClose = nullptr;
    m_viewedGallery.reset();
    m_comparison.reset();
    m_saved = state;
    // Set directly, because changeVisibility() would save and emit halfway through.
    m_visible = state.isVisible;
    m_guideOpen = state.isGuideOpen;
    m_guideSelected = state.isGuideSelected;
    // Has to come before the tabs: the preview position and the move of old gallery keys both read
    // it.
    m_scrollOffsets = state.scrollOffsets;
    QList<DrawerTab> kept;
    std::optional<QUuid> active;
    for (qsizetype n = 0; n < state.tabs.size(); ++n) {
        const FileDrawerState::Tab &stored = state.tabs.at(n);
        std::optional<DrawerTab> tab;
        if (const auto *file = std::get_if<FileDrawerState::Tab::File>(&stored.value)) {
            // A file that is gone gets no tab, and persist() at the end then drops it from the
            // saved state too.
            if (somethingExistsAt(file->path)) {
                auto open = std::make_shared<OpenFile>(file->path);
                connect(open.get(), &OpenFile::changed, this, &FileDrawerStore::fileChanged);
                open->previewScrollY = savedScrollOffset(QStringLiteral("preview:") + file->path).value_or(0);
                tab = DrawerTab{open};
            }
        } else if (const auto *gallery = std::get_if<FileDrawerState::Tab::Gallery>(&stored.value)) {
            tab = restoreGallery(*gallery);
        } else if (const auto *changes = std::get_if<FileDrawerState::Tab::Changes>(&stored.value)) {
            if (somethingExistsAt(changes->folder)) {
                tab = DrawerTab{std::make_shared<ChangesReview>(changes->title, changes->folder, m_jobs)};
            }
        } else if (const auto *job = std::get_if<FileDrawerState::Tab::Job>(&stored.value)) {
            // Tab ids are not stored, so each restored tab gets a new one. That is why the active
            // tab is saved by index.
            tab = DrawerTab{JobRunTab{QUuid::createUuid(), job->jobId, job->runId}};
        }
        if (!tab) {
            continue;
        }
        kept.append(*tab);
        // The index counts stored tabs, including those dropped here, so the id is picked up
        // during the loop. With [A, B, C] stored, A missing and index 2, C becomes active although
        // it is now at 1. If the active tab itself was dropped, the first one kept takes over.
        if (state.activeTabIndex == n) {
            active = tab->id();
        }
    }
    m_tabs = kept;
    m_activeTabId = active ? active : (kept.isEmpty() ? std::nullopt : std::optional<QUuid>(kept.first().id()));
    restoreVideo(state.video);
    // Installed after restoreVideo() and before persist(), which writes back the state as it was
    // actually restored.
    m_save = std::move(save);
    persist();
    emit changed();
}

std::optional<DrawerTab> FileDrawerStore::restoreGallery(const FileDrawerState::Tab::Gallery &stored)
{
    QList<FileDrawerState::GridSection> grids;
    if (stored.sections) {
        grids = *stored.sections;
    } else {
        // The older form: one batch of paths, dated by its newest file.
        QDateTime newest;
        for (const QString &path : stored.paths) {
            const QDateTime modified = QFileInfo(path).lastModified();
            // A missing file has no valid time and is passed over; if none has one, the batch is
            // dated now.
            if (modified.isValid() && (!newest.isValid() || modified > newest))
                newest = modified;
        }
        grids.append({std::nullopt, newest.isValid() ? newest.toUTC() : QDateTime::currentDateTimeUtc(),
                      MediaSection::Source::agent, stored.paths, std::nullopt, std::nullopt});
        // The older form also had a longer scroll key, made of the title and all paths separated
        // by newlines. Its offset is copied to the present key unless one exists there, and the
        // old key disappears at the next flush.
        const QString oldKey = QStringLiteral("gallery:") + stored.title + u'\n' + stored.paths.join(u'\n');
        const QString key = QStringLiteral("gallery:") + stored.title;
        if (m_scrollOffsets.contains(oldKey) && !m_scrollOffsets.contains(key))
            m_scrollOffsets.insert(key, m_scrollOffsets.value(oldKey));
    }
    QList<MediaSection> sections;
    for (const FileDrawerState::GridSection &grid : std::as_const(grids)) {
        MediaSection section;
        section.id = QUuid::createUuid();
        section.name = grid.name;
        section.added = grid.added;
        section.addedBy = grid.addedBy;
        section.entries = restoredEntries(grid);
        section.replaced = grid.replaced.value_or(QList<ReplacedFile>());
        sections.append(section);
    }
    auto gallery = std::make_shared<MediaGallery>(stored.title, sections);
    // A gallery left without sections gets no tab, and restore() skips it.
    if (gallery->sections().isEmpty())
        return std::nullopt;
    return DrawerTab{gallery};
}

MediaGallery *FileDrawerStore::galleryTab(const QString &title) const
{
    for (const DrawerTab &tab : m_tabs) {
        if (MediaGallery *gallery = tab.gallery(); gallery != nullptr && gallery->title() == title)
            return gallery;
    }
    return nullptr;
}

// Finds the shared pointer that already owns the gallery. Wrapping the raw pointer in a new one
// would create a second owner and delete the gallery twice. The viewer is asked as well, since its
// gallery need not belong to a tab; the result is null if neither holds it.
std::shared_ptr<MediaGallery> FileDrawerStore::galleryPointer(const MediaGallery *gallery) const
{
    if (gallery == nullptr)
        return nullptr;
    if (m_viewedGallery.get() == gallery)
        return m_viewedGallery;
    for (const DrawerTab &tab : m_tabs) {
        if (const auto *held = std::get_if<std::shared_ptr<MediaGallery>>(&tab.value); held && held->get() == gallery)
            return *held;
    }
    return nullptr;
}

std::shared_ptr<OpenFile> FileDrawerStore::filePointer(const OpenFile *file) const
{
    for (const DrawerTab &tab : m_tabs) {
        if (const auto *held = std::get_if<std::shared_ptr<OpenFile>>(&tab.value); held && held->get() == file)
            return *held;
    }
    return nullptr;
}

FileDrawerStore::GalleryOpening FileDrawerStore::addToGallery(const QString &title, const QStringList &paths,
                                                              const std::optional<QString> &name,
                                                              MediaSection::Source source)
{
    m_guideSelected = false;
    QStringList standard;
    for (const QString &path : paths)
        standard.append(paths::normalize(path));
    GalleryOpening opening;
    // The title identifies a gallery, so a second batch under the same title joins the existing
    // tab instead of opening another.
    if (MediaGallery *gallery = galleryTab(title)) {
        opening.gallery = gallery;
        opening.change = gallery->add(standard, name, source);
        // Returns the view to the top when the sections changed; a call that changed nothing
        // leaves the reader's position alone.
        if (opening.change.changedSections)
            setScrollOffset(QStringLiteral("gallery:") + title, 0);
        setActive(gallery->id());
    } else {
        standard.removeDuplicates();
        MediaSection section;
        section.id = QUuid::createUuid();
        section.name = name;
        section.added = QDateTime::currentDateTimeUtc();
        section.addedBy = source;
        for (const QString &path : std::as_const(standard))
            section.entries.append({path, MediaEntry::Stamp::current(path)});
        auto made = std::make_shared<MediaGallery>(title, QList<MediaSection>{section});
        m_tabs.prepend(DrawerTab{made});
        setActive(made->id());
        // Borrowed from the tab just made, so the caller may use it only as long as the gallery
        // stays open.
        opening.gallery = made.get();
        opening.isNew = true;
        opening.change.added = standard;
        opening.change.changedSections = true;
    }
    changeVisibility(true);
    persist();
    emit changed();
    return opening;
}

void FileDrawerStore::openDropped(const Drop &drop)
{
    if (drop.files.isEmpty() && drop.media.isEmpty())
        return;
    // Determined before any file is opened, because openFile() makes its file the active tab. The
    // pointer stays good through the loop, which adds tabs but closes none.
    MediaGallery *target = nullptr;
    if (!isShowingGuide()) {
        if (const std::optional<DrawerTab> tab = activeTab())
            target = tab->gallery();
    }
    // New tabs go to the front, so the files are opened backwards: a, b, c dropped together end up
    // in that order with a active. One already open keeps its place.
    for (qsizetype i = drop.files.size() - 1; i >= 0; --i) {
        openFile(drop.files.at(i));
        if (completeGuideTask)
            completeGuideTask(GuideTask::openFile);
        if (featureUsed)
            featureUsed(QStringLiteral("fileDrawer"), QStringLiteral("ui"));
    }
    if (drop.media.isEmpty())
        return;
    if (target != nullptr) {
        const MediaGallery::Change change = target->add(drop.media, std::nullopt, MediaSection::Source::user);
        if (change.changedSections)
            setScrollOffset(QStringLiteral("gallery:") + target->title(), 0);
        // The files opened above may have taken the selection, so the gallery that received the
        // media is brought back.
        m_guideSelected = false;
        setActive(target->id());
        changeVisibility(true);
        persist();
        emit changed();
    } else {
        addToGallery(QStringLiteral("Dropped Files"), drop.media, std::nullopt, MediaSection::Source::user);
    }
    if (featureUsed)
        featureUsed(QStringLiteral("fileDrawer"), QStringLiteral("ui"));
}

void FileDrawerStore::compare(MediaGallery *gallery)
{
    const std::shared_ptr<MediaGallery> held = galleryPointer(gallery);
    if (!held)
        return;
    const QStringList images = held->comparableImages();
    // A comparison takes two to four images; any other number is ignored without a message.
    if (images.size() < 2 || images.size() > 4)
        return;
    m_comparison = MediaComparison{QUuid::createUuid(), held, images};
    emit changed();
}

void FileDrawerStore::closeComparison()
{
    if (!m_comparison)
        return;
    m_comparison.reset();
    emit changed();
}

void FileDrawerStore::openViewer(MediaGallery *gallery, int index)
{
    const std::shared_ptr<MediaGallery> held = galleryPointer(gallery);
    if (!held || index < 0 || index >= held->paths().size())
        return;
    // Playback goes on only if the item being opened is the one already playing.
    if (OpenFile *playing = held->playing(); playing != nullptr && playing->path() != held->paths().at(index))
        MediaGallery::pausePlayer(playing);
    held->show(index);
    m_viewedGallery = held;
    emit changed();
}

void FileDrawerStore::openFileInViewer(OpenFile *file)
{
    if (file == nullptr)
        return;
    // A file from a tab is shared, so tab and viewer work on the same object. For any other file a
    // new one is made from the path, as its pointer can't be shared. The gallery built around it
    // is held by the viewer alone.
    std::shared_ptr<OpenFile> held = filePointer(file);
    if (!held)
        held = std::make_shared<OpenFile>(file->path());
    m_viewedGallery = MediaGallery::forViewer(QFileInfo(file->path()).fileName(), {file->path()}, held);
    emit changed();
}

void FileDrawerStore::closeViewer()
{
    // Letting go of the pointer is not enough, since the gallery may live on in its tab and would
    // keep its items.
    if (m_viewedGallery)
        m_viewedGallery->releaseItems();
    m_viewedGallery.reset();
    isDraggingFromViewer = false;
    emit changed();
}

} // namespace bramblet
