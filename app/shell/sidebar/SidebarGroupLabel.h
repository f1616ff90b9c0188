#pragma once

// The small capitalised caption above a group of the sidebar's rows ("Services", "Agents",
// "Worktrees", "Actions", "No Project"), and the header of a workspace when several are listed:
// its colour dot, its name in capitals and its number of views.

#include "shell/sidebar/SidebarItemRow.h"

namespace bramblet {

class AppState;

class SidebarGroupLabel : public SidebarRowView {
    Q_OBJECT

public:
    explicit SidebarGroupLabel(Theme &theme, QWidget *parent = nullptr);
    void setRow(const SidebarRow &row) override;
    // Shown in capitals; the text itself is kept.
    QString text() const { return m_row.labelText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &m_theme;
};

class WorkspaceSectionHeader : public SidebarRowView {
    Q_OBJECT

public:
    WorkspaceSectionHeader(AppState &state, Theme &theme, QWidget *parent = nullptr);
    void setRow(const SidebarRow &row) override;
    int viewCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppState &m_state;
    Theme &m_theme;
};

} // namespace bramblet
