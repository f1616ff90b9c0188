#pragma once

// The workspace sidebar: a header bar titled "Projects" with the sidebar-wide commands (expand or
// collapse all folders, list every workspace or only the selected one, stop every service, add a
// project folder) above one flat list of rows, rebuilt from the application state whenever it
// changes. Row views are kept by row identity across rebuilds, so hover and open menus survive.
// When no workspace is listed an empty state takes the list's place. The window places it in the
// sidebar column and fills its actions with the sheets and navigation it has.

#include "shell/sidebar/SidebarActions.h"
#include "shell/sidebar/SidebarContext.h"
#include "shell/sidebar/SidebarRowModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace bramblet {

class AppState;
class ChromeIconButton;
class ConfirmationSheetPresenter;
class SidebarRowView;
class SidebarWorktrees;
class Theme;

class WorkspaceListView : public QWidget {
    Q_OBJECT

public:
    enum class HeaderButton { expandAll, showAll, stopAll, addProject };

    WorkspaceListView(AppState &state, Theme &theme, QWidget *parent = nullptr);
    ~WorkspaceListView() override;

    // The window's sheets and navigation; empty platform slots keep their defaults.
    SidebarActions &actions() { return m_actions; }
    void setActions(SidebarActions actions);

    // Derived from the state as it is now.
    QList<Workspace> visibleWorkspaces() const;
    int visibleProjectCount() const;
    QSet<QUuid> visibleProjectIds() const;
    QString emptyStateMessage() const;

    // The rows as last built, and the view drawing one.
    const QList<SidebarRow> &rows() const { return m_rows; }
    SidebarRowView *rowView(const QString &id) const { return m_views.value(id); }
    bool showsEmptyState() const;
    ChromeIconButton *headerButton(HeaderButton which) const;
    QLabel *countLabel() const { return m_count; }
    SidebarWorktrees &worktrees() { return *m_worktrees; }

    // Opening and closing folders, stored with the interface preferences.
    void setProjectsExpanded(bool expand, const QSet<QUuid> &ids);
    void toggleProject(const QUuid &projectId);
    void toggleAllProjects();
    void setShowsAllWorkspaces(bool on);
    void toggleShowsAllWorkspaces();
    void stopAllProcesses();
    // Picks a folder for the workspace, adds it (and its detected service), and opens it.
    void addProjectFolder(const QUuid &workspaceId);
    std::optional<Project> pickAndAddProject(const QUuid &workspaceId);

    // Rebuilds the rows at once; changes of the state are gathered and rebuild on the next turn.
    void rebuild();

private:
    void scheduleRebuild();
    void buildHeader(QWidget *header);
    void updateHeader();
    SidebarRowView *makeView(const SidebarRow &row);
    void followViewModels();

    AppState &m_state;
    Theme &m_theme;
    SidebarActions m_actions;
    std::unique_ptr<SidebarWorktrees> m_worktrees;
    std::unique_ptr<SidebarContext> m_context;
    ConfirmationSheetPresenter *m_confirm = nullptr;

    QLabel *m_count = nullptr;
    ChromeIconButton *m_expandAll = nullptr;
    ChromeIconButton *m_showAll = nullptr;
    ChromeIconButton *m_stopAll = nullptr;
    ChromeIconButton *m_addProject = nullptr;
    QStackedWidget *m_pages = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listBody = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QLabel *m_emptyMessage = nullptr;

    QList<SidebarRow> m_rows;
    QHash<QString, SidebarRowView *> m_views;
    bool m_rebuildPending = false;
    QList<QMetaObject::Connection> m_modelConnections;
};

} // namespace bramblet
