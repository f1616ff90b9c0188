// The service pane's submenus on a real state: "Run From" over a real git repository with two more
// worktrees, "Start Agent" creating a session in the service's folder, and "Device" with the
// device stand-in that knows no devices.

#include "PaneHarness.h"
#include "support/TestSupport.h"

#include "agents/AgentTypeInfo.h"
#include "layout/PaneHeaderBar.h"
#include "layout/ServicePaneView.h"
#include "state/RunFromRepository.h"
#include "state/SelectionStore.h"
#include "ui/PanelHeaderControls.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Returns the first entry whose text matches exactly, or null. The tests use null to say that an
// entry is absent, so a result that is used directly must be known to exist.
QAction *item(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Null both when the entry is missing and when it exists without a submenu, so an absence test
// with this helper covers the two cases alike.
QMenu *submenu(QMenu *menu, const QString &text)
{
    QAction *action = item(menu, text);
    return action ? action->menu() : nullptr;
}

QStringList texts(QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions()) {
        // Separators are left out, so lists compared with this say nothing about the grouping; the
        // device test builds its own list where that matters.
        if (!action->isSeparator())
            out.append(action->text());
    }
    return out;
}

void setWorktrees(AppState &state, bool on)
{
    // Changes one switch in a copy of the current settings and hands the whole back, so the other
    // settings keep their values.
    Configuration::Settings settings = state.settings();
    settings.experimental.worktrees = on;
    state.updateSettings(settings);
}

// A pane showing `web` (running from shop/web) in a workspace whose project folder is the repository.
struct MenuPane {
    // Declared first because the constructor builds the service's folder from its root, and so
    // that it is destroyed last, after the state that works with the folders. Tests check repo.ok
    // before they rely on it.
    RunFromRepository repo;
    PaneHarness f;
    Service web;
    QUuid panel = QUuid::createUuid();
    QUuid layoutId;
    ServicePaneView *pane = nullptr;

    explicit MenuPane(const std::function<void(StateHarness &)> &prepare = {},
                      const QString &folder = QStringLiteral("web"))
        : f(BuiltInTheme::graphite, true, prepare)
    {
        web = makeService(QStringLiteral("web"));
        // "web" gives a folder inside the repository; "../elsewhere" gives one beside it, which no
        // project of the workspace contains.
        web.workingDirectory = repo.root + u'/' + folder;
        layoutId = f.showView({web}, panelOf(panel, web.id));
        // The repository becomes a project of the workspace and worktrees are switched on before
        // the events settle and the pane is fetched.
        f.state->addProject(repo.root, f.workspace.id);
        setWorktrees(*f.state, true);
        StateHarness::settle();
        pane = qobject_cast<ServicePaneView *>(f.view->panelView(panel)->content());
    }

    // Lists the worktrees again and waits for git's answer.
    bool readWorktrees()
    {
        // Git answers later, so the call returns before the list is there. Three entries are
        // expected: the project folder and the two further worktrees. With any other number the
        // wait runs out and gives false.
        pane->refreshWorktrees();
        return QTest::qWaitFor([&] { return pane->worktrees().size() == 3; }, bramblet::test::kProgramDeadlineMs);
    }

    // Fills a new menu from the state as it is now. A menu made earlier does not follow later
    // changes, so tests call this again after each one. The result must be kept alive while its
    // submenus and actions are used.
    std::unique_ptr<QMenu> overflow()
    {
        auto menu = std::make_unique<QMenu>();
        pane->fillOverflowMenu(menu.get());
        return menu;
    }
};

