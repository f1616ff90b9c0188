/*
 * Checks how key presses match stored bindings, how bindings are displayed and converted to Qt key
 * combinations, and how user overrides affect conflict detection. Presses are built by hand from
 * characters, code and modifiers, or translated from Qt keys, then compared with the default
 * bindings. The settings tests store overrides under an action's text name, and both the lookup of
 * a binding and the conflict search must see them in place of the defaults. The conflict table
 * runs against settings without overrides, so its expected values rest on the default bindings.
 */
#include "model/KeyBindingsSettings.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// The modifier flags are positional: command, shift, option, control. Command is what Qt reports
// as ControlModifier and what is displayed as Ctrl; control is a separate flag.
KeyPress press(const QString &chars, std::optional<quint16> code, bool command, bool shift = false, bool option = false,
               bool control = false)
{
    return {chars, code, {command, shift, option, control}};
}

} // namespace

TEST(KeyBindingsTest, TheActionTable)
{
    // The count is fixed, so adding or removing an action fails here until the number is changed
    // as well.
    EXPECT_EQ(allShortcutActions().size(), 34);
    for (ShortcutAction a : allShortcutActions()) {
        // The text of an action is also its key in the overrides map, so two actions with one text
        // would fail this round trip.
        EXPECT_EQ(enumFromText<ShortcutAction>(enumText(a)), a);
        EXPECT_FALSE(defaultBinding(a).control);
    }
    EXPECT_EQ(title(ShortcutAction::toggleSidebar), "Toggle Project Menu");
    EXPECT_EQ(enumText(category(ShortcutAction::startStopProject)), "Project");
    EXPECT_EQ(defaultBinding(ShortcutAction::toggleDashboard).keyCode, 50);
    EXPECT_FALSE(enumFromText<ShortcutAction>("noSuchAction").has_value());
}

TEST(KeyBindingsTest, Matching)
{
    const KeyBinding startStop = defaultBinding(ShortcutAction::startStopProject);
    EXPECT_TRUE(startStop.matches(press("s", 1, true)));
    // Without a code on the press, the characters decide and their case is ignored.
    EXPECT_TRUE(startStop.matches(press("S", std::nullopt, true)));
    // Modifiers must be equal, not merely include the binding's: Shift on top of Ctrl+S is
    // refused.
    EXPECT_FALSE(startStop.matches(press("s", 1, true, true)));
    EXPECT_FALSE(startStop.matches(press("s", 1, true, false, false, true)));
    // Caps lock and the keypad flag are not part of the stored modifiers.
    EXPECT_TRUE(startStop.matches(KeyPress::fromQt(Qt::Key_S, Qt::ControlModifier | Qt::KeypadModifier)));

    const KeyBinding dashboard = defaultBinding(ShortcutAction::toggleDashboard);
    // When both sides have a code, the code wins over the characters: code 50 matches although the
    // layout types another letter, and the right character with code 51 does not.
    EXPECT_TRUE(dashboard.matches(press("ö", 50, true)));
    EXPECT_FALSE(dashboard.matches(press("`", 51, true)));
    EXPECT_TRUE(dashboard.matches(KeyPress::fromQt(Qt::Key_QuoteLeft, Qt::ControlModifier)));
    // With Shift, Qt names the symbol; the code stays the key's (on the keypad, the keypad's).
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    EXPECT_EQ(KeyPress::fromQt(Qt::Key_Greater, ctrlShift).keyCode, 47);
    EXPECT_EQ(KeyPress::fromQt(Qt::Key_AsciiTilde, ctrlShift).keyCode, 50);
    EXPECT_EQ(KeyPress::fromQt(Qt::Key_Exclam, ctrlShift).keyCode, 18);
    EXPECT_EQ(KeyPress::fromQt(Qt::Key_Question, ctrlShift).keyCode, 44);
    EXPECT_EQ(KeyPress::fromQt(Qt::Key_Asterisk, ctrlShift | Qt::KeypadModifier).keyCode, 67);
    // Without Shift this symbol is not traced back to a key, so the code stays empty and is not
    // guessed.
    EXPECT_FALSE(KeyPress::fromQt(Qt::Key_Greater, Qt::ControlModifier).keyCode.has_value());

    // Empty characters give no binding, even with a code and a modifier present.
    EXPECT_FALSE(KeyBinding::fromEvent(press("", 122, true)).has_value());
    const auto recorded = KeyBinding::fromEvent(press("K", 40, true, false, true));
    ASSERT_TRUE(recorded.has_value());
    // Recording lowers the case, so "K" is stored as "k" while the code and the option flag are
    // kept.
    EXPECT_EQ(recorded->key, "k");
    EXPECT_EQ(recorded->keyCode, 40);
    EXPECT_TRUE(recorded->option);
}

TEST(KeyBindingsTest, DisplayAndQtKeys)
{
    EXPECT_EQ(defaultBinding(ShortcutAction::quickAddTask).displayString(), "Ctrl+Alt+T");
    EXPECT_EQ(defaultBinding(ShortcutAction::pasteLastTranscription).displayString(), "Ctrl+Alt+.");
    EXPECT_EQ(defaultBinding(ShortcutAction::toggleVoiceRecording).displayString(), "Ctrl+.");
    EXPECT_EQ(defaultBinding(ShortcutAction::reopenClosedPane).displayString(), "Ctrl+Shift+W");
    EXPECT_EQ(defaultBinding(ShortcutAction::toggleSidebar).displayString(), "Ctrl+\\");
    // A blank key would be invisible in the display text, so it is spelled out as a word.
    KeyBinding space{" ", std::nullopt, true, false, false, false};
    EXPECT_EQ(space.displayString(), "Ctrl+Space");

    EXPECT_EQ(defaultBinding(ShortcutAction::toggleSidebar).qtKeyCombination(),
              QKeyCombination(Qt::ControlModifier, Qt::Key_Backslash));
    EXPECT_EQ(defaultBinding(ShortcutAction::zoomInActivePanel).qtKeyCombination(),
              QKeyCombination(Qt::ControlModifier, Qt::Key_Equal));
}

