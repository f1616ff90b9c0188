#pragma once

// The selection: the workspace (or Focus), the view and the service on screen, and the view and
// service a workspace switch is about to restore. AppState owns the one store (selectionStore());
// each setter sends its signal when the value changed and then runs the state's observer with the
// old value (the workspace switch, the view switch, the theme), as a change made anywhere must.
// A window that shows or follows the selection includes this header; the queries of what the
// selection shows (the selected workspace and view, the Focus list) are answered here too, and the
// Focus list is edited here.

#include "model/Layout.h"
#include "model/Workspace.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

namespace bramblet {

class AppState;

// A workspace switch's view and service to restore.
struct WorkspaceSelection {
    std::optional<QUuid> layoutId;
    std::optional<QUuid> projectId;
    bool operator==(const WorkspaceSelection &) const = default;
};

class SelectionStore : public QObject {
    Q_OBJECT

public:
    // The Focus pseudo-workspace: the views collected from all workspaces.
    static constexpr QUuid focusWorkspaceId{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

    explicit SelectionStore(AppState &state, QObject *parent = nullptr);
    ~SelectionStore() override;

    // Each setter runs the property's observer with the old value.
    std::optional<QUuid> selectedWorkspaceId() const { return m_selectedWorkspaceId; }
    std::optional<QUuid> selectedLayoutId() const { return m_selectedLayoutId; }
    std::optional<QUuid> selectedProjectId() const { return m_selectedProjectId; }
    void setSelectedWorkspaceId(std::optional<QUuid> id);
    void setSelectedLayoutId(std::optional<QUuid> id);
    void setSelectedProjectId(std::optional<QUuid> id);

    // Selects the workspace (or Focus); the selected one again does nothing.
    void selectWorkspace(const QUuid &id);

    // While a workspace switch runs: what it restores (the theme and the saves look at it).
    std::optional<WorkspaceSelection> pendingWorkspaceSelection() const { return m_pendingWorkspaceSelection; }
    void setPendingWorkspaceSelection(std::optional<WorkspaceSelection> selection)
    {
        m_pendingWorkspaceSelection = selection;
    }

    // The stored records of the selected workspace and view; none when nothing is selected or the
    // selected id names nothing stored.
    std::optional<Workspace> selectedWorkspace() const;
    std::optional<Layout> selectedLayout() const;
    bool isFocusWorkspaceSelected() const { return m_selectedWorkspaceId == focusWorkspaceId; }
    // The Focus list as shown: the listed views that exist, then Focus's own views not listed.
    QList<Layout> focusLayouts() const;

    // The Focus list's edits; the list is kept in the settings and saved at once. Adding an id
    // already listed does nothing; a view of Focus itself stays on it.
    void addLayoutToFocus(const QUuid &layoutId);
    void removeLayoutFromFocus(const QUuid &layoutId);
    // Takes the view off the list (Focus's own views too) and, while Focus is shown, selects its
    // neighbour there in place of it.
    void takeOffFocusList(const QUuid &layoutId);
    // Moves the Focus tabs at the offsets (of focusLayouts()) before the tab at the target offset,
    // or to the end; by id, so a list holding deleted views cannot shift the move. Refused (false,
    // nothing changed) when an offset names no tab or a tab that is not on the stored list.
    bool moveFocusLayouts(const QSet<int> &offsets, int target);

Q_SIGNALS:
    void selectedWorkspaceIdChanged();
    void selectedLayoutIdChanged();
    void selectedProjectIdChanged();

private:
    AppState &m_state;
    std::optional<QUuid> m_selectedWorkspaceId;
    std::optional<QUuid> m_selectedLayoutId;
    std::optional<QUuid> m_selectedProjectId;
    std::optional<WorkspaceSelection> m_pendingWorkspaceSelection;
};

} // namespace bramblet
