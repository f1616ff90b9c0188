/*
 * Turns requests for project dialogs into sheets over one window. A requester fills a slot in the
 * presenter, the presenter signals the kind, and the host compares the slot's id with the sheet it
 * has up, then leaves it, dismisses it or builds another. Closing runs the other way: a sheet's
 * dismiss callback, or the destruction of its dialog, clears the slot, and that brings the host
 * back to an empty entry. The slots decide what should be open; the host's m_shown array follows
 * them, one entry per Kind.
 */
#include "layout/sheets/ProjectDialogPresenter.h"

#include "layout/sheets/AddProjectSheet.h"
#include "layout/sheets/EditProjectLinksSheet.h"
#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/SheetPresentation.h"
#include "state/AppState.h"
#include "state/WorkspaceStore.h"

#include <QDialog>

#include <memory>

namespace bramblet {

using Kind = ProjectDialogPresenter::Kind;

// ---- ProjectDialogPresenter -------------------------------------------------------------------------

void ProjectDialogPresenter::setEditLinkRequest(std::optional<EditLinkRequest> request)
{
    // Stored before the signal goes out, because a directly connected host reads the slot while
    // the emit is still running. Setting an equal value emits again; follow() filters repeats by
    // id.
    m_editLink = std::move(request);
    Q_EMIT requestChanged(Kind::editLink);
}

void ProjectDialogPresenter::setAddQuickCommandRequest(std::optional<AddQuickCommandRequest> request)
{
    m_addQuickCommand = std::move(request);
    Q_EMIT requestChanged(Kind::addQuickCommand);
}

void ProjectDialogPresenter::setEditQuickCommandRequest(std::optional<EditQuickCommandRequest> request)
{
    m_editQuickCommand = std::move(request);
    Q_EMIT requestChanged(Kind::editQuickCommand);
}

void ProjectDialogPresenter::setManagePatternsRequest(std::optional<ManagePatternsRequest> request)
{
    m_managePatterns = std::move(request);
    Q_EMIT requestChanged(Kind::managePatterns);
}

void ProjectDialogPresenter::setAddServiceRequest(std::optional<AddServiceRequest> request)
{
    m_addService = std::move(request);
    Q_EMIT requestChanged(Kind::addService);
}

// Goes through the setters so that emptying a slot also emits requestChanged, which is what takes
// the sheet down.
void ProjectDialogPresenter::clear(Kind kind)
{
    switch (kind) {
    case Kind::editLink:
        setEditLinkRequest(std::nullopt);
        break;
    case Kind::addQuickCommand:
        setAddQuickCommandRequest(std::nullopt);
        break;
    case Kind::editQuickCommand:
        setEditQuickCommandRequest(std::nullopt);
        break;
    case Kind::managePatterns:
        setManagePatternsRequest(std::nullopt);
        break;
    case Kind::addService:
        setAddServiceRequest(std::nullopt);
        break;
    }
}

std::optional<QUuid> ProjectDialogPresenter::pendingId(Kind kind) const
{
    // The request structs share no base type; a generic lambda suits them because each has a
    // member called id.
    const auto idOf = [](const auto &request) -> std::optional<QUuid> {
        return request ? std::optional(request->id) : std::nullopt;
    };
    switch (kind) {
    case Kind::editLink:
        return idOf(m_editLink);
    case Kind::addQuickCommand:
        return idOf(m_addQuickCommand);
    case Kind::editQuickCommand:
        return idOf(m_editQuickCommand);
    case Kind::managePatterns:
        return idOf(m_managePatterns);
    case Kind::addService:
        return idOf(m_addService);
    }
    return std::nullopt;
}

// Reads the slots and not the sheets, so it is true from the moment of the request, even if the
// host has no sheet to show for it. A quick command edit or an added service does not count.
bool ProjectDialogPresenter::hasPaneModal() const
{
    return m_editLink || m_addQuickCommand || m_managePatterns;
}

void ProjectDialogPresenter::editLink(const Service &project, const ProjectLink &link)
{
    // The link's own id makes a repeated request for the same link keep the sheet that is already
    // open.
    setEditLinkRequest(EditLinkRequest{link.id, project, link});
}

void ProjectDialogPresenter::addQuickCommand(const QuickCommandOwner &owner)
{
    // A fresh id makes every call another dialog: a sheet of this kind still open is dismissed and
    // a new one built.
    setAddQuickCommandRequest(AddQuickCommandRequest{QUuid::createUuid(), owner});
}

void ProjectDialogPresenter::editQuickCommand(const QuickCommandOwner &owner, const QuickCommand &command)
{
    setEditQuickCommandRequest(EditQuickCommandRequest{command.id, owner, command});
}

void ProjectDialogPresenter::managePatterns(const Service &project)
{
    setManagePatternsRequest(ManagePatternsRequest{QUuid::createUuid(), project});
}

void ProjectDialogPresenter::addService(const QUuid &workspaceId, const QString &folder,
                                        std::function<void(const Service &)> onAdded)
{
    setAddServiceRequest(AddServiceRequest{QUuid::createUuid(), workspaceId, folder, std::move(onAdded)});
}

// ---- ProjectDialogHost ------------------------------------------------------------------------------

EditQuickCommandSheet *makeAddQuickCommandSheet(AppState &state, Theme &theme, const QuickCommandOwner &owner,
                                                std::function<void()> dismiss)
{
    return new EditQuickCommandSheet(state.workspaceStore(), theme, owner, std::nullopt, std::move(dismiss));
}

ProjectDialogHost::ProjectDialogHost(ProjectDialogPresenter &presenter, AppState &state, Theme &theme, QWidget *window,
                                     QObject *parent)
    : QObject(parent)
    , m_presenter(presenter)
    , m_state(state)
    , m_theme(theme)
    , m_window(window)
{
    // Requests made before the host existed sent their signal to nobody, so every kind is followed
    // once by hand. patternsSheet is still empty at this point.
    connect(&presenter, &ProjectDialogPresenter::requestChanged, this, &ProjectDialogHost::follow);
    for (Kind kind :
         {Kind::editLink, Kind::addQuickCommand, Kind::editQuickCommand, Kind::managePatterns, Kind::addService})
        follow(kind);
}

ModalSheet *ProjectDialogHost::sheet(Kind kind) const
{
    // The enum's numeric value is the index, so the array's size of 5 has to grow with Kind.
    return m_shown[static_cast<size_t>(kind)].sheet;
}

void ProjectDialogHost::follow(Kind kind)
{
    Shown &shown = m_shown[static_cast<size_t>(kind)];
    const std::optional<QUuid> pending = m_presenter.pendingId(kind);
    // Nothing to do if the same request has its sheet up, or if nothing is pending and nothing was
    // shown. The same id without a live sheet goes on and builds one.
    if (pending == shown.id && (shown.sheet || !pending))
        return;
    // Another request, or none: the sheet of the old one goes first.
    if (QPointer<ModalSheet> old = shown.sheet) {
        // Emptied before the dismissal: when the old dialog is destroyed, its handler below finds
        // another id or none and leaves the new request alone.
        shown.sheet = nullptr;
        shown.id.reset();
        dismissSheet(old);
    }
    // Recorded even when no sheet follows; the next signal for this request then tries again.
    shown.id = pending;
    if (!pending || !m_window)
        return;
    ModalSheet *sheet = build(kind);
    if (!sheet)
        return;
    // Entered before presenting, so a follow() that runs meanwhile does not build a second sheet.
    shown.sheet = sheet;
    QDialog *dialog = presentSheet(sheet, m_window);
    // The window closing the sheet by its own means clears the request the same way.
    const QUuid id = *pending;
    connect(dialog, &QObject::destroyed, this, [this, kind, id] {
        Shown &now = m_shown[static_cast<size_t>(kind)];
        // If request A was replaced by B, the entry holds B when A's dialog goes, and nothing is
        // cleared. Otherwise the entry is emptied first, so the follow() set off by clear() finds
        // both ids empty and returns.
        if (now.id == id) {
            now.sheet = nullptr;
            now.id.reset();
            if (m_presenter.pendingId(kind) == id)
                m_presenter.clear(kind);
        }
    });
}

// Needs a pending request of this kind, as the optionals are dereferenced unchecked; follow()
// makes sure of that.
ModalSheet *ProjectDialogHost::build(Kind kind)
{
    ProjectDialogPresenter *presenter = &m_presenter;
    // Clears the request and does not touch the sheet: the dismissal follows from the signal.
    const auto dismiss = [presenter, kind] { presenter->clear(kind); };
    switch (kind) {
    case Kind::editLink: {
        const auto &request = *m_presenter.editLinkRequest();
        return new EditProjectLinksSheet(m_state.workspaceStore(), m_theme, request.project, request.link, dismiss,
                                         false);
    }
    case Kind::addQuickCommand:
        return makeAddQuickCommandSheet(m_state, m_theme, m_presenter.addQuickCommandRequest()->owner, dismiss);
    case Kind::editQuickCommand: {
        const auto &request = *m_presenter.editQuickCommandRequest();
        return new EditQuickCommandSheet(m_state.workspaceStore(), m_theme, request.owner, request.command, dismiss);
    }
    case Kind::managePatterns: {
        if (!patternsSheet)
            return nullptr;
        const auto &request = *m_presenter.managePatternsRequest();
        return patternsSheet(
            request.project, [this](const QList<LogPattern> &patterns) { savePatterns(patterns); }, dismiss);
    }
    case Kind::addService: {
        const auto &request = *m_presenter.addServiceRequest();
        return new AddProjectSheet({m_state.workspaceStore(), m_state.serviceRunStore(), m_state.panelUIStore()},
                                   m_theme, request.workspaceId, request.folder, request.onAdded, dismiss);
    }
    }
    return nullptr;
}

void ProjectDialogHost::savePatterns(const QList<LogPattern> &patterns)
{
    // A save that arrives after the request was cleared is dropped.
    const auto &request = m_presenter.managePatternsRequest();
    if (!request)
        return;
    // Only the pattern list changes, on the service the request captured.
    Service changed = request->project;
    changed.logPatterns = patterns;
    m_state.updateService(changed);
    // Comes last, because `request` refers to the very slot this empties.
    m_presenter.clear(Kind::managePatterns);
}

} // namespace bramblet
