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

bool somethingExistsAt(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

QString insideJobWorktreeText()
{
    return QStringLiteral("This folder is inside a job worktree. Open the worktree with Review Changes on its item.");
}

} // namespace

QUuid DrawerTab::id() const
{
    if (const auto *kept = std::get_if<Kept>(&value)) {
        return kept->id;
    }
    if (const auto *review = std::get_if<std::shared_ptr<ChangesReview>>(&value)) {
        return (*review)->id();
    }
    if (const auto *open = std::get_if<std::shared_ptr<OpenFile>>(&value)) {
        return (*open)->id();
    }
    return std::get<JobRunTab>(value).id;
}

OpenFile *DrawerTab::file() const
{
    const auto *open = std::get_if<std::shared_ptr<OpenFile>>(&value);
    return open != nullptr ? open->get() : nullptr;
}

const ChangesReview *DrawerTab::review() const
{
    const auto *review = std::get_if<std::shared_ptr<ChangesReview>>(&value);
    return review != nullptr ? review->get() : nullptr;
}

const JobRunTab *DrawerTab::jobRun() const
{
    return std::get_if<JobRunTab>(&value);
}

FileDrawerStore::FileDrawerStore(std::shared_ptr<JobWorktreeLookup> jobs, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs ? std::move(jobs) : std::make_shared<JobWorktreeLookup>())
{}

FileDrawerStore::~FileDrawerStore() = default;

std::optional<DrawerTab> FileDrawerStore::activeTab() const
{
    for (const DrawerTab &tab : m_tabs) {
        if (tab.id() == m_activeTabId) {
            return tab;
        }
    }
    return std::nullopt;
}

bool FileDrawerStore::isShowingGuide() const
{
    return m_guideOpen && (m_guideSelected || !activeTab());
}

std::optional<QString> FileDrawerStore::jobFolderProblem(const QString &folder) const
{
    const JobWorktreeLookup::Known known = m_jobs->lookupKnown(folder);
    if (known.kind == JobWorktreeLookup::Kind::inside) {
        return insideJobWorktreeText();
    }
    if (known.kind == JobWorktreeLookup::Kind::worktree && known.gitDirectory.isEmpty()) {
        return QStringLiteral("The worktree is gone");
    }
    return std::nullopt;
}

void FileDrawerStore::openFile(const QString &path)
{
    m_guideSelected = false;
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
            file->autosaveNow();
            if (file->isDirty()) {
                m_awaitingClose = file;
                emit changed();
                return;
            }
        }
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
    if (m_awaitingClose != nullptr && m_awaitingClose->id() == id) {
        m_awaitingClose = nullptr;
    }
    m_tabs.removeAt(position);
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
    const DrawerTab tab = *at;
    m_tabs.removeAt(at - m_tabs.cbegin());
    m_tabs.insert(std::clamp<qsizetype>(position, 0, m_tabs.size()), tab);
    persist();
    emit changed();
}

QString FileDrawerStore::canonicalFolder(const QString &path)
{
    const QString standard = paths::normalize(path);
    const QFileInfo info(standard);
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    return parent.isEmpty() ? standard : paths::join(parent, info.fileName());
}

void FileDrawerStore::closeChangesTab(const QString &folder)
{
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
    const QList<DrawerTab> snapshot = m_tabs;
    for (const DrawerTab &tab : snapshot) {
        const ChangesReview *review = tab.review();
        if (review == nullptr) {
            continue;
        }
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
    if (!visible && m_nowPlaying && pauseVideo) {
        pauseVideo();
    }
    m_visible = visible;
    m_saved.isVisible = visible;
    if (m_save) {
        m_save(m_saved);
    }
    markShownRunSeen();
    emit changed();
}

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
    if (onGuideClosed) {
        onGuideClosed();
    }
    m_guideOpen = false;
    m_guideSelected = false;
    hideWhenEmpty();
    persist();
    emit changed();
}

