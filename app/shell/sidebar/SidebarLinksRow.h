#pragma once

// The row under "No Project" that holds the workspace's own links (those a removed folder left
// behind) as the links bar's chips, with its "+" to add another. Chips open, edit, delete and
// reorder the workspace's links through the application state.

#include "layout/sheets/ProjectLinksBar.h"
#include "shell/sidebar/SidebarContext.h"
#include "shell/sidebar/SidebarItemRow.h"

#include <QPointer>

namespace bramblet {

class SidebarLinksRow : public SidebarRowView {
    Q_OBJECT

public:
    explicit SidebarLinksRow(SidebarContext &context, QWidget *parent = nullptr);
    void setRow(const SidebarRow &row) override;

    ProjectLinksBar *bar() const { return m_bar; }

private:
    SidebarContext &m_context;
    QPointer<ProjectLinksBar> m_bar;
};

} // namespace bramblet
