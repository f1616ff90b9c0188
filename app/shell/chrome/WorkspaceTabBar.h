#pragma once

// The strip of workspace tabs in the title row: the Focus tab, one tab per workspace in stored
// order, and the button that creates a workspace. The bar carries out what its tabs report:
// selection (also by Alt+1 for Focus and Alt+2 to Alt+9 for the first eight workspaces), the edit
// and add-project sheets, starting, stopping and restarting a workspace's services one after
// another, deleting a workspace after a destructive confirmation that names what goes, reordering
// workspaces by dragging a tab onto another, moving a dropped view into a workspace and adding a
// dropped view to the Focus list.
//
// The workspace edit sheet and the add-project sheet belong to other parts of the program; the
// window hands them in through Sheets. Until it does, "Add workspace" and "Add Project" do nothing.

#include "model/Workspace.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QMimeData;
class QScrollArea;

namespace bramblet {

class AppState;
class ChromeIconButton;
class ChromeRefresh;
class ConfirmationSheetPresenter;
struct ConfirmationRequest;
class FocusWorkspaceTab;
class Theme;
class WorkspaceTab;

class WorkspaceTabBar : public QWidget {
    Q_OBJECT

public:
    struct Sheets {
        // Shows the workspace edit sheet for a draft (isNew) or a stored workspace over `parent`;
        // exactly one of the two callbacks runs when it closes.
        std::function<void(QWidget *parent, const Workspace &workspace, bool isNew,
                           std::function<void(const Workspace &)> onSave, std::function<void()> onDismiss)>
            editWorkspace;
        // Shows the add-project sheet for the workspace; onDismiss runs when it closes.
        std::function<void(QWidget *parent, const QUuid &workspaceId, std::function<void()> onDismiss)> addProject;
    };

    WorkspaceTabBar(AppState &state, Theme &theme, QWidget *parent = nullptr);
    ~WorkspaceTabBar() override;

    void setSheets(Sheets sheets) { m_sheets = std::move(sheets); }

    FocusWorkspaceTab *focusTab() const { return m_focusTab; }
    const QList<WorkspaceTab *> &workspaceTabs() const { return m_tabs; }
    WorkspaceTab *tabFor(const QUuid &workspaceId) const;
    ChromeIconButton *addButton() const { return m_addButton; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The delete question, while one is asked.
    ConfirmationSheetPresenter *deleteConfirmation() const { return m_confirm; }
    std::optional<QUuid> workspaceBeingCreated() const { return m_creating; }

    // Rebuilds the tabs from the state now (changes also rebuild on the next turn by themselves).
    void rebuild();

    // The question asked before a workspace is deleted; `onDelete` runs on "Delete".
    static ConfirmationRequest deleteRequest(const AppState &state, const Workspace &workspace,
                                             std::function<void()> onDelete);
    // A new workspace's draft: empty name, a random palette colour, both dates now.
    static Workspace makeDraft();

    static const QStringList &colorPalette();
    static constexpr const char *focusColorHex = "7C93FF";

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void select(const QUuid &id);
    void createWorkspace();
    void editWorkspace(const Workspace &workspace);
    void addProject(const QUuid &workspaceId);
    void startAll(const Workspace &workspace);
    void stopAll(const Workspace &workspace);
    void restartAll(const Workspace &workspace);
    void askToDelete(const Workspace &workspace);
    void clearFocus();

    bool dragOverWorkspace(const QUuid &target, const QMimeData *mime);
    void dragLeftWorkspace(const QUuid &target);
    bool dropOnWorkspace(const QUuid &target, const QMimeData *mime);
    bool dropOnFocus(const QMimeData *mime);
    bool reorder(const QUuid &dragged, const QUuid &target);
    void applyDragMarks();
    void installShortcuts();

    AppState &m_state;
    Theme &m_theme;
    Sheets m_sheets;
    ChromeRefresh *m_refresh;
    QScrollArea *m_scroll;
    QWidget *m_strip = nullptr;
    FocusWorkspaceTab *m_focusTab = nullptr;
    QList<WorkspaceTab *> m_tabs;
    ChromeIconButton *m_addButton = nullptr;
    ConfirmationSheetPresenter *m_confirm;

    std::optional<QUuid> m_creating;
    std::optional<QUuid> m_editing;
    std::optional<QUuid> m_addProjectWorkspaceId;
    std::optional<QUuid> m_pendingDelete;
    std::optional<QUuid> m_draggedWorkspace;
    std::optional<QUuid> m_dropTargetId;
    bool m_focusDropTargeted = false;
};

} // namespace bramblet
