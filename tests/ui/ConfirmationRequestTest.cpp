/*
 * Checks how a list of titled, role-tagged buttons decides which button Return and Escape press
 * and how the footer is ordered. A table runs button lists through the request's index and order
 * methods, and further tests cover the shortcut of a single button and the requests made from
 * errors. No panel is built, since the rules work on the request alone. Results are indexes into
 * the request's buttons, with nullopt where no button takes that part.
 */
#include "model/ConfirmationRequest.h"

#include "model/Error.h"
#include "ui/ConfirmationSheet.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;
using Role = ConfirmationButton::Role;

namespace {

struct ButtonRulesCase {
    const char *name;
    QList<std::pair<QString, Role>> buttons;
    std::optional<int> defaultIndex;
    std::optional<int> cancelIndex;
    // Request indexes in footer order. For Save, Don't Save, Cancel, {2, 1, 0} puts Cancel first
    // and the default, Save, last.
    QList<int> order;
};

// Leaves the message unset and the actions empty, as the index, order and shortcut rules are
// tested without them.
ConfirmationRequest requestWith(const QList<std::pair<QString, Role>> &buttons)
{
    ConfirmationRequest request;
    request.title = QStringLiteral("Question");
    for (const auto &[title, role] : buttons)
        request.buttons.append({title, role, {}});
    return request;
}

class ButtonRules : public ::testing::TestWithParam<ButtonRulesCase> {};

// The three results are checked together because they are linked: in these rows the cancel button
// opens the footer and the default closes it, and a lone button that is both is listed once.
TEST_P(ButtonRules, DefaultCancelAndFooterOrder)
{
    const ButtonRulesCase &c = GetParam();
    const ConfirmationRequest request = requestWith(c.buttons);
    EXPECT_EQ(request.defaultButtonIndex(), c.defaultIndex);
    EXPECT_EQ(request.cancelButtonIndex(), c.cancelIndex);
    EXPECT_EQ(request.buttonOrder(), c.order);
}

const QString ok = QStringLiteral("OK");
const QString cancel = QStringLiteral("Cancel");

// In "cancelFirst" the default is 1, because Cancel is passed over, and the order stays {0, 1}
// since Cancel already leads. In "noCancel" the default is 0 and goes last, giving {1, 0}. In
// "allCancel" the first of the two takes Escape and neither becomes the default.
INSTANTIATE_TEST_SUITE_P(
    Table, ButtonRules,
    ::testing::Values(
        ButtonRulesCase{"none", {}, std::nullopt, std::nullopt, {}},
        // A lone button answers Return and Escape, unless destructive (then Escape only).
        ButtonRulesCase{"loneNormal", {{ok, Role::normal}}, 0, 0, {0}},
        ButtonRulesCase{"loneCancel", {{ok, Role::cancel}}, 0, 0, {0}},
        ButtonRulesCase{"loneDestructive", {{"Delete", Role::destructive}}, std::nullopt, 0, {0}},
        ButtonRulesCase{"quit", {{"Quit", Role::normal}, {cancel, Role::cancel}}, 0, 1, {1, 0}},
        ButtonRulesCase{"delete", {{"Delete", Role::destructive}, {cancel, Role::cancel}}, std::nullopt, 1, {1, 0}},
        ButtonRulesCase{"save",
                        {{"Save", Role::normal}, {"Don't Save", Role::destructive}, {cancel, Role::cancel}},
                        0,
                        2,
                        {2, 1, 0}},
        ButtonRulesCase{"cancelFirst", {{cancel, Role::cancel}, {"Go", Role::normal}}, 1, 0, {0, 1}},
        ButtonRulesCase{"noCancel", {{"Keep", Role::normal}, {"Replace", Role::normal}}, 0, std::nullopt, {1, 0}},
        ButtonRulesCase{"allCancel", {{cancel, Role::cancel}, {"Close", Role::cancel}}, std::nullopt, 0, {0, 1}}),
    bramblet::test::caseName);

TEST(ConfirmationRequest, KeyboardShortcuts)
{
    const ConfirmationRequest save = requestWith({{QStringLiteral("Save"), Role::normal},
                                                  {QStringLiteral("Don't Save"), Role::destructive},
                                                  {cancel, Role::cancel}});
    // Return and Escape follow the default and cancel indexes, 0 and 2, while Ctrl+D belongs to
    // the "Don't Save" button between them.
    EXPECT_EQ(confirmationShortcut(save, 0), QKeySequence(Qt::Key_Return));
    EXPECT_EQ(confirmationShortcut(save, 1), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(confirmationShortcut(save, 2), QKeySequence(Qt::Key_Escape));

    // The title may be written with the typographic apostrophe, U+2019, and must get the same
    // shortcut as with the straight one.
    const ConfirmationRequest typographic =
        requestWith({{QStringLiteral("Save"), Role::normal}, {QStringLiteral("Don\u2019t Save"), Role::destructive}});
    EXPECT_EQ(confirmationShortcut(typographic, 1), QKeySequence(Qt::CTRL | Qt::Key_D));

    // "Don't Save" as the first button gets no shortcut.
    const ConfirmationRequest first =
        requestWith({{QStringLiteral("Don't Save"), Role::destructive}, {QStringLiteral("Save"), Role::normal}});
    EXPECT_TRUE(confirmationShortcut(first, 0).isEmpty());
    // Save has the normal role but stands after a destructive button, and gets no Return: the role
    // alone does not earn the key.
    EXPECT_TRUE(confirmationShortcut(first, 1).isEmpty());
}

TEST(ConfirmationRequest, ErrorForm)
{
    const ConfirmationRequest withOptions =
        ConfirmationRequest::forError(QStringLiteral("The export failed."), QStringLiteral("Check the folder."),
                                      {QStringLiteral("Try Again"), QStringLiteral("Cancel")});
    EXPECT_EQ(withOptions.title, QStringLiteral("The export failed."));
    EXPECT_EQ(withOptions.message, QStringLiteral("Check the folder."));
    EXPECT_TRUE(withOptions.selectableMessage);
    // Asserted, not merely expected, because at() below needs both buttons to exist.
    ASSERT_EQ(withOptions.buttons.size(), 2);
    // The options are bare titles, so forError() assigns the roles: normal for "Try Again" and
    // cancel for "Cancel". Return then picks 0 and Escape 1.
    EXPECT_EQ(withOptions.buttons.at(0).role, Role::normal);
    EXPECT_EQ(withOptions.buttons.at(1).role, Role::cancel);
    EXPECT_EQ(withOptions.defaultButtonIndex(), 0);
    EXPECT_EQ(withOptions.cancelButtonIndex(), 1);

    const ConfirmationRequest plain = ConfirmationRequest::forError(Error(QStringLiteral("Broken.")));
    EXPECT_EQ(plain.title, QStringLiteral("Broken."));
    // The error's single text becomes the title, and the message is absent, not an empty string.
    EXPECT_EQ(plain.message, std::nullopt);
    // Without options the request still gets one button, OK, which as a lone button answers both
    // keys.
    ASSERT_EQ(plain.buttons.size(), 1);
    EXPECT_EQ(plain.buttons.at(0).title, QStringLiteral("OK"));
    EXPECT_EQ(plain.defaultButtonIndex(), 0);
    EXPECT_EQ(plain.cancelButtonIndex(), 0);
    plain.buttons.at(0).action(); // does nothing, and is callable
}

} // namespace
