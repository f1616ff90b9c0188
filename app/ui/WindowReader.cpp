/*
 * Hands a view's hosting window to its owner through a shared box and, on request, clears the
 * focus that window starts with. The constructor and the view's later parent changes and shows
 * lead to attach, which updates the box and decides which window to watch. The watch ends with
 * that window's first activation.
 */
#include "ui/WindowReader.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace bramblet {

namespace {

bool isEditableText(QWidget *w)
{
    // Walks up from the focused widget, because focus may sit on an inner child of the editor. The
    // nearest editor decides, so a read-only one inside an editable one counts as not editable.
    for (; w; w = w->parentWidget()) {
        if (auto *line = qobject_cast<QLineEdit *>(w))
            return !line->isReadOnly();
        if (auto *text = qobject_cast<QTextEdit *>(w))
            return !text->isReadOnly();
        if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            return !plain->isReadOnly();
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            return !spin->isReadOnly();
    }
    return false;
}

} // namespace

WindowReader::WindowReader(QWidget *view, std::shared_ptr<WindowBox> box, bool clearsFocusOnOpen)
    : QObject(view)
    , m_view(view)
    , m_box(std::move(box))
    , m_clearsFocusOnOpen(clearsFocusOnOpen)
{
    view->installEventFilter(this);
    attach();
}

void WindowReader::attach()
{
    if (!m_view)
        return;
    QWidget *window = m_view->window();
    if (m_box)
        m_box->window = window;
    // The view has moved to another window, so the filter must leave the old one or its activation
    // would still clear focus there.
    if (m_watchedWindow && m_watchedWindow != window) {
        m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = nullptr;
    }
    // Only a window that has not been shown yet is watched: one already on screen keeps its focus.
    if (m_clearsFocusOnOpen && window && !window->isVisible() && m_watchedWindow != window) {
        m_watchedWindow = window;
        window->installEventFilter(this);
    }
}

void WindowReader::clearFocus(QWidget *window)
{
    if (!window || !window->isActiveWindow())
        return;
    QWidget *focus = window->focusWidget();
    if (focus && focus != window && !isEditableText(focus))
        focus->clearFocus();
}

bool WindowReader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        attach();
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate) {
        // The first activation only; a second pass after the toolkit has placed its initial focus.
        QPointer<QWidget> window = m_watchedWindow;
        // Unhooked before the focus is cleared, so later activations leave the user's focus alone.
        m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = nullptr;
        clearFocus(window);
        QTimer::singleShot(0, window, [window] { clearFocus(window); });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bramblet
