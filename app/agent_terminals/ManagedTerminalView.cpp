/*
 * Adds a keyboard-focus hook to the local-process view and leaves its exit report empty.
 */
#include "agent_terminals/ManagedTerminalView.h"

namespace bramblet {

ManagedTerminalView::ManagedTerminalView(Gossamvex::TerminalSession &session, const QFont &font, QWidget *parent)
    : LocalProcessTerminalView(session, parent, font)
{}

void ManagedTerminalView::processTerminated(Gossamvex::LocalProcess &, std::optional<int32_t>) {}

void ManagedTerminalView::focusInEvent(QFocusEvent *event)
{
    // The base view handles the event first, so the hook runs after its focus work.
    LocalProcessTerminalView::focusInEvent(event);
    if (onBecameFirstResponder)
        onBecameFirstResponder();
}

} // namespace bramblet
