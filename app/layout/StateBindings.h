#pragma once

// The few operations of the application state that the layout area's panes, sheets and bars call
// beyond its stores: opening a service's or a workspace's link, the guide's tasks, clearing a
// service's log and removing a service. Like the pane
// operations and the stores of a PaneContext, they are carried out in StateBindings.cpp, the one
// file of the area that includes AppState.h (it compiles on its own).

#include "model/GuideTask.h"
#include "model/LinkOpenPreference.h"
#include "model/ProjectLink.h"

#include <QString>
#include <QUuid>

namespace bramblet {

class AppState;

// `preference` is where the link opens; `askChoice` is taken when the link asks each time.
void openServiceLink(AppState &state, const ProjectLink &link, const QUuid &serviceId, LinkOpenPreference preference,
                     LinkOpenPreference askChoice, const QString &source);
void openWorkspaceLink(AppState &state, const ProjectLink &link, const QUuid &workspaceId,
                       LinkOpenPreference preference, const QString &source);
void completeGuideTask(AppState &state, GuideTask task);
// Clears the service's log (counted in analytics).
void clearServiceLogs(AppState &state, const QUuid &serviceId);
// Stops the service and removes it from the first workspace that still holds it; none: it is gone
// already and nothing happens.
void removeServiceFromItsWorkspace(AppState &state, const QUuid &serviceId);

} // namespace bramblet
