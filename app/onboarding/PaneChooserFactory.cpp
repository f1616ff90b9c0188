/*
 * Builds the widget shown in an empty pane: a chooser inside a scroll area, with its requests to
 * the window bound to dialogs and to the sidebar flag. The returned function makes a new chooser
 * on each call, fills its ports, hands them over and then wraps it, so the caller gets the scroll
 * area and not the chooser. Callbacks watch the chooser and the dialog presenter through QPointer,
 * but hold the app state and theme by plain reference, so those two must outlive the chooser.
 */
#include "onboarding/PaneChooserFactory.h"

#include "layout/sheets/ProjectDialogPresenter.h"
#include "model/Project.h"
#include "onboarding/LayoutEmptyStateView.h"
#include "state/InterfaceFlagStore.h"
#include "state/StateAccess.h"

#include <QFileDialog>
#include <QPointer>
#include <QScrollArea>

namespace bramblet {

PaneChooserFactory makePaneChooserFactory(ProjectFolderAdder addProjectFolder)
{
    return [addProjectFolder](PaneContext &context, const std::optional<QUuid> &panelId,
                              const std::optional<QUuid> &layoutId, const std::optional<QUuid> &workspaceId,
                              LayoutEnvironment *environment, QWidget *parent) -> QWidget * {
        auto *chooser =
            new LayoutEmptyStateView(context.state, context.theme, panelId, layoutId, workspaceId, environment, parent);
        LayoutEmptyStateView::Ports ports;
        QPointer<LayoutEmptyStateView> guard(chooser);
        // The dialog runs its own event loop and the caller waits for the answer. A cancelled
        // dialog gives an empty string, which is how the port reports "no folder".
        ports.chooseFolder = [guard](const QString &message, const QString &prompt) {
            QFileDialog dialog(guard ? guard->window() : nullptr, message);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setLabelText(QFileDialog::Accept, prompt);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return QString();
            return dialog.selectedFiles().constFirst();
        };
        AppState &state = context.state;
        // Without an adder the port stays empty, so the chooser has to test it before calling.
        if (addProjectFolder) {
            Theme &theme = context.theme;
            ports.addProjectFolder = [guard, addProjectFolder, &state, &theme](const QUuid &workspaceId) {
                return addProjectFolder(state, theme, guard ? guard->window() : nullptr, workspaceId);
            };
        }
        ports.showSidebar = [&state] {
            if (!interfaceFlagStoreOf(state).sidebarVisible())
                interfaceFlagStoreOf(state).setSidebarVisible(true);
        };
        if (ProjectDialogPresenter *dialogs = context.dialogs) {
            QPointer<ProjectDialogPresenter> presenter(dialogs);
            ports.addService = [presenter](const QUuid &workspace, const Project &folder,
                                           std::function<void(const QUuid &)> added) {
                // If the presenter is gone, nothing opens and the added callback never runs.
                // Otherwise the new service is cut down to its id, which is what the port passes
                // back.
                if (presenter)
                    presenter->addService(workspace, folder.rootPath,
                                          [added](const Service &service) { added(service.id); });
            };
        }
        // The ports are moved out here, so each one must be set above this line.
        chooser->setPorts(std::move(ports));
        // A pane shorter than the chooser's rows scrolls them, with the scroll bar shown.
        auto *area = new QScrollArea(parent);
        area->setObjectName(QStringLiteral("pane.chooser.scroll"));
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The chooser grows with the viewport but is not squeezed below its minimum size; past
        // that point the area scrolls vertically.
        area->setWidgetResizable(true);
        // Focus given to the returned area lands on the chooser, whose key handling needs it.
        area->setFocusProxy(chooser);
        // The area takes ownership of the chooser here, so deleting the area deletes both.
        area->setWidget(chooser);
        return area;
    };
}

} // namespace bramblet
