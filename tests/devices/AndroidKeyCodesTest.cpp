/*
 * Pins the lookups that turn key names, Qt keys and recorded key numbers into Android key codes,
 * and modifiers into Android meta states. A key or modifier name without a counterpart gives
 * nullopt, while typed modifiers always give a number, 0 if nothing applies.
 */
#include "devices/AndroidKeyCodes.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace bramblet {
namespace {

struct KeyNameCase {
    const char *name;
    const char *key;
    std::optional<int> code;
};

class AndroidKeyNameTest : public testing::TestWithParam<KeyNameCase> {};

TEST_P(AndroidKeyNameTest, NamesBecomeKeyCodes)
{
    // Read as UTF-8 so that the accented case arrives as one letter and not as two characters.
    EXPECT_EQ(AndroidDevices::keyCode(QString::fromUtf8(GetParam().key)), GetParam().code);
}

// Case is ignored, but spaces are not trimmed. Letters count up from a = 29, so m is 29 + 12 = 41,
// and digits from 0 = 7, so 9 is 16. A single letter outside a to z, such as the accented one, has
// no code.
INSTANTIATE_TEST_SUITE_P(
    Cases, AndroidKeyNameTest,
    testing::Values(KeyNameCase{"enterCapitalised", "Enter", 66}, KeyNameCase{"enterUpper", "ENTER", 66},
                    KeyNameCase{"returnKey", "return", 66}, KeyNameCase{"backspace", "Backspace", 67},
                    KeyNameCase{"deleteKey", "delete", 67}, KeyNameCase{"appSwitch", "app_switch", 187},
                    KeyNameCase{"letterA", "A", 29}, KeyNameCase{"letterM", "m", 41}, KeyNameCase{"digitZero", "0", 7},
                    KeyNameCase{"digitNine", "9", 16}, KeyNameCase{"home", "home", std::nullopt},
                    KeyNameCase{"f1", "f1", std::nullopt}, KeyNameCase{"esc", "esc", std::nullopt},
                    KeyNameCase{"empty", "", std::nullopt}, KeyNameCase{"twoLetters", "ab", std::nullopt},
                    KeyNameCase{"spaceBefore", " a", std::nullopt}, KeyNameCase{"accented", "é", std::nullopt}),
    test::caseName);

TEST(AndroidKeyCodesTest, ModifierNamesGiveMetaStates)
{
    // Each state joins Android's general bit for the modifier with the bit for its left-hand key:
    // 0x10000 | 0x20000 here, 0x02 | 0x10 for Alt, 0x1000 | 0x2000 for Ctrl and 0x01 | 0x40 for
    // Shift.
    EXPECT_EQ(AndroidDevices::metaState(QStringLiteral("Cmd")), 0x30000);
    EXPECT_EQ(AndroidDevices::metaState(QStringLiteral("COMMAND")), 0x30000);
    EXPECT_EQ(AndroidDevices::metaState(QStringLiteral("meta")), 0x30000);
    EXPECT_EQ(AndroidDevices::metaState(QStringLiteral("Alt")), 0x12);
    EXPECT_EQ(AndroidDevices::metaState(QStringLiteral("ctrl")), 0x3000);
    EXPECT_EQ(AndroidDevices::metaState(QStringLiteral("shift")), 0x41);
    EXPECT_EQ(AndroidDevices::metaState(QStringLiteral("super")), std::nullopt);
    EXPECT_EQ(AndroidDevices::metaState(QStringLiteral("fn")), std::nullopt);
}

TEST(AndroidKeyCodesTest, KeyNamesAreSortedForTheErrorText)
{
    const QStringList names = AndroidDevices::keyNames();
    // The size is pinned, so adding or removing a key name means changing this number too.
    EXPECT_EQ(names.size(), 22);
    EXPECT_EQ(names.first(), QStringLiteral("app_switch"));
    EXPECT_EQ(names.last(), QStringLiteral("volume_up"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(AndroidKeyCodesTest, TypedModifiersGiveMetaStates)
{
    // States are joined by OR: 0x41 | 0x3000 = 0x3041, and in the next check 0x41 | 0x12 = 0x53.
    EXPECT_EQ(AndroidDevices::eventMetaState(Qt::ShiftModifier | Qt::ControlModifier), 0x3041);
    EXPECT_EQ(AndroidDevices::eventMetaState(Qt::ShiftModifier | Qt::AltModifier), 0x53);
    EXPECT_EQ(AndroidDevices::eventMetaState(Qt::NoModifier, true), 0x100000);
    // Qt's Meta modifier adds nothing, although the name "meta" gives 0x30000 in metaState.
    EXPECT_EQ(AndroidDevices::eventMetaState(Qt::MetaModifier), 0);
}

struct TypedKeyCase {
    const char *name;
    Qt::Key key;
    bool keypad;
    std::optional<int> code;
};

class AndroidTypedKeyTest : public testing::TestWithParam<TypedKeyCase> {};

TEST_P(AndroidTypedKeyTest, QtKeysReachTheirAndroidCodes)
{
    EXPECT_EQ(AndroidDevices::qtKeyCode(GetParam().key, GetParam().keypad), GetParam().code);
}

// Typed keys and key names differ in places: Delete is the forward delete 112 here but 67 by name,
// and Escape has a code here while "esc" has none. Letters and digits follow the same count, C =
// 29 + 2 and 5 = 7 + 5.
INSTANTIATE_TEST_SUITE_P(Cases, AndroidTypedKeyTest,
                         testing::Values(TypedKeyCase{"letterC", Qt::Key_C, false, 31},
                                         TypedKeyCase{"digitFive", Qt::Key_5, false, 12},
                                         TypedKeyCase{"returnKey", Qt::Key_Return, false, 66},
                                         TypedKeyCase{"keypadEnter", Qt::Key_Enter, true, 66},
                                         TypedKeyCase{"tab", Qt::Key_Tab, false, 61},
                                         TypedKeyCase{"escape", Qt::Key_Escape, false, 111},
                                         TypedKeyCase{"backspace", Qt::Key_Backspace, false, 67},
                                         TypedKeyCase{"forwardDelete", Qt::Key_Delete, false, 112},
                                         TypedKeyCase{"leftArrow", Qt::Key_Left, false, 21},
                                         TypedKeyCase{"pageDown", Qt::Key_PageDown, false, 93},
                                         TypedKeyCase{"slash", Qt::Key_Slash, false, 76},
                                         TypedKeyCase{"functionKey", Qt::Key_F1, false, std::nullopt},
                                         TypedKeyCase{"shiftItself", Qt::Key_Shift, false, std::nullopt}),
                         test::caseName);

TEST(AndroidKeyCodesTest, RecordedKeyCodesOfTheKeypadAndFunctionKeys)
{
    // The argument is in another numbering than the result: 76 goes in as a recorded key and comes
    // out as Enter's 66, while 76 as an Android code is the slash above.
    EXPECT_EQ(AndroidDevices::virtualKeyCode(76), 66);
    EXPECT_EQ(AndroidDevices::virtualKeyCode(36), 66);
    EXPECT_EQ(AndroidDevices::virtualKeyCode(122), std::nullopt);
}

} // namespace
} // namespace bramblet
