#pragma once

// The view a browser pane shows its tab's page in. On top of the engine's view it ends the page's
// context menu with a separator and "Inspect Element" (the engine's own inspect entry is taken out,
// so the one the program handles is the only one), which opens the tab's inspector at the element
// under the pointer.

#include <QWebEngineView>

#include <functional>

class QMenu;

namespace bramblet {

class InspectableWebView : public QWebEngineView {
    Q_OBJECT
public:
    explicit InspectableWebView(QWidget *parent = nullptr);

    // Run by "Inspect Element"; unset: the entry does nothing.
    std::function<void()> onInspectElement;

    // The menu a secondary click on the page opens: the engine's entries, then ours.
    QMenu *buildContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

} // namespace bramblet
