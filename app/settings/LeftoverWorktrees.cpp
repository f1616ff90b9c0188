/*
 * Lists job worktrees that no item uses and removes them on request. The list is rebuilt from the
 * port's data whenever the port reports a change, while running removals and failure texts are
 * kept by path outside the widgets, so they survive a rebuild. A removal runs as a coroutine: it
 * counts uncommitted files with git, asks the user if there are some, and then has the port remove
 * the worktree. The group can be destroyed during either wait, so the coroutine checks for that
 * before using its members again.
 */
#include "settings/LeftoverWorktrees.h"

#include "model/Error.h"
#include "model/SanitizedText.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsRow.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcoroprocess.h>

namespace bramblet {

// Reports zero bytes without measuring anything.
QCoro::Task<qint64> JobsSettingsPort::measureDiskUsage()
{
    co_return 0;
}

// Gives no value, rather than zero, when git can't be started, takes too long, crashes or exits
// with an error. The path is taken by value because the coroutine may outlive the caller's string.
QCoro::Task<std::optional<int>> uncommittedFileCount(QString worktreePath)
{
    QProcess git;
    git.setProgram(QStringLiteral("git"));
    // With all untracked files listed, a new folder holding three files counts as 3; by default
    // git would print the folder as one line.
    git.setArguments({QStringLiteral("-C"), worktreePath, QStringLiteral("status"), QStringLiteral("--porcelain"),
                      QStringLiteral("--untracked-files=all")});
    if (!(co_await qCoro(git).start(QIODevice::ReadOnly, std::chrono::seconds(5)))) {
        co_return std::nullopt;
    }
    if (!(co_await qCoro(git).waitForFinished(std::chrono::seconds(30))) || git.exitStatus() != QProcess::NormalExit ||
        git.exitCode() != 0) {
        co_return std::nullopt;
    }
    int files = 0;
    // The output ends in a newline, so the split leaves an empty last piece: two changed files
    // give three pieces, and the blank one is skipped.
    for (const QByteArray &line : git.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            ++files;
        }
    }
    co_return files;
}

ConfirmationRequest leftoverRemovalRequest(const LeftoverWorktree &worktree, int uncommittedFiles)
{
    ConfirmationRequest request;
    request.title = QStringLiteral("Remove the Worktree of %1?").arg(sanitizedSingleLine(worktree.branch));
    request.message = uncommittedFiles == 1
        ? QStringLiteral("1 file in it isn't committed and will be lost. The branch stays.")
        : QStringLiteral("%1 files in it aren't committed and will be lost. The branch stays.").arg(uncommittedFiles);
    // Remove must stay first: runRemoval takes answer 0 as consent.
    request.buttons = {ConfirmationButton{QStringLiteral("Remove"), ConfirmationButton::Role::destructive, {}},
                       ConfirmationButton{QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}}};
    return request;
}

LeftoverWorktreesGroup::LeftoverWorktreesGroup(Theme &theme, JobsSettingsPort &jobs, Ask ask, QWidget *parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_jobs(jobs)
    , m_ask(std::move(ask))
{
    setObjectName(QStringLiteral("leftoverWorktrees"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<LeftoverWorktreesGroup> self(this);
    // The port may call this after the group is gone, so the callback holds a guarded pointer.
    m_jobs.onChange = [self] {
        if (self) {
            self->rebuild();
        }
    };
    rebuild();
}

std::optional<QString> LeftoverWorktreesGroup::failure(const QString &path) const
{
    const auto it = m_failures.constFind(path);
    return it == m_failures.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void LeftoverWorktreesGroup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_jobs.refreshLeftoverWorktrees();
}

// Throws away the old widgets and builds the list anew. With no worktrees it leaves nothing
// behind, so the heading disappears too.
void LeftoverWorktreesGroup::rebuild()
{
    delete m_content;
    m_content = nullptr;
    const QList<LeftoverWorktree> worktrees = m_jobs.leftoverWorktrees();
    if (worktrees.isEmpty()) {
        return;
    }
    auto *group = new SettingsGroup(
        m_theme, QStringLiteral("Job Worktrees No Item Uses"),
        QStringLiteral("Left by a run that was running when Bramblet quit, by a Reject that found the worktree moved, "
                       "or by an item that a later run gave a new worktree. They count against their job's limit of "
                       "10 worktrees. Remove deletes the folder and anything in it that isn't committed; the "
                       "branch stays."));
    bool first = true;
    for (const LeftoverWorktree &worktree : worktrees) {
        if (!first) {
            group->addRow(new SettingsDivider(m_theme));
        }
        first = false;
        QPushButton *remove = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("removeWorktree"));
        remove->setToolTip(QStringLiteral("Removes the worktree folder; the branch stays"));
        // The button is new after each rebuild, so a removal still running has to disable it again
        // here.
        remove->setEnabled(!m_removing.contains(worktree.path));
        connect(remove, &QPushButton::clicked, this, [this, worktree] { this->remove(worktree); });
        group->addRow(
            new SettingsRow(m_theme, sanitizedSingleLine(worktree.branch), sanitizedSingleLine(worktree.path), remove));
        if (const std::optional<QString> failed = failure(worktree.path)) {
            auto *text = new ThemedLabel(m_theme, *failed, systemFont(12),
                                         [](const Theme &) { return QColor(0xEF, 0x44, 0x44); });
            text->setWrapping(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setContentsMargins(14, 0, 14, 8);
            group->addRow(text);
        }
    }
    m_content = group;
    layout()->addWidget(group);
}

// The path is marked and the old failure dropped before the rebuild, so the new row comes up
// disabled and without the old message. The mark also turns away a second request for the same
// path.
void LeftoverWorktreesGroup::remove(const LeftoverWorktree &worktree)
{
    if (m_removing.contains(worktree.path)) {
        return;
    }
    m_failures.remove(worktree.path);
    m_removing.insert(worktree.path);
    rebuild();
    runRemoval(worktree);
}

// Takes the worktree by value, since the caller's reference may be gone by the time the coroutine
// resumes.
QCoro::Task<> LeftoverWorktreesGroup::runRemoval(LeftoverWorktree worktree)
{
    QPointer<LeftoverWorktreesGroup> self(this);
    // No temporary with a destructor in an awaited expression (g++ 12 destroys it twice).
    QCoro::Task<std::optional<int>> counting = uncommittedFileCount(worktree.path);
    const std::optional<int> uncommitted = co_await std::move(counting);
    if (!self) {
        co_return;
    }
    // Any answer but 0, the place of Remove among the buttons, keeps the worktree. The mark is
    // then taken off, so the button works again.
    if (uncommitted.value_or(0) > 0 && m_ask(leftoverRemovalRequest(worktree, *uncommitted), m_theme) != 0) {
        m_removing.remove(worktree.path);
        rebuild();
        emit removalSettled(worktree.path);
        co_return;
    }
    std::optional<QString> failed;
    try {
        QCoro::Task<> removal = m_jobs.removeLeftoverWorktree(worktree);
        co_await std::move(removal);
    } catch (const std::exception &error) {
        // Kept in a local first, because the group may no longer exist to store it.
        failed = errorDescription(error);
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        m_failures.insert(worktree.path, *failed);
    }
    m_removing.remove(worktree.path);
    rebuild();
    // Sent last, after a success or a failure, so a receiver finds the mark cleared and failure()
    // up to date.
    emit removalSettled(worktree.path);
}

} // namespace bramblet