TEST(ServicePaneRunFrom, ProjectFolderAndWorktreesWithTheCheckMarkWhereItRuns)
{
    MenuPane m;
    ASSERT_TRUE(m.repo.ok);
    ASSERT_TRUE(m.readWorktrees());
    // A worktree without a branch is titled with the first seven characters of its commit, so the
    // commit "0123456789ab" would show as "0123456".
    const QString detachedTitle = m.repo.head.left(7);

    std::unique_ptr<QMenu> menu = m.overflow();
    QMenu *runFrom = submenu(menu.get(), QStringLiteral("Run From"));
    ASSERT_NE(runFrom, nullptr);
    // The project folder, then the other worktrees in git's order.
    QStringList expected{QStringLiteral("Project Folder")};
    // The order is taken from the pane's own list, as git decides it. The root is skipped because
    // it already stands first as the project folder, and whatever is not the feature worktree must
    // be the detached one.
    for (const GitWorktree &worktree : m.pane->worktrees()) {
        if (worktree.path != m.repo.root)
            expected.append(worktree.path == m.repo.feature ? QStringLiteral("feature") : detachedTitle);
    }
    EXPECT_EQ(texts(runFrom), expected);
    // It runs from the project folder: checked there and not offered again.
    EXPECT_FALSE(item(runFrom, QStringLiteral("Project Folder"))->isEnabled());
    EXPECT_FALSE(item(runFrom, QStringLiteral("Project Folder"))->icon().isNull());
    EXPECT_TRUE(item(runFrom, QStringLiteral("feature"))->icon().isNull());
    // The header's context menu has it too.
    std::unique_ptr<QMenu> context(m.pane->buildContextMenu());
    EXPECT_NE(submenu(context.get(), QStringLiteral("Run From")), nullptr);

    // A worktree asks the window for the run-from sheet with the worktree, folder and service.
    item(runFrom, QStringLiteral("feature"))->trigger();
    const std::optional<WorktreeSheet> &sheet = m.f.ui->worktreeSheet();
    ASSERT_TRUE(sheet);
    // get_if() gives null if the sheet is of another kind, so the assertion after it also checks
    // the kind.
    const auto *request = std::get_if<WorktreeSheet::RunFrom>(&sheet->value);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->worktree.path, m.repo.feature);
    EXPECT_EQ(request->project.rootPath, m.repo.root);
    ASSERT_TRUE(request->service);
    EXPECT_EQ(request->service->id, m.web.id);

    // Moved onto the worktree: the check mark follows and the project folder is offered.
    QCoro::waitFor(m.f.state->runServicesFromFolders({{m.web.id, m.repo.feature + QStringLiteral("/web")}}));
    std::unique_ptr<QMenu> moved = m.overflow();
    QMenu *again = submenu(moved.get(), QStringLiteral("Run From"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(item(again, QStringLiteral("Project Folder"))->isEnabled());
    EXPECT_TRUE(item(again, QStringLiteral("Project Folder"))->icon().isNull());
    EXPECT_FALSE(item(again, QStringLiteral("feature"))->icon().isNull());
    EXPECT_TRUE(item(again, detachedTitle)->icon().isNull());

    // Going back to the project folder needs no sheet: the entry acts directly, and the service's
    // effective folder becomes its own working directory again.
    item(again, QStringLiteral("Project Folder"))->trigger();
    EXPECT_TRUE(waitUntil([&] { return m.f.state->effectiveWorkingDirectory(m.web) == m.web.workingDirectory; }));
}

// One reason for the submenu to be missing; the name becomes part of the test's name and so may
// hold letters, digits and underscores.
struct AbsentCase {
    const char *name;
    enum class Why { worktreesOff, noCommand, outsideTheProject } why;
};

// GoogleTest finds this function by the type's namespace and prints the name in messages instead
// of the raw bytes.
void PrintTo(const AbsentCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServicePaneRunFromAbsent : public ::testing::TestWithParam<AbsentCase> {};

// Each case removes one condition from a pane that otherwise offers the submenu, and checks the
// overflow menu and the context menu alike.
TEST_P(ServicePaneRunFromAbsent, NoSubmenu)
{
    const AbsentCase &c = GetParam();
    // The folder must be chosen when the pane is built; the other two reasons are applied
    // afterwards.
    MenuPane m({},
               c.why == AbsentCase::Why::outsideTheProject ? QStringLiteral("../elsewhere") : QStringLiteral("web"));
    ASSERT_TRUE(m.repo.ok);
    if (c.why == AbsentCase::Why::noCommand) {
        Service idle = m.web;
        idle.command.clear();
        m.f.state->updateService(idle);
    }
    // The list is read first, so that a missing submenu cannot be explained by git not having
    // answered yet. A service outside the project is not made to wait for three worktrees.
    if (c.why != AbsentCase::Why::outsideTheProject) {
        ASSERT_TRUE(m.readWorktrees());
    }
    // Switched off last, with the worktrees already listed, so the setting alone has to remove the
    // submenu.
    if (c.why == AbsentCase::Why::worktreesOff) {
        setWorktrees(*m.f.state, false);
    }
    std::unique_ptr<QMenu> menu = m.overflow();
    EXPECT_EQ(submenu(menu.get(), QStringLiteral("Run From")), nullptr);
    std::unique_ptr<QMenu> context(m.pane->buildContextMenu());
    EXPECT_EQ(submenu(context.get(), QStringLiteral("Run From")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServicePaneRunFromAbsent,
                         ::testing::Values(AbsentCase{"WorktreesTurnedOff", AbsentCase::Why::worktreesOff},
                                           AbsentCase{"ServiceWithoutCommand", AbsentCase::Why::noCommand},
                                           AbsentCase{"ServiceOutsideItsProjects", AbsentCase::Why::outsideTheProject}),
                         [](const ::testing::TestParamInfo<AbsentCase> &info) { return std::string(info.param.name); });

TEST(ServicePaneStartAgent, ListsInstalledAgentsAndStartsOneInTheServiceFolder)
{
    MenuPane m;
    ASSERT_TRUE(m.repo.ok);
    std::unique_ptr<QMenu> menu = m.overflow();
    QMenu *agents = submenu(menu.get(), QStringLiteral("Start Agent"));
    ASSERT_NE(agents, nullptr);

    // An agent that needs no program is always there; one whose program is missing is not.
    std::optional<AgentType> plain;
    for (const AgentType &type : AgentTypeInfo::allRegistered()) {
        const QString name = AgentTypeInfo::displayName(type);
        // Three kinds are told apart: an agent without a program must be listed, one whose program
        // is not found must not be, and one that is installed is not checked, so the test passes
        // on any machine.
        const bool needsProgram = !AgentTypeInfo::harness(type).binary.isEmpty();
        if (!needsProgram) {
            plain = type;
            EXPECT_NE(item(agents, name), nullptr) << name.toStdString();
        } else if (!AgentTypeInfo::executablePath(type)) {
            EXPECT_EQ(item(agents, name), nullptr) << name.toStdString();
        }
    }
    // Stops here if there is none, since the value is used without a check below.
    ASSERT_TRUE(plain) << "the shipped harnesses hold one without a program";

    // A new session is placed in the selected view, so the workspace and the layout are selected
    // before the entry is triggered.
    m.f.state->selectionStore().setSelectedWorkspaceId(m.f.workspace.id);
    m.f.state->selectionStore().setSelectedLayoutId(m.layoutId);
    StateHarness::settle();
    item(agents, AgentTypeInfo::displayName(*plain))->trigger();
    const QMap<QUuid, AgentSession> &sessions = m.f.h.sessions->agentSessions;
    // No session was made before, so the one found here must come from the menu.
    ASSERT_EQ(sessions.size(), 1);
    const AgentSession session = sessions.first();
    EXPECT_EQ(session.projectId, std::optional(m.web.id));
    EXPECT_EQ(session.agentType, *plain);
    EXPECT_EQ(session.workingDirectory, m.web.workingDirectory);
    // Shown in the selected view, beside the service.
    EXPECT_TRUE(m.f.tree(m.layoutId).agentSessionIds().contains(session.id));
}

// A command that names a device slot, and the device menu the port draws for it.
struct SlotDevices : DevicePort {
    // Begins with a message and no sections, the state before a list is known. A test replaces it
    // to show another list.
    Menu menu{QStringLiteral("Loading devices\u2026"), {}};
    // Records the picked keys in order, so a test sees both which device was chosen and that it
    // was chosen once.
    QList<QString> picked;
    int refreshes = 0;
    std::optional<QString> deviceSlot(const QString &command, const QString &) const override
    {
        // The prefix has seven characters, so "mobile phone" gives the slot "phone". A command
        // without it, such as that of the plain service, names no slot.
        return command.startsWith(QLatin1String("mobile ")) ? std::optional(command.mid(7)) : std::nullopt;
    }
    void refreshDevices() override { ++refreshes; }
    Menu serviceDeviceItems(const QUuid &) const override { return menu; }
    QString serviceDeviceHelp(const QUuid &) const override { return QStringLiteral("Device: Tab, Android"); }
    void pickServiceDevice(const QUuid &, const QString &key) override { picked.append(key); }
};

TEST(ServicePaneDevice, NoSubmenuWithoutASlotAndTheDeviceMenuTheDevicesDraw)
{
    {
        MenuPane plain; // the stand-in of the program: no devices, no slots
        std::unique_ptr<QMenu> menu = plain.overflow();
        EXPECT_EQ(item(menu.get(), QStringLiteral("Device")), nullptr);
        EXPECT_EQ(plain.pane->findChild<QWidget *>(QStringLiteral("pane.device")), nullptr);
    }
    // Shared between the test and the harness: the test goes on changing the menu and reading the
    // counters after the state has received the devices.
    auto devices = std::make_shared<SlotDevices>();
    MenuPane m([devices](StateHarness &h) { h.devices = devices; });
    Service mobile = m.web;
    // The pane gets a device menu through this change of command; before it the service has no
    // slot.
    mobile.command = QStringLiteral("mobile phone");
    m.f.state->updateService(mobile);
    StateHarness::settle();

    std::unique_ptr<QMenu> menu = m.overflow();
    QMenu *device = submenu(menu.get(), QStringLiteral("Device"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(texts(device), QStringList{QStringLiteral("Loading devices\u2026")});
    // The message is drawn as a single entry that cannot be picked.
    EXPECT_FALSE(device->actions().first()->isEnabled());
    EXPECT_GE(devices->refreshes, 1); // opening the menu reads the list again when it is old
    QWidget *button = nullptr;
    // The header's button can appear later than the menu entry, so it is looked up until found.
    // The assignment inside the condition keeps the pointer for the checks after the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (button = m.pane->findChild<QWidget *>(QStringLiteral("pane.device"))); },
                                bramblet::test::kProgramDeadlineMs));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Device: Tab, Android"));

    using Item = DevicePort::MenuItem;
    // A menu without a message but with two sections. An item holds its key, its title, whether it
    // is checked and, if given, whether it can be picked; the last is left out for the two "Tab"
    // items, which stay enabled.
    devices->menu = {
        std::nullopt,
        {{QStringLiteral("Recent"), {Item{QStringLiteral("android:Tab"), QStringLiteral("Tab · Android"), true}}},
         {QStringLiteral("Android"),
          {Item{QStringLiteral("android:Pixel"), QStringLiteral("Pixel · Boot it first"), false, false},
           Item{QStringLiteral("android:Tab"), QStringLiteral("Tab"), true}}}}};
    std::unique_ptr<QMenu> listed = m.overflow();
    QMenu *choices = submenu(listed.get(), QStringLiteral("Device"));
    ASSERT_NE(choices, nullptr);
    // Sections are headed by their titles (quiet lines), one separator between two; the device the
    // command names is checked in each.
    QStringList drawn;
    // Separators are kept as "---" here, since their place between the sections is part of what is
    // tested.
    for (QAction *action : choices->actions())
        drawn.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    EXPECT_EQ(drawn,
              (QStringList{QStringLiteral("Recent"), QStringLiteral("Tab · Android"), QStringLiteral("---"),
                           QStringLiteral("Android"), QStringLiteral("Pixel · Boot it first"), QStringLiteral("Tab")}));
    EXPECT_FALSE(item(choices, QStringLiteral("Recent"))->isEnabled());
    EXPECT_FALSE(item(choices, QStringLiteral("Tab · Android"))->icon().isNull());
    EXPECT_FALSE(item(choices, QStringLiteral("Tab"))->icon().isNull());
    EXPECT_FALSE(item(choices, QStringLiteral("Pixel · Boot it first"))->isEnabled());
    // The exact text "Tab" passes over "Tab · Android" and finds the entry of the second section.
    // What reaches the port is the item's key and not its title.
    item(choices, QStringLiteral("Tab"))->trigger();
    EXPECT_EQ(devices->picked, QStringList{QStringLiteral("android:Tab")});
}

} // namespace
} // namespace bramblet::test