void FileDrawerStore::setScrollOffset(const QString &key, double offset)
{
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

void FileDrawerStore::flushScrollOffsets()
{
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
        } else if (const auto *kept = std::get_if<DrawerTab::Kept>(&tab.value)) {
            if (const auto *file = std::get_if<FileDrawerState::Tab::File>(&kept->stored.value)) {
                keep.insert(QStringLiteral("preview:") + file->path);
                keep.insert(QStringLiteral("source:") + file->path);
            } else if (const auto *gallery = std::get_if<FileDrawerState::Tab::Gallery>(&kept->stored.value)) {
                keep.insert(QStringLiteral("gallery:") + gallery->title);
            }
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
    if (!m_save) {
        return;
    }
    m_saved.tabs.clear();
    m_saved.activeTabIndex.reset();
    for (const DrawerTab &tab : std::as_const(m_tabs)) {
        if (!m_saved.activeTabIndex && tab.id() == m_activeTabId) {
            m_saved.activeTabIndex = m_saved.tabs.size();
        }
        if (const auto *kept = std::get_if<DrawerTab::Kept>(&tab.value)) {
            m_saved.tabs.append(kept->stored);
        } else if (const ChangesReview *review = tab.review()) {
            m_saved.tabs.append({FileDrawerState::Tab::Changes{review->title(), review->folder()}});
        } else if (const OpenFile *file = tab.file()) {
            m_saved.tabs.append({FileDrawerState::Tab::File{file->path()}});
        } else {
            const JobRunTab &run = *tab.jobRun();
            m_saved.tabs.append({FileDrawerState::Tab::Job{run.jobId, run.runId}});
        }
    }
    m_saved.isGuideOpen = m_guideOpen;
    m_saved.isGuideSelected = m_guideSelected;
    flushScrollOffsets();
}

void FileDrawerStore::restore(const FileDrawerState &state, std::function<void(const FileDrawerState &)> save)
{
    m_awaitingClose = nullptr;
    m_saved = state;
    m_visible = state.isVisible;
    m_guideOpen = state.isGuideOpen;
    m_guideSelected = state.isGuideSelected;
    m_scrollOffsets = state.scrollOffsets;
    QList<DrawerTab> kept;
    std::optional<QUuid> active;
    for (qsizetype n = 0; n < state.tabs.size(); ++n) {
        const FileDrawerState::Tab &stored = state.tabs.at(n);
        std::optional<DrawerTab> tab;
        if (const auto *file = std::get_if<FileDrawerState::Tab::File>(&stored.value)) {
            if (somethingExistsAt(file->path)) {
                auto open = std::make_shared<OpenFile>(file->path);
                connect(open.get(), &OpenFile::changed, this, &FileDrawerStore::fileChanged);
                open->previewScrollY = savedScrollOffset(QStringLiteral("preview:") + file->path).value_or(0);
                tab = DrawerTab{open};
            }
        } else if (std::holds_alternative<FileDrawerState::Tab::Gallery>(stored.value)) {
            tab = DrawerTab{DrawerTab::Kept{QUuid::createUuid(), stored}};
        } else if (const auto *changes = std::get_if<FileDrawerState::Tab::Changes>(&stored.value)) {
            if (somethingExistsAt(changes->folder)) {
                tab = DrawerTab{std::make_shared<ChangesReview>(changes->title, changes->folder, m_jobs)};
            }
        } else if (const auto *job = std::get_if<FileDrawerState::Tab::Job>(&stored.value)) {
            tab = DrawerTab{JobRunTab{QUuid::createUuid(), job->jobId, job->runId}};
        }
        if (!tab) {
            continue;
        }
        kept.append(*tab);
        if (state.activeTabIndex == n) {
            active = tab->id();
        }
    }
    m_tabs = kept;
    m_activeTabId = active ? active : (kept.isEmpty() ? std::nullopt : std::optional<QUuid>(kept.first().id()));
    restoreVideo(state.video);
    m_save = std::move(save);
    persist();
    emit changed();
}

} // namespace bramblet
