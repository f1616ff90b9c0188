#pragma once

// Drops onto an agent pane's terminal: the dropped paths, each single-quoted for the agent's
// shell and joined by spaces, or a dropped link as it is, go into the session's terminal as a
// paste. The paste goes through the terminal manager, which takes ESC and the C1 controls out of
// it and brackets it when the program asked for bracketed paste, so a crafted file name or link
// cannot type commands. After a paste that reached a terminal the session becomes the layout's
// active one.
//
// The pane view puts it over its terminal area with `attach`; everything else is for tests and
// the floating panels.

#include "ui/PaneActions.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

class QWidget;

namespace bramblet {

class AgentTerminalManager;
class FilePromiseDropView;

class FilePromiseDropOverlay {
public:
    // Pastes into a session's terminal; false when it has none.
    using Paste = std::function<bool(const QUuid &session, const QString &text)>;

    QUuid sessionId;
    Paste paste;
    PaneActions panelActions;

    static Paste managerPaste(AgentTerminalManager &manager);

    // Watches drags over `area` (the pane's terminal area) for the session; `setTargeted` shows and
    // hides the pane's drop highlight. The returned target belongs to `area`.
    static FilePromiseDropView *attach(QWidget *area, FilePromiseDropOverlay overlay,
                                       std::function<void(bool)> setTargeted);

    void handleDroppedPaths(const QStringList &paths) const;
    void handleDroppedText(const QString &text) const;
};

} // namespace bramblet
