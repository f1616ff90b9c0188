// The launch settings editor on a real application state: each control kind stores the value a
// user means and a fresh editor reads it back; integer text that is not a whole number is refused
// with a message; in project scope Customize stores a value and Reset makes it inherited again;
// the list editor's draft; Claude's permission lists written to the real file under HOME. With
// BRAMBLET_SNAPSHOT_DIR set the editor is drawn in a dark and a light theme.

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "agent_panes/AgentSettingListEditor.h"
#include "agent_panes/AgentSettingPathField.h"
#include "agent_panes/AgentSettingsEditorView.h"
#include "state/StateHarness.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/ThemedLabel.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Searches the descendants of the row's control for a W, so tests reach the real input widget
// without knowing the layout around it. The result is null when the row has no control or holds no
// W. Callers tend to dereference it at once, so W has to match the widget kind the setting really
// uses.
template<class W>
W *controlOf(const AgentSettingsEditorView::Row &row)
{
    return row.control ? row.control->findChild<W *>() : nullptr;
}

// Replaces the field's text through the line edit itself, so the editor sees the same change
// signals as with a real user. The intermediate texts are seen too: typing "45" over "30" passes
// through the empty text and "4". An empty text just clears the field.
void type(SettingsTextField *field, const QString &text)
{
    field->lineEdit()->selectAll();
    field->lineEdit()->del();
    QTest::keyClicks(field->lineEdit(), text);
}

// Returns a copy, or nullopt for a missing key. An optional equals a plain value only when it
// holds one, so a single EXPECT_EQ checks both presence and content.
std::optional<AgentSettingValue> at(const QMap<QString, AgentSettingValue> &values, const QString &key)
{
    const auto found = values.constFind(key);
    return found == values.constEnd() ? std::nullopt : std::optional<AgentSettingValue>(*found);
}

// Reads the application state and not the editor, so a match proves that the edit has left the
// widget.
std::optional<AgentSettingValue> stored(AppState &state, AgentSettingsProvider provider, const QString &key)
{
    const auto &values = state.settings().agentLaunchDefaults.provider(provider).values;
    return at(values, key);
}

// Holds the harness, the state and the theme that an editor is built on. Tests declare the fixture
// before their editors, so the editors are destroyed first.
struct EditorFixture {
    StateHarness h;
    // Points at the state that the harness hands out by reference; the fixture does not delete it.
    AppState *state = nullptr;
    Theme theme;
    explicit EditorFixture(BuiltInTheme name = BuiltInTheme::graphite)
        : theme(builtInThemeColors(name))
    {
        state = &h.make();
        h.load();
        StateHarness::settle();
    }
};

// ---- each control kind stores what the user meant, and reads it back ---------------------------

struct ControlCase {
    const char *name;
    AgentSettingsProvider provider;
    const char *key;
    // Acts on the widgets alone. Storing the value is left to the view's own signals, which is the
    // path under test.
    std::function<void(const AgentSettingsEditorView::Row &)> edit;
    // Compared with the value in the application state, so its type counts as well: an integer
    // setting must arrive as a qint64, not as text.
    AgentSettingValue expected;
    // What the control shows when a fresh editor reads the stored value.
    std::function<bool(const AgentSettingsEditorView::Row &)> showsIt;
};

class AgentSettingControlKinds : public ::testing::TestWithParam<ControlCase> {};

// Makes a round trip with two editors: the first takes the edit and passes it to the state, the
// second is built from that state afterwards and must show the value.
TEST_P(AgentSettingControlKinds, StoresTheValueAndReadsItBack)
{
    const ControlCase &c = GetParam();
    EditorFixture f;
    std::unique_ptr<AgentSettingsEditorView> editor(makeAgentDefaultsEditor(*f.state, f.theme));
    // Has to come before row(), because rows of a program that is not selected have no widget.
    editor->setSelectedProvider(c.provider);
    // Builds the same form of id that other tests write out, such as "claude.cleanupPeriodDays".
    const QString id = enumText(c.provider) + u'.' + QLatin1String(c.key);
    ASSERT_TRUE(editor->row(id).widget) << id.toStdString();
    // In global scope a row can be edited right away; project rows need Customize first.
    ASSERT_TRUE(editor->row(id).control->isEnabled());
    c.edit(editor->row(id));
    StateHarness::settle();
    const std::optional<AgentSettingValue> value = stored(*f.state, c.provider, QLatin1String(c.key));
    // Stops the test here when nothing was stored, since the next line dereferences the optional.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.expected);

    // The first editor still exists, but this one shares no widgets with it, so what it shows must
    // come from the stored value.
    std::unique_ptr<AgentSettingsEditorView> again(makeAgentDefaultsEditor(*f.state, f.theme));
    again->setSelectedProvider(c.provider);
    EXPECT_TRUE(c.showsIt(again->row(id)));
}

