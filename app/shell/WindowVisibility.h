#pragma once

// Whether a window of the program is on screen: some top-level window is exposed and not
// minimised. Followed through the windows' expose, show, hide and state-change events and the
// application's state. X11 and Wayland cannot say that a window is entirely covered, so a covered
// window still counts as on screen.

#include <QObject>

namespace bramblet {

class WindowVisibility : public QObject {
    Q_OBJECT

public:
    WindowVisibility();
    ~WindowVisibility() override;

    bool isVisible() const { return m_visible; }

signals:
    void visibleChanged(bool visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recheck();

    bool m_visible = false;
    bool m_pending = false;
};

} // namespace bramblet
