/*
 * Keeps view state and loaded results in hashes, by run id or row key. Readers get a shared
 * default or null for an unknown key and add no entry; writers change the hash first and then emit
 * a signal, so a slot that reads back sees the new value.
 */
#include "job_views/JobRunPageStore.h"

#include "job_views/JobRunPageParts.h"
#include "model/Project.h"

namespace bramblet {

JobRunPageStore::JobRunPageStore(QObject *parent)
    : QObject(parent)
{}

// The reference is for immediate use: a later insert can move the hash's entries, and the shared
// default never shows an update.
const JobRunViewState &JobRunPageStore::run(const QUuid &runId) const
{
    static const JobRunViewState fresh;
    const auto it = m_runs.constFind(runId);
    return it == m_runs.cend() ? fresh : *it;
}

void JobRunPageStore::updateRun(const QUuid &runId, const std::function<void(JobRunViewState &)> &change)
{
    // The first change to a run creates its entry with default values. The signal follows even if
    // `change` altered nothing.
    change(m_runs[runId]);
    emit runStateChanged(runId);
}

const JobItemRowState &JobRunPageStore::item(const QString &rowKey) const
{
    static const JobItemRowState fresh;
    const auto it = m_items.constFind(rowKey);
    return it == m_items.cend() ? fresh : *it;
}

void JobRunPageStore::updateItem(const QString &rowKey, const std::function<void(JobItemRowState &)> &change)
{
    change(m_items[rowKey]);
    emit itemStateChanged(rowKey);
}

// Null means nothing was stored yet; a stored but empty output gives a valid pointer.
const JobOutputText *JobRunPageStore::output(const QUuid &runId) const
{
    const auto it = m_outputs.constFind(runId);
    return it == m_outputs.cend() ? nullptr : &*it;
}

void JobRunPageStore::setOutput(const QUuid &runId, JobOutputText text)
{
    m_outputs.insert(runId, std::move(text));
    emit outputLoaded(runId);
}

const QStringList *JobRunPageStore::codexHint(const QUuid &runId) const
{
    const auto it = m_codexHints.constFind(runId);
    return it == m_codexHints.cend() ? nullptr : &*it;
}

void JobRunPageStore::setCodexHint(const QUuid &runId, QStringList lines)
{
    m_codexHints.insert(runId, std::move(lines));
    emit runStateChanged(runId);
}

std::optional<bool> JobRunPageStore::folderInGitRepo(const QUuid &runId, const QString &folder, bool skipped)
{
    if (skipped || folder.isEmpty())
        return false;
    // The answer is kept by run alone, so a different folder for the same run doesn't start a new
    // search.
    if (const auto it = m_inGitRepo.constFind(runId); it != m_inGitRepo.cend())
        return *it;
    // Three questions before the answer arrives start one search and each get nullopt.
    if (!m_checkingGitRepo.contains(runId)) {
        m_checkingGitRepo.insert(runId);
        runJobPageWork(
            this, [folder] { return findGitRepositoryRoot(folder).has_value(); },
            [this, runId](bool found) {
                // Both updates come before the signal, so a slot that asks again gets the stored
                // answer.
                m_checkingGitRepo.remove(runId);
                m_inGitRepo.insert(runId, found);
                emit runStateChanged(runId);
            });
    }
    return std::nullopt;
}

} // namespace bramblet
