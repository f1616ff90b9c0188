#pragma once

// The view of an agent session while a pane or floating window shows it: the local-process view
// attached to the session the agent terminal manager owns. It lives only while shown; the session
// (its program, screen, scroll-back and selection) outlives it. The one hook the manager installs
// reports the view taking the keyboard.

#include "terminal/view/LocalProcessTerminalView.h"

#include <functional>

namespace bramblet {

class ManagedTerminalView : public Gossamvex::LocalProcessTerminalView {
    Q_OBJECT

public:
    ManagedTerminalView(Gossamvex::TerminalSession &session, const QFont &font, QWidget *parent = nullptr);

    std::function<void()> onBecameFirstResponder;

    // The session reports the program's end to the manager itself, shown or not; the view adds no
    // second report.
    void processTerminated(Gossamvex::LocalProcess &source, std::optional<int32_t> exitCode) override;

protected:
    void focusInEvent(QFocusEvent *event) override;
};

} // namespace bramblet
