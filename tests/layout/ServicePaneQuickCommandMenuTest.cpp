// The service pane's quick-command menu on a real state: the header's bolt button and the overflow
// menu's first submenu list the service's own commands (not its project folder's), choosing one
// starts its run, and "Add Quick Command" adds one through the window's dialog presenter or, without
// one, through a sheet over the pane.

#include "PaneHarness.h"

#include "agent_terminals/QuickCommandManagedTerminalView.h"
#include "layout/ServicePaneView.h"
#include "layout/sheets/EditQuickCommandSheet.h"
#include "layout/sheets/ProjectDialogPresenter.h"
#include "state/QuickCommandRunStore.h"
#include "ui/PaneButtonFrame.h"
#include "ui/PanelHeaderControls.h"
#include "ui/SettingsTextField.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

QuickCommand menuCommand(const QString &name, const QString &command)
{
    return QuickCommand{QUuid::createUuid(), name, command, QStringLiteral("~"), QStringLiteral("checkmark.circle")};
}

QStringList quickMenuTexts(QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        out.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return out;
}

QAction *menuItem(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

EditQuickCommandSheet *openCommandSheet()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *sheet = window->findChild<EditQuickCommandSheet *>(); sheet && window->isVisible())
            return sheet;
    }
    return nullptr;
}

// A pane of `web` in a project folder that has a quick command of its own.
struct QuickMenuPane {
    PaneHarness f;
    QuickCommandTerminals terminals{f.theme};
    QTemporaryDir folder;
    Service web = makeService(QStringLiteral("web"));
    QUuid panel = QUuid::createUuid();
    ServicePaneView *pane = nullptr;
    std::unique_ptr<QMenu> overflow;

    explicit QuickMenuPane(QList<QuickCommand> commands)
    {
        f.state->quickCommandRunStore().setTerminalFactory(&terminals);
        web.workingDirectory = folder.path();
        web.quickCommands = std::move(commands);
        f.showView({web}, panelOf(panel, web.id), {1100, 420});
        f.state->addProject(folder.path(), f.workspace.id);
        const std::optional<Project> project = f.state->projectOfService(web);
        if (project)
            f.state->addQuickCommand(menuCommand(QStringLiteral("Deploy"), QStringLiteral("true")),
                                     QuickCommandOwner{*project});
        StateHarness::settle();
        pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
    }
    // The overflow menu as it opens now, and its "Quick Commands" submenu.
    QMenu *quickMenu()
    {
        overflow = std::make_unique<QMenu>();
        pane->fillOverflowMenu(overflow.get());
        QAction *first = overflow->actions().value(0);
        return first && first->text() == QStringLiteral("Quick Commands") ? first->menu() : nullptr;
    }
};

TEST(ServicePaneQuickCommandMenu, ListsTheServicesOwnCommandsAndRunsTheChosenOne)
{
    QuickMenuPane m({menuCommand(QStringLiteral("Test"), QStringLiteral("echo tests passed")),
                     menuCommand(QStringLiteral("Lint"), QStringLiteral("true"))});
    ASSERT_NE(m.pane, nullptr);
    ASSERT_TRUE(m.f.state->projectOfService(m.web).has_value());
    QMenu *menu = m.quickMenu();
    ASSERT_NE(menu, nullptr);
    // The folder's "Deploy" is not the service's own.
    EXPECT_EQ(quickMenuTexts(menu), (QStringList{"Test", "Lint", "--", "Add Quick Command"}));

    // The header's full controls carry the same menu behind the bolt button.
    auto *bolt = m.pane->controls()->findChild<PaneIconButton *>(QStringLiteral("pane.quickCommands"));
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->toolTip(), QStringLiteral("Quick Commands"));

    const QUuid test = m.web.quickCommands[0].id;
    ASSERT_EQ(m.f.state->quickCommandRunStore().runner(test), nullptr);
    menuItem(menu, QStringLiteral("Test"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return m.f.state->quickCommandRunStore().runner(test) != nullptr; }));
    EXPECT_EQ(m.f.state->quickCommandRunStore().runner(m.web.quickCommands[1].id), nullptr);
}

TEST(ServicePaneQuickCommandMenu, AddQuickCommandGoesThroughThePresenterOrASheetOverThePane)
{
    QuickMenuPane m({});
    QMenu *menu = m.quickMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(quickMenuTexts(menu), (QStringList{"Add Quick Command"}));

    // Without a presenter: the add sheet over the pane (nothing to delete); Save with a command adds
    // it to the service.
    menuItem(menu, QStringLiteral("Add Quick Command"))->trigger();
    EditQuickCommandSheet *sheet = openCommandSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->deleteButton(), nullptr);
    QTest::keyClicks(sheet->nameField()->lineEdit(), QStringLiteral("Migrate"));
    QTest::keyClicks(sheet->commandField()->lineEdit(), QStringLiteral("make migrate"));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m.f.state->viewModel(m.web.id)->project().quickCommands.size() == 1; }));
    EXPECT_EQ(m.f.state->viewModel(m.web.id)->project().quickCommands[0].name, QStringLiteral("Migrate"));
    EXPECT_TRUE(waitUntil([] { return openCommandSheet() == nullptr; }));

    // With the window's presenter: a request for the service.
    ProjectDialogPresenter presenter;
    m.f.context->dialogs = &presenter;
    menu = m.quickMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(quickMenuTexts(menu), (QStringList{"Migrate", "--", "Add Quick Command"}));
    menuItem(menu, QStringLiteral("Add Quick Command"))->trigger();
    ASSERT_TRUE(presenter.addQuickCommandRequest().has_value());
    const Service *owner = presenter.addQuickCommandRequest()->owner.service();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->id, m.web.id);
    EXPECT_EQ(openCommandSheet(), nullptr);
    m.f.context->dialogs = nullptr;
}

} // namespace
} // namespace bramblet::test
