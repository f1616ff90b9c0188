#pragma once

// The view a browser pane shows its tab's page in. On top of the engine's view it ends the page's
// context menu with a separator and "Inspect Element" (the engine's own inspect entry is taken out,
// so the one the program handles is the only one), which opens the tab's inspector at the element
// under the pointer.
//
// It also guards the keyboard focus: a page loading beside a terminal must never take the keys
// the user is typing. The view takes the focus only when the user pressed or released a mouse
// button inside it within the last two seconds (and nothing was typed since), or when program code
// hands it over itself (`focusFromApp`). Any other arrival (the tab chain, a neighbour that hid, a
// window coming back after the page slipped in) is refused: the focus goes back, on the next turn,
// to the widget of the window that last held it, or nowhere.

#include "browser/TracedWebView.h"

#include <QPointer>

#include <functional>

class QMenu;

namespace bramblet {

class InspectableWebView : public TracedWebView {
    Q_OBJECT
public:
    explicit InspectableWebView(QWidget *parent = nullptr);
    ~InspectableWebView() override;

    // Run by "Inspect Element"; unset: the entry does nothing.
    std::function<void()> onInspectElement;
    // Run when the pointer can no longer be over a link of the page: it left the view, the view
    // was hidden or it left its window.
    std::function<void()> onPointerGone;

    // The menu a secondary click on the page opens: the engine's entries, then ours.
    QMenu *buildContextMenu();

    // Off for a view that is a window's whole content (a pop-up), where the keys belong to it.
    bool guardsKeyboardFocus = true;
    // True while program code gives this view the focus itself.
    bool isReceivingFocusFromApp = false;
    // Gives the view the keyboard focus on the program's behalf.
    void focusFromApp();
    // The widget of this view's window that last held the keyboard focus, other than the page.
    QWidget *lastKeyboardOwner() const { return m_lastKeyboardOwner; }
    // Whether the program's last input event is a mouse button press or release inside this view,
    // in its window, less than two seconds ago.
    bool isRecentPointerEventInside() const;

    // Milliseconds of a monotonic clock for the two-second rule; tests drive their own (none: the
    // monotonic clock again).
    static void setClock(std::function<qint64()> now);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class WebViewFocusGuard;
    // Whether a focus arrival for the given reason is taken; a refused one is undone.
    bool acceptsFocusIn(Qt::FocusReason reason);
    void noteFocusOut(Qt::FocusReason reason);
    void noteFocusChanged(QWidget *old, QWidget *now);
    void restoreKeyboardOwner();
    bool containsWidget(const QWidget *widget) const;

    QPointer<QWidget> m_lastKeyboardOwner;
    // The page holds the focus it was given, across the window losing and regaining activation or
    // a menu opening over it.
    bool m_holdsFocus = false;
};

} // namespace bramblet
