// The getting-started guide over a real application state and drawer store: row states from the
// saved progress, the folded first section, the current step's marking in drawn pixels, the action
// areas of both forms and their arrangements, skipping (saved to the settings file), the prompt's
// targets, sending and copying, the sample project flow, scrolling to the current step, the saved
// scroll offset, the drawer's guide tab, and snapshots in a dark and a light theme.

#include "onboarding/GuideView.h"
#include "Snapshot.h"
#include "StateHarness.h"
#include "UiTestSupport.h"
#include "drawer/FileDrawerStore.h"
#include "file_views/FileDrawerView.h"
#include "model/ThemeDefinition.h"
#include "onboarding/GuideStepActions.h"
#include "state/AppState.h"
#include "state/GuideProgress.h"
#include "state/InterfaceFlagStore.h"
#include "state/LiveDrawer.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "state/StatePieces.h"
#include "ui/ConfirmationPanel.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// The agents' terminals as the guide sees them: which sessions have a live one, and what was sent.
struct PromptTerminals : AgentTerminalPort {
    // Tests edit this set directly: an id in it has a terminal that takes text and reports a
    // process, and removing the id makes that terminal disappear in the middle of a test.
    QSet<QUuid> live;
    QList<std::pair<QUuid, QString>> sent;
    bool pasteAndSubmit(const QUuid &id, const QString &text) override
    {
        // A refused send leaves the record untouched, so the size of the sent list is the number
        // of prompts that were accepted.
        if (!live.contains(id))
            return false;
        sent.append({id, text});
        return true;
    }
    std::optional<qint64> processId(const QUuid &id) const override
    {
        // Each live session reports the same number, so this tells running from not running but
        // cannot tell two sessions apart.
        return live.contains(id) ? std::optional<qint64>(4242) : std::nullopt;
    }
};

// Builds an application state over private folders, a real drawer store and fake terminals, then
// opens a guide on it when a test asks. A test may set progress or add agents before or after
// open(), but row(), texts() and button() need an opened view. The view holds on to the state, the
// theme and the store, so it has to go before them.
struct GuideFixture {
    StateHarness harness;
    std::shared_ptr<LiveDrawer> drawer = std::make_shared<LiveDrawer>();
    std::shared_ptr<PromptTerminals> terminals = std::make_shared<PromptTerminals>();
    Theme theme;
    std::unique_ptr<GuideView> view;
    // Read by the member initialiser, before the constructor body replaces the variable, so this
    // is the value the destructor puts back.
    QByteArray home = qgetenv("HOME");

