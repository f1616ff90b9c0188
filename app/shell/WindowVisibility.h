#pragma once

// Whether a window of the program is on screen: some top-level window is exposed and not
// minimised. Followed through the windows' expose, show, hide and state-change events and the
// application's state. X11 and Wayland cannot say that a window is entirely covered, so a covered
// window still counts as on screen. The window events come through the program's one application
// event filter (ApplicationEventWatch).

#include <QObject>

namespace bramblet {

class ApplicationEventWatch;

class WindowVisibility : public QObject {
    Q_OBJECT

public:
    explicit WindowVisibility(ApplicationEventWatch &events);
    ~WindowVisibility() override;

    bool isVisible() const { return m_visible; }

signals:
    void visibleChanged(bool visible);

private:
    void windowChanged();
    void recheck();

    bool m_visible = false;
    bool m_pending = false;
};

} // namespace bramblet
