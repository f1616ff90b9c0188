/*
 * Connects a drop target on a terminal area to the paste of one session. Dropped paths are quoted
 * into one string and then take the same route as dropped text. The target's callbacks hold their
 * own copies of the overlay, so the object passed to attach() need not outlive the call.
 */
#include "agent_panes/FilePromiseDropOverlay.h"

#include "agent_panes/FilePromiseDropView.h"
#include "agent_terminals/AgentTerminalManager.h"
#include "agent_terminals/IdleAgentWork.h"

#include <QPointer>

namespace bramblet {

// The returned function is copied along with the overlay and may outlive the manager; it then
// reports false, as for a session without a terminal.
FilePromiseDropOverlay::Paste FilePromiseDropOverlay::managerPaste(AgentTerminalManager &manager)
{
    QPointer<AgentTerminalManager> weak(&manager);
    return [weak](const QUuid &session, const QString &text) { return weak && weak->pasteText(text, session); };
}

FilePromiseDropView *FilePromiseDropOverlay::attach(QWidget *area, FilePromiseDropOverlay overlay,
                                                    std::function<void(bool)> setTargeted)
{
    auto *view = new FilePromiseDropView(area);
    view->onDrop = [overlay](const QStringList &paths) { overlay.handleDroppedPaths(paths); };
    view->onDropText = [overlay](const QString &text) { overlay.handleDroppedText(text); };
    view->onTargetChanged = std::move(setTargeted);
    return view;
}

void FilePromiseDropOverlay::handleDroppedPaths(const QStringList &paths) const
{
    handleDroppedText(shellQuotedPathList(paths));
}

void FilePromiseDropOverlay::handleDroppedText(const QString &text) const
{
    if (text.isEmpty() || !paste || !paste(sessionId, text))
        return;
    paneActions.setActiveAgentSessionId(sessionId);
    paneActions.setActiveProjectId(std::nullopt);
    paneActions.setActiveBrowserSessionId(std::nullopt);
}

} // namespace bramblet
