/*
 * Answers the window and focus questions from Qt's application-wide state at each call and stores
 * nothing, so an answer holds only for that moment.
 */
#include "shell/ShortcutContext.h"

#include "ui/FindBar.h"

#include <QApplication>
#include <QGuiApplication>

namespace bramblet {

bool ShortcutContext::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QWidget *ShortcutContext::keyWindowWidget() const
{
    return QApplication::activeWindow();
}

// Asks the virtual keyWindowWidget(), so an override of that changes this answer too. The title
// must match exactly: "Bramblet - Settings" counts as other.
KeyWindow ShortcutContext::keyWindow() const
{
    const QWidget *window = keyWindowWidget();
    if (window == nullptr)
        return KeyWindow::none;
    return window->windowTitle() == QLatin1String("Bramblet") ? KeyWindow::main : KeyWindow::other;
}

bool ShortcutContext::keyWindowHasSheet() const
{
    const QWidget *modal = QApplication::activeModalWidget();
    // A modal widget without a parent does not count as a sheet.
    return modal != nullptr && modal->parentWidget() != nullptr;
}

bool ShortcutContext::terminalHasFocus() const
{
    const QWidget *focus = QApplication::focusWidget();
    // Compared by class name, namespace included, so renaming the class means changing this text.
    return focus != nullptr && focus->inherits("Gossamvex::TerminalView");
}

FindHost *ShortcutContext::focusedFindHost() const
{
    return FindHost::around(QApplication::focusWidget());
}

bool ShortcutContext::focusCancelsOnEscape() const
{
    for (const QWidget *w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->property(cancelsOnEscapeProperty).toBool())
            return true;
        // The window itself is still checked, but the climb ends there: a mark on a dialog's
        // parent does not count.
        if (w->isWindow())
            break;
    }
    return false;
}

QList<QWidget *> ShortcutContext::windows() const
{
    // Qt includes hidden top-level widgets in this list.
    return QApplication::topLevelWidgets();
}

} // namespace bramblet