// The typed and the expected text differ on purpose in some cases. "  12 " is stored as 12 and
// "+7" as 7, and the fresh editor shows "12" and "7", because it formats the stored number and
// knows nothing of what was typed. A new case needs a control type that fits its key, in both
// lambdas.
const ControlCase controlCases[] = {
    {"toggle", AgentSettingsProvider::claude, "verbose",
     [](const auto &row) { QTest::mouseClick(controlOf<SettingsSwitch>(row), Qt::LeftButton); },
     AgentSettingValue(true), [](const auto &row) { return controlOf<SettingsSwitch>(row)->isOn(); }},
    {"plainText", AgentSettingsProvider::claude, "model",
     [](const auto &row) { type(controlOf<SettingsTextField>(row), QStringLiteral("opus-large")); },
     AgentSettingValue(QStringLiteral("opus-large")),
     [](const auto &row) { return controlOf<SettingsTextField>(row)->text() == QStringLiteral("opus-large"); }},
    {"pathText", AgentSettingsProvider::codex, "logDir",
     [](const auto &row) { type(controlOf<AgentSettingPathField>(row)->field(), QStringLiteral("/tmp/agent logs")); },
     AgentSettingValue(QStringLiteral("/tmp/agent logs")),
     [](const auto &row) {
         return controlOf<AgentSettingPathField>(row)->text() == QStringLiteral("/tmp/agent logs");
     }},
    {"integerWithSpaces", AgentSettingsProvider::claude, "cleanupPeriodDays",
     [](const auto &row) { type(controlOf<SettingsTextField>(row), QStringLiteral("  12 ")); },
     AgentSettingValue(qint64(12)),
     [](const auto &row) { return controlOf<SettingsTextField>(row)->text() == QStringLiteral("12"); }},
    {"integerPlus", AgentSettingsProvider::claude, "cleanupPeriodDays",
     [](const auto &row) { type(controlOf<SettingsTextField>(row), QStringLiteral("+7")); },
     AgentSettingValue(qint64(7)),
     [](const auto &row) { return controlOf<SettingsTextField>(row)->text() == QStringLiteral("7"); }},
    {"integerMinus", AgentSettingsProvider::claude, "cleanupPeriodDays",
     [](const auto &row) { type(controlOf<SettingsTextField>(row), QStringLiteral("-3")); },
     AgentSettingValue(qint64(-3)),
     [](const auto &row) { return controlOf<SettingsTextField>(row)->text() == QStringLiteral("-3"); }},
    {"multilineText", AgentSettingsProvider::claude, "appendSystemPrompt",
     [](const auto &row) {
         // Sets the whole text in one step, including the line break, instead of sending keys.
         controlOf<SettingsTextEditor>(row)->editor()->setPlainText(QStringLiteral("Be brief.\nRun tests."));
     },
     AgentSettingValue(QStringLiteral("Be brief.\nRun tests.")),
     [](const auto &row) {
         return controlOf<SettingsTextEditor>(row)->text() == QStringLiteral("Be brief.\nRun tests.");
     }},
    {"stringList", AgentSettingsProvider::claude, "allowedTools",
     [](const auto &row) {
         auto *list = controlOf<AgentSettingListEditor>(row);
         QTest::mouseClick(list->addButton(), Qt::LeftButton);
         // The outer spaces are there to be trimmed: the stored entry is "Bash(ls)". rowFields()
         // is asked again after each click on the add button, so last() is the row just added.
         type(list->rowFields().last(), QStringLiteral("  Bash(ls) "));
         QTest::mouseClick(list->addButton(), Qt::LeftButton);
         type(list->rowFields().last(), QStringLiteral("Read"));
     },
     AgentSettingValue(QStringList{QStringLiteral("Bash(ls)"), QStringLiteral("Read")}),
     [](const auto &row) {
         // The draft of a fresh editor is filled from the stored list, so the first row has lost
         // the spaces that were typed.
         return controlOf<AgentSettingListEditor>(row)->draftValues() ==
             QStringList{QStringLiteral("Bash(ls)"), QStringLiteral("Read")};
     }},
    {"choiceWithDefault", AgentSettingsProvider::claude, "permissionMode",
     [](const auto &row) {
         auto *picker = controlOf<SettingsMenuPicker>(row);
         // The caller owns the menu that buildMenu() returns. Its actions are triggered without
         // opening it, so no popup waits for input.
         std::unique_ptr<QMenu> menu(picker->buildMenu());
         for (QAction *action : menu->actions()) {
             // Entries are matched by their visible text. If none matches, nothing is triggered
             // and the test fails later, where it requires a stored value.
             if (action->text() == QStringLiteral("plan"))
                 action->trigger();
         }
     },
     AgentSettingValue(QStringLiteral("plan")),
     [](const auto &row) {
         return controlOf<SettingsMenuPicker>(row)->selection() == QVariant(QStringLiteral("plan"));
     }},
    {"optionalChoice", AgentSettingsProvider::codex, "reasoningEffort",
     [](const auto &row) {
         auto *picker = controlOf<SettingsMenuPicker>(row);
         std::unique_ptr<QMenu> menu(picker->buildMenu());
         for (QAction *action : menu->actions()) {
             // This setting has no stored value until an entry is triggered, so finding "high" in
             // the state can only be the result of this choice.
             if (action->text() == QStringLiteral("high"))
                 action->trigger();
         }
     },
     AgentSettingValue(QStringLiteral("high")),
     [](const auto &row) {
         return controlOf<SettingsMenuPicker>(row)->selection() == QVariant(QStringLiteral("high"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, AgentSettingControlKinds, ::testing::ValuesIn(controlCases), caseName);

// ---- refused input -------------------------------------------------------------------------------

struct RefusedCase {
    const char *name;
    const char *typed;
    bool saysWhy; // blank text is no answer at all: nothing to explain
};

class AgentSettingRefusedInteger : public ::testing::TestWithParam<RefusedCase> {};

// Goes through three stages in one field: a valid 14, the refused text, then a valid 21. This
// shows that a refusal neither changes the stored number nor blocks later input.
TEST_P(AgentSettingRefusedInteger, KeepsTheStoredNumberAndSaysWhy)
{
    EditorFixture f;
    std::unique_ptr<AgentSettingsEditorView> editor(makeAgentDefaultsEditor(*f.state, f.theme));
    // The editor must be shown because isVisible() is false for a child whose window is hidden,
    // and the message label is checked with it below.
    editor->show();
    const auto row = editor->row(QStringLiteral("claude.cleanupPeriodDays"));
    auto *field = controlOf<SettingsTextField>(row);
    type(field, QStringLiteral("14"));
    // 14 differs from the default of 30, so falling back to the default could not be mistaken for
    // keeping the stored number.
    ASSERT_EQ(stored(*f.state, AgentSettingsProvider::claude, QStringLiteral("cleanupPeriodDays")),
              AgentSettingValue(qint64(14)));

    // Pasted whole: typed key by key, "7.5" would be the whole number 7 on its way.
    field->lineEdit()->selectAll();
    field->lineEdit()->insert(QString::fromUtf8(GetParam().typed));
    StateHarness::settle();
    // Blank text must leave 14 in place too; emptying the field does not remove the setting.
    EXPECT_EQ(stored(*f.state, AgentSettingsProvider::claude, QStringLiteral("cleanupPeriodDays")),
              AgentSettingValue(qint64(14)));
    EXPECT_EQ(field->text(), QString::fromUtf8(GetParam().typed)); // the user's text is not taken away
    EXPECT_EQ(row.problem->isVisible(), GetParam().saysWhy);
    if (GetParam().saysWhy) {
        EXPECT_TRUE(row.problem->text().contains(QStringLiteral("isn't a whole number")))
            << row.problem->text().toStdString();
    }

    // A valid number takes the message away and is stored, with no need to reopen the editor or
    // leave the field.
    type(field, QStringLiteral("21"));
    EXPECT_FALSE(row.problem->isVisible());
    EXPECT_EQ(stored(*f.state, AgentSettingsProvider::claude, QStringLiteral("cleanupPeriodDays")),
              AgentSettingValue(qint64(21)));
}

// "99999999999999999999" consists of digits alone but has twenty of them, while the largest
// qint64, 9223372036854775807, has nineteen. It is refused like text that is no number. The blank
// case is the one that expects no message.
const RefusedCase refusedCases[] = {
    {"fraction", "7.5", true}, {"letters", "seven", true},
    {"signOnly", "-", true},   {"pastTheRange", "99999999999999999999", true},
    {"blank", "   ", false},
};

INSTANTIATE_TEST_SUITE_P(Refused, AgentSettingRefusedInteger, ::testing::ValuesIn(refusedCases), caseName);

// ---- project scope: stored sparsely ---------------------------------------------------------------

struct ProjectFixture {
    // Does not build the editor, so that a test can fill project and global first and then call
    // make().
    explicit ProjectFixture(BuiltInTheme name = BuiltInTheme::graphite)
        : theme(builtInThemeColors(name))
    {}
    Theme theme;
    AgentLaunchSettings project;
    AgentLaunchSettings global;
    // Declared after the theme, so it is destroyed before the theme it was built with.
    std::unique_ptr<AgentSettingsEditorView> editor;
    // Counts the settingsChanged signals, which lets a test show that an action stored nothing at
    // all.
    int writes = 0;

    // Builds the editor from project and global as they stand at the call and plays the part of
    // the owner who keeps the project's settings. No application state is involved.
    void make()
    {
        AgentSettingsEditorView::Options options;
        options.title = QStringLiteral("Agent Settings");
        options.settings = project;
        options.globalDefaults = global;
        options.scope = AgentSettingsScopeSource::project;
        editor = std::make_unique<AgentSettingsEditorView>(theme, options);
        // The editor is also the context object, so the connection ends with it. The lambda holds
        // this, so the fixture must stay where it is while the editor lives.
        QObject::connect(editor.get(), &AgentSettingsEditorView::settingsChanged, editor.get(),
                         [this](const AgentLaunchSettings &value) {
                             // Takes over the whole value, not a single key, so a signal that lost
                             // another setting would show up in project.
                             project = value;
                             ++writes;
                         });
    }
    // Returns the row by value, but its pointers lead to live widgets. Tests keep one Row across
    // clicks on Customize and Reset and so rely on those widgets being updated in place.
    AgentSettingsEditorView::Row row(const char *id) const { return editor->row(QString::fromUtf8(id)); }
};

// Follows one number through the whole cycle: 30 shown as the default, 30 stored by Customize, 45
// typed, then the key removed by Reset and 30 shown again.
TEST(AgentSettingsProjectScope, CustomizeStoresTheInheritedValueAndResetRemovesIt)
{
    ProjectFixture p;
    p.make();
    auto row = p.row("claude.cleanupPeriodDays");
    // isVisibleTo() is used because the editor is never shown here; it tells whether the badge
    // would appear if the editor did.
    EXPECT_TRUE(row.badge->isVisibleTo(p.editor.get()));
    EXPECT_EQ(row.source->text(), QStringLiteral("Using default value"));
    EXPECT_EQ(row.button->text(), QStringLiteral("Customize"));
    EXPECT_FALSE(row.control->isEnabled());
    EXPECT_EQ(controlOf<SettingsTextField>(row)->text(), QStringLiteral("30"));
    EXPECT_TRUE(p.project.claude.values.isEmpty()); // showing is not storing

    QTest::mouseClick(row.button, Qt::LeftButton);
    // The project now holds its own 30, although it equals the default. The presence of the key
    // makes it a project setting, not a differing value.
    EXPECT_EQ(at(p.project.claude.values, QStringLiteral("cleanupPeriodDays")), AgentSettingValue(qint64(30)));
    EXPECT_EQ(row.source->text(), QStringLiteral("Project setting"));
    EXPECT_EQ(row.button->text(), QStringLiteral("Reset"));
    EXPECT_FALSE(row.badge->isVisibleTo(p.editor.get()));
    EXPECT_TRUE(row.control->isEnabled());

    type(controlOf<SettingsTextField>(row), QStringLiteral("45"));
    EXPECT_EQ(at(p.project.claude.values, QStringLiteral("cleanupPeriodDays")), AgentSettingValue(qint64(45)));

    // The same button now acts as Reset. It must remove the key, not store the default, or the row
    // would still count as customized.
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_FALSE(p.project.claude.values.contains(QStringLiteral("cleanupPeriodDays")));
    EXPECT_EQ(row.source->text(), QStringLiteral("Using default value"));
    EXPECT_FALSE(row.control->isEnabled());
    EXPECT_EQ(controlOf<SettingsTextField>(row)->text(), QStringLiteral("30"));
}

TEST(AgentSettingsProjectScope, CustomizeCopiesTheGlobalValue)
{
    ProjectFixture p;
    // Filled before make(), so the row starts out with a global value to inherit in place of a
    // default.
    p.global.claude.values.insert(QStringLiteral("model"), AgentSettingValue(QStringLiteral("opus")));
    p.make();
    auto row = p.row("claude.model");
    EXPECT_EQ(row.source->text(), QStringLiteral("From global settings"));
    EXPECT_EQ(controlOf<SettingsTextField>(row)->text(), QStringLiteral("opus"));
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_EQ(at(p.project.claude.values, QStringLiteral("model")), AgentSettingValue(QStringLiteral("opus")));
    EXPECT_TRUE(p.global.claude.values.contains(QStringLiteral("model")));
}

TEST(AgentSettingsProjectScope, OptionalChoiceIsPendingUntilAChoiceIsMade)
{
    ProjectFixture p;
    p.make();
    auto row = p.row("claude.effort");
    // There is no value to copy for this setting, so Customize just marks the row as pending: the
    // control is enabled but nothing is written.
    QTest::mouseClick(row.button, Qt::LeftButton);
    EXPECT_EQ(p.writes, 0);
    EXPECT_FALSE(p.project.claude.values.contains(QStringLiteral("effort")));
    EXPECT_EQ(row.source->text(), QStringLiteral("Use agent default"));
    // Reset is offered although nothing is stored, because the pending mark can be withdrawn as
    // well.
    EXPECT_EQ(row.button->text(), QStringLiteral("Reset"));
    EXPECT_TRUE(row.control->isEnabled());
    auto *picker = controlOf<SettingsMenuPicker>(row);
    EXPECT_EQ(picker->buttonText(), QStringLiteral("Use agent default"));

    // Builds a new menu for each choice and triggers the entry with the given title. A title that
    // is not in the menu does nothing.
    auto choose = [&](const QString &title) {
        std::unique_ptr<QMenu> menu(picker->buildMenu());
        for (QAction *action : menu->actions()) {
            if (action->text() == title)
                action->trigger();
        }
    };
    choose(QStringLiteral("high"));
    EXPECT_EQ(at(p.project.claude.values, QStringLiteral("effort")), AgentSettingValue(QStringLiteral("high")));
    EXPECT_EQ(row.source->text(), QStringLiteral("Project setting"));
    // Choosing the agent default removes the stored value and also ends the customized state. The
    // row goes back to Customize and a disabled control, not to pending.
    choose(QStringLiteral("Use agent default"));
    EXPECT_FALSE(p.project.claude.values.contains(QStringLiteral("effort")));
    EXPECT_EQ(row.button->text(), QStringLiteral("Customize"));
    EXPECT_FALSE(row.control->isEnabled());
}

TEST(AgentSettingsProjectScope, SwitchingTheProgramKeepsBothProgramsValuesAndPendingMarks)
{
    ProjectFixture p;
    p.project.codex.values.insert(QStringLiteral("sandboxMode"), AgentSettingValue(QStringLiteral("read-only")));
    p.make();
    // Leaves a pending mark and no stored value, so the mark cannot be recovered from the settings
    // after the switch.
    QTest::mouseClick(p.row("claude.effort").button, Qt::LeftButton);
    p.editor->setSelectedProvider(AgentSettingsProvider::codex);
    // A row of the program that is not selected comes back without widgets, so rows must be
    // fetched again after each switch.
    EXPECT_FALSE(p.row("claude.effort").widget);
    EXPECT_EQ(p.row("codex.sandboxMode").source->text(), QStringLiteral("Project setting"));
    p.editor->setSelectedProvider(AgentSettingsProvider::claude);
    // The rows were replaced in between, so the view has to keep the pending mark apart from the
    // row's widgets.
    EXPECT_EQ(p.row("claude.effort").source->text(), QStringLiteral("Use agent default"));
    EXPECT_EQ(at(p.project.codex.values, QStringLiteral("sandboxMode")),
              AgentSettingValue(QStringLiteral("read-only")));
}

TEST(AgentSettingsGlobalScope, UseAgentDefaultRemovesTheGlobalValue)
{
    EditorFixture f;
    // Changes a copy and hands it to updateSettings(), before the editor is built, so the picker
    // starts at "low".
    Configuration::Settings settings = f.state->settings();
    settings.agentLaunchDefaults.codex.values.insert(QStringLiteral("reasoningEffort"),
                                                     AgentSettingValue(QStringLiteral("low")));
    f.state->updateSettings(settings);
    std::unique_ptr<AgentSettingsEditorView> editor(makeAgentDefaultsEditor(*f.state, f.theme));
    editor->setSelectedProvider(AgentSettingsProvider::codex);
    auto *picker = controlOf<SettingsMenuPicker>(editor->row(QStringLiteral("codex.reasoningEffort")));
    EXPECT_EQ(picker->selection(), QVariant(QStringLiteral("low")));
    std::unique_ptr<QMenu> menu(picker->buildMenu());
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Use agent default"))
            action->trigger();
    }
    // In global scope no value is written for the agent default; the key itself must be gone.
    EXPECT_FALSE(stored(*f.state, AgentSettingsProvider::codex, QStringLiteral("reasoningEffort")));
}

TEST(AgentSettingsProjectScope, AdvancedOverrideInheritsUntilOverridden)
{
    ProjectFixture p;
    p.global.claude.advancedOverride = QStringLiteral("{\"theme\": \"dark\"}");
    p.make();
    EXPECT_EQ(p.editor->advancedSource()->text(), QStringLiteral("Source: Global"));
    EXPECT_EQ(p.editor->advancedButton()->text(), QStringLiteral("Override"));
    EXPECT_EQ(p.editor->advancedEditor()->text(), p.global.claude.advancedOverride);
    // The enabled state is read from the text editor's parent, the widget on which this section's
    // state is checked in both directions.
    EXPECT_FALSE(p.editor->advancedEditor()->parentWidget()->isEnabled());
    QTest::mouseClick(p.editor->advancedButton(), Qt::LeftButton);
    // Override starts the project off with a copy of the global text, much as Customize does for a
    // single setting.
    EXPECT_EQ(p.project.claude.advancedOverride, p.global.claude.advancedOverride);
    EXPECT_EQ(p.editor->advancedSource()->text(), QStringLiteral("Source: Project"));
    EXPECT_TRUE(p.editor->advancedEditor()->parentWidget()->isEnabled());
    QTest::mouseClick(p.editor->advancedButton(), Qt::LeftButton);
    // An empty project text stands for "inherit", so the second click clears it and the button
    // offers Override again.
    EXPECT_TRUE(p.project.claude.advancedOverride.isEmpty());
    EXPECT_EQ(p.editor->advancedButton()->text(), QStringLiteral("Override"));
}

TEST(AgentSettingsProjectScope, PreviewFollowsEveryEdit)
{
    ProjectFixture p;
    p.make();
    auto row = p.row("claude.model");
    // The control is disabled until the row is customized, and a disabled widget ignores typed
    // keys.
    QTest::mouseClick(row.button, Qt::LeftButton);
    type(controlOf<SettingsTextField>(row), QStringLiteral("opus-large"));
    const auto blocks = p.editor->previewBlocks();
    // An empty list must stop the test, because first() needs at least one element.
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(blocks.first().first, QStringLiteral("Command"));
    EXPECT_TRUE(blocks.first().second.contains(QStringLiteral("--model opus-large")))
        << blocks.first().second.toStdString();
    p.editor->setSelectedProvider(AgentSettingsProvider::codex);
    // With nothing set for the other program, the preview shrinks to the command alone.
    ASSERT_EQ(p.editor->previewBlocks().size(), 1);
    EXPECT_EQ(p.editor->previewBlocks().first().first, QStringLiteral("Command"));
}

// ---- Claude's permission lists in global scope ----------------------------------------------------

TEST(AgentSettingsClaudePermissions, GlobalListsAreWrittenToClaudesFileKeepingTheRest)
{
    TempDir home;
    // The raw string needs the ~ delimiter because the rule "Bash(rm:*)" contains a closing
    // parenthesis followed by a quote, which would end a plain raw string. The file lies in a
    // temporary directory, so the test does not write to the user's own settings.
    const QString path = home.write(QStringLiteral(".claude/settings.json"),
                                    R"~({"model": "keep-me", "permissions": {"deny": ["Bash(rm:*)"]}})~");
    Theme theme;
    AgentSettingsEditorView::Options options;
    options.scope = AgentSettingsScopeSource::global;
    options.claudeSettingsPath = path;
    AgentSettingsEditorView editor(theme, options);
    int writes = 0;
    QObject::connect(&editor, &AgentSettingsEditorView::settingsChanged, &editor, [&] { ++writes; });
    auto deny = controlOf<AgentSettingListEditor>(editor.row(QStringLiteral("claude.permissionDeny")));
    ASSERT_TRUE(deny);
    // The list was read from the file when the editor was built; nothing in the options holds it.
    EXPECT_EQ(deny->draftValues(), QStringList{QStringLiteral("Bash(rm:*)")});
    auto allow = controlOf<AgentSettingListEditor>(editor.row(QStringLiteral("claude.permissionAllow")));
    QTest::mouseClick(allow->addButton(), Qt::LeftButton);
    type(allow->rowFields().last(), QStringLiteral("Read"));

    // Parses the file again on each call, so the checks see what is on disk and not what the
    // editor remembers.
    auto read = [&] { return QJsonDocument::fromJson(home.read(QStringLiteral(".claude/settings.json"))).object(); };
    EXPECT_EQ(read().value(QStringLiteral("model")).toString(), QStringLiteral("keep-me"));
    // Turns the JSON array into a string list. A missing key gives an empty list, so the
    // comparison fails cleanly instead of crashing.
    EXPECT_EQ(read()
                  .value(QStringLiteral("permissions"))
                  .toObject()
                  .value(QStringLiteral("allow"))
                  .toVariant()
                  .toStringList(),
              QStringList{QStringLiteral("Read")});
    EXPECT_EQ(writes, 0); // the global value never holds these lists

    editor.row(QStringLiteral("claude.permissionDeny")).control->findChild<QWidget *>(QStringLiteral("removeItem"));
    deny->removeItem(0);
    allow->removeItem(0);
    // Once both lists are empty the whole permissions object is gone, not left behind with empty
    // arrays, while the unrelated model key stays.
    EXPECT_FALSE(read().contains(QStringLiteral("permissions")));
    EXPECT_EQ(read().value(QStringLiteral("model")).toString(), QStringLiteral("keep-me"));
}

TEST(AgentSettingsClaudePermissions, AnUnreadableFileDisablesTheListsWithTheReason)
{
    TempDir home;
    // This is valid JSON, but permissions is a string and not an object. The editor must treat
    // that as unreadable instead of as an empty list.
    const QString path = home.write(QStringLiteral(".claude/settings.json"), R"({"permissions": "everything"})");
    Theme theme;
    AgentSettingsEditorView::Options options;
    options.scope = AgentSettingsScopeSource::global;
    options.claudeSettingsPath = path;
    AgentSettingsEditorView global(theme, options);
    const auto row = global.row(QStringLiteral("claude.permissionAllow"));
    EXPECT_FALSE(row.control->isEnabled());
    // Checks just the start of the message, so the wording of the reason after the colon may
    // change.
    EXPECT_TRUE(row.status->text().startsWith(QStringLiteral("Couldn't read ~/.claude/settings.json: ")));
    // The model setting does not depend on this file and stays editable.
    EXPECT_TRUE(global.row(QStringLiteral("claude.model")).control->isEnabled());

    options.scope = AgentSettingsScopeSource::project;
    AgentSettingsEditorView project(theme, options);
    // In project scope the inherited lists would come from the same file, so the source label has
    // to say that they are unavailable.
    EXPECT_EQ(project.row(QStringLiteral("claude.permissionDeny")).source->text(),
              QStringLiteral("Claude defaults unavailable"));
}

// ---- the list editor's draft ----------------------------------------------------------------------

TEST(AgentSettingListEditorDraft, RowsKeepWhatWasTypedWhileTheStoredListIsNormalized)
{
    Theme theme;
    AgentSettingListEditor list(theme, AgentSettingInputKind::filePathList);
    // Starts with a marker entry so that "no signal was sent" can be told apart from "a signal
    // with an empty list".
    QStringList storedList{QStringLiteral("unchanged")};
    QObject::connect(&list, &AgentSettingListEditor::valuesChanged, &list,
                     [&](const QStringList &values) { storedList = values; });
    list.addItem();
    EXPECT_EQ(list.draftValues(), QStringList{QString()});
    EXPECT_EQ(storedList, QStringList{QStringLiteral("unchanged")}); // an empty row stores nothing yet
    list.updateItem(0, QStringLiteral("  /tmp/a  "));
    list.addItem();
    list.updateItem(1, QStringLiteral("/tmp/a"));
    // Both rows trim to "/tmp/a", so the stored list holds it once, while the draft keeps two rows
    // with the text as typed.
    EXPECT_EQ(storedList, QStringList{QStringLiteral("/tmp/a")});
    EXPECT_EQ(list.draftValues(), (QStringList{QStringLiteral("  /tmp/a  "), QStringLiteral("/tmp/a")}));
    list.setValues(storedList); // the editor echoing the stored list keeps the rows
    EXPECT_EQ(list.rowFields().size(), 2);
    list.setValues({QStringLiteral("/elsewhere")}); // a change from outside replaces them
    EXPECT_EQ(list.draftValues(), QStringList{QStringLiteral("/elsewhere")});

    // Replaces the file dialog with a fixed answer. The hook is a free function not tied to this
    // list, so it is reset right after the click to keep it from reaching other tests.
    setPathBrowser([](AgentSettingInputKind kind, QWidget *) {
        EXPECT_TRUE(browsesSeveral(kind));
        return QStringList{QStringLiteral("/x/1"), QStringLiteral("/x/2"), QStringLiteral("/x/3")};
    });
    QTest::mouseClick(list.chooseButton(), Qt::LeftButton);
    setPathBrowser(nullptr);
    // The chosen paths are added after the row already there, in the order given, which makes four
    // entries.
    EXPECT_EQ(storedList,
              (QStringList{QStringLiteral("/elsewhere"), QStringLiteral("/x/1"), QStringLiteral("/x/2"),
                           QStringLiteral("/x/3")}));
    list.removeItem(99); // outside the draft: nothing
    // Removes index 0 four times, because the remaining rows move up after each removal.
    for (int i = 0; i < 4; ++i)
        list.removeItem(0);
    EXPECT_TRUE(storedList.isEmpty());

    AgentSettingListEditor plain(theme, AgentSettingInputKind::plain);
    EXPECT_EQ(plain.addButton()->text(), QStringLiteral("Add Item"));
    // Without a path kind there is no button to choose files, so code that uses chooseButton()
    // must expect null.
    EXPECT_EQ(plain.chooseButton(), nullptr);
}

TEST(AgentSettingPathFieldReveal, OffersRevealOnlyForAPathThatExists)
{
    TempDir dir;
    Theme theme;
    AgentSettingPathField field(theme, AgentSettingInputKind::directoryPathList);
    // Needed for the isVisible() checks on the reveal button below.
    field.show();
    QString revealed;
    // The hook writes into a local variable, so it has to be cleared before this test returns.
    setPathRevealer([&](const QString &path) { revealed = path; });
    EXPECT_FALSE(field.revealButton()->isVisible());
    // The spaces show that the path is trimmed both for the existence check and for the reveal:
    // the revealed path equals dir.path() without them.
    type(field.field(), QStringLiteral(" ") + dir.path() + QStringLiteral(" "));
    EXPECT_TRUE(field.revealButton()->isVisible());
    QTest::mouseClick(field.revealButton(), Qt::LeftButton);
    EXPECT_EQ(revealed, dir.path());
    type(field.field(), QString());
    EXPECT_FALSE(field.revealButton()->isVisible());
    setPathRevealer(nullptr);

    // Offers two paths to a field that holds one; the first, "/a", must win and the second is
    // dropped.
    setPathBrowser([](AgentSettingInputKind, QWidget *) {
        return QStringList{QStringLiteral("/a"), QStringLiteral("/b")};
    });
    QString emitted;
    // Connected after the typing above, so emitted can only hold a text sent by choosePath().
    QObject::connect(&field, &AgentSettingPathField::textChanged, &field, [&](const QString &t) { emitted = t; });
    field.choosePath();
    setPathBrowser(nullptr);
    EXPECT_EQ(field.text(), QStringLiteral("/a"));
    EXPECT_EQ(emitted, QStringLiteral("/a"));
}

// ---- snapshots ------------------------------------------------------------------------------------

class AgentSettingsEditorSnapshots : public ::testing::TestWithParam<NamedTheme> {};

TEST_P(AgentSettingsEditorSnapshots, BothScopesInTheirTheme)
{
    if (snapshotDirectory().isEmpty())
        GTEST_SKIP() << "BRAMBLET_SNAPSHOT_DIR is not set";
    ProjectFixture p(GetParam().theme);
    // The model comes from the global settings and the two settings below from the project, so the
    // picture shows inherited and customized rows side by side.
    p.global.claude.values.insert(QStringLiteral("model"), AgentSettingValue(QStringLiteral("opus")));
    p.project.claude.values.insert(QStringLiteral("verbose"), AgentSettingValue(true));
    p.project.claude.values.insert(QStringLiteral("allowedTools"),
                                   AgentSettingValue(QStringList{QStringLiteral("Read")}));
    p.make();
    QWidget page;
    QPalette palette = p.theme.palette();
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    // Owned by the page as its layout, so it is not deleted by hand.
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(20, 12, 8, 12);
    layout->addWidget(p.editor.get());
    page.resize(700, 2600);
    page.show();
    StateHarness::settle();
    // The theme's name is part of the file name, so the two themes do not overwrite each other's
    // picture.
    saveSnapshot(render(&page), QStringLiteral("AgentSettingsEditor-project-") + QLatin1String(GetParam().name));
    // Adding the editor to the layout made it a child of page, which is destroyed before the
    // fixture. Without the detachment page would delete the editor and the fixture's unique_ptr
    // would then delete it a second time. Removing it from the layout does not change its parent,
    // so setParent(nullptr) is needed as well.
    layout->removeWidget(p.editor.get());
    p.editor->setParent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Themes, AgentSettingsEditorSnapshots, ::testing::ValuesIn(contrastingThemes), caseName);

} // namespace
} // namespace bramblet::test
