/*
 * Follows values in the stores and turns them into sheets over the main window. A store's change
 * signal runs an update method, which compares the stored value with what is on screen and opens,
 * replaces or closes to match. The way back is a callback: it empties the stored value, and the
 * store's next signal brings the update round again. Sheets are held in QPointer slots, so one
 * that is destroyed on closing leaves its slot empty. Creating the first workspace is the
 * exception: a flag kept here drives it, not a stored value.
 */
#include "shell/window/MainWindowSheets.h"

#include "model/WorkspaceColorPalette.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/ServiceRunStore.h"
#include "state/StateAccess.h"
#include "state/WorkspaceOperations.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/ModalSheet.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SheetWindow.h"
#include "ui/Theme.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bramblet {

// Connects the stores' signals but shows nothing yet. The two presenters take callbacks that empty
// the stored value they stand for, which is what keeps the store and the screen in step.
MainWindowSheets::MainWindowSheets(AppState &state, Theme &theme, QWidget *window, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_theme(theme)
    , m_window(window)
    , m_restart(new ConfirmationSheetPresenter(
          window, theme, [this] { serviceRunStoreOf(m_state).setPendingViewRestart(std::nullopt); }))
    , m_alert(new ConfirmationSheetPresenter(window, theme,
                                             [this] { panelUIStoreOf(m_state).setWorktreeAlert(std::nullopt); }))
{
    // The callbacks above capture this object, so the presenters are tied to its lifetime.
    m_restart->setParent(this);
    m_alert->setParent(this);
    connect(&serviceRunStoreOf(state), &ServiceRunStore::pendingViewRestartChanged, this,
            &MainWindowSheets::updateRestart);
    // One field stands for the worktree message and the three sheet requests alike, so both
    // updates run whichever of them changed. Each has to leave alone what is already showing
    // correctly.
    connect(&panelUIStoreOf(state), &PanelUIStore::changed, this, [this](PanelUIStore::Field field) {
        if (field == PanelUIStore::Field::requests) {
            updateAlert();
            updateRequests();
        }
    });
}

// Closing happens in the destructor's body, while the members still exist for a callback that runs
// during the close.
MainWindowSheets::~MainWindowSheets()
{
    // The slots are visited by address, so each is tested just before its own close and one
    // emptied in the meantime is skipped. The window is closed, not the slot's widget, because the
    // widget may be mere content inside a wrapper window.
    for (QPointer<QWidget> *sheet : {&m_workspaceSheet, &m_worktreeSheet, &m_jobSheet, &m_jobReviewSheet}) {
        if (*sheet) {
            (*sheet)->window()->close();
        }
    }
}

void MainWindowSheets::setEditors(Editors editors)
{
    m_editors = std::move(editors);
    // A request that was stored before this object began listening sends no further signal; this
    // look picks it up once there are editors to show it.
    updateRequests();
}

// The id is made before the sheet opens, so the saved workspace and the selection that follows
// refer to the same one.
Workspace MainWindowSheets::newFirstWorkspace()
{
    Workspace workspace;
    workspace.id = QUuid::createUuid();
    workspace.color = WorkspaceColorPalette::randomColor();
    workspace.createdAt = QDateTime::currentDateTimeUtc();
    workspace.updatedAt = QDateTime::currentDateTimeUtc();
    return workspace;
}

// The workspace is added before it is selected and expanded, so both steps refer to one the state
// already holds.
void MainWindowSheets::saveFirstWorkspace(const Workspace &workspace)
{
    workspaceops::addWorkspace(m_state, workspace);
    selectionStoreOf(m_state).setSelectedWorkspaceId(workspace.id);
    workspaceops::expandWorkspace(m_state, workspace.id);
    // The sheet's closing may call its done callback right here, with the flag still up. The
    // signal then goes out twice, both times with the flag down, so listeners should read the flag
    // and not count signals.
    if (m_workspaceSheet) {
        m_workspaceSheet->window()->close();
    }
    m_creatingFirstWorkspace = false;
    emit creatingFirstWorkspaceChanged();
}

// Starts from a fresh draft and passes it to the workspace editor, or to a plain name sheet when
// no editor is set. The draft is not in any store until save runs, so cancelling needs no
// clean-up.
void MainWindowSheets::createFirstWorkspace()
{
    // While one sheet is open a second request is dropped; it would overwrite the slot and leave
    // two drafts about.
    if (m_creatingFirstWorkspace) {
        return;
    }
    m_creatingFirstWorkspace = true;
    emit creatingFirstWorkspaceChanged();
    const Workspace fresh = newFirstWorkspace();
    // The sheet keeps both callbacks and may outlive this object, so they hold a guarded pointer
    // and do nothing once it is gone.
    QPointer<MainWindowSheets> self(this);
    // After a save the flag is already down by the time a late closing reports here, and the test
    // then keeps the signal from going out again.
    auto done = [self] {
        if (self && self->m_creatingFirstWorkspace) {
            self->m_creatingFirstWorkspace = false;
            emit self->creatingFirstWorkspaceChanged();
        }
    };
    auto save = [self](const Workspace &edited) {
        if (self) {
            self->saveFirstWorkspace(edited);
        }
    };
    QWidget *sheet = nullptr;
    if (m_editors.workspace) {
        sheet = m_editors.workspace(fresh, save, done);
    } else {
        // Until the workspace editor joins: a plain sheet that asks for the name.
        auto *modal = new ModalSheet(m_theme, QStringLiteral("New Workspace"), std::nullopt, 420);
        auto *name = new QLineEdit;
        name->setObjectName(QStringLiteral("workspaceName"));
        name->setPlaceholderText(QStringLiteral("Workspace name"));
        name->setMinimumWidth(380);
        modal->addContent(name);
        QPushButton *cancel = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Cancel"));
        QPushButton *create = SettingsButtonStyle::makeButton(m_theme, QStringLiteral("Create"), true);
        create->setObjectName(QStringLiteral("createButton"));
        // textChanged is not sent for the empty text the field starts with, so the button has to
        // be disabled by hand.
        create->setEnabled(false);
        modal->addFooter(cancel);
        modal->addFooter(create);
        // Blanks alone do not count as a name: with three spaces typed the button stays disabled.
        connect(name, &QLineEdit::textChanged, create,
                [create](const QString &text) { create->setEnabled(!text.trimmed().isEmpty()); });
        connect(cancel, &QPushButton::clicked, modal, [modal] { modal->window()->close(); });
        // The draft is copied and just its name set, so id, colour and times carry over. A typed "
        // Demo " is saved as "Demo".
        connect(create, &QPushButton::clicked, modal, [save, fresh, name] {
            Workspace edited = fresh;
            edited.name = name->text().trimmed();
            save(edited);
        });
        // Done hangs on the sheet's destruction, so Cancel just closes the window and does not
        // have to report anything itself.
        connect(modal, &QObject::destroyed, this, done);
        sheet = modal;
    }
    presentSheet(m_workspaceSheet, sheet);
}

// Takes three kinds of sheet: a ModalSheet presents itself, a top-level dialog is shown as it is,
// and other widgets are put into a window of their own. The slot holds the sheet and not the
// wrapper, which is why callers close it through window().
void MainWindowSheets::presentSheet(QPointer<QWidget> &slot, QWidget *sheet)
{
    if (sheet == nullptr) {
        return;
    }
    // Filled before anything is shown, so an update that runs during the presentation finds the
    // sheet in place.
    slot = sheet;
    if (auto *modal = qobject_cast<ModalSheet *>(sheet)) {
        modal->presentAsSheet(m_window);
        return;
    }
    // Both tests are needed: a dialog that was embedded as a plain child widget is not a window
    // and goes into the wrapper below.
    if (sheet->isWindow() && qobject_cast<QDialog *>(sheet) != nullptr) {
        sheet->show();
        return;
    }
    auto *dialog = new SheetWindow(m_theme, m_theme.pane(), m_window);
    dialog->setWindowModality(Qt::WindowModal);
    // The layout makes the sheet a child of the wrapper, so closing the wrapper deletes both and
    // the slot turns null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sheet);
    dialog->show();
}

ConfirmationRequest MainWindowSheets::restartRequest(const Layout &layout)
{
    ConfirmationRequest request;
    request.title = QStringLiteral("Restart shared services too?");
    request.message = serviceRunStoreOf(m_state).sharedServicesMessage(layout);
    // The view is captured now: clearing the pending value before the work starts loses nothing.
    StateGuard state(&m_state);
    // Makes the action of one button. It holds copies of the guard and the layout, not this
    // object, so it still works if the host goes first, and does nothing if the state is gone.
    auto restart = [state, layout](bool shared) {
        return [state, layout, shared] {
            if (!state) {
                return;
            }
            serviceRunStoreOf(*state).setPendingViewRestart(std::nullopt);
            serviceRunStoreOf(*state).performLayoutRestart(layout, shared);
        };
    };
    // Cancel has no action of its own; both restart buttons clear the pending value themselves
    // before they start the work.
    request.buttons = {
        {QStringLiteral("Restart All"), ConfirmationButton::Role::normal, restart(true)},
        {QStringLiteral("Skip Shared"), ConfirmationButton::Role::normal, restart(false)},
        {QStringLiteral("Cancel"), ConfirmationButton::Role::cancel, {}},
    };
    return request;
}

void MainWindowSheets::updateRestart()
{
    const std::optional<Layout> &pending = serviceRunStoreOf(m_state).pendingViewRestart();
    if (!pending) {
        m_restart->dismiss();
        return;
    }
    // A question that is already up keeps the view it was built for; its buttons hold their own
    // copy of that layout.
    if (!m_restart->isShown()) {
        m_restart->present(restartRequest(*pending));
    }
}

void MainWindowSheets::updateAlert()
{
    const std::optional<WorktreeAlert> &alert = panelUIStoreOf(m_state).worktreeAlert();
    if (!alert) {
        m_alert->dismiss();
        return;
    }
    // This runs for sheet requests too, so a message on screen must not be presented a second
    // time.
    if (m_alert->isShown()) {
        return;
    }
    ConfirmationRequest request;
    request.title = alert->title;
    request.message = alert->message;
    request.selectableMessage = true; // the message can be selected and copied
    request.buttons = {{QStringLiteral("OK"), ConfirmationButton::Role::cancel, {}}};
    m_alert->present(request);
}

void MainWindowSheets::updateRequests()
{
    PanelUIStore &ui = panelUIStoreOf(m_state);
    // Editors hold the callbacks made below for as long as their sheets live, hence the guarded
    // pointer to the store.
    QPointer<PanelUIStore> store(&ui);
    // One request kind at a time per slot: a request with another identity replaces the sheet.
    auto follow = [this](QPointer<QWidget> &slot, QString &shownId, const std::optional<QString> &id,
                         const std::function<QWidget *()> &make, const std::function<void()> &clear) {
        if (!id) {
            if (slot) {
                slot->window()->close();
            }
            shownId.clear();
            return;
        }
        // The same request with its sheet still open is left alone, so a change to another request
        // does not rebuild it and lose what was typed. With "a" showing and "b" stored, the sheet
        // for "a" closes and one for "b" is built.
        if (slot && shownId == *id) {
            return;
        }
        if (slot) {
            slot->window()->close();
        }
        // Recorded before the sheet is built, because clear() below can come straight back through
        // the store's signal and empty the id again.
        shownId = *id;
        QWidget *sheet = make ? make() : nullptr;
        if (sheet == nullptr) {
            clear(); // nothing can show it: the request does not wait
            return;
        }
        presentSheet(slot, sheet);
    };
    const auto &worktree = ui.worktreeSheet();
    // The maker is an empty function when there is no editor or no request, which follow takes as
    // nothing to show. The request is copied into it, since the reference leads into the store and
    // its value may be replaced while the sheet is open.
    follow(m_worktreeSheet, m_worktreeSheetId, worktree ? std::optional(worktree->id()) : std::nullopt,
           m_editors.worktree && worktree ? std::function<QWidget *()>([this, w = *worktree, store] {
               return m_editors.worktree(w, [store] {
                   if (store) {
                       store->setWorktreeSheet(std::nullopt);
                   }
               });
           })
                                          : std::function<QWidget *()>(),
           [store] {
               if (store) {
                   store->setWorktreeSheet(std::nullopt);
               }
           });
    const auto &job = ui.jobSheet();
    follow(m_jobSheet, m_jobSheetId, job ? std::optional(job->id()) : std::nullopt,
           m_editors.job && job ? std::function<QWidget *()>([this, j = *job, store] {
               return m_editors.job(j, [store] {
                   if (store) {
                       store->setJobSheet(std::nullopt);
                   }
               });
           })
                                : std::function<QWidget *()>(),
           [store] {
               if (store) {
                   store->setJobSheet(std::nullopt);
               }
           });
    const auto &review = ui.jobReview();
    // follow compares strings but this id is kept as a QUuid, so it works on a local string. A
    // null QUuid prints as a row of zeros, not as empty text, hence the test.
    QString reviewId = m_jobReviewId.isNull() ? QString() : m_jobReviewId.toString();
    follow(m_jobReviewSheet, reviewId, review ? std::optional(review->id().toString()) : std::nullopt,
           m_editors.jobReview && review ? std::function<QWidget *()>([this, r = *review, store] {
               return m_editors.jobReview(r, [store] {
                   if (store) {
                       store->setJobReview(std::nullopt);
                   }
               });
           })
                                         : std::function<QWidget *()>(),
           [store] {
               if (store) {
                   store->setJobReview(std::nullopt);
               }
           });
    // Puts the outcome back into the member; without this the next update would take an open
    // review for a new request.
    m_jobReviewId = reviewId.isEmpty() ? QUuid() : QUuid::fromString(reviewId);
}

} // namespace bramblet
