#include "model/Paths.h"
#include "model/KeyCodes.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace bramblet;

TEST(PathsTest, TildeExpansionAndAbbreviation)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(paths::expandTilde("~"), home);
    EXPECT_EQ(paths::expandTilde("~/code/app"), home + "/code/app");
    EXPECT_EQ(paths::expandTilde("~other/x"), "~other/x");
    EXPECT_EQ(paths::expandTilde("/abs/~/x"), "/abs/~/x");
    EXPECT_EQ(paths::abbreviateTilde(home), "~");
    EXPECT_EQ(paths::abbreviateTilde(home + "/code/"), "~/code");
    EXPECT_EQ(paths::abbreviateTilde(home + "extra/x"), home + "extra/x");
    EXPECT_EQ(paths::abbreviateTilde("/elsewhere"), "/elsewhere");
}

TEST(PathsTest, Standardisation)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"/a//b/./c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"/", "/"}, {"/..", "/"}, {"a/./b", "a/b"}, {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(paths::standardize(c.in), c.out) << c.in;
}

TEST(PathsTest, ContainmentNeedsAComponentBoundary)
{
    const QString home = QDir::homePath();
    struct Case {
        QString folder;
        QString path;
        bool contains;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", true},          {"/a/b", "/a/b/c", true},
        {"/a/b", "/a/bc", false},        {"/a/b/", "/a/b/c", true},
        {"/", "/anything/at/all", true}, {"~/code", home + "/code/tool", true},
        {"~/code", "~/codebase", false}, {"~/code/app", "~/code/app/../other", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(paths::folderContains(c.folder, c.path), c.contains)
            << c.folder.toStdString() << " / " << c.path.toStdString();
}

TEST(PathsTest, ParentAndLastComponent)
{
    EXPECT_EQ(paths::parent("/a/b"), "/a");
    EXPECT_EQ(paths::parent("/a"), "/");
    EXPECT_EQ(paths::parent("/"), "/");
    EXPECT_EQ(paths::parent("a"), "");
    EXPECT_EQ(paths::lastComponent("/repo/wt/"), "wt");
    EXPECT_EQ(paths::join("/a/", "/b"), "/a/b");
}

TEST(KeyCodesTest, StoredModifiersMapToQtModifiers)
{
    using keycodes::StoredModifier;
    EXPECT_EQ(keycodes::qtModifier(StoredModifier::Command), Qt::ControlModifier);
    EXPECT_EQ(keycodes::qtModifier(StoredModifier::Option), Qt::AltModifier);
    EXPECT_EQ(keycodes::qtModifier(StoredModifier::Control), Qt::MetaModifier);
    EXPECT_EQ(keycodes::qtModifier(StoredModifier::Shift), Qt::ShiftModifier);
    const keycodes::StoredModifiers m{true, true, false, false};
    EXPECT_EQ(keycodes::qtModifiers(m), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keycodes::storedModifiers(Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier), m);
    EXPECT_EQ(keycodes::modifierForName("Option"), StoredModifier::Option);
    EXPECT_FALSE(keycodes::modifierForName("hyper").has_value());
}

TEST(KeyCodesTest, KeyCodesOfTheBuiltInBindings)
{
    struct Case {
        quint16 code;
        Qt::Key key;
        bool keypad;
    };
    const Case cases[] = {
        {50, Qt::Key_QuoteLeft, false}, {42, Qt::Key_Backslash, false}, {47, Qt::Key_Period, false},
        {0, Qt::Key_A, false},          {1, Qt::Key_S, false},          {36, Qt::Key_Return, false},
        {65, Qt::Key_Period, true},     {123, Qt::Key_Left, false},     {122, Qt::Key_F1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const auto k = keycodes::qtKeyForKeyCode(c.code);
        ASSERT_TRUE(k.has_value());
        EXPECT_EQ(k->key, c.key);
        EXPECT_EQ(k->keypad, c.keypad);
        EXPECT_EQ(keycodes::keyCodeForQtKey(c.key, c.keypad), c.code);
    }
    EXPECT_FALSE(keycodes::qtKeyForKeyCode(55).has_value()); // the Command key itself
    EXPECT_EQ(keycodes::qtKeyForText("S"), Qt::Key_S);
    EXPECT_EQ(keycodes::qtKeyForText("="), Qt::Key_Equal);
    EXPECT_EQ(keycodes::qtKeyForText("`"), Qt::Key_QuoteLeft);
    EXPECT_EQ(keycodes::qtKeyForText(" "), Qt::Key_Space);
}
