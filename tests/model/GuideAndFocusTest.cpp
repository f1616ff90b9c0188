// Guide tasks, the focus timer's phase and the voice settings' stored types.

#include "RoundTrip.h"

#include "model/DictationCorrections.h"
#include "model/GuideTask.h"
#include "model/PomodoroPhase.h"
#include "model/WhisperMethod.h"

#include <QSet>

using namespace bramblet;
using bramblet::test::obj;

// Fixes both the spelling and the order of the stored names. A new case needs its name here at the
// position it has in the enumeration.
TEST(GuideTask, StoredNamesInOrder)
{
    const QStringList names =
        QStringLiteral(
            "openProjectMenu addProject addService startService addLink openBrowser stackPanes collapsePane "
            "hideSidebar connectAgents openAgent voiceInput askAgent splitPane openTerminal showTabRows addToFocus "
            "switchWorkspace browserInspector closeBrowserInspector browserFullscreen exitBrowserFullscreen "
            "addQuickCommand commandPalette sessionRestore agentScreenshot agentBrowse agentRecord agentQuickActions "
            "agentFileChanges agentGallery agentAddTasks agentDevice openDashboard openFile runPhoneApp addJob "
            "quickAddTask toggleRightSidebar openSettings")
            .split(QLatin1Char(' '));
    const QList<GuideTask> tasks = enumCases<GuideTask>();
    // The loop indexes both lists, so different lengths must stop the test first.
    ASSERT_EQ(tasks.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(enumText(tasks.at(i)), names.at(i));
        EXPECT_EQ(enumFromText<GuideTask>(names.at(i)), tasks.at(i));
        EXPECT_FALSE(tasks.at(i).title().isEmpty());
        // The search is case-sensitive: "machine" passes, while "Macro" would fail.
        EXPECT_FALSE(tasks.at(i).body().contains(QStringLiteral("Mac")));
    }
    EXPECT_EQ(enumFromText<GuideTask>(QStringLiteral("openSettings")), GuideTask::openSettings);
    // Wrong case, empty text and an unknown name. The text lookup answers these with an empty
    // result, the JSON reader with an exception.
    for (const char *bad : {"OpenSettings", "", "findInPage"}) {
        EXPECT_FALSE(enumFromText<GuideTask>(QString::fromUtf8(bad))) << bad;
        EXPECT_THROW(GuideTask::fromJson(QString::fromUtf8(bad)), JsonError);
    }
}

TEST(GuideTask, SectionsAndDetails)
{
    const auto first = GuideTask::tasksInSection(GuideTask::Section::firstSteps);
    ASSERT_EQ(first.size(), 17);
    // Sections have their own order: this task is at index 25 among the stored names but at index
    // 13 here.
    EXPECT_EQ(first.at(13), GuideTask::agentScreenshot);
    const auto basics = GuideTask::tasksInSection(GuideTask::Section::basics);
    EXPECT_EQ(basics.first(), GuideTask::addToFocus);
    EXPECT_EQ(basics.last(), GuideTask::sessionRestore);
    // Catches a task listed twice, in one section or in two. The loop also checks that section()
    // agrees with the list the task came from.
    QSet<int> seen;
    for (const auto section : GuideTask::allSections()) {
        for (const GuideTask task : GuideTask::tasksInSection(section)) {
            EXPECT_FALSE(seen.contains(task)) << enumText(task).toStdString();
            seen.insert(task);
            EXPECT_EQ(task.section(), section) << enumText(task).toStdString();
        }
    }
    // The same number as the stored names in the test above. With no repeats, the sections
    // therefore cover every task, and both places change together when a task is added.
    EXPECT_EQ(seen.size(), 40);

    // The enumerators are plain values, so they are wrapped in GuideTask to reach its methods. The
    // lists compare in order: right before down.
    EXPECT_EQ(GuideTask(GuideTask::splitPane).shortcutActions(),
              (QList<ShortcutAction>{ShortcutAction::splitPaneRight, ShortcutAction::splitPaneDown}));
    EXPECT_TRUE(GuideTask(GuideTask::openSettings).shortcutActions().isEmpty());
    EXPECT_EQ(GuideTask(GuideTask::voiceInput).stepActions(),
              (QList<GuideTask::Action>{GuideTask::Action::enableDictation, GuideTask::Action::skipDictation}));
    EXPECT_TRUE(GuideTask(GuideTask::agentQuickActions).stepActions().isEmpty());
    EXPECT_FALSE(GuideTask(GuideTask::agentQuickActions).agentPrompt());
    int prompts = 0;
    for (const GuideTask task : enumCases<GuideTask>()) {
        prompts += task.agentPrompt() ? 1 : 0;
    }
    // Counted over all tasks, so giving a task a prompt or taking one away means changing this
    // number.
    EXPECT_EQ(prompts, 8);
    EXPECT_FALSE(GuideTask::subtitle(GuideTask::Section::firstSteps));
    EXPECT_FALSE(GuideTask::subtitle(GuideTask::Section::more));
    EXPECT_TRUE(GuideTask::subtitle(GuideTask::Section::basics));
}

