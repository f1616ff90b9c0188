#include "model/ProjectAction.h"

namespace bramblet {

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