    GuideFixture()
    {
        // The sample project goes to the home folder: a private one.
        qputenv("HOME", harness.dir.filePath(QStringLiteral("home")).toUtf8());
        QDir().mkpath(harness.dir.filePath(QStringLiteral("home")));
        // The drawer, sessions and terminals have to be in the options before the state is
        // constructed from them; the fixture keeps its own pointers to the same objects and
        // changes them later to steer what the guide sees.
        AppState::Options options = harness.ownPiecesOptions();
        options.neighbours.drawer = drawer;
        options.neighbours.sessions = harness.sessions;
        options.neighbours.terminals = terminals;
        harness.state = std::make_unique<AppState>(options);
        harness.load();
        // Set after loading, so each test starts from exactly one workspace, whatever the load
        // brought. Tests reach it with workspaces().first(), and the sample project and the
        // layouts go into it.
        state().setWorkspaces({makeWorkspace(QStringLiteral("Main"))});
        state().selectionStore().setSelectedWorkspaceId(state().workspaces().first().id);
    }
    ~GuideFixture()
    {
        // The view goes first, while the state, theme and store still exist and HOME still points
        // into the private folder.
        view.reset();
        qputenv("HOME", home);
    }
    AppState &state() { return *harness.state; }
    FileDrawerStore &store() { return drawer->store(); }
    // Returns only once the rows are placed or the wait has run out, so geometry, scroll values
    // and pixels can be read straight away. The new view is constructed before the assignment
    // drops an earlier one; a test that wants the old one gone first resets it itself.
    GuideView &open(QSize size = {520, 900})
    {
        view = std::make_unique<GuideView>(state(), theme, store());
        view->resize(size);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return view->isPlaced(); }));
        return *view;
    }
    // Replaces both sets whole: leaving out the second argument clears all skips, and earlier
    // completions are lost unless passed again. Posted events are run before returning, so an open
    // guide has had its chance to follow the change.
    void setGuide(const QSet<GuideTask> &completed, const QSet<GuideTask> &skipped = {})
    {
        Configuration::Settings s = state().settings();
        s.guide.completedTasks = completed;
        s.guide.skippedTasks = skipped;
        state().updateSettings(s);
        runPostedEvents();
    }
    // Gives a set rather than the ordered list so that sections can be joined with + and passed to
    // setGuide().
    static QSet<GuideTask> section(GuideTask::Section which)
    {
        const QList<GuideTask> tasks = GuideTask::tasksInSection(which);
        return {tasks.begin(), tasks.end()};
    }
    // Collects matching labels first, then matching buttons. The result is empty both when the row
    // has no such part and when the row itself is absent, as in a folded section, so a check for
    // emptiness alone does not prove that the row is there.
    QStringList texts(GuideTask task, const QString &name) const
    {
        QStringList out;
        QWidget *row = view->row(task);
        if (row == nullptr)
            return out;
        for (auto *label : row->findChildren<QLabel *>(name))
            out.append(label->text());
        for (auto *button : row->findChildren<QAbstractButton *>(name))
            out.append(button->text());
        return out;
    }
    // Matches the whole caption exactly and returns the first hit, or null when the row or the
    // button is missing. Captions change with state, for example from "Copy" to "Copied", so tests
    // look the button up again after each step.
    QAbstractButton *button(GuideTask task, const QString &text) const
    {
        QWidget *row = view->row(task);
        if (row == nullptr)
            return nullptr;
        for (auto *b : row->findChildren<QAbstractButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Puts the session straight into the harness without announcing it; a test that needs the open
    // rows to follow calls sessionRunStatesChanged() afterwards. A larger age means an earlier
    // creation time: 500 is older than 10. With live false the session exists but its terminal
    // refuses text and reports no process.
    AgentSession agent(const QString &type, int ageSeconds, bool live = true)
    {
        AgentSession session;
        session.id = QUuid::createUuid();
        session.agentType = AgentType(type);
        session.createdAt = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
        harness.sessions->agentSessions.insert(session.id, session);
        if (live)
            terminals->live.insert(session.id);
        return session;
    }
    // Gives an empty string while the file cannot be opened, so it can be polled until a save has
    // reached the disk.
    QString settingsFile() const
    {
        QFile file(harness.profile() + QStringLiteral("/settings.json"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// Renders the widget afresh and reads one pixel of the image. The point counts in image pixels,
// which equal widget coordinates at a device pixel ratio of 1, and it must lie inside the widget.
QColor pixelAt(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

} // namespace

TEST(GuideRows, ANewUserStartsOnTheFirstStepMarkedWithTheAccent)
{
    GuideFixture f;
    GuideView &view = f.open();
    ASSERT_EQ(view.currentTask(), GuideTask(GuideTask::openProjectMenu));
    QWidget *first = view.row(GuideTask::openProjectMenu);
    ASSERT_NE(first, nullptr);
    // The marked area's leading bar is the accent; its background the accent at a tenth over the pane.
    const QColor bar = pixelAt(first, QPoint(0, first->height() / 2));
    // The red and blue differences are added and must stay below 12, which leaves room for small
    // drawing differences: 5 off in red and 6 in blue passes with 11, while 6 and 6 fails.
    EXPECT_LT(std::abs(bar.red() - f.theme.accent().red()) + std::abs(bar.blue() - f.theme.accent().blue()), 12);
    // Three pixels in from the right edge is well clear of the leading bar, so this samples the
    // background alone.
    const QColor wash = pixelAt(first, QPoint(first->width() - 3, first->height() / 2));
    EXPECT_NE(wash, f.theme.pane());
    // A row that is not current has no marking.
    QWidget *later = view.row(GuideTask::addService);
    EXPECT_EQ(pixelAt(later, QPoint(0, later->height() / 2)), f.theme.pane());
    // The current step offers its skip; the rows of the other sections always do.
    EXPECT_NE(f.button(GuideTask::openProjectMenu, QStringLiteral("Skip this step")), nullptr);
    EXPECT_NE(f.button(GuideTask::commandPalette, QStringLiteral("Skip this step")), nullptr);
    // A First steps row that is not current and has neither actions nor a prompt shows none.
    EXPECT_EQ(f.button(GuideTask::startService, QStringLiteral("Skip this step")), nullptr);
    // The sub-headings of the first section.
    QStringList headings;
    for (auto *label : view.findChildren<QLabel *>(QStringLiteral("guideSubHeading")))
        headings.append(label->text());
    // The order counts as well as the wording, since the labels are collected in the order of the
    // widget tree.
    EXPECT_EQ(headings, (QStringList{"Run your project", "Bring in your agent", "Arrange the window"}));
}

TEST(GuideRows, StatesFollowTheSavedProgress)
{
    GuideFixture f;
    f.setGuide({GuideTask::openProjectMenu, GuideTask::startService},
               {GuideTask::startService, GuideTask::addLink, GuideTask::agentBrowse});
    GuideView &view = f.open();
    struct Case {
        GuideTask task;
        bool badge;
        bool body;
    };
    const QList<Case> cases{
        {GuideTask::openProjectMenu, false, false}, // completed
        {GuideTask::startService, false, false},    // completed and skipped: completion wins
        {GuideTask::addLink, true, false},          // skipped
        {GuideTask::agentBrowse, true, false},      // skipped, in a later section
        {GuideTask::addProject, false, true},       // current
        {GuideTask::openBrowser, false, true},      // upcoming
    };
    // Each case checks both parts, so the four kinds of row are told apart: a skipped row has a
    // badge and no body, a completed one has neither, and a current or upcoming one has a body and
    // no badge.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.task.id().toStdString());
        EXPECT_EQ(!f.texts(c.task, QStringLiteral("guideSkippedBadge")).isEmpty(), c.badge);
        EXPECT_EQ(!f.texts(c.task, QStringLiteral("guideRowBody")).isEmpty(), c.body);
    }
    // The first step is completed, so the next one without a completion or skip becomes current,
    // although later steps have already been dealt with.
    EXPECT_EQ(view.currentTask(), GuideTask(GuideTask::addProject));
    // The current addProject row: the sample button, no skip, and the web project hint below it.
    EXPECT_NE(f.button(GuideTask::addProject, QStringLiteral("Use a Sample Project")), nullptr);
    EXPECT_EQ(f.button(GuideTask::addProject, QStringLiteral("Skip this step")), nullptr);
    EXPECT_NE(view.findChild<QWidget *>(QStringLiteral("guideWebProjectHint")), nullptr);
    // Skipped but not completed, addProject keeps its hint.
    f.setGuide({}, {GuideTask::addProject});
    EXPECT_NE(view.findChild<QWidget *>(QStringLiteral("guideWebProjectHint")), nullptr);
    // Completion, unlike a skip, takes the hint away, and it does so in the guide that is already
    // open.
    f.setGuide({GuideTask::addProject});
    EXPECT_EQ(view.findChild<QWidget *>(QStringLiteral("guideWebProjectHint")), nullptr);
}

TEST(GuideRows, TheFirstSectionFoldsOnceDoneAndOnlyIt)
{
    GuideFixture f;
    // Two sections are finished and the two between them are not, so the test can tell folding the
    // first section from folding whatever is finished.
    f.setGuide(GuideFixture::section(GuideTask::Section::firstSteps) + GuideFixture::section(GuideTask::Section::more));
    GuideView &view = f.open();
    QStringList titles, counts;
    for (auto *label : view.findChildren<QLabel *>(QStringLiteral("guideSectionTitle")))
        titles.append(label->text());
    for (auto *label : view.findChildren<QLabel *>(QStringLiteral("guideSectionCount")))
        counts.append(label->text());
    EXPECT_EQ(titles, (QStringList{"FIRST STEPS DONE", "MORE BASICS", "THINGS TO ASK AN AGENT", "MORE YOU CAN DO"}));
    const int more = int(GuideTask::tasksInSection(GuideTask::Section::more).size());
    // Written out as a number, so adding or removing a task in the first section means changing
    // this line; the last count below is worked out from the task list instead.
    EXPECT_EQ(counts.first(), QStringLiteral("17/17"));
    // arg() replaces both markers with the one number, so a section of 8 tasks would read 8/8.
    EXPECT_EQ(counts.last(), QStringLiteral("%1/%1").arg(more));
    // A folded section has no row widgets at all, which is why row() gives null here rather than a
    // hidden widget.
    EXPECT_EQ(view.row(GuideTask::openProjectMenu), nullptr);
    EXPECT_NE(view.row(GuideTask::openSettings), nullptr); // a finished later section stays open
    EXPECT_EQ(view.currentTask(), GuideTask::tasksInSection(GuideTask::Section::basics).first());
    // The counts of finished sections are green, the others are not.
    auto *done = view.findChildren<ThemedLabel *>(QStringLiteral("guideSectionCount")).first();
    // The second count belongs to the basics section, which has nothing completed, so it stands
    // for the unfinished colour.
    auto *open = view.findChildren<ThemedLabel *>(QStringLiteral("guideSectionCount"))[1];
    EXPECT_NE(done->textColor(), open->textColor());
}

TEST(GuideRows, KeyCapsFollowTheBindingInTheSettings)
{
    GuideFixture f;
    GuideView &view = f.open();
    const QList<ShortcutAction> actions = GuideTask(GuideTask::commandPalette).shortcutActions();
    ASSERT_FALSE(actions.isEmpty());
    const QString before = f.state().settings().keyBindings.binding(actions.first()).displayString();
    EXPECT_TRUE(f.texts(GuideTask::commandPalette, QStringLiteral("guideKeyCap")).contains(before));
    Configuration::Settings s = f.state().settings();
    KeyBinding rebound;
    rebound.key = QStringLiteral("j");
    rebound.control = true;
    rebound.shift = true;
    // Overrides are keyed by the action's text form, and binding() then gives the override in
    // place of the default.
    s.keyBindings.overrides.insert(enumText(actions.first()), rebound);
    f.state().updateSettings(s);
    runPostedEvents();
    const QString after = f.state().settings().keyBindings.binding(actions.first()).displayString();
    // If both bindings read the same, finding the new text in the row would prove nothing, so the
    // test stops here in that case.
    ASSERT_NE(after, before);
    EXPECT_TRUE(f.texts(GuideTask::commandPalette, QStringLiteral("guideKeyCap")).contains(after));
    (void)view;
}

TEST(GuideActions, SkippingSavesAndMovesTheCurrentStepOn)
{
    GuideFixture f;
    GuideView &view = f.open();
    QAbstractButton *skip = f.button(GuideTask::openProjectMenu, QStringLiteral("Skip this step"));
    ASSERT_NE(skip, nullptr);
    skip->click();
    runPostedEvents();
    EXPECT_TRUE(f.state().settings().guide.skippedTasks.contains(GuideTask::openProjectMenu));
    // The settings in memory are checked right after the click, but the file is polled because the
    // save may reach the disk later.
    EXPECT_TRUE(waitUntil([&] { return f.settingsFile().contains(QStringLiteral("openProjectMenu")); }));
    EXPECT_EQ(view.currentTask(), GuideTask(GuideTask::addProject));
    EXPECT_FALSE(f.texts(GuideTask::openProjectMenu, QStringLiteral("guideSkippedBadge")).isEmpty());
    // Skipping what is done changes nothing.
    f.view->actions().skipTask(GuideTask::openProjectMenu);
    // This replaces the progress, so addService starts out completed and not skipped, and the
    // refusal to skip it can be seen in the settings afterwards.
    f.setGuide({GuideTask::addService});
    f.view->actions().skipTask(GuideTask::addService);
    EXPECT_FALSE(f.state().settings().guide.skippedTasks.contains(GuideTask::addService));
}

TEST(GuideActions, MyOwnVoiceInputCompletesTheVoiceStep)
{
    GuideFixture f;
    GuideView &view = f.open();
    // Despite the action's name, the step must end up among the completed tasks and not among the
    // skipped ones; both sets are checked.
    view.actions().performAction(GuideTask::Action::skipDictation);
    runPostedEvents();
    EXPECT_TRUE(f.state().settings().guide.completedTasks.contains(GuideTask::voiceInput));
    EXPECT_FALSE(f.state().settings().guide.skippedTasks.contains(GuideTask::voiceInput));
}

TEST(GuideActions, ThePackageCheckOpensTheJobEditorOnItsTemplate)
{
    GuideFixture f;
    GuideView &view = f.open();
    view.actions().performAction(GuideTask::Action::newPackageCheckJob);
    const std::optional<JobSheetTarget> sheet = f.state().panelUIStore().jobSheet();
    ASSERT_TRUE(sheet);
    // The target is a variant, and get_if gives null unless it holds the form for a new job, so
    // this also tells a new job from any other kind of target.
    const auto *created = std::get_if<JobSheetTarget::New>(&sheet->value);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->jobTemplate, JobSheetTarget::Template::dependencyCheck);
    EXPECT_FALSE(created->workspaceId);
}

TEST(GuideActions, TheSetUpSheetIsOpenExactlyWhileTheGuideSaysSo)
{
    GuideFixture f;
    GuideView &view = f.open();
    GuideStepActions &actions = view.actions();
    // Counts the visible dialogs of the whole application, not just those of this guide, so any
    // other open dialog would add to the number.
    const auto openSheets = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += qobject_cast<QDialog *>(widget) && widget->isVisible() ? 1 : 0;
        return count;
    };
    // The second round shows that closing the sheet resets the state completely: it can be opened
    // again, once, and closed again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        actions.performAction(GuideTask::Action::setUpAgents);
        EXPECT_TRUE(actions.isShowingMCPSetup());
        ASSERT_TRUE(waitUntil([&] { return openSheets() == 1; }));
        // A second "Set Up" while it is open opens no second sheet.
        actions.performAction(GuideTask::Action::setUpAgents);
        // Gives a wrongly opened second sheet the chance to appear before the count is taken.
        runPostedEvents();
        EXPECT_EQ(openSheets(), 1);
        // Closed by the person (Escape), the flag follows.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->reject();
        // The flag is read directly after reject(), with no events run in between, so it has to be
        // cleared as part of closing; only the dialog's disappearance is waited for.
        EXPECT_FALSE(actions.isShowingMCPSetup());
        ASSERT_TRUE(waitUntil([&] { return openSheets() == 0; }));
    }
}

TEST(GuideActions, TheScreenRecordingStepOffersNoPermissionButton)
{
    GuideFixture f;
    f.open();
    EXPECT_EQ(f.button(GuideTask::agentRecord, QStringLiteral("Allow Screen Recording")), nullptr);
    // button() also gives null for a missing row, so finding the skip button is what shows that
    // the row exists and only the permission button is absent.
    EXPECT_NE(f.button(GuideTask::agentRecord, QStringLiteral("Skip this step")), nullptr);
}

TEST(GuidePrompts, TargetsAreRunningAgentsInTheSelectedViewFirstOldestFirst)
{
    GuideFixture f;
    f.open();
    EXPECT_TRUE(f.view->actions().promptTargets().isEmpty());
    const AgentSession young = f.agent(QStringLiteral("claude"), 10);
    const AgentSession old = f.agent(QStringLiteral("my-own-agent"), 500); // no known harness: its type stands in
    const AgentSession gone = f.agent(QStringLiteral("codex"), 900);
    // This session still has a live terminal, so it is the exit alone that keeps it out of the
    // targets.
    f.harness.sessions->exitedAgentSessions.insert(gone.id);
    f.agent(QStringLiteral("codex"), 1000, false); // no terminal
    QList<QUuid> ids;
    for (const AgentSession &s : f.view->actions().promptTargets())
        ids.append(s.id);
    // Of ages 10, 500, 900 and 1000, the exited 900 and the 1000 without a terminal drop out; the
    // remaining two are listed oldest first, 500 before 10.
    EXPECT_EQ(ids, (QList<QUuid>{old.id, young.id}));

    // A view showing the young one: only it.
    Layout layout = Layout::makeNew(f.state().workspaces().first().id);
    layout.root = LayoutNode::panel(QUuid::createUuid(), PanelContent::Agent{young.id, std::nullopt, young.agentType});
    f.state().setLayouts({layout});
    // The layout is put into the state before it is selected, and its only panel holds the young
    // agent. The older one is still running, so its absence below comes from the selected view.
    f.state().selectionStore().setSelectedLayoutId(layout.id);
    ids.clear();
    for (const AgentSession &s : f.view->actions().promptTargets())
        ids.append(s.id);
    EXPECT_EQ(ids, (QList<QUuid>{young.id}));
    EXPECT_EQ(GuideStepActions::targetName(old), QStringLiteral("my-own-agent"));
}

TEST(GuidePrompts, WithoutAgentsThePromptIsCopiedAndCopiedMovesWithTheLastTask)
{
    GuideFixture f;
    GuideView &view = f.open();
    QList<GuideTask> prompted;
    // The prompts are taken from the task definitions, so the test does not depend on which tasks
    // have one.
    for (GuideTask task : GuideTask::tasksInSection(GuideTask::Section::agents))
        if (task.agentPrompt())
            prompted.append(task);
    // Two are needed: one to be copied first and another to take the "Copied" label over from it.
    ASSERT_GE(prompted.size(), 2);
    const GuideTask first = prompted[0];
    const GuideTask second = prompted[1];
    QAbstractButton *copy = f.button(first, QStringLiteral("Copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->toolTip().isEmpty());
    // The compact form of a First steps row says more.
    for (GuideTask task : GuideTask::tasksInSection(GuideTask::Section::firstSteps)) {
        if (!task.agentPrompt())
            continue;
        QAbstractButton *prominent = f.button(task, QStringLiteral("Copy Prompt"));
        ASSERT_NE(prominent, nullptr) << task.id().toStdString();
        EXPECT_TRUE(prominent->toolTip().startsWith(QStringLiteral("No agent is running in Bramblet.")));
    }
    copy->click();
    runPostedEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *first.agentPrompt());
    EXPECT_NE(f.button(first, QStringLiteral("Copied")), nullptr);
    f.button(second, QStringLiteral("Copy"))->click();
    runPostedEvents();
    // Only one task is remembered as copied, so copying the second returns the first to its plain
    // caption.
    EXPECT_NE(f.button(first, QStringLiteral("Copy")), nullptr);
    EXPECT_NE(f.button(second, QStringLiteral("Copied")), nullptr);
    EXPECT_EQ(view.actions().copiedTask(), second);
}

TEST(GuidePrompts, OneAgentGetsAButtonNamingItAndSeveralAMenu)
{
    GuideFixture f;
    f.open();
    const GuideTask task = GuideTask::agentScreenshot;
    const AgentSession only = f.agent(QStringLiteral("claude"), 60);
    // Adding the session to the harness told nobody; this announces the change so that the rows
    // offer sending instead of copying.
    f.state().sessionRunStatesChanged();
    runPostedEvents();
    QAbstractButton *send = f.button(task, QStringLiteral("Send to Agent"));
    ASSERT_NE(send, nullptr);
    EXPECT_TRUE(send->toolTip().startsWith(QStringLiteral("Send to ")));
    send->click();
    runPostedEvents();
    ASSERT_EQ(f.terminals->sent.size(), 1);
    // Compares the session and the text together: the prompt has to reach the right agent
    // unchanged.
    EXPECT_EQ(f.terminals->sent.first(), std::make_pair(only.id, *task.agentPrompt()));
    EXPECT_NE(f.button(task, QStringLiteral("Sent")), nullptr);

    // A session whose terminal went: the label stays as it was.
    f.terminals->live.clear();
    // The session is known but its terminal is gone, so the port refuses the text; a failed send
    // must return false and must not mark the task as sent.
    EXPECT_FALSE(f.view->actions().sendPrompt(QStringLiteral("x"), GuideTask::agentBrowse, only.id));
    EXPECT_NE(f.view->actions().sentTask(), GuideTask(GuideTask::agentBrowse));

    // The first agent gets its terminal back and a second one is added, which makes two targets
    // and turns the button into a menu with an entry for each.
    f.terminals->live.insert(only.id);
    f.agent(QStringLiteral("codex"), 10);
    f.state().sessionRunStatesChanged();
    runPostedEvents();
    QAbstractButton *menuButton = f.button(GuideTask::agentBrowse, QStringLiteral("Send to Agent"));
    ASSERT_NE(menuButton, nullptr);
    auto *menu = menuButton->findChild<QMenu *>(QStringLiteral("guidePromptTargets"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    // The tooltip names the receiver, and with several agents there is no single one to name.
    EXPECT_TRUE(menuButton->toolTip().isEmpty());
}

TEST(GuideArrangement, TheFirstArrangementThatFitsIsUsed)
{
    Theme theme;
    // Builds an arrangement with the given number of action buttons and one skip button. The
    // actions share one caption and so one width, which lets the thresholds below be worked out
    // from a single button.
    auto make = [&](GuideActionArrangement::Form form, int actions) {
        QList<QWidget *> parts;
        for (int i = 0; i < actions; ++i)
            parts.append(new GuideStepButton(theme, QStringLiteral("Use a Sample Project"), true));
        return std::make_unique<GuideActionArrangement>(
            form, parts, new GuideStepButton(theme, QStringLiteral("Skip this step"), false));
    };
    using A = GuideActionArrangement::Arrangement;
    auto compact = make(GuideActionArrangement::Form::firstSteps, 2);
    // The size hint is the width at which everything fits on one line; one pixel less has to break
    // it.
    const int wide = compact->sizeHint().width();
    struct Case {
        int width;
        A expected;
    };
    // Two action buttons and the gap of 6 between them: with buttons 150 wide this would be 306,
    // the narrowest width that keeps the actions side by side.
    const int pair = 2 * GuideStepButton(theme, QStringLiteral("Use a Sample Project"), true).sizeHint().width() + 6;
    // Each threshold is tried exactly and one pixel below, so a comparison that is off by one
    // fails; the widths of wide + 40 and 10 lie well beyond either end.
    for (const Case &c : QList<Case>{{wide + 40, A::oneLine},
                                     {wide, A::oneLine},
                                     {wide - 1, A::skipBelow},
                                     {pair, A::skipBelow},
                                     {pair - 1, A::eachOnItsLine},
                                     {10, A::eachOnItsLine}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(compact->arrangementFor(c.width), c.expected);
    }
    // The heights follow the lines.
    EXPECT_EQ(compact->heightForWidth(wide), 24);
    // Two lines of 24 with a gap of 6 make 54; the next check has three lines and two gaps, 84.
    EXPECT_EQ(compact->heightForWidth(pair), 24 + 6 + 24);
    EXPECT_EQ(compact->heightForWidth(10), 3 * 24 + 2 * 6);
    // The plain form never puts each part on its own line.
    auto plain = make(GuideActionArrangement::Form::section, 2);
    // Even at 10 pixels, where the compact form stacks all its parts, this form goes no further
    // than moving the skip button down.
    EXPECT_EQ(plain->arrangementFor(10), A::skipBelow);
}

TEST(GuideSample, TheSampleProjectIsAddedShownAndExpanded)
{
    GuideFixture f;
    GuideView &view = f.open();
    // Hidden beforehand, so that finding the sidebar visible at the end proves that the flow
    // showed it.
    f.state().interfaceFlagStore().setSidebarVisible(false);
    // Set before the click, so the flow gets a fixed answer and the outcome does not depend on
    // whether npm is installed on the machine.
    view.actions().sampleSteps().setNpmProbe([]() -> QCoro::Task<bool> { co_return false; });
    QAbstractButton *use = f.button(GuideTask::addProject, QStringLiteral("Use a Sample Project"));
    ASSERT_NE(use, nullptr);
    use->click();
    // Done once the project is in the workspace and the flow ended.
    ASSERT_TRUE(waitUntil([&] { return !view.actions().isAddingSampleProject(); }));
    const Workspace workspace = f.state().workspaces().first();
    ASSERT_EQ(workspace.folders.size(), 1);
    // The path lies in the fixture's private home folder, which shows that the sample followed the
    // HOME variable.
    EXPECT_TRUE(QFile::exists(f.harness.dir.filePath(QStringLiteral("home/bramblet-sample/server.py"))));
    EXPECT_TRUE(f.state().interfaceFlagStore().sidebarVisible());
    EXPECT_TRUE(f.state().panelUIStore().interface().expandedProjectIds.contains(workspace.folders.first().id));
    EXPECT_FALSE(view.actions().sampleProjectError());
    // The quick command is offered once the sample's service exists.
    EXPECT_TRUE(
        waitUntil([&] { return f.button(GuideTask::addQuickCommand, "Add a Sample Quick Command") != nullptr; }));
}

TEST(GuideSample, AFolderThatCannotBeWrittenShowsItsReasonAndEndsTheBusyState)
{
    GuideFixture f;
    // The home folder is a file: the sample's folder cannot be made.
    const QString home = f.harness.dir.filePath(QStringLiteral("home-file"));
    QFile file(home);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Changed before the guide is opened, so the sample flow meets the file where it expects a
    // folder. The fixture's destructor still restores the value saved at the start, not this one.
    qputenv("HOME", home.toUtf8());
    GuideView &view = f.open();
    view.actions().sampleSteps().setNpmProbe([]() -> QCoro::Task<bool> { co_return false; });
    view.actions().addSampleProject();
    ASSERT_TRUE(waitUntil([&] { return !view.actions().isAddingSampleProject(); }));
    // Stops the test if there is no error, because the next line dereferences it.
    ASSERT_TRUE(view.actions().sampleProjectError());
    EXPECT_FALSE(view.actions().sampleProjectError()->isEmpty());
    EXPECT_TRUE(f.state().workspaces().first().folders.isEmpty());
    // The reason shows in its panel until the panel is closed.
    ConfirmationPanel *panel = nullptr;
    // The panel is a separate top-level window, so it is searched for among the application's
    // windows until one is visible.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<ConfirmationPanel *>(top); candidate && candidate->isVisible())
                panel = candidate;
        return panel != nullptr;
    }));
    EXPECT_EQ(panel->request().title, QStringLiteral("The sample project could not be written"));
    EXPECT_EQ(panel->request().message, view.actions().sampleProjectError());
    // Answers the panel with its first choice; closing it is what clears the stored error, which
    // the wait below observes.
    panel->choose(0);
    EXPECT_TRUE(waitUntil([&] { return !view.actions().sampleProjectError(); }));
}

TEST(GuideScrolling, TheCurrentStepIsBroughtIntoViewAndASavedOffsetWins)
{
    GuideFixture f;
    QSet<GuideTask> done;
    // Four steps stay open, so the section does not fold, and splitPane, the first of them,
    // becomes the current step with many finished rows above it.
    for (GuideTask task : GuideTask::tasksInSection(GuideTask::Section::firstSteps))
        if (task != GuideTask::splitPane && task != GuideTask::openTerminal && task != GuideTask::showTabRows &&
            task != GuideTask::addToFocus)
            done.insert(task);
    f.setGuide(done);
    // At this size the content is taller than the window, so the guide has to scroll to show the
    // current step.
    GuideView &view = f.open({420, 400});
    ASSERT_EQ(view.currentTask(), GuideTask(GuideTask::splitPane));
    // The frame is measured from the top of the visible area. For a row 100 high in a visible
    // height of 400, the point 12 below the row's top has to sit at 48, so the top belongs at 36,
    // give or take 2.
    std::optional<QRectF> frame = view.rowFrame(GuideTask::splitPane);
    ASSERT_TRUE(frame);
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
    // The row's point at 12% of its height sits at 12% of the visible height.
    EXPECT_NEAR(frame->top() + 0.12 * frame->height(), 0.12 * view.viewportHeight(), 2);
    EXPECT_TRUE(waitUntil([&] {
        return f.store().savedScrollOffset(QStringLiteral("guide")).has_value() ||
            view.verticalScrollBar()->value() > 0;
    }));

    // Reopened with a saved offset: the offset, not the current step.
    f.store().setScrollOffset(QStringLiteral("guide"), 37);
    // Drops the old view before the new one is constructed, as happens when the guide is really
    // closed and opened again; the offset survives in the store.
    f.view.reset();
    GuideView &again = f.open({420, 400});
    EXPECT_EQ(again.verticalScrollBar()->value(), 37);
}

TEST(GuideScrolling, AddingAServiceCompletesTheServiceStepWhileThePanelIsOpen)
{
    GuideFixture f;
    f.open();
    // Rules out that the step was already complete, so the completion waited for below must come
    // from adding the service.
    ASSERT_FALSE(f.state().settings().guide.completedTasks.contains(GuideTask::addService));
    f.state().addService(makeService(QStringLiteral("web")), f.state().workspaces().first().id);
    EXPECT_TRUE(waitUntil([&] { return f.state().settings().guide.completedTasks.contains(GuideTask::addService); }));
}

TEST(GuideDrawer, TheGuideTabShowsThePanelKeepsItBehindOtherTabsAndDropsItWhenClosed)
{
    GuideFixture f;
    FileDrawerView::Options options;
    // The drawer calls this when it needs a guide and decides how long that guide lives, so the
    // fixture's own view stays empty in this test.
    options.guideView = [&f] { return new GuideView(f.state(), f.theme, f.store()); };
    FileDrawerView drawer(f.theme, f.store(), options);
    drawer.resize(480, 700);
    drawer.show();
    // Raised beforehand, so that the check after opening shows the mark being cleared and not
    // merely absent.
    f.store().setGuideWantsAttention(true);
    f.state().pieces()->guideProgress().openGuide();
    ASSERT_TRUE(waitUntil([&] { return drawer.guide() != nullptr && drawer.guide()->isVisible(); }));
    EXPECT_FALSE(f.store().guideWantsAttention());
    // Turns null by itself when the widget is deleted, so the test can tell a hidden guide from a
    // deleted one without touching freed memory.
    QPointer<QWidget> guide = drawer.guide();
    const QString file = f.harness.dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(file);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("hello\n");
    notes.close();
    f.store().openFile(file);
    ASSERT_TRUE(waitUntil([&] { return !guide->isVisible(); }));
    EXPECT_EQ(drawer.guide(), guide.data()); // kept
    // A step done while another tab shows marks the guide's tab; looking at the guide clears it.
    f.state().completeGuideTask(GuideTask::openFile);
    EXPECT_TRUE(f.store().guideWantsAttention());
    f.store().selectGuide();
    EXPECT_TRUE(waitUntil([&] { return guide->isVisible(); }));
    EXPECT_FALSE(f.store().guideWantsAttention());
    f.state().completeGuideTask(GuideTask::commandPalette);
    EXPECT_FALSE(f.store().guideWantsAttention()) << "the guide is on screen";
    // Raised by hand, since nothing raises it while the guide is visible; closing the tab has to
    // clear it as well.
    f.store().setGuideWantsAttention(true);
    f.store().closeGuide();
    EXPECT_FALSE(f.store().guideWantsAttention());
    EXPECT_TRUE(waitUntil([&] {
        // A widget released with deleteLater() goes only when its deferred delete is delivered,
        // and ordinary event processing outside a running event loop may leave that pending, so it
        // is sent explicitly on each poll.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guide.isNull();
    }));
}

TEST(GuideSnapshots, DarkAndLight)
{
    // Each theme gets a fixture of its own, so progress, agents and scroll position do not carry
    // over from one set of pictures to the next.
    for (const NamedTheme &named : contrastingThemes) {
        const QString id = QLatin1String(named.name);
        GuideFixture f;
        // The colours are set before the view is constructed, so it is built in the right theme
        // from the start.
        f.theme.setColors(builtInThemeColors(named.theme));
        f.setGuide({GuideTask::openProjectMenu}, {GuideTask::startService});
        f.agent(QStringLiteral("claude"), 30);
        GuideView &view = f.open({520, 1400});
        saveSnapshot(&view, QStringLiteral("GuideView-") + id);
        // The agents' section with its prompt boxes, one agent running.
        f.state().sessionRunStatesChanged();
        runPostedEvents();
        // Looked up after the events have run, so that the position is that of the row as it now
        // stands.
        QWidget *agents = view.row(GuideTask::tasksInSection(GuideTask::Section::agents).first());
        ASSERT_NE(agents, nullptr);
        // The row's place is taken within the scrolled content, and 60 pixels are left above it: a
        // row at 900 gives a scroll value of 840. The scroll bar limits the value to its own
        // range.
        view.verticalScrollBar()->setValue(agents->mapTo(view.widget(), QPoint()).y() - 60);
        saveSnapshot(&view, QStringLiteral("GuideView-agents-") + id);
        // The narrow width makes the rows wrap and the action areas choose arrangements for less
        // room; the events are run so that the picture shows the new layout.
        f.view->resize(300, 900);
        runPostedEvents();
        saveSnapshot(f.view.get(), QStringLiteral("GuideView-narrow-") + id);
    }
}
