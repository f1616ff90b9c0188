#pragma once

// The project dialogs (edit a link, add or edit a quick command, manage a service's log patterns,
// add a service for a folder) are asked for from many views. Instead of each view owning a sheet,
// one presenter per application holds at most one pending request of each kind, and one host over
// the main window turns each pending request into a window-modal sheet. A sheet's closing clears
// its request; a request with another id counts as another dialog.

#include "layout/sheets/AddProjectSheet.h"
#include "model/LogPattern.h"
#include "model/ProjectAction.h"
#include "model/ProjectLink.h"
#include "model/Service.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>

class QWidget;

namespace bramblet {

class WorkspaceStore;
class ModalSheet;
class EditQuickCommandSheet;
class Theme;

class ProjectDialogPresenter : public QObject {
    Q_OBJECT

public:
    struct EditLinkRequest {
        QUuid id;
        Service project;
        ProjectLink link;
    };
    struct AddQuickCommandRequest {
        QUuid id;
        QuickCommandOwner owner;
    };
    struct EditQuickCommandRequest {
        QUuid id;
        QuickCommandOwner owner;
        QuickCommand command;
    };
    struct ManagePatternsRequest {
        QUuid id;
        Service project;
    };
    struct AddServiceRequest {
        QUuid id;
        QUuid workspaceId;
        QString folder;
        std::function<void(const Service &)> onAdded;
    };

    enum class Kind { editLink, addQuickCommand, editQuickCommand, managePatterns, addService };

    using QObject::QObject;

    const std::optional<EditLinkRequest> &editLinkRequest() const { return m_editLink; }
    const std::optional<AddQuickCommandRequest> &addQuickCommandRequest() const { return m_addQuickCommand; }
    const std::optional<EditQuickCommandRequest> &editQuickCommandRequest() const { return m_editQuickCommand; }
    const std::optional<ManagePatternsRequest> &managePatternsRequest() const { return m_managePatterns; }
    const std::optional<AddServiceRequest> &addServiceRequest() const { return m_addService; }

    void setEditLinkRequest(std::optional<EditLinkRequest> request);
    void setAddQuickCommandRequest(std::optional<AddQuickCommandRequest> request);
    void setEditQuickCommandRequest(std::optional<EditQuickCommandRequest> request);
    void setManagePatternsRequest(std::optional<ManagePatternsRequest> request);
    void setAddServiceRequest(std::optional<AddServiceRequest> request);
    void clear(Kind kind);

    // The id of the pending request of a kind, if any.
    std::optional<QUuid> pendingId(Kind kind) const;
    // A link edit, an added quick command or a pattern list is being worked on: panes treat this
    // as an open modal.
    bool hasPaneModal() const;

    // Requests as the requesters make them: an edit takes the edited item's id, others a new one.
    void editLink(const Service &project, const ProjectLink &link);
    void addQuickCommand(const QuickCommandOwner &owner);
    void editQuickCommand(const QuickCommandOwner &owner, const QuickCommand &command);
    void managePatterns(const Service &project);
    void addService(const QUuid &workspaceId, const QString &folder, std::function<void(const Service &)> onAdded);

Q_SIGNALS:
    void requestChanged(bramblet::ProjectDialogPresenter::Kind kind);

private:
    std::optional<EditLinkRequest> m_editLink;
    std::optional<AddQuickCommandRequest> m_addQuickCommand;
    std::optional<EditQuickCommandRequest> m_editQuickCommand;
    std::optional<ManagePatternsRequest> m_managePatterns;
    std::optional<AddServiceRequest> m_addService;
};

// Shows the presenter's pending requests as sheets over `window`. The log-pattern request has no
// sheet of its own here until one is given through `patternsSheet`.
class ProjectDialogHost : public QObject {
    Q_OBJECT

public:
    // Builds the log-pattern sheet: the service, the save handler taking the edited list, and the
    // dismissal; null leaves that request without a sheet.
    using PatternsSheetFactory = std::function<ModalSheet *(
        const Service &, std::function<void(const QList<LogPattern> &)> onSave, std::function<void()> onDismiss)>;

    // The stores are those the add-service sheet takes; the other sheets and the pattern list's
    // save use the workspaces among them.
    ProjectDialogHost(ProjectDialogPresenter &presenter, AddProjectSheet::Stores stores, Theme &theme, QWidget *window,
                      QObject *parent = nullptr);

    PatternsSheetFactory patternsSheet;

    // The sheet shown for a kind right now, if any.
    ModalSheet *sheet(ProjectDialogPresenter::Kind kind) const;

private:
    struct Shown {
        QPointer<ModalSheet> sheet;
        std::optional<QUuid> id;
    };

    void follow(ProjectDialogPresenter::Kind kind);
    ModalSheet *build(ProjectDialogPresenter::Kind kind);
    void savePatterns(const QList<LogPattern> &patterns);

    ProjectDialogPresenter &m_presenter;
    AddProjectSheet::Stores m_stores;
    Theme &m_theme;
    QPointer<QWidget> m_window;
    std::array<Shown, 5> m_shown;
};

// The sheet that adds a quick command to `owner`, offering the scripts of its folder's package.json:
// "Save" adds the command and dismisses; Cancel, Escape and the close button only dismiss.
EditQuickCommandSheet *makeAddQuickCommandSheet(WorkspaceStore &workspaces, Theme &theme,
                                                const QuickCommandOwner &owner, std::function<void()> dismiss);

} // namespace bramblet
