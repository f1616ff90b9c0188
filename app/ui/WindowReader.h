#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace bramblet {

// Shared between a view and its WindowReader so that the view learns the window that hosts it.
struct WindowBox {
    QPointer<QWidget> window;
};

// Attached to a view: keeps box->window set to the view's top-level window, and, with
// `clearsFocusOnOpen`, takes the initial keyboard focus away from anything but an editable text
// entry when that window first becomes active (so a sheet does not open with a focused button).
class WindowReader : public QObject {
    Q_OBJECT

public:
    WindowReader(QWidget *view, std::shared_ptr<WindowBox> box, bool clearsFocusOnOpen);

    // Clears the focus of an active window unless an editable text entry holds it.
    static void clearFocus(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();

    QPointer<QWidget> m_view;
    std::shared_ptr<WindowBox> m_box;
    bool m_clearsFocusOnOpen;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace bramblet
