// The service pane's quick-command menu, shown by the header's bolt button and as the first
// submenu of its overflow menu: the service's own commands (not those of its project folder), each
// run through the state with its run revealed in the file drawer, then "Add Quick Command".

#include "layout/PaneContext.h"
#include "layout/ServicePaneView.h"

#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/ProjectDialogPresenter.h"
#include "layout/sheets/SheetPresentation.h"
#include "state/QuickCommandRunStore.h"
#include "ui/SymbolIcon.h"
#include "ui/Theme.h"

#include <QMenu>

#include <qcoro/qcorotask.h>

#include <memory>

namespace bramblet {

namespace {

QIcon menuSymbol(const Theme &theme, const QString &name)
{
    const QString shown = SymbolIcon::isKnown(name) ? name : QStringLiteral("terminal");
    return QIcon(SymbolIcon::pixmap(shown, 14, theme.textSecondary(), 2));
}

} // namespace

void ServicePaneView::fillQuickCommandMenu(QMenu *menu)
{
    if (!m_viewModel)
        return;
    const Service service = m_viewModel->project();
    QuickCommandRunStore *runs = &m_context.quickCommands;
    for (const QuickCommand &command : service.quickCommands) {
        const QuickCommandOwner owner{service};
        menu->addAction(menuSymbol(m_context.theme, command.icon), command.name, this, [runs, command, owner] {
            QCoro::connect(runs->run(command, owner, QStringLiteral("quick_command_menu"), true), runs,
                           [](const QuickCommandRunStore::RunResult &) {});
        });
    }
    if (!service.quickCommands.isEmpty())
        menu->addSeparator();
    menu->addAction(menuSymbol(m_context.theme, QStringLiteral("plus")), QStringLiteral("Add Quick Command"), this,
                    &ServicePaneView::addQuickCommand);
}

void ServicePaneView::addQuickCommand()
{
    if (!m_viewModel)
        return;
    const Service service = m_viewModel->project();
    const QuickCommandOwner owner{service};
    if (m_context.dialogs != nullptr) {
        m_context.dialogs->addQuickCommand(owner);
        return;
    }
    // No presenter over this window: the sheet goes straight over the pane.
    auto sheetRef = std::make_shared<QPointer<QWidget>>();
    EditQuickCommandSheet *sheet =
        makeAddQuickCommandSheet(m_context.workspaces, m_context.theme, owner, [sheetRef] { dismissSheet(*sheetRef); });
    *sheetRef = sheet;
    presentSheet(sheet, this);
}

} // namespace bramblet
