#include "browser/InspectableWebView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>

namespace bramblet {

InspectableWebView::InspectableWebView(QWidget *parent)
    : QWebEngineView(parent)
{}

QMenu *InspectableWebView::buildContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    if (QWebEnginePage *shown = page()) {
        // The engine's entry would open its tools without the pane's panel around them.
        menu->removeAction(shown->action(QWebEnginePage::InspectElement));
    }
    // A separator left at the end by the removal is not doubled.
    const QList<QAction *> entries = menu->actions();
    if (!entries.isEmpty() && !entries.last()->isSeparator()) {
        menu->addSeparator();
    }
    QAction *inspect = menu->addAction(QStringLiteral("Inspect Element"));
    inspect->setObjectName(QStringLiteral("browserInspectElement"));
    connect(inspect, &QAction::triggered, this, [this] {
        if (onInspectElement) {
            onInspectElement();
        }
    });
    return menu;
}

void InspectableWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace bramblet