TEST(KeyBindingsTest, OverridesAndConflicts)
{
    KeyBindingsSettings settings;
    EXPECT_EQ(settings.binding(ShortcutAction::toggleSidebar), defaultBinding(ShortcutAction::toggleSidebar));
    const KeyBinding custom{"j", 38, true, false, false, false};
    settings.overrides.insert("toggleSidebar", custom);
    EXPECT_EQ(settings.binding(ShortcutAction::toggleSidebar), custom);

    const KeyBinding restart = defaultBinding(ShortcutAction::restartProject);
    // The second argument is the action being edited. Its own binding is left out of the search,
    // so the answer is another action or nothing.
    EXPECT_EQ(settings.conflictingAction(restart, ShortcutAction::startStopProject), ShortcutAction::restartProject);
    KeyBinding withCode = restart;
    withCode.keyCode = 1;
    // The same key named by its code is the same shortcut.
    EXPECT_EQ(settings.conflictingAction(withCode, ShortcutAction::startStopProject), ShortcutAction::restartProject);
    EXPECT_EQ(settings.conflictingAction(custom, ShortcutAction::newView), ShortcutAction::toggleSidebar);
    // The same binding conflicts when proposed for New View but not for the action that already
    // owns it.
    EXPECT_FALSE(settings.conflictingAction(custom, ShortcutAction::toggleSidebar).has_value());

    const KeyBindingsSettings back = KeyBindingsSettings::fromJson(settings.toJson());
    EXPECT_EQ(back, settings);
    // Pins the JSON layout: an object under "overrides", keyed by the action's text, holding one
    // object per binding.
    EXPECT_FALSE(back.toJson().value("overrides").toObject().value("toggleSidebar").toObject().isEmpty());
    KeyBinding noCode = custom;
    noCode.keyCode.reset();
    // An empty code is left out of the JSON altogether, not written as a null value.
    EXPECT_FALSE(noCode.toJson().contains("keyCode"));
}

namespace {

// A recorded binding always carries the key code; built-in and hand-written ones may name the key
// by its characters only. Both forms of one key are the same shortcut.
struct ShortcutConflictCase {
    const char *name;
    KeyBinding proposed;
    ShortcutAction editing;
    // Empty means that the proposed shortcut is free.
    std::optional<ShortcutAction> expected;
};

const ShortcutConflictCase shortcutConflictCases[] = {
    // Ctrl+W recorded (code 13) for New View meets Close Pane's built-in "w".
    {"recordedCodeMeetsBuiltInCharacters",
     {"w", 13, true, false, false, false},
     ShortcutAction::newView,
     ShortcutAction::closePane},
    // The characters' case does not make another key.
    {"upperCaseCharactersMeetLowerCase",
     {"W", std::nullopt, true, false, false, false},
     ShortcutAction::newView,
     ShortcutAction::closePane},
    {"sameKeyOtherModifiersIsFree", {"w", 13, true, false, true, false}, ShortcutAction::newView, std::nullopt},
    {"shiftMakesItReopen",
     {"w", 13, true, true, false, false},
     ShortcutAction::newView,
     ShortcutAction::reopenClosedPane},
    // A code that another key has is another shortcut, whatever its characters say.
    {"otherCodeIsOtherKey",
     {"w", 1, true, false, false, false},
     ShortcutAction::newView,
     ShortcutAction::startStopProject},
    {"ownBindingIsNoConflict", {"w", 13, true, false, false, false}, ShortcutAction::closePane, std::nullopt},
    {"unusedKeyIsFree", {"y", 16, true, false, true, true}, ShortcutAction::newView, std::nullopt},
};

class ShortcutConflicts : public ::testing::TestWithParam<ShortcutConflictCase> {};

} // namespace

TEST_P(ShortcutConflicts, AreFoundByKeyAndModifiers)
{
    const ShortcutConflictCase &c = GetParam();
    EXPECT_EQ(KeyBindingsSettings().conflictingAction(c.proposed, c.editing), c.expected);
}

// The last argument supplies the test names, which gtest requires to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(KeyBindingsSettings, ShortcutConflicts, ::testing::ValuesIn(shortcutConflictCases),
                         bramblet::test::caseName);

TEST(ShortcutConflictsWithOverrides, ARecordedOverrideMeetsACharacterOnlyProposal)
{
    KeyBindingsSettings settings;
    settings.overrides.insert("newView", KeyBinding{"j", 38, true, false, false, false});
    // The reverse of the table's first case: here the stored override has the code and the
    // proposal has characters alone, so "J" must meet "j" by its characters.
    EXPECT_EQ(settings.conflictingAction({"J", std::nullopt, true, false, false, false}, ShortcutAction::toggleSidebar),
              ShortcutAction::newView);
    // The built-in Ctrl+T of New View is free again once overridden.
    EXPECT_FALSE(settings.conflictingAction({"t", 17, true, false, false, false}, ShortcutAction::toggleSidebar));
}
