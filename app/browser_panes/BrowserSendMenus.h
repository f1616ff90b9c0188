#pragma once

// Two entries of a browser tab's menus that reach beyond its pane: "Send Tab to View" moves the
// tab into another view of any workspace or of the Focus list, and "Send Screenshot to Agent"
// writes a picture of the page to a private file and types its quoted path into the prompt of a
// coding agent shown in the selected view (unsubmitted, so the user finishes the question).

#include "model/AgentSession.h"
#include "model/Layout.h"

#include <QList>
#include <QString>
#include <QUuid>

class QMenu;

namespace bramblet {

class AppState;
class BrowserManager;
class Theme;

struct SendTabSection {
    QString title;
    QList<Layout> layouts;
};

// The views a tab can go to, by workspace, then "Focus"; the tab's own view and empty sections
// are left out.
QList<SendTabSection> sendTabToViewSections(const AppState &state, const QUuid &layoutId);
// The agents of the selected view that can take a screenshot, in pane order: a running agent
// program with a terminal, in a pane that is shown.
QList<AgentSession> screenshotAgents(const AppState &state);
QString screenshotAgentName(const AgentSession &session);
// "'/tmp/x/page-screenshot.png' ": quoted for a shell, one space after, no line end.
QString screenshotPrompt(const QString &path);

// Adds the two entries (the first only when `canSendToView`) for the tab of the pane.
void addBrowserSendMenus(QMenu *menu, AppState &state, BrowserManager &manager, Theme &theme, const QUuid &layoutId,
                         const QUuid &panelId, const QUuid &tabId, bool canSendToView);

} // namespace bramblet
