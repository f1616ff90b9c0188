#pragma once

// A diagnostic overlay for a terminal view: every slot of the active buffer's line ring next to the
// logical line of the same number, and one status line of cursor and scroll state.

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace Gossamvex {

class TerminalView;

class TerminalDebugView : public QWidget {
    Q_OBJECT

public:
    TerminalDebugView(QRect frame, TerminalView *terminalView);
    ~TerminalDebugView() override;
    void update();
    QString statusText() const;
    // The listing rows as drawn: "[000:000]DB..." followed by the logical line.
    QStringList listing() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<TerminalView> m_terminalView;
    QFont m_font;
    double m_height;
    QLabel *m_dbg;
};

} // namespace Gossamvex
