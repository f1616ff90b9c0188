#include "agent_terminals/ManagedTerminalView.h"

namespace bramblet {

ManagedTerminalView::ManagedTerminalView(QWidget *parent)
    : LocalProcessTerminalView(parent)
{}

void ManagedTerminalView::send(Gossamvex::TerminalView &source, std::span<const uint8_t> data)
{
    if (onDataSent)
        onDataSent(data);
    LocalProcessTerminalView::send(source, data);
}

void ManagedTerminalView::dataReceived(std::span<const uint8_t> slice)
{
    if (onDataChunk)
        onDataChunk(slice);
    LocalProcessTerminalView::dataReceived(slice);
}

void ManagedTerminalView::focusInEvent(QFocusEvent *event)
{
    LocalProcessTerminalView::focusInEvent(event);
    if (onBecameFirstResponder)
        onBecameFirstResponder();
}

} // namespace bramblet
