/*
 * Shows one worktree as a sidebar row and offers the commands that work on it. The row's own data
 * arrives through setRow, which stores it and derives the name and detail text from it. Which
 * services and views belong to the worktree is not stored anywhere here: it is worked out by
 * comparing each service's effective working directory with the worktree's path. Most commands are
 * handed to slots of the shared SidebarActions, and an empty slot makes the command do nothing.
 */
#include "shell/sidebar/WorktreeSidebarRow.h"

#include "agents/HarnessRegistry.h"
#include "model/Paths.h"
#include "state/LayoutStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/ViewOperations.h"
#include "state/WorkspaceOperations.h"
#include "state/WorkspaceStore.h"
#include "ui/Theme.h"

#include <QMenu>
#include <QStandardPaths>

namespace bramblet {

namespace {

// Only path is normalized, so folder must already be in that form. The added slash keeps siblings
// apart: for /src/app, /src/app/api is inside but /src/app-fix is not.
bool inside(const QString &path, const QString &folder)
{
    const QString standard = paths::normalize(path);
    return standard == folder || standard.startsWith(folder + u'/');
}

} // namespace

WorktreeSidebarRow::WorktreeSidebarRow(SidebarContext &context, QWidget *parent)
    : SidebarItemRow(context.theme, parent)
    , m_context(context)
{}

QString WorktreeSidebarRow::worktreeName() const
{
    // Without a branch the first seven characters of the head stand in, so 3f9c2ab81d becomes
    // 3f9c2ab.
    return m_row.worktree.branch.value_or(m_row.worktree.head.left(7));
}

// Counts services that have been redirected into this worktree: the effective directory must
// differ from the configured one and lie inside. A service configured to work here in the first
// place is not counted. Two such services in a locked worktree give "2 services · locked"; with
// nothing to report the text is empty.
QString WorktreeSidebarRow::detailText() const
{
    QStringList parts;
    int running = 0;
    for (const Service &service : workspaceops::allServices(m_context.state)) {
        const QString folder = workspaceops::effectiveWorkingDirectory(m_context.state, service);
        if (paths::normalize(folder) != paths::normalize(service.workingDirectory) &&
            inside(folder, m_row.worktree.path)) {
            ++running;
        }
    }
    if (running == 1) {
        parts.append(QStringLiteral("1 service"));
    } else if (running > 1) {
        parts.append(QStringLiteral("%1 services").arg(running));
    }
    if (m_row.worktree.isLocked) {
        parts.append(QStringLiteral("locked"));
    }
    return parts.join(QStringLiteral(" · "));
}

// One service inside the worktree is enough for a view to be listed, and unlike in detailText it
// need not have been redirected. A view without services is left out.
QList<Layout> WorktreeSidebarRow::viewsInWorktree() const
{
    QList<Layout> views;
    for (const Layout &layout : layoutStoreOf(m_context.state).layouts()) {
        const QList<Service> services = serviceRunStoreOf(m_context.state).servicesOfLayout(layout);
        if (std::any_of(services.cbegin(), services.cend(), [&](const Service &s) {
                return inside(workspaceops::effectiveWorkingDirectory(m_context.state, s), m_row.worktree.path);
            })) {
            views.append(layout);
        }
    }
    return views;
}

void WorktreeSidebarRow::setRow(const SidebarRow &row)
{
    // Must come first, because worktreeName() and detailText() read m_row.
    m_row = row;
    Leading leading;
    leading.kind = Leading::Kind::symbol;
    leading.symbol = QStringLiteral("arrow.triangle.branch");
    leading.size = 10;
    leading.color = m_theme.textTertiary();
    setToolTip(paths::abbreviateTilde(row.worktree.path));
    setContent(worktreeName(), detailText(), std::nullopt, false, Theme::colorFromHex(row.workspace.color), leading);
}

void WorktreeSidebarRow::activate()
{
    if (m_context.actions.reviewChanges) {
        m_context.actions.reviewChanges(m_row.worktree.path, worktreeName());
    }
}

void WorktreeSidebarRow::fillMenu(QMenu &menu)
{
    // The entries capture these copies, so they keep acting on the worktree the menu was opened
    // for even if setRow changes m_row meanwhile. Without a project an empty one is passed along.
    const GitWorktree worktree = m_row.worktree;
    const Project project = m_row.project.value_or(Project{});
    SidebarActions &actions = m_context.actions;
    menu.addAction(QStringLiteral("Review Changes"), [this] { activate(); });
    const QList<Layout> views = viewsInWorktree();
    for (const Layout &view : views) {
        menu.addAction(views.size() == 1 ? QStringLiteral("Show View") : QStringLiteral("Show View ") + view.name,
                       [this, view] { viewops::revealLayout(m_context.state, view); });
    }
    menu.addSeparator();
    // Builds the handler for one agent type. The slot is looked up through the reference when the
    // entry is triggered, not when the menu is filled.
    const auto start = [&actions, worktree, project](const QString &type) {
        return [&actions, worktree, project, type] {
            if (actions.startAgentInWorktree) {
                actions.startAgentInWorktree(type, worktree, project);
            }
        };
    };
    QMenu *agents = menu.addMenu(QStringLiteral("New Agent"));
    const HarnessRegistry &registry = HarnessRegistry::shared();
    for (const HarnessDefinition &definition : registry.sortedDefinitions()) {
        // The shell gets its own entry below the submenu.
        if (definition.id == QLatin1String("shell")) {
            continue;
        }
        // An agent program that is not installed is not offered.
        if (!definition.binary.isEmpty() && QStandardPaths::findExecutable(definition.binary).isEmpty()) {
            continue;
        }
        agents->addAction(definition.name, start(definition.id));
    }
    const std::optional<HarnessDefinition> shell = registry.definition(QStringLiteral("shell"));
    menu.addAction(shell ? shell->name : QStringLiteral("shell"), start(QStringLiteral("shell")));
    if (m_row.project && !workspaceStoreOf(m_context.state).workspaces().isEmpty()) {
        menu.addAction(QStringLiteral("Run Services From Here…"), [&actions, worktree, project] {
            if (actions.runFrom) {
                actions.runFrom(worktree, project, std::nullopt);
            }
        });
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Show in File Manager"), [&actions, worktree] {
        if (actions.showInFileManager) {
            actions.showInFileManager(worktree.path);
        }
    });
    menu.addAction(QStringLiteral("Copy Path"), [&actions, worktree] {
        if (actions.copyText) {
            actions.copyText(worktree.path);
        }
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Remove…"), [&actions, worktree, project] {
        if (actions.removeWorktree) {
            actions.removeWorktree(worktree, project);
        }
    });
}

} // namespace bramblet
