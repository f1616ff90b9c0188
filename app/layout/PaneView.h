#pragma once

// The view of one pane of a view's pane tree. It picks what the pane shows from the pane's
// content: the service pane, the empty pane, or the view a later kind of pane gets from the
// window's content factory (its stand-in until then); a placeholder while the pane sits in a
// floating window or its session is gone. Dead panes are removed shortly afterwards, but only
// once the start-up load has completed, so panes whose sessions are still being restored stay.
//
// The whole pane is a drop target for dragged panes and service ids while its view is the
// active one: the edge zones place the dragged pane beside this one, the centre exchanges them,
// and the drop-zone overlay shows the zone under the pointer.

#include "layout/SplitGeometry.h"
#include "model/LayoutNode.h"

#include "ui/LayoutEnvironment.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QMimeData;

namespace bramblet {

class DropZoneOverlay;
class LayoutEnvironment;
struct PaneContext;

class PaneView : public QWidget {
    Q_OBJECT

public:
    enum class Shows { service, empty, agent, browser, device, detached, agentEnded, browserEnded, switchingTab };

    PaneView(PaneContext &context, const LayoutNode::PanelNode &panel, const QUuid &layoutId,
             LayoutEnvironment *environment, QWidget *parent = nullptr);

    const LayoutNode::PanelNode &panelNode() const { return m_panel; }
    QUuid layoutId() const { return m_layoutId; }
    void setPanelNode(const LayoutNode::PanelNode &panel);
    void setEnvironment(LayoutEnvironment *environment);
    LayoutEnvironment *environment() const { return m_environment; }

    Shows shows() const { return m_shows; }
    QWidget *content() const { return m_content; }
    // The accessibility identifier: "pane.service", "pane.empty", ...; empty while detached.
    QString identifier() const;
    // Chooses the content again from the stores.
    void refresh();

    bool isDragTargeted() const { return m_targeted; }
    std::optional<DropZone> activeDropZone() const { return m_zone; }
    DropZoneOverlay *overlay() const { return m_overlay; }
    // The zone a drop at `point` would use: none for a selected group over one of its own panes
    // or over a centre.
    std::optional<DropZone> dropZone(QPointF point) const;
    static bool validateDrop(const QMimeData *mime);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Shows choose() const;
    void showContent(Shows shows);
    void removeEndedSessionPanel();
    void updateZone(QPointF point);
    void setTargeted(bool targeted);
    void applyActivity();

    PaneContext &m_context;
    LayoutNode::PanelNode m_panel;
    QUuid m_layoutId;
    QPointer<LayoutEnvironment> m_environment;
    QMetaObject::Connection m_environmentConnection;
    Shows m_shows = Shows::empty;
    QWidget *m_content = nullptr;
    DropZoneOverlay *m_overlay;
    bool m_targeted = false;
    std::optional<DropZone> m_zone;
};

} // namespace bramblet
