/*
 * Builds a two-field form for one link and passes the result to the workspace store. The public
 * constructors funnel into a private one, which records the target as either a service or a
 * workspace id; whether a link was passed in decides between editing and adding. Typing only
 * re-evaluates whether Save is enabled, and the texts are read from the fields when save() runs.
 * Saving and deleting call the store method that fits the target and then dismiss(), which leaves
 * the closing to the callback.
 */
#include "layout/sheets/EditProjectLinksSheet.h"

#include "layout/sheets/ProjectLinksBar.h"
#include "state/WorkspaceStore.h"
#include "ui/PopoverSurface.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetFolderField.h"
#include "ui/Theme.h"

#include <QPushButton>

namespace bramblet {

// The std::nullopt in the workspace position selects the private constructor and marks the service
// as the target of later store calls.
EditProjectLinksSheet::EditProjectLinksSheet(WorkspaceStore &workspaces, Theme &theme, const Service &project,
                                             std::optional<ProjectLink> linkToEdit, std::function<void()> onDismiss,
                                             bool inPopover, QWidget *parent)
    : EditProjectLinksSheet(workspaces, theme, project, std::nullopt, std::move(linkToEdit), std::move(onDismiss),
                            inPopover, parent)
{}

// Only the workspace's id is kept. The blank Service just fills the parameter: save() and
// deleteLink() test the id first, so they do not reach current().
EditProjectLinksSheet::EditProjectLinksSheet(WorkspaceStore &workspaces, Theme &theme, const Workspace &workspace,
                                             std::optional<ProjectLink> linkToEdit, std::function<void()> onDismiss,
                                             bool inPopover, QWidget *parent)
    : EditProjectLinksSheet(workspaces, theme, Service{}, workspace.id, std::move(linkToEdit), std::move(onDismiss),
                            inPopover, parent)
{}

// The base class is initialised before the members, so the title can still test linkToEdit;
// m_linkToEdit then takes its contents by move, and the body must read the member instead. The
// dismiss lambda may be handed over this early because it reads m_onDismiss when called, not when
// created.
EditProjectLinksSheet::EditProjectLinksSheet(WorkspaceStore &workspaces, Theme &theme, const Service &project,
                                             std::optional<QUuid> workspaceId, std::optional<ProjectLink> linkToEdit,
                                             std::function<void()> onDismiss, bool inPopover, QWidget *parent)
    : ModalSheet(
          theme, linkToEdit ? QStringLiteral("Edit Link") : QStringLiteral("Add Link"), std::nullopt, width,
          [this] { dismiss(); }, !inPopover, parent)
    , m_workspaces(workspaces)
    , m_project(project)
    , m_workspaceId(workspaceId)
    , m_linkToEdit(std::move(linkToEdit))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("editProjectLinksSheet"));
    if (inPopover)
        applyPopoverSurface(this, theme);

    // Edit mode starts from the link's own values; add mode from empty fields.
    m_label = new SettingsTextField(theme, QStringLiteral("Localhost"), m_linkToEdit ? m_linkToEdit->label : QString());
    m_label->setObjectName(QStringLiteral("linkLabel"));
    m_url = new SettingsTextField(theme, QStringLiteral("http://localhost:3000"),
                                  m_linkToEdit ? m_linkToEdit->url : QString(), true);
    m_url->setObjectName(QStringLiteral("linkUrl"));
    addContent(new SheetField(theme, QStringLiteral("Label"), std::nullopt, std::nullopt, m_label));
    addContent(new SheetField(theme, QStringLiteral("URL"), std::nullopt, std::nullopt, m_url));

    // In add mode m_delete stays null, which is why the loop over the buttons tests each one.
    if (m_linkToEdit) {
        m_delete = makeSheetDeleteButton(theme, QStringLiteral("Delete"), [this] { deleteLink(); });
        m_delete->setObjectName(QStringLiteral("delete"));
        addFooterLeading(m_delete);
    }
    m_cancel = SettingsButtonStyle::makeButton(theme, QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { dismiss(); });
    addFooter(m_cancel);
    m_save = SettingsButtonStyle::makeButton(theme, QStringLiteral("Save"), true);
    m_save->setObjectName(QStringLiteral("save"));
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (canSave())
            save();
    });
    addFooter(m_save);

    // Inside a dialog Return would press the first button; here it only submits the field.
    for (QPushButton *button : {m_delete, m_cancel, m_save}) {
        if (button)
            button->setAutoDefault(false);
    }
    const auto refresh = [this] { m_save->setEnabled(canSave()); };
    // Sets the starting state: an add form opens with empty fields and Save disabled, while a link
    // with both texts filled opens with it enabled.
    refresh();
    for (SettingsTextField *field : {m_label, m_url}) {
        connect(field, &SettingsTextField::textChanged, this, refresh);
        // Return in a field gets here even while Save is disabled, so the check is needed again.
        connect(field, &SettingsTextField::submitted, this, [this] {
            if (canSave())
                save();
        });
    }
}

bool EditProjectLinksSheet::canSave() const
{
    // Nothing is trimmed: a single space is a label.
    return !m_label->text().isEmpty() && !m_url->text().isEmpty();
}

void EditProjectLinksSheet::save()
{
    if (m_linkToEdit) {
        // Working on a copy keeps the link's id and replaces just the two texts.
        ProjectLink link = *m_linkToEdit;
        link.label = m_label->text();
        link.url = m_url->text();
        if (m_workspaceId)
            m_workspaces.updateWorkspaceLink(link, *m_workspaceId);
        else
            m_workspaces.updateServiceLink(link, current());
    } else {
        const ProjectLink link{QUuid::createUuid(), m_label->text(), m_url->text()};
        if (m_workspaceId)
            m_workspaces.addWorkspaceLink(link, *m_workspaceId);
        else
            m_workspaces.addServiceLink(link, current());
    }
    dismiss();
}

void EditProjectLinksSheet::deleteLink()
{
    if (!m_linkToEdit)
        return;
    if (m_workspaceId)
        m_workspaces.removeWorkspaceLink(m_linkToEdit->id, *m_workspaceId);
    else
        m_workspaces.removeServiceLink(m_linkToEdit->id, current());
    dismiss();
}

// Looks the service up by id at the moment of the call; if the lookup yields nothing, the copy
// taken when the form opened stands in.
Service EditProjectLinksSheet::current() const
{
    // Changes made elsewhere to the same service while the form was open survive: only the link
    // list changes, on the service as it is stored now.
    return ProjectLinksBar::storedService(m_workspaces, m_project.id).value_or(m_project);
}

// Calling an empty std::function throws, so a form made without a callback does nothing here.
void EditProjectLinksSheet::dismiss()
{
    if (m_onDismiss)
        m_onDismiss();
}

void EditProjectLinksSheet::showEvent(QShowEvent *event)
{
    ModalSheet::showEvent(event);
    // No field is focused when the form opens; the form itself takes the keys.
    setFocus(Qt::OtherFocusReason);
}

ModalSheet::KeyAction EditProjectLinksSheet::cancelAction()
{
    return {[this] { dismiss(); }};
}

} // namespace bramblet
