#pragma once

// The behaviour the title row's and the view row's tabs share on top of the kit's BlockTab: a click
// selects, a right click opens the tab's menu, a press and move drags the tab's payload, and a tab
// may take drops. The tab decides nothing: each of these goes to a closure its bar gives it. The bar
// also sets the two drag marks the tab draws: the dimming of the tab being dragged and the outline
// of the tab under a drag.

#include "ui/BlockTab.h"

#include <QPixmap>
#include <QPoint>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QMenu;
class QMimeData;

namespace bramblet {

// The name as a tab shows it: cut with "…" beyond `maximumNameWidth` pixels in that font.
QString elidedTabName(const QString &name, const QFont &font);
inline constexpr int maximumNameWidth = 200;

class ChromeTab : public BlockTab {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onClick;
        // Builds the context menu; the tab shows it and deletes it when it closes.
        std::function<void(QMenu &menu)> buildMenu;
        // The payload of a drag and its preview; without it the tab is not draggable.
        std::function<QMimeData *()> dragPayload;
        std::function<QPixmap()> dragPreview;
        // The drag's preview is up / the drag ended, dropped or not.
        std::function<void()> onDragStarted;
        std::function<void()> onDragEnded;
        // A drag over the tab: whether the tab takes it (enter and every move).
        std::function<bool(const QMimeData *)> onDragOver;
        std::function<void()> onDragLeave;
        // Whether the drop was taken.
        std::function<bool(const QMimeData *)> onDrop;
    };

    ChromeTab(Theme &theme, QWidget *parent = nullptr);

    void setActions(Actions actions);
    // Adds the drag source and drop target parts to the tab's own click and menu.
    void addDragHandling(std::function<QMimeData *()> payload, std::function<QPixmap()> preview,
                         std::function<void()> started, std::function<void()> ended,
                         std::function<bool(const QMimeData *)> over, std::function<void()> leave,
                         std::function<bool(const QMimeData *)> drop);
    bool isHovered() const { return m_hovered; }
    // Called with the new hover flag after the tab repainted its own marks.
    std::function<void(bool)> onHoverChanged;

    // The 2-pixel outline drawn inside the tab while a drag is over it; none draws nothing.
    void setDropOutline(std::optional<QColor> color);
    std::optional<QColor> dropOutline() const { return m_outline; }
    // The tab being dragged draws at 30%.
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }

    // The context menu as the tab would show it; the caller owns it.
    QMenu *makeMenu();

    static constexpr qreal dimmedOpacity = 0.3;
    static constexpr int outlineWidth = 2;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void startDrag();

    Actions m_actions;
    bool m_hovered = false;
    bool m_dimmed = false;
    std::optional<QColor> m_outline;
    std::optional<QPoint> m_pressPosition;
    QGraphicsOpacityEffect *m_opacity = nullptr;
};

} // namespace bramblet
