#pragma once

// A service's links as a row of small chips in its pane's header. A click opens the address in a
// built-in browser pane (with Ctrl held, in the default web browser); the context menu offers
// both plus Edit and Delete; chips dropped onto each other reorder the list; an optional "+" at
// the end adds a link through the link form in a popover. The same bar shows a workspace's own
// links (those listed under "No Project"). The bar stores nothing itself: every change goes
// through the application state.

#include "model/ProjectLink.h"
#include "model/Service.h"
#include "model/Workspace.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QLayout;
class QMenu;
class QMimeData;

namespace bramblet {

class AppState;
class WorkspaceStore;
class EditProjectLinksSheet;
class LayoutEnvironment;
class ProjectDialogPresenter;
class ProjectLinksBar;
class Theme;

// One link's chip: globe and label on the control colour, lighter under the pointer.
class LinkChip : public QAbstractButton {
    Q_OBJECT

public:
    LinkChip(ProjectLinksBar &bar, const ProjectLink &link, QWidget *parent = nullptr);

    const ProjectLink &link() const { return m_link; }
    bool isHovered() const { return m_hovered; }
    // The modifiers held at the last click's release.
    Qt::KeyboardModifiers clickModifiers() const { return m_clickModifiers; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ProjectLinksBar &m_bar;
    ProjectLink m_link;
    bool m_hovered = false;
    QPoint m_pressAt;
    Qt::KeyboardModifiers m_clickModifiers;
};

class ProjectLinksBar : public QWidget {
    Q_OBJECT

public:
    // `presenter` null: the edit sheet goes straight over the bar's window.
    ProjectLinksBar(AppState &state, Theme &theme, const QUuid &serviceId, bool showsAddButton,
                    ProjectDialogPresenter *presenter, QWidget *parent = nullptr);
    // The workspace's own links; edits go straight to a sheet over the bar's window. Its chips
    // wrap onto further rows when the bar is narrower than they are.
    static ProjectLinksBar *forWorkspace(AppState &state, Theme &theme, const QUuid &workspaceId, bool showsAddButton,
                                         QWidget *parent = nullptr);
    ~ProjectLinksBar() override;

    // The links shown: the service's, or the workspace's own.
    QList<ProjectLink> links() const;
    std::optional<QUuid> workspaceId() const { return m_workspaceId; }

    void setEnvironment(LayoutEnvironment *environment);
    // While the pane offers a detected address, the add button is no guide target.
    void setHasLinkOffer(bool offer) { m_hasLinkOffer = offer; }
    bool hasLinkOffer() const { return m_hasLinkOffer; }
    bool isAddButtonGuideTarget() const { return m_showsAddButton && !m_hasLinkOffer; }

    Service project() const;
    // The workspace of a workspace bar as stored now (a bare record when it is gone).
    Workspace workspace() const;
    QList<LinkChip *> chips() const { return m_chips; }
    LinkChip *chipFor(const QUuid &linkId) const;
    QAbstractButton *addButton() const { return m_add; }

    // The add popover; its form while open.
    bool isAddingLink() const;
    void setAddingLink(bool adding);
    EditProjectLinksSheet *addForm() const;

    // Actions of the chips.
    void open(const ProjectLink &link, bool inBrowser);
    void edit(const ProjectLink &link);
    void remove(const ProjectLink &link);
    // Moves the dropped link to the target's place; false when either is not in this bar's list.
    bool moveLink(const QUuid &droppedId, const ProjectLink &target);
    QMenu *buildMenu(const ProjectLink &link, QWidget *parent);

    // A link just added from the pane's banner: its chip flashes for 0.6 s.
    void flashLink(const QUuid &linkId);
    std::optional<QUuid> flashingLinkId() const { return m_flashing; }

    std::optional<QUuid> draggedLinkId() const { return m_dragged; }
    std::optional<QUuid> dropTargetId() const { return m_dropTarget; }
    bool isSplitDragging() const;
    Theme &theme() const { return m_theme; }

    // A service as its workspace stores it now.
    static std::optional<Service> storedService(const WorkspaceStore &workspaces, const QUuid &serviceId);
    static QMimeData *mimeData(const ProjectLink &link);
    static std::optional<ProjectLink> linkFrom(const QMimeData *mime);

    static constexpr int flashMs = 600;

private:
    friend class LinkChip;
    void rebuild();
    void setDragged(std::optional<QUuid> id);
    void setDropTarget(std::optional<QUuid> id);

    AppState &m_state;
    Theme &m_theme;
    QUuid m_serviceId;
    std::optional<QUuid> m_workspaceId;
    bool m_showsAddButton;
    bool m_hasLinkOffer = false;
    QPointer<ProjectDialogPresenter> m_presenter;
    QPointer<LayoutEnvironment> m_environment;
    QLayout *m_row;
    QList<LinkChip *> m_chips;
    QAbstractButton *m_add = nullptr;
    QPointer<QFrame> m_popover;
    QPointer<EditProjectLinksSheet> m_addForm;
    QList<ProjectLink> m_shown;
    std::optional<QUuid> m_dragged;
    std::optional<QUuid> m_dropTarget;
    std::optional<QUuid> m_flashing;
};

} // namespace bramblet
