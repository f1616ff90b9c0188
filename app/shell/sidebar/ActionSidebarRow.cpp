/*
 * Shows one quick command in the sidebar and starts it on a click. setRow() stores the row and
 * refresh() rebuilds icon, texts and tooltip from it; the run store's runsChanged signal and the
 * limit timer lead to refresh() too, so the drawing has one source. activate() asks the run store
 * first: a run listed there is shown, otherwise a new one is requested. A refusal comes back
 * asynchronously and sets m_limitMessage, which takes the detail text until the timer clears it.
 */
#include "shell/sidebar/ActionSidebarRow.h"

#include "shell/sidebar/SidebarRowModel.h"
#include "state/QuickCommandRunStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceStore.h"
#include "ui/Theme.h"

#include <QMenu>
#include <QPointer>

namespace bramblet {

ActionSidebarRow::ActionSidebarRow(SidebarContext &context, QWidget *parent)
    : SidebarItemRow(context.theme, parent)
    , m_context(context)
{
    // Single shot, so one start gives one clearing of the message; refresh() must follow the
    // reset, or the old text would stay on the row.
    m_limitTimer.setSingleShot(true);
    connect(&m_limitTimer, &QTimer::timeout, this, [this] {
        m_limitMessage.reset();
        refresh();
    });
    connect(&quickCommandRunStoreOf(context.state), &QuickCommandRunStore::runsChanged, this,
            &ActionSidebarRow::refresh);
}

QString ActionSidebarRow::ownerName() const
{
    // The service is asked first; without one the owner is taken to be a project, so an owner must
    // hold one of the two.
    const QuickCommandOwner &owner = m_row.action->owner;
    return owner.service() ? owner.service()->name : owner.project()->name;
}

bool ActionSidebarRow::isRunning() const
{
    // A listed run isn't enough here: its state must be running or starting. A run that has ended
    // but is still listed gives the play icon, while activate() still opens it.
    ServiceViewModel *runner = quickCommandRunStoreOf(m_context.state).runner(m_row.action->command.id);
    return runner && runner->project().state.isRunningOrStarting();
}

void ActionSidebarRow::setRow(const SidebarRow &row)
{
    m_row = row;
    refresh();
}

void ActionSidebarRow::refresh()
{
    // The run store can signal before setRow() has supplied an action, and the code below reads
    // the action without further checks.
    if (!m_row.action) {
        return;
    }
    Leading leading;
    leading.kind = Leading::Kind::symbol;
    if (isRunning()) {
        leading.symbol = QStringLiteral("arrow.triangle.2.circlepath");
        leading.color = m_theme.fixed(FixedColor::warningAmber);
        leading.size = 9;
    } else {
        leading.symbol = QStringLiteral("play.fill");
        leading.color = m_theme.textTertiary();
        leading.size = 8;
    }
    QString detail;
    std::optional<QColor> detailColor;
    // The refusal outranks the owner's name, since both use the same detail text.
    if (m_limitMessage) {
        detail = *m_limitMessage;
        detailColor = m_theme.fixed(FixedColor::dangerRed);
    } else if (m_row.showsOwnerName) {
        detail = ownerName();
    }
    setToolTip(m_row.action->command.command + QStringLiteral(" · ") + ownerName());
    setContent(m_row.action->command.name, detail, detailColor, false, Qt::transparent, leading);
}

void ActionSidebarRow::activate()
{
    // A copy, so the command and owner used below don't depend on m_row, which setRow() can
    // replace.
    const ProjectAction action = *m_row.action;
    if (quickCommandRunStoreOf(m_context.state).runner(action.command.id)) {
        if (m_context.actions.showRun) {
            m_context.actions.showRun(action.command.id);
        }
        return;
    }
    // The answer can arrive after this row is gone, so the handler checks the pointer before it
    // touches a member.
    QPointer<ActionSidebarRow> self(this);
    QCoro::connect(
        quickCommandRunStoreOf(m_context.state).run(action.command, action.owner, QStringLiteral("sidebar"), true),
        this, [self](QuickCommandRunStore::RunResult result) {
            if (!self || result.kind != QuickCommandRunStore::RunResult::Kind::limitReached) {
                return;
            }
            // With 3 active runs and a limit of 3 the row reads "3 of 3 running".
            self->m_limitMessage = QStringLiteral("%1 of %2 running").arg(result.active).arg(result.limit);
            // Starting a timer that is already active restarts it, so a second refusal gets the
            // full 2500 ms again.
            self->m_limitTimer.start(limitMessageMilliseconds);
            self->refresh();
        });
}

void ActionSidebarRow::fillMenu(QMenu &menu)
{
    const ProjectAction action = *m_row.action;
    // The handler works on the copied action, so it edits the command the menu was opened for.
    menu.addAction(QStringLiteral("Edit"), [this, action] {
        if (m_context.actions.editQuickCommand) {
            m_context.actions.editQuickCommand(action.command, action.owner);
        }
    });
    // A command the workspace keeps for a removed folder goes from the workspace's list.
    menu.addAction(QStringLiteral("Delete"), [this, action] {
        workspaceStoreOf(m_context.state).deleteQuickCommand(action.command.id, action.owner);
    });
}

} // namespace bramblet
