/*
 * Passes DrawerPort calls on to one FileDrawerStore, which holds the drawer's state; nothing is
 * cached here, so a query reads the store afresh. Some calls also translate: the store's tabs and
 * open files are reduced to ids, paths and enum values, so callers of the port need none of the
 * store's own types. A run is closed in two ways, closeRun for a removal by id and closeRunAsking
 * for closing the current tab.
 */
#include "state/LiveDrawer.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"

namespace bramblet {

LiveDrawer::LiveDrawer(std::shared_ptr<JobWorktreeLookup> jobs)
    : m_store(std::make_unique<FileDrawerStore>(std::move(jobs)))
{}

// Defaulted here and not in the header, because the unique_ptr can only delete a FileDrawerStore
// where that type is complete.
LiveDrawer::~LiveDrawer() = default;

void LiveDrawer::restore(const FileDrawerState &state, std::function<void(const FileDrawerState &)> save)
{
    m_store->restore(state, std::move(save));
}

QList<DrawerPort::JobTab> LiveDrawer::jobTabs() const
{
    QList<JobTab> tabs;
    for (const DrawerTab &tab : m_store->tabs()) {
        // A tab of another kind gives null and is left out, so the result can be shorter than the
        // store's tab list; the order is kept.
        if (const JobRunTab *run = tab.jobRun())
            tabs.append({run->id, run->jobId, run->runId});
    }
    return tabs;
}

void LiveDrawer::closeTab(const QUuid &id)
{
    m_store->closeTab(id);
}

void LiveDrawer::closeUnopenableChangesTabs()
{
    m_store->closeUnopenableChanges();
}

bool LiveDrawer::isGuideOpen() const
{
    return m_store->isGuideOpen();
}

bool LiveDrawer::isShowingGuide() const
{
    // Being selected is not enough: with the drawer hidden this is false even while isGuideOpen()
    // may be true.
    return m_store->isVisible() && m_store->isShowingGuide();
}

void LiveDrawer::openGuide()
{
    m_store->openGuide();
}

void LiveDrawer::setGuideWantsAttention(bool wants)
{
    m_store->setGuideWantsAttention(wants);
}

void LiveDrawer::persist()
{
    m_store->persist();
}

bool LiveDrawer::isVisible() const
{
    return m_store->isVisible();
}

void LiveDrawer::setVisible(bool visible)
{
    m_store->changeVisibility(visible);
}

QList<std::pair<QUuid, QString>> LiveDrawer::openFiles() const
{
    QList<std::pair<QUuid, QString>> files;
    for (const OpenFile *file : m_store->openFiles())
        files.append({file->id(), file->path()});
    return files;
}

void LiveDrawer::openFile(const QString &path)
{
    m_store->openFile(path);
}

void LiveDrawer::addRun(const QUuid &runId, const QString &serviceName, ServiceViewModel *runner, bool reveal)
{
    m_store->addRun(runId, serviceName, runner, reveal);
}

void LiveDrawer::removeRun(const QUuid &runId)
{
    m_store->closeRun(runId);
}

bool LiveDrawer::showRun(const QUuid &runId)
{
    // The lookup comes first so that the result tells the caller whether the run exists; an
    // unknown id returns false and leaves the drawer as it was.
    for (const QuickCommandRun &run : m_store->runs()) {
        if (run.id == runId) {
            m_store->showRun(runId);
            return true;
        }
    }
    return false;
}

void LiveDrawer::toggleRuns()
{
    m_store->toggleRuns();
}

QStringList LiveDrawer::saveEditsForQuit()
{
    QStringList unsaved;
    for (const OpenFile *file : m_store->saveEdits())
        unsaved.append(file->path());
    // Runs whether or not saveEdits() handed back files.
    m_store->flushScrollOffsets();
    return unsaved;
}

bool LiveDrawer::isActive() const
{
    return m_store->isActive;
}

DrawerPort::BottomTab LiveDrawer::currentBottomTab() const
{
    const std::optional<DrawerBottomTab> tab = m_store->currentBottomTab();
    // An empty bottom section maps to none; below, a kind other than video counts as a run.
    if (!tab)
        return BottomTab::none;
    return tab->kind == DrawerBottomTab::Kind::video ? BottomTab::video : BottomTab::run;
}

void LiveDrawer::stopVideo()
{
    m_store->stopVideo();
}

void LiveDrawer::closeRunTab()
{
    if (const std::optional<QuickCommandRun> run = m_store->currentRun())
        m_store->closeRunAsking(run->id);
}

void LiveDrawer::activateRunTerminal()
{
    m_store->isActive = true;
    m_store->isBottomActive = true;
}

void LiveDrawer::closeCurrentItem()
{
    // The bottom section's tab when it holds the keyboard, else the selected top tab.
    if (m_store->isBottomActive) {
        if (const std::optional<DrawerBottomTab> tab = m_store->currentBottomTab()) {
            if (tab->kind == DrawerBottomTab::Kind::video)
                m_store->stopVideo();
            else
                m_store->closeRunAsking(tab->runId);
            return;
        }
    }
    // Also reached when the bottom section is active but has no current tab.
    m_store->closeSelected();
}

std::optional<QString> LiveDrawer::openChanges(const QString &title, const QString &folder, const QString &source)
{
    return m_store->openChanges(title, folder, source);
}

void LiveDrawer::openJobRun(const QUuid &jobId, const QUuid &runId)
{
    m_store->openJobRun(jobId, runId);
}

void LiveDrawer::closeChangesTab(const QString &folder)
{
    m_store->closeChangesTab(folder);
}

} // namespace bramblet
