/*
 * Presents one agent session in the sidebar and lets the user reach it. setRow() does the main
 * work: it derives icon, colour, name, branch and tooltip from the row and hands them to the base
 * class. The attention dot is separate: paintOverlay() reads the session store's two sets at paint
 * time, so a change there needs a repaint but no new setRow(). Whether a click leads anywhere
 * depends on the layouts, which are searched for the session's id.
 */
#include "shell/sidebar/AgentSidebarRow.h"

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessRegistry.h"
#include "model/Paths.h"
#include "shell/sidebar/SidebarWorktrees.h"
#include "state/LayoutStore.h"
#include "state/StateNeighbours.h"
#include "ui/HoverCursor.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace bramblet {

AgentSidebarRow::AgentSidebarRow(SidebarContext &context, QWidget *parent)
    : SidebarItemRow(context.theme, parent)
    , m_context(context)
{}

// A session that has moved reports its new directory; the one it was started in is the fallback.
// Branch lookup, tooltip and change review go through here, so they agree on the folder.
QString AgentSidebarRow::sessionFolder() const
{
    return m_row.agent.movedDirectory.value_or(m_row.agent.workingDirectory);
}

// Tries names from the most specific to the least: the session's own title, the type's name for a
// plain terminal, the name of the service it belongs to, and last the name of its folder.
QString AgentSidebarRow::displayName() const
{
    if (const std::optional<QString> title = m_row.agent.resolvedTitle()) {
        return *title;
    }
    // A plain terminal is named as one, not after the service it was started for, whose own row
    // already carries that name.
    if (!AgentTypeInfo::runsProgram(m_row.agent.agentType)) {
        return AgentTypeInfo::displayName(m_row.agent.agentType);
    }
    // An id that matches no service in the workspace falls through to the folder name, so a
    // removed service doesn't leave the row without a name.
    if (m_row.agent.projectId) {
        for (const Service &service : m_row.workspace.projects) {
            if (service.id == *m_row.agent.projectId) {
                return service.name;
            }
        }
    }
    // Uses the starting directory, not sessionFolder(), so the name stays the same when the
    // session moves: "/srv/work/site" gives "site".
    return QFileInfo(paths::normalize(m_row.agent.workingDirectory)).fileName();
}

// Searches every layout, not just one on screen, so a session in a background view counts as in
// view.
bool AgentSidebarRow::isInView() const
{
    const QList<Layout> &layouts = m_context.layouts.layouts();
    return std::any_of(layouts.cbegin(), layouts.cend(),
                       [&](const Layout &layout) { return layout.root.agentSessionIds().contains(m_row.agent.id); });
}

// Waiting for input outranks the unread mark when the id is in both sets. paintOverlay() needs
// just the presence of a text to draw its dot.
std::optional<QString> AgentSidebarRow::attentionText() const
{
    const SessionStorePort &sessions = m_context.sessions;
    if (sessions.agentIdleUnseenSessionIds.contains(m_row.agent.id)) {
        return QStringLiteral("Waiting for input");
    }
    if (sessions.unreadAgentSessionIds.contains(m_row.agent.id)) {
        return QStringLiteral("Marked as unread");
    }
    return std::nullopt;
}

std::optional<QString> AgentSidebarRow::branchDetail() const
{
    if (!m_row.project) {
        return std::nullopt;
    }
    if (const std::optional<GitWorktree> worktree =
            m_context.worktrees.worktreeContaining(sessionFolder(), *m_row.project)) {
        // Without a branch the first seven characters of the head stand in: "4f2a9c1be03d" is
        // shown as "4f2a9c1".
        return worktree->branch.value_or(worktree->head.left(7));
    }
    return std::nullopt;
}

void AgentSidebarRow::setRow(const SidebarRow &row)
{
    m_row = row;
    const QString type = row.agent.agentType.id();
    Leading leading;
    leading.kind = Leading::Kind::symbol;
    leading.symbol = type == QLatin1String("shell") ? QStringLiteral("terminal") : QStringLiteral("sparkles");
    leading.size = 10;
    // Grey is the default; it stays when the type has no registered definition or the definition
    // carries no colour.
    leading.color = m_theme.fixed(FixedColor::neutralGrey);
    if (const std::optional<HarnessDefinition> definition = HarnessRegistry::shared().definition(type)) {
        if (definition->color) {
            leading.color = Theme::colorFromHex(*definition->color);
        }
    }
    // Cursor and tooltip are fixed here until the next setRow(), whereas activate() asks the
    // layouts again at the click.
    const bool inView = isInView();
    setHoverCursor(this, inView ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(inView ? sessionFolder() : sessionFolder() + QStringLiteral(" · Not in a view"));
    setContent(displayName(), branchDetail().value_or(QString()), std::nullopt, row.isMarked,
               Theme::colorFromHex(row.workspace.color), leading);
}

void AgentSidebarRow::paintOverlay(QPainter &painter)
{
    if (!attentionText()) {
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.textStrong());
    // A 6 px dot, 12 px from the right edge and centred in height: in a row 240 wide and 28 high
    // it starts at x 222, y 11.
    painter.drawEllipse(QRectF(width() - 12 - 6, (height() - 6) / 2.0, 6, 6));
}

void AgentSidebarRow::activate()
{
    if (m_context.actions.revealAgentSession && isInView()) {
        m_context.actions.revealAgentSession(m_row.agent.id);
    }
}

void AgentSidebarRow::fillMenu(QMenu &menu)
{
    SessionStorePort *sessions = &m_context.sessions;
    const QUuid id = m_row.agent.id;
    const bool unread = sessions->unreadAgentSessionIds.contains(id);
    // The label comes from the state when the menu was filled, but the handler looks the id up
    // again and flips what it finds then. update() is needed because the change to the set doesn't
    // itself repaint the dot here.
    menu.addAction(unread ? QStringLiteral("Mark as Read") : QStringLiteral("Mark as Unread"), [this, sessions, id] {
        if (sessions->unreadAgentSessionIds.contains(id)) {
            sessions->unreadAgentSessionIds.remove(id);
        } else {
            sessions->unreadAgentSessionIds.insert(id);
        }
        update();
    });
    if (m_row.project && SidebarWorktrees::isRepository(*m_row.project)) {
        menu.addSeparator();
        // The title is fixed when the menu is filled, while the folder is read from the row when
        // the item is chosen.
        const QString title = branchDetail().value_or(m_row.project->name);
        menu.addAction(QStringLiteral("Review Changes"), [this, title] {
            if (m_context.actions.reviewChanges) {
                m_context.actions.reviewChanges(sessionFolder(), title);
            }
        });
    }
}

} // namespace bramblet
