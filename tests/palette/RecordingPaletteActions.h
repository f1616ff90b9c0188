/*
 * Stands in for the application behind the command palette: each override that acts appends one
 * text to a shared list and does nothing else outside this object, so a test can compare the order
 * and arguments of the calls afterwards. The two const queries, for a stored job and its approval,
 * append nothing and answer from containers the test fills beforehand. The test also decides the
 * answer to a changes review, and it holds the callback of a job review until it chooses to run
 * it.
 */
#pragma once

// Actions of the palette that record what they were asked, for the tests of running items.

#include "palette/CommandPaletteCatalogue.h"
#include "palette/CommandPaletteExecutor.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace bramblet::test {

struct RecordingPaletteActions : CommandPaletteActions {
    QStringList calls;
    // Both const queries read this. Changing a prompt here while the caller still holds the older
    // Job makes that older copy unapproved.
    QHash<QUuid, Job> jobs; // as stored now
    QSet<QUuid> approved;
    std::optional<QString> reviewRefusal;
    // Empty until requestJobReview stores a callback, and calling an empty std::function throws. A
    // second request replaces the first callback.
    std::function<void()> pendingReview;

    void note(const QString &call) { calls.append(call); }
    void recordUse(const QString &key) override { note(QStringLiteral("recordUse ") + key); }
    void closePalette() override { note(QStringLiteral("close")); }
    void completeGuideTask(GuideTask task) override
    {
        note(QStringLiteral("guide ") + QString::number(int(GuideTask::Value(task))));
    }
    void runQuickCommand(const ProjectAction &action) override
    {
        note(QStringLiteral("quickCommand ") + action.command.name);
    }
    void startAllInLayout(const Layout &layout) override { note(QStringLiteral("startAll ") + layout.name); }
    void stopAllInLayout(const Layout &layout) override { note(QStringLiteral("stopAll ") + layout.name); }
    void restartLayout(const Layout &layout) override { note(QStringLiteral("restartAll ") + layout.name); }
    // The id is left out of the text, so a test sees that a service was started but not which one.
    // Stop and restart do the same.
    void startService(const QUuid &) override { note(QStringLiteral("startService")); }
    void stopService(const QUuid &) override { note(QStringLiteral("stopService")); }
    void restartService(const QUuid &) override { note(QStringLiteral("restartService")); }
    void startAgentInWorktree(const AgentType &type, const GitWorktree &worktree, const Project &) override
    {
        note(QStringLiteral("worktreeAgent ") + type.id() + u' ' + worktree.path);
    }
    void startAgentSession(const std::optional<QUuid> &, const AgentType &type, const QString &directory) override
    {
        note(QStringLiteral("agent ") + type.id() + u' ' + directory);
    }
    void openLinkInPane(const ProjectLink &link, const QUuid &) override { note(QStringLiteral("pane ") + link.url); }
    void openOutside(const QUrl &url) override { note(QStringLiteral("outside ") + url.toString()); }
    void openFileInDrawer(const QString &path) override { note(QStringLiteral("drawer ") + path); }
    void openFileOutside(const QString &path) override { note(QStringLiteral("application ") + path); }
    void selectWorkspace(const QUuid &id) override { note(QStringLiteral("workspace ") + palette::uuidText(id)); }
    void revealLayout(const Layout &layout) override { note(QStringLiteral("reveal ") + layout.name); }
    void showWorktreeSheet(const WorktreeSheet &sheet) override
    {
        // Any alternative other than NewWorktree is recorded as "sheet runFrom".
        note(std::holds_alternative<WorktreeSheet::NewWorktree>(sheet.value) ? QStringLiteral("sheet new")
                                                                             : QStringLiteral("sheet runFrom"));
    }
    void beginWorktreeRemoval(const GitWorktree &worktree, const Project &) override
    {
        note(QStringLiteral("remove ") + worktree.path);
    }
    std::optional<QString> openChangesReview(const QString &folder, const QString &title) override
    {
        // Noted before the answer is given, so a refused review appears in the calls too.
        note(QStringLiteral("review ") + folder + u' ' + title);
        return reviewRefusal;
    }
    void openNewBrowserTab() override { note(QStringLiteral("browserTab")); }
    void showNotice(const QString &text) override { note(QStringLiteral("notice ") + text); }
    void showJobs() override { note(QStringLiteral("showJobs")); }
    void newJob() override { note(QStringLiteral("newJob")); }
    void pauseJobs() override { note(QStringLiteral("pauseJobs")); }
    void resumeJobs() override { note(QStringLiteral("resumeJobs")); }
    std::optional<Job> currentJob(const QUuid &jobId) const override
    {
        // The check is needed because operator[] on a const QHash returns a default Job for a
        // missing id, which would look like a stored one.
        return jobs.contains(jobId) ? std::optional<Job>(jobs[jobId]) : std::nullopt;
    }
    bool isApproved(const Job &job) const override
    {
        // Approval covers the prompt as well as the id: with an approved id and the stored prompt
        // "a", a Job carrying "b" is not approved.
        return approved.contains(job.id) && jobs[job.id].prompt == job.prompt;
    }
    std::optional<QUuid> startJobRun(const Job &job) override
    {
        // Records the prompt rather than the name, so a test can tell which state of an edited job
        // was run.
        note(QStringLiteral("startRun ") + job.prompt);
        return QUuid::createUuid();
    }
    void showJobInDashboard(const QUuid &, const std::optional<QUuid> &runId) override
    {
        // Run ids are random, so only the presence of one is recorded.
        note(runId ? QStringLiteral("dashboard run") : QStringLiteral("dashboard job"));
    }
    void requestJobReview(const QUuid &, std::function<void()> afterConfirm) override
    {
        note(QStringLiteral("review job"));
        pendingReview = std::move(afterConfirm);
    }
    void openLastConversation(const Job &job) override { note(QStringLiteral("conversation ") + job.name); }
};

} // namespace bramblet::test
