/*
 * Pairs quick commands with their owners. Owners are held by value, so an action is a snapshot and
 * does not follow later changes to the project or service.
 */
#include "model/ProjectAction.h"

namespace bramblet {

QuickCommandOwner QuickCommandOwner::ofWorkspace(const Workspace &workspace)
{
    Project owner;
    owner.id = workspace.id;
    owner.name = workspace.name;
    owner.rootPath = QStringLiteral("~");
    owner.quickCommands = workspace.quickCommands;
    owner.createdAt = workspace.createdAt;
    owner.updatedAt = workspace.updatedAt;
    return QuickCommandOwner{owner};
}

QList<ProjectAction> ProjectAction::allActions(const QList<Project> &projects, const QList<Service> &services)
{
    QList<ProjectAction> result;
    for (const Project &p : projects) {
        for (const QuickCommand &c : p.quickCommands)
            result.append({c, QuickCommandOwner{p}});
    }
    for (const Service &s : services) {
        for (const QuickCommand &c : s.quickCommands)
            result.append({c, QuickCommandOwner{s}});
    }
    return result;
}

} // namespace bramblet