TEST(StoredEnumerations, RawStringsOnly)
{
    for (const PomodoroPhase p : enumCases<PomodoroPhase>()) {
        EXPECT_EQ(PomodoroPhase::fromJson(p.toJson()), p);
    }
    EXPECT_TRUE(PomodoroPhase(PomodoroPhase::longBreak).isBreak());
    EXPECT_FALSE(PomodoroPhase(PomodoroPhase::focus).isBreak());
    for (const WhisperMethod m : enumCases<WhisperMethod>()) {
        EXPECT_EQ(WhisperMethod::fromJson(m.toJson()), m);
        EXPECT_FALSE(m.settingsSummary().contains(QStringLiteral("Mac")));
        EXPECT_FALSE(m.explanation().contains(QStringLiteral("Mac")));
    }
    // Matching is exact: a capital letter or a part of a name such as "break" is refused, and
    // empty text does not fall back to a default.
    for (const char *bad : {"Focus", "break", ""}) {
        EXPECT_THROW(PomodoroPhase::fromJson(QString::fromUtf8(bad)), JsonError);
        EXPECT_THROW(WhisperMethod::fromJson(QString::fromUtf8(bad)), JsonError);
    }
    // A number is not taken as the index of a case.
    EXPECT_THROW(PomodoroPhase::fromJson(1), JsonError);
}

TEST(DictationCorrections, Json)
{
    const DictationCorrections &builtIn = DictationCorrections::builtIn();
    ASSERT_EQ(builtIn.entries.size(), 1);
    EXPECT_EQ(builtIn.entries.first().term, QStringLiteral("Bramblet"));
    // A second call must give the same id. An id made anew on each call would make stored and
    // built-in entries look different.
    EXPECT_EQ(DictationCorrections::builtIn().entries.first().id, builtIn.entries.first().id);
    EXPECT_EQ(DictationCorrections::fromJson(builtIn.toJson()), builtIn);
    EXPECT_TRUE(DictationCorrections::fromJson(obj(R"({"entries": []})")).entries.isEmpty());
    // An entry must have heardAs, and a single string is not accepted for it. The entries key is
    // required and must hold a list, though the list may be empty.
    const char *bad[] = {
        R"({})",
        R"({"entries": [{"id": "5B1F7C2E-9A41-4D6E-8C3A-1F2E3D4C5B6A", "term": "X"}]})",
        R"({"entries": [{"id": "5B1F7C2E-9A41-4D6E-8C3A-1F2E3D4C5B6A", "term": "X", "heardAs": "x"}]})",
        R"({"entries": {}})",
    };
    for (const char *json : bad) {
        EXPECT_THROW(DictationCorrections::fromJson(obj(json)), JsonError) << json;
    }
}
