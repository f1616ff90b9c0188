#pragma once

// The row that heads one project folder in the sidebar: chevron, name, path (cut at its start),
// how many of its services run, and a warning while the folder is gone from disk. A click opens
// or closes the folder; the menu starts and stops its services, adds a service, a quick command
// or a worktree, opens the change review, renames, reveals, relocates, moves and deletes it.

#include "shell/sidebar/SidebarContext.h"
#include "shell/sidebar/SidebarItemRow.h"

namespace bramblet {

class ProjectSidebarHeader : public SidebarRowView {
    Q_OBJECT

public:
    ProjectSidebarHeader(SidebarContext &context, QWidget *parent = nullptr);

    void setRow(const SidebarRow &row) override;
    // The warning's explanation at a point of the header; empty off the warning or with the folder there.
    QString toolTipAt(const QPoint &at) const;
    void fillMenu(QMenu &menu);

    int runningCount() const;
    bool folderExists() const;
    // "2/5", empty without services.
    QString countText() const;
    QString folderMissingMessage() const;
    bool isHovered() const { return m_hovered; }
    // The warning button's rectangle; empty while the folder exists.
    QRect warningRect() const;

    static constexpr int rowHeight = 30;
    static constexpr int topGap = 8;

signals:
    void toggled(const QUuid &projectId);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QRect rowRect() const;
    void chooseNewFolder();
    void confirmRename();
    void confirmDelete();
    void confirmFolderMissing();

    SidebarContext &m_context;
    bool m_hovered = false;
};

} // namespace bramblet
