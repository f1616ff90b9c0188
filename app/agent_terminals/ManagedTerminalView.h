#pragma once

// The terminal view of an agent session: the local-process view with three observation hooks the
// agent terminal manager installs at creation and clears at destruction: the bytes input sends to
// the process, each chunk of process output before the terminal parses it, and taking the focus.

#include "terminal/view/LocalProcessTerminalView.h"

#include <functional>
#include <span>

namespace bramblet {

class ManagedTerminalView : public Gossamvex::LocalProcessTerminalView {
    Q_OBJECT

public:
    explicit ManagedTerminalView(QWidget *parent = nullptr);

    std::function<void(std::span<const uint8_t>)> onDataSent;
    std::function<void(std::span<const uint8_t>)> onDataChunk;
    std::function<void()> onBecameFirstResponder;

    void send(Gossamvex::TerminalView &source, std::span<const uint8_t> data) override;
    void dataReceived(std::span<const uint8_t> slice) override;
    using Gossamvex::LocalProcessTerminalView::send;

protected:
    void focusInEvent(QFocusEvent *event) override;
};

} // namespace bramblet
