#pragma once

// The sidebar row of one agent session: its name, the branch of the worktree it works in, its
// harness icon, and a dot while it waits for input or is marked unread. A click brings forward
// the view that shows it; the menu marks it read or unread and opens the change review.

#include "shell/sidebar/SidebarContext.h"
#include "shell/sidebar/SidebarItemRow.h"

namespace bramblet {

class AgentSidebarRow : public SidebarItemRow {
    Q_OBJECT

public:
    AgentSidebarRow(SidebarContext &context, QWidget *parent = nullptr);

    void setRow(const SidebarRow &row) override;
    void fillMenu(QMenu &menu) override;

    QString displayName() const;
    QString sessionFolder() const;
    bool isInView() const;
    std::optional<QString> attentionText() const;
    std::optional<QString> branchDetail() const;

protected:
    void activate() override;
    void paintOverlay(QPainter &painter) override;

private:
    SidebarContext &m_context;
};

} // namespace bramblet
