#pragma once

// What the Reopen Closed Pane command brings back: a closed view, or one closed pane of a view,
// with copies of the agent and browser sessions it showed. The records live in memory only and
// the newest twenty are kept (ResumeStore::closedLayouts).
//
// PaneCloseHost is the window a Close Pane request may ask in: it says whether it already shows
// a sheet and where its keyboard focus is, and shows the confirmation, handing back the chosen
// button and the ask-again box.

#include "model/AgentSession.h"
#include "model/BrowserSession.h"
#include "model/ConfirmationRequest.h"
#include "model/Layout.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace bramblet {

struct ClosedLayout {
    struct View {
        bool wasInFocus = false;
        bool operator==(const View &) const = default;
    };
    struct Pane {
        LayoutNode::PanelNode panel;
        LayoutNode rootBefore;
        LayoutNode rootAfter;
        bool operator==(const Pane &) const = default;
    };

    // The view as it stood when the close was asked for (for a pane: before it was taken out).
    Layout layout;
    std::variant<View, Pane> kind;
    // Copies of the session store's records, in pane-tree order.
    QList<AgentSession> agentSessions;
    QSet<QUuid> runningAgentSessionIds;
    QList<BrowserSession> browserSessions;

    bool isView() const { return std::holds_alternative<View>(kind); }
    const Pane *pane() const { return std::get_if<Pane>(&kind); }
};

class PaneCloseHost {
public:
    virtual ~PaneCloseHost() = default;
    virtual bool isShowingSheet() const = 0;
    // The keyboard focus is in the terminal of a quick-command run shown in the file drawer.
    virtual bool focusIsInDrawerRunTerminal() const { return false; }
    // `done` gets the chosen button (none when the sheet went away unanswered) and whether the
    // ask-again box was still ticked.
    virtual void showConfirmation(const ConfirmationRequest &request,
                                  std::function<void(std::optional<int> button, bool askAgain)> done) = 0;
};

} // namespace bramblet
