#pragma once

// The form that adds a named address to a service (or to a workspace's own links, those listed
// under "No Project"), or edits or deletes one of its addresses. It only collects the label and
// the address; the application state stores them. The address is
// kept exactly as typed: whether it opens is decided when it is opened.

#include "model/ProjectLink.h"
#include "model/Service.h"
#include "model/Workspace.h"
#include "ui/ModalSheet.h"

#include <functional>
#include <optional>

class QPushButton;

namespace bramblet {

class WorkspaceStore;
class SettingsTextField;
class Theme;

class EditProjectLinksSheet : public ModalSheet {
    Q_OBJECT

public:
    // No `linkToEdit`: add mode. `inPopover` gives the form the popover surface instead of a sheet's.
    EditProjectLinksSheet(WorkspaceStore &workspaces, Theme &theme, const Service &project,
                          std::optional<ProjectLink> linkToEdit, std::function<void()> onDismiss, bool inPopover,
                          QWidget *parent = nullptr);
    // The same form for the workspace's own links.
    EditProjectLinksSheet(WorkspaceStore &workspaces, Theme &theme, const Workspace &workspace,
                          std::optional<ProjectLink> linkToEdit, std::function<void()> onDismiss, bool inPopover,
                          QWidget *parent = nullptr);

    bool canSave() const;
    void save();
    void deleteLink();

    bool isEditing() const { return m_linkToEdit.has_value(); }
    SettingsTextField *labelField() const { return m_label; }
    SettingsTextField *urlField() const { return m_url; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Null in add mode.
    QPushButton *deleteButton() const { return m_delete; }

    static constexpr int width = 400;

protected:
    void showEvent(QShowEvent *event) override;
    KeyAction cancelAction() override;

private:
    EditProjectLinksSheet(WorkspaceStore &workspaces, Theme &theme, const Service &project,
                          std::optional<QUuid> workspaceId, std::optional<ProjectLink> linkToEdit,
                          std::function<void()> onDismiss, bool inPopover, QWidget *parent);
    void dismiss();
    Service current() const;

    WorkspaceStore &m_workspaces;
    Service m_project;
    // Set for the workspace's own links; then `m_project` is unused.
    std::optional<QUuid> m_workspaceId;
    std::optional<ProjectLink> m_linkToEdit;
    std::function<void()> m_onDismiss;
    SettingsTextField *m_label;
    SettingsTextField *m_url;
    QPushButton *m_save;
    QPushButton *m_cancel;
    QPushButton *m_delete = nullptr;
};

} // namespace bramblet
