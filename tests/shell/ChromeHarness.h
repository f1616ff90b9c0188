#pragma once

// The title row's and the view row's bars on a loaded state of their own, in one offscreen window
// whose theme follows the state's, as the main window's does. Drags started by a tab are handed to
// a drop target the test names, with the very payload the tab offered.

#include "ShellStateFixture.h"
#include "shell/chrome/ChromeDrag.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace bramblet::test {

struct ChromeWorld {
    LoadedState s;
    AppState *state = s.state;
    Theme theme{state->theme()};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout *column = new QVBoxLayout(window.get());

    ChromeWorld()
    {
        QObject::connect(state, &AppState::themeChanged, &theme, [this] { theme.setColors(state->theme()); });
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        window->resize(900, 200);
    }
    ~ChromeWorld() { window.reset(); }

    template<typename W>
    W *place(W *widget)
    {
        column->addWidget(widget);
        return widget;
    }
    void show()
    {
        column->addStretch(1);
        // The window's own colour is the theme's, as the main window's is.
        window->setAutoFillBackground(true);
        theme.follow(window.get(), [this] { window->setPalette(theme.palette()); });
        window->show();
        StateHarness::settle();
    }
};

// While it lives, a tab's drag is delivered to whatever `target()` names at that moment: enter,
// move and drop at its centre. `during` runs while the drag is under way (the tab is dimmed then).
struct DeliveredDrag {
    std::function<QWidget *()> target;
    std::function<void()> during;
    bool accepted = false;
    ChromeDragRunner saved = chromeDragRunner();

    DeliveredDrag()
    {
        chromeDragRunner() = [this](QWidget *, QMimeData *payload, const QPixmap &) {
            std::unique_ptr<QMimeData> owned(payload);
            QWidget *to = target ? target() : nullptr;
            if (!to)
                return Qt::IgnoreAction;
            const QPoint at = to->rect().center();
            QDragEnterEvent enter(at, Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(to, &enter);
            QDragMoveEvent move(at, Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(to, &move);
            if (during)
                during();
            if (!enter.isAccepted())
                return Qt::IgnoreAction;
            QDropEvent drop(at, Qt::MoveAction, payload, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(to, &drop);
            accepted = drop.isAccepted();
            return accepted ? Qt::MoveAction : Qt::IgnoreAction;
        };
    }
    ~DeliveredDrag() { chromeDragRunner() = saved; }
};

// A press on the widget and a move beyond the drag distance with the button held.
inline void dragWithMouse(QWidget *widget)
{
    const QPointF at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    const QPointF to = at + QPointF(QApplication::startDragDistance() + 8, 0);
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

inline void clickOn(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The menu item of that title (a submenu is searched by its "Submenu/Item" path), or null.
inline QAction *menuItem(QMenu *menu, const QString &path)
{
    const QStringList parts = path.split(u'/');
    QMenu *current = menu;
    for (int i = 0; i < parts.size(); ++i) {
        QAction *found = nullptr;
        for (QAction *action : current->actions()) {
            if (action->text() == parts.at(i))
                found = action;
        }
        if (!found)
            return nullptr;
        if (i == parts.size() - 1)
            return found;
        current = found->menu();
        if (!current)
            return nullptr;
    }
    return nullptr;
}

// The menu's items as one line, dividers as "|".
inline QString menuOutline(QMenu *menu)
{
    QStringList items;
    for (QAction *action : menu->actions())
        items.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    return items.join(u',');
}

} // namespace bramblet::test
