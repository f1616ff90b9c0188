#pragma once

// The few operations of the application state that the layout area's panes, sheets and bars call
// beyond its stores: opening a service's or a workspace's link, the guide's tasks, clearing a
// service's log and removing a service; and what a click on any pane's header does. Like the pane
// operations and the stores of a PaneContext, they are carried out in StateBindings.cpp through the
// state's stores and operation headers.

#include "model/GuideTask.h"
#include "model/LinkOpenPreference.h"
#include "model/ProjectLink.h"

#include <QString>
#include <QUuid>

namespace bramblet {

class AppState;
class PaneOperations;
class PanelUIStore;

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

// A click on a pane's header. With Shift it adds the pane to the window's pane selection or takes
// it out; otherwise it clears the selection and, when the pane can be minimised, Ctrl folds the
// other panes of its group and a plain click minimises or restores it. A click just after the
// header's close button is ignored.
void handlePaneHeaderTap(PanelUIStore &ui, PaneOperations &operations, const QUuid &layoutId, const QUuid &panelId,
                         Qt::KeyboardModifiers modifiers);

} // namespace bramblet
