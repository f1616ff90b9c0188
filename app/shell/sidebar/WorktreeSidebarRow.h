#pragma once

// The sidebar row of one other git worktree of a folder: named by its branch (or short head), with
// how many services run from it and whether it is locked. A click opens the change review; the
// menu shows its views, starts an agent or a shell there, runs services from it, reveals or
// copies its folder and removes it.

#include "model/Layout.h"
#include "shell/sidebar/SidebarContext.h"
#include "shell/sidebar/SidebarItemRow.h"

namespace bramblet {

class WorktreeSidebarRow : public SidebarItemRow {
    Q_OBJECT

public:
    WorktreeSidebarRow(SidebarContext &context, QWidget *parent = nullptr);

    void setRow(const SidebarRow &row) override;
    void fillMenu(QMenu &menu) override;

    QString worktreeName() const;
    QString detailText() const;

protected:
    void activate() override;

private:
    QList<Layout> viewsInWorktree() const;

    SidebarContext &m_context;
};

} // namespace bramblet
