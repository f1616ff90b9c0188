// The service pane's submenus: "Run From" (the service's project folder and its git worktrees),
// "Start Agent" and "Device".

#include "layout/DevicePortMenu.h"
#include "layout/PaneContext.h"
#include "layout/PaneOperations.h"
#include "layout/ServicePaneView.h"

#include "agents/AgentTypeInfo.h"
#include "agents/HarnessIconStore.h"
#include "state/GitWorktreeList.h"
#include "state/StateNeighbours.h"
#include "ui/ImageOrSymbol.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <qcoro/qcorotask.h>

namespace bramblet {

namespace {

QIcon symbol(const Theme &theme, const QString &name)
{
    return QIcon(SymbolIcon::pixmap(name, 14, theme.textSecondary(), 2));
}

// Falls back in steps: the agent's image, then its symbol if SymbolIcon knows the name, then
// "terminal".
QIcon agentIcon(const Theme &theme, const AgentType &type)
{
    const AgentTypeInfo::AgentIcon icon = AgentTypeInfo::icon(type, HarnessIconStore::shared(), &SymbolIcon::isKnown);
    if (icon.kind != AgentTypeInfo::AgentIcon::Kind::image || icon.image.isNull()) {
        const bool known = icon.kind == AgentTypeInfo::AgentIcon::Kind::symbol && SymbolIcon::isKnown(icon.name);
        return symbol(theme, known ? icon.name : QStringLiteral("terminal"));
    }
    // 28 pixels at a ratio of 2 make 14 logical units, so the 14 by 14 rectangle below fills the
    // image.
    QImage drawn(28, 28, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(2);
    drawn.fill(Qt::transparent);
    QPainter p(&drawn);
    paintImageOrSymbol(p, QRectF(0, 0, 14, 14), icon.image, icon.isTemplate, QString(), theme.textSecondary());
    // The painter has to let go of the image before it is converted.
    p.end();
    return QIcon(QPixmap::fromImage(drawn));
}

} // namespace

// Reads the worktree list asynchronously into m_worktrees and announces it with worktreesChanged()
// if it differs. Without a view model, the worktree feature or a project it returns at once and
// leaves the old list in place.
void ServicePaneView::refreshWorktrees()
{
    if (!m_viewModel || !m_context.operations.worktreesEnabled()) {
        return;
    }
    const std::optional<Project> project = m_context.operations.projectOfService(m_viewModel->project());
    if (!project) {
        return;
    }
    // One listing runs at a time. Three calls during a running one set the same flag and lead to a
    // single further listing, which also picks up a project changed in between.
    if (m_listingWorktrees) {
        m_listWorktreesAgain = true;
        return;
    }
    m_listingWorktrees = true;
    const QString root = project->rootPath;
    QPointer<ServicePaneView> self(this);
    QCoro::connect(listGitWorktrees(root), this, [self, root](const QList<GitWorktree> &worktrees) {
        if (!self) {
            return;
        }
        self->m_listingWorktrees = false;
        // Compared before the members are overwritten. The root counts too: two projects may both
        // have an empty list, yet runFromOptions() answers differently once the root matches.
        const bool changed = worktrees != self->m_worktrees || root != self->m_worktreesRoot;
        self->m_worktrees = worktrees;
        self->m_worktreesRoot = root;
        // m_listingWorktrees is already false here, otherwise the repeated call would just set the
        // flag again. The flag is cleared first so that the repeat does not go on for ever.
        if (self->m_listWorktreesAgain) {
            self->m_listWorktreesAgain = false;
            self->refreshWorktrees();
        }
        if (changed) {
            Q_EMIT self->worktreesChanged();
        }
    });
}

// Answers from the list read last and starts no listing itself. Empty options mean there is
// nothing to offer.
RunFromOptions ServicePaneView::runFromOptions() const
{
    if (!m_viewModel || !m_context.operations.worktreesEnabled()) {
        return {};
    }
    const Service service = m_viewModel->project();
    const std::optional<Project> project = m_context.operations.projectOfService(service);
    // A list read for another folder (the service moved to another project) offers nothing.
    if (!project || project->rootPath != m_worktreesRoot) {
        return {};
    }
    return m_context.operations.runFromOptions(service, m_worktrees);
}

// Starts a new listing but builds the submenu from the list at hand, so a change on disk may first
// show at the next opening. Returns null and adds nothing when there is no worktree to choose.
QMenu *ServicePaneView::addRunFromMenu(QMenu *menu)
{
    refreshWorktrees();
    const RunFromOptions options = runFromOptions();
    if (!options.project || options.worktrees.isEmpty()) {
        return nullptr;
    }
    const Theme &theme = m_context.theme;
    QMenu *sub = menu->addMenu(symbol(theme, QStringLiteral("arrow.triangle.branch")), QStringLiteral("Run From"));
    const QUuid id = serviceId();
    PaneOperations *operations = &m_context.operations;
    QAction *home = sub->addAction(QStringLiteral("Project Folder"), this,
                                   [operations, id] { operations->runServiceFromProjectFolder(id); });
    // No current worktree means that the service runs from the project folder, so that entry gets
    // the tick.
    if (!options.current) {
        home->setIcon(symbol(theme, QStringLiteral("checkmark")));
        home->setEnabled(false); // it runs there already
    }
    PanelUIStore *ui = &m_context.ui;
    for (const GitWorktree &worktree : options.worktrees) {
        // The worktree and project are copies from when the menu was built, while the service is
        // read at the click, when the view model may be gone. Choosing an entry opens the worktree
        // sheet; nothing is run from here.
        QAction *item = sub->addAction(worktreeTitle(worktree), this, [this, ui, worktree, project = *options.project] {
            if (!m_viewModel) {
                return;
            }
            ui->setWorktreeSheet(WorktreeSheet{WorktreeSheet::RunFrom{worktree, project, m_viewModel->project()}});
        });
        // The current worktree is ticked but stays clickable, unlike the project folder above.
        if (options.current && *options.current == worktree) {
            item->setIcon(symbol(theme, QStringLiteral("checkmark")));
        }
    }
    return sub;
}

QList<AgentType> ServicePaneView::installedAgentTypes() const
{
    QList<AgentType> installed;
    for (const AgentType &type : AgentTypeInfo::allRegistered()) {
        // A kind without a definition runs a program named after it.
        const QString program = AgentTypeInfo::harness(type).binary;
        // With no program named there is nothing to look up, and the type is listed without a
        // check. Otherwise its executable must be found.
        if (program.isEmpty() || AgentTypeInfo::executablePath(type).has_value()) {
            installed.append(type);
        }
    }
    return installed;
}

void ServicePaneView::fillStartAgentMenu(QMenu *menu)
{
    for (const AgentType &type : installedAgentTypes()) {
        menu->addAction(agentIcon(m_context.theme, type), AgentTypeInfo::displayName(type), this,
                        [this, type] { startAgent(type); });
    }
}

// Starts the agent in the folder that effectiveWorkingDirectory() gives for the service, which
// need not be its configured one. If no session comes back, no pane is opened.
void ServicePaneView::startAgent(const AgentType &type)
{
    if (!m_viewModel) {
        return;
    }
    const Service service = m_viewModel->project();
    const QString folder = m_context.operations.effectiveWorkingDirectory(service);
    const std::optional<AgentSession> session = m_context.operations.startAgentSession(service.id, type, folder);
    if (session) {
        m_context.operations.openAgentSessionPanel(*session, service.id);
    }
}

std::optional<QString> ServicePaneView::deviceSlot() const
{
    if (!m_viewModel) {
        return std::nullopt;
    }
    const Service service = m_viewModel->project();
    // The slot is derived from the service's command and configured folder, so editing either can
    // change the answer.
    return m_context.neighbours.devices->deviceSlot(service.command, service.workingDirectory);
}

void ServicePaneView::fillServiceDeviceItems(QMenu *menu)
{
    std::shared_ptr<DevicePort> port = m_context.neighbours.devices;
    // Opening the menu reads the list again when it is old; the menu shows what is known now.
    port->refreshDevices();
    const QUuid id = serviceId();
    // The pick callback holds its own shared pointer to the port and a copy of the id, so it needs
    // nothing from this pane when an entry is chosen.
    fillDevicePortMenu(menu, port->serviceDeviceItems(id), m_context.theme,
                       [port, id](const QString &key) { port->pickServiceDevice(id, key); });
}

} // namespace bramblet
