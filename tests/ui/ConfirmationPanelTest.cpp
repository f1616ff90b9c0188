/*
 * Answers confirmation dialogs through simulated keys and clicks and reads back which button was
 * chosen. A request with titled, role-tagged buttons goes into a panel, which draws it as a sheet
 * and keeps the first answer. Chosen indexes count the buttons in the order of the request, while
 * the footer lists them in an order of its own, so the two must not be mixed. The later tests go
 * through the callers' routes: a blocking run, a sheet with a completion, and a presenter that
 * attaches a sheet to a view's window. Input is sent to a panel that is already up, while drawing
 * and content are checked without showing one.
 */
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheet.h"
#include "ui/ConfirmationSheetPresenter.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace bramblet;
using Role = ConfirmationButton::Role;

namespace {

// Buttons keep the order given, which is the order chosenIndex() counts in. Leaving message out
// gives nullopt, which is not the same value as an empty string, though neither produces a message
// label. Actions stay empty, so a test that needs one fills it in afterwards.
ConfirmationRequest request(const QList<std::pair<QString, Role>> &buttons,
                            std::optional<QString> message = std::nullopt)
{
    ConfirmationRequest r;
    r.title = QStringLiteral("Close this view?");
    r.message = std::move(message);
    for (const auto &[title, role] : buttons)
        r.buttons.append({title, role, {}});
    return r;
}

// One button each of the normal, destructive and cancel roles: Save is 0, Don't Save is 1 and
// Cancel is 2. The expected indexes in many tests below rest on this order.
ConfirmationRequest saveRequest()
{
    return request({{QStringLiteral("Save"), Role::normal},
                    {QStringLiteral("Don't Save"), Role::destructive},
                    {QStringLiteral("Cancel"), Role::cancel}},
                   QStringLiteral("Your changes to the layout will be lost if you don't save them."));
}

// Gives the titles in footer order, not request order, so a position in this list is not a value
// to pass to choose().
QStringList footerTitles(const ConfirmationPanel &panel)
{
    QStringList titles;
    for (QAbstractButton *button : panel.sheet()->footerButtons())
        titles.append(button->text());
    return titles;
}

// Returns the first button whose title matches exactly, or nullptr if there is none. Callers use
// the result without checking it, so the title must be spelled as in the request, down to the
// straight apostrophe in "Don't Save".
QAbstractButton *footerButton(const ConfirmationPanel &panel, const QString &title)
{
    for (QAbstractButton *button : panel.sheet()->footerButtons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Shows a panel without blocking, the way a sheet is shown, and waits until it is up.
void showPanel(ConfirmationPanel &panel)
{
    // open() returns at once, unlike exec(), which would block until the panel closes and leave no
    // chance to send input.
    panel.open();
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
    ASSERT_TRUE(test::waitUntil([&] { return panel.isVisible(); }));
}

// Runs each of its tests once for every entry of contrastingThemes, so the colour checks compare
// with the current theme and not with fixed values.
class ConfirmationLook : public test::ThemedTest {};

TEST_P(ConfirmationLook, SaveQuestionDrawsTheSheetInTheThemesColours)
{
    ConfirmationPanel panel(saveRequest(), theme);
    // The content is 380 wide inside the sheet's border.
    const int b = SheetWindow::borderWidth;
    EXPECT_EQ(panel.width(), 380 + 2 * b);
    // Cancel comes first and the default button last. The position check on Save further down
    // shows that last means next to the right edge.
    EXPECT_EQ(footerTitles(panel),
              (QStringList{QStringLiteral("Cancel"), QStringLiteral("Don't Save"), QStringLiteral("Save")}));
    QAbstractButton *save = footerButton(panel, QStringLiteral("Save"));
    QAbstractButton *dontSave = footerButton(panel, QStringLiteral("Don't Save"));
    EXPECT_TRUE(SettingsButtonStyle::of(save)->isProminent());
    EXPECT_FALSE(SettingsButtonStyle::of(dontSave)->isProminent());
    // The destructive button is marked by its red label alone; the prominent look belongs to the
    // default button.
    EXPECT_EQ(SettingsButtonStyle::of(dontSave)->labelColor(), theme.fixed(FixedColor::removalRed));

    const QImage image = test::render(&panel);
    test::saveSnapshot(&panel, QStringLiteral("ConfirmationPanel-%1").arg(QLatin1String(GetParam().name)));
    // Equal heights mean that one image pixel stands for one widget unit, so the points below can
    // be worked out from widget sizes.
    EXPECT_EQ(image.height(), panel.height());
    EXPECT_TRUE(test::pixelIs(image, {5, 5}, theme.paneHeader()));    // header
    // The header takes 48 rows below the top border, rows b to b + 47, so the line is at 48 + b.
    EXPECT_TRUE(test::pixelIs(image, {5, 48 + b}, theme.hairline())); // line under it
    EXPECT_TRUE(test::pixelIs(image, {5, 60}, theme.pane()));         // content
    // The same sum from the bottom: b rows of border and 48 rows of footer begin at height - 48 -
    // b, which puts the line one row higher, at height - 49 - b.
    EXPECT_TRUE(test::pixelIs(image, {5, image.height() - 49 - b}, theme.hairline()));
    EXPECT_TRUE(test::pixelIs(image, {5, image.height() - 5}, theme.paneHeader())); // footer
    // A button's own geometry is relative to its parent, so its origin is mapped to the panel,
    // whose coordinates the image uses.
    const QRect saveRect(save->mapTo(&panel, QPoint(0, 0)), save->size());
    EXPECT_EQ(save->height(), 26);
    EXPECT_TRUE(test::pixelIs(image, saveRect.topLeft() + QPoint(4, 3), theme.accent(), 6));
    // QRect::right() is the last column inside, one less than left plus width. The content spans b
    // to b + 379, and a margin of 14 puts the button's last column at b + 365.
    EXPECT_EQ(saveRect.right(), b + 380 - 14 - 1); // the first button at the right edge
    const QRect dontSaveRect(dontSave->mapTo(&panel, QPoint(0, 0)), dontSave->size());
    // Smoothed text has few pixels in the pure label colour and their place depends on the font,
    // so any match inside the button will do. The inset keeps the button's edge out of the search.
    EXPECT_TRUE(test::anyPixelIs(image, dontSaveRect.adjusted(6, 4, -6, -4), theme.fixed(FixedColor::removalRed), 40));
    EXPECT_TRUE(test::anyPixelIs(image, QRect(20, 60, 340, 40), theme.textSecondary(), 40));
}

// The field and the checkbox appear because their parts of the request are set, and they start
// with the text and state given there. This request has no message, so the sheet must have no
// label for one.
TEST_P(ConfirmationLook, FieldAndCheckboxRows)
{
    ConfirmationRequest r =
        request({{QStringLiteral("Rename"), Role::normal}, {QStringLiteral("Cancel"), Role::cancel}});
    r.title = QStringLiteral("Rename the view");
    // The empty third member means that nobody listens for typing;
    // TextFieldReportsTypingAndSubmitsTheDefault passes a callback there.
    r.field = ConfirmationRequest::Field{QStringLiteral("View name"), QStringLiteral("Servers"), {}};
    r.askAgain = ConfirmationRequest::AskAgain{QStringLiteral("Ask every time"), true};
    ConfirmationPanel panel(r, theme);
    const QImage image = test::render(&panel);
    test::saveSnapshot(&panel, QStringLiteral("ConfirmationPanel-field-%1").arg(QLatin1String(GetParam().name)));
    ASSERT_NE(panel.sheet()->textField(), nullptr);
    EXPECT_EQ(panel.sheet()->textField()->text(), QStringLiteral("Servers"));
    ASSERT_NE(panel.sheet()->askAgainBox(), nullptr);
    EXPECT_TRUE(panel.sheet()->askAgainBox()->isChecked());
    EXPECT_EQ(panel.sheet()->messageLabel(), nullptr);
    const QRect fieldRect(panel.sheet()->textField()->mapTo(&panel, QPoint(0, 0)), panel.sheet()->textField()->size());
    EXPECT_EQ(fieldRect.height(), 26);
    EXPECT_EQ(fieldRect.left(), SheetWindow::borderWidth + 20);
    // The centre plus half the width less 4 lies about four pixels inside the right edge, beyond
    // the short text, so the probe meets the field's ground and not a letter.
    EXPECT_TRUE(test::pixelIs(image, fieldRect.center() + QPoint(fieldRect.width() / 2 - 4, 0), theme.control(), 6));
}

INSTANTIATE_TEST_SUITE_P(Themes, ConfirmationLook, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

// Sends one key to a fresh panel for each row of a table. A new panel is needed every time because
// an answered one keeps its first answer.
TEST(ConfirmationPanel, ReturnAndEscapeFollowTheButtonRules)
{
    Theme theme;
    struct Case {
        const char *name;
        ConfirmationRequest request;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<int> chosen; // nullopt: the panel stays open
    };
    // With no normal button, Return has nothing to choose and the panel stays open. Escape still
    // takes Cancel, index 1.
    const ConfirmationRequest remove =
        request({{QStringLiteral("Delete"), Role::destructive}, {QStringLiteral("Cancel"), Role::cancel}});
    // The single button serves both keys, so Return and Escape each answer 0.
    const ConfirmationRequest lone = request({{QStringLiteral("OK"), Role::normal}});
    // Return takes the first normal button, index 0. No button has the cancel role, so Escape
    // leaves the panel open.
    const ConfirmationRequest twoNormal =
        request({{QStringLiteral("Keep"), Role::normal}, {QStringLiteral("Replace"), Role::normal}});
    // The keypad's Enter is a key code of its own in Qt and arrives with KeypadModifier, so it
    // needs its own row. Shift+Return does not count as Return.
    const Case cases[] = {
        {"save/return", saveRequest(), Qt::Key_Return, {}, 0},
        {"save/enter", saveRequest(), Qt::Key_Enter, Qt::KeypadModifier, 0},
        {"save/escape", saveRequest(), Qt::Key_Escape, {}, 2},
        {"save/shift-return", saveRequest(), Qt::Key_Return, Qt::ShiftModifier, std::nullopt},
        {"delete/return", remove, Qt::Key_Return, {}, std::nullopt},
        {"delete/escape", remove, Qt::Key_Escape, {}, 1},
        {"lone/return", lone, Qt::Key_Return, {}, 0},
        {"lone/escape", lone, Qt::Key_Escape, {}, 0},
        {"twoNormal/escape", twoNormal, Qt::Key_Escape, {}, std::nullopt},
        {"twoNormal/return", twoNormal, Qt::Key_Return, {}, 0},
    };
    for (const Case &c : cases) {
        // Adds the row's name to any failure, since all rows share the same three expectations.
        SCOPED_TRACE(c.name);
        ConfirmationPanel panel(c.request, theme);
        showPanel(panel);
        QTest::keyClick(&panel, Qt::Key(c.key), c.modifiers);
        // The three states must agree: an answered panel is finished, holds the index and is
        // hidden, while an unanswered one is unfinished, holds nullopt and is still visible.
        EXPECT_EQ(panel.isFinished(), c.chosen.has_value());
        EXPECT_EQ(panel.chosenIndex(), c.chosen);
        EXPECT_EQ(panel.isVisible(), !c.chosen.has_value());
    }
}

TEST(ConfirmationPanel, ReturnWinsOverAFocusedButtonAndOnlyTheFirstAnswerCounts)
{
    Theme theme;
    ConfirmationPanel panel(saveRequest(), theme);
    showPanel(panel);
    QAbstractButton *cancel = footerButton(panel, QStringLiteral("Cancel"));
    cancel->setFocus();
    // The key goes to the focused Cancel button itself, yet the answer is Save. If the focused
    // button took Return, the index would be 2.
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_EQ(panel.chosenIndex(), 0);
    // Both calls arrive after the answer is settled and must leave it alone; otherwise choose(2)
    // would turn a Save into a Cancel.
    panel.choose(2);
    panel.dismiss();
    EXPECT_EQ(panel.chosenIndex(), 0);
}

TEST(ConfirmationPanel, ButtonsAndCtrlD)
{
    Theme theme;
    ConfirmationPanel clicked(saveRequest(), theme);
    showPanel(clicked);
    QTest::mouseClick(footerButton(clicked, QStringLiteral("Cancel")), Qt::LeftButton);
    // Cancel is the first button in the footer, but the answer is its place in the request, 2.
    EXPECT_EQ(clicked.chosenIndex(), 2);

    ConfirmationPanel shortcut(saveRequest(), theme);
    showPanel(shortcut);
    EXPECT_EQ(footerButton(shortcut, QStringLiteral("Don't Save"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    // Qt matches shortcuts against the active window, so the panel must be active before Ctrl+D is
    // sent.
    shortcut.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shortcut));
    QTest::keyClick(&shortcut, Qt::Key_D, Qt::ControlModifier);
    // A shortcut presses the button visibly and releases it a moment later.
    EXPECT_TRUE(test::waitUntil([&] { return shortcut.isFinished(); }));
    EXPECT_EQ(shortcut.chosenIndex(), 1);
}

TEST(ConfirmationPanel, TextFieldReportsTypingAndSubmitsTheDefault)
{
    Theme theme;
    QString typed;
    ConfirmationRequest r =
        request({{QStringLiteral("Create"), Role::normal}, {QStringLiteral("Cancel"), Role::cancel}});
    // The callback gets the whole text of the field, not the last key, so typed ends up as "api".
    // It holds typed by reference, which is why typed is declared before the panel.
    r.field = ConfirmationRequest::Field{QStringLiteral("Name"), QString(), [&](const QString &text) { typed = text; }};
    ConfirmationPanel panel(r, theme);
    showPanel(panel);
    QLineEdit *edit = panel.sheet()->textField()->lineEdit();
    QTest::keyClicks(edit, QStringLiteral("api"));
    EXPECT_EQ(typed, QStringLiteral("api"));
    // Return pressed inside the line edit must still reach the default button, Create at index 0.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(panel.chosenIndex(), 0);

    // A destructive button does not become the default, so Return in this field has nothing to
    // submit and the panel stays open.
    ConfirmationRequest noDefault =
        request({{QStringLiteral("Erase"), Role::destructive}, {QStringLiteral("Cancel"), Role::cancel}});
    noDefault.field = ConfirmationRequest::Field{QStringLiteral("Type the name"), QString(), {}};
    ConfirmationPanel stays(noDefault, theme);
    showPanel(stays);
    QTest::keyClick(stays.sheet()->textField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(stays.isFinished());
}

TEST(ConfirmationPanel, SelectableMessageAndSnapshotOfTheTheme)
{
    Theme theme;
    ConfirmationRequest r = ConfirmationRequest::forError(QStringLiteral("The import failed."),
                                                          QStringLiteral("The file is not a profile."));
    ConfirmationPanel panel(r, theme);
    ASSERT_NE(panel.sheet()->messageLabel(), nullptr);
    EXPECT_TRUE(panel.sheet()->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A message that is present but empty must not leave an empty label in the sheet.
    ConfirmationPanel empty(request({{QStringLiteral("OK"), Role::normal}}, QString()), theme);
    EXPECT_EQ(empty.sheet()->messageLabel(), nullptr);

    // The panel keeps the colours it was built with.
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    // The theme had the graphite colours when the panel was built and has the paper ones now, so
    // the panel cannot be reading the theme above.
    EXPECT_EQ(panel.theme().colors(), ThemeColors::graphite());
}

TEST(ConfirmationPanel, RunModalReturnsTheAnswerAndTheCheckbox)
{
    Theme theme;
    ConfirmationRequest r =
        request({{QStringLiteral("Close"), Role::normal}, {QStringLiteral("Cancel"), Role::cancel}});
    r.askAgain = ConfirmationRequest::AskAgain{QStringLiteral("Ask every time"), true};
    // runModal() blocks in an event loop of its own, so the answer has to be queued beforehand.
    // The zero timer fires once that loop runs, finds the panel as the active modal widget and
    // works it from inside.
    QTimer::singleShot(0, [] {
        auto *panel = qobject_cast<ConfirmationPanel *>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        panel->sheet()->askAgainBox()->setChecked(false);
        QTest::keyClick(panel, Qt::Key_Escape);
    });
    const ConfirmationPanel::Result result = ConfirmationPanel::runModal(r, theme);
    // Escape picks Cancel, index 1, and the cleared checkbox is reported even though the question
    // was cancelled.
    EXPECT_EQ(result.chosenIndex, 1);
    EXPECT_FALSE(result.askAgain);
}

TEST(ConfirmationPanel, SheetCompletionGetsTheAnswer)
{
    Theme theme;
    QWidget window;
    window.resize(600, 400);
    window.show();
    // The outer optional tells whether the completion ran, and the inner one is the index it was
    // given, which may itself be nullopt. ASSERT_TRUE(answer) below therefore checks the call, not
    // the choice.
    std::optional<std::optional<int>> answer;
    bool askAgain = false;
    ConfirmationRequest r = saveRequest();
    r.askAgain = ConfirmationRequest::AskAgain{QStringLiteral("Ask every time"), true};
    // The panel is not deleted here because it does that itself after closing. The QPointer
    // becomes null at that moment, which the last line waits for.
    QPointer<ConfirmationPanel> panel = new ConfirmationPanel(r, theme);
    panel->beginSheet(&window, [&](std::optional<int> index, bool on) {
        answer = index;
        askAgain = on;
    });
    EXPECT_EQ(panel->parentWidget(), &window);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    QTest::keyClick(panel.data(), Qt::Key_Return);
    // There is no wait before this check, so the completion must run while the key press is being
    // handled.
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 0);
    EXPECT_TRUE(askAgain);
    EXPECT_TRUE(test::waitUntil([&] { return panel.isNull(); })); // deletes itself
}

TEST(ConfirmationSheetPresenter, RunsTheChosenActionThenCloses)
{
    Theme theme;
    QWidget window;
    // The presenter is given this child view, but the sheet has to attach to the window around it,
    // as the parent check below shows.
    auto *view = new QWidget(&window);
    window.resize(600, 400);
    window.show();
    // Declared before the presenter, whose close callback refers to it, so that it lives longer.
    int closes = 0;
    QStringList ran;
    ConfirmationSheetPresenter presenter(view, theme, [&] { ++closes; });

    ConfirmationRequest r = saveRequest();
    // Each action copies its title, because the loop's reference is gone by the time a button is
    // clicked. The list ran then shows which actions were called, and in what order.
    for (ConfirmationButton &button : r.buttons)
        button.action = [&ran, title = button.title] { ran.append(title); };
    ASSERT_TRUE(presenter.present(r));
    ConfirmationPanel *panel = presenter.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &window);

    // A second request while one is shown changes nothing.
    EXPECT_TRUE(presenter.present(request({{QStringLiteral("Other"), Role::normal}})));
    // present() answered true for the second request as well, so true means that a sheet is up,
    // not that it shows the request just passed.
    EXPECT_EQ(presenter.panel(), panel);

    QTest::mouseClick(footerButton(*panel, QStringLiteral("Don't Save")), Qt::LeftButton);
    EXPECT_EQ(ran, QStringList{QStringLiteral("Don't Save")});
    // By the time the click returns, the action and the close callback have each run once and the
    // presenter is free again.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(presenter.isShown());
}

TEST(ConfirmationSheetPresenter, DismissingRunsNothing)
{
    Theme theme;
    QWidget window;
    auto *view = new QWidget(&window);
    window.show();
    int closes = 0;
    bool ran = false;
    ConfirmationSheetPresenter presenter(view, theme, [&] { ++closes; });
    ConfirmationRequest r =
        request({{QStringLiteral("Delete"), Role::destructive}, {QStringLiteral("Cancel"), Role::cancel}});
    r.buttons[0].action = [&] { ran = true; };
    ASSERT_TRUE(presenter.present(r));
    // Dismissing may delete the panel or just hide it, and the wait below accepts both. A plain
    // pointer could not be tested after a deletion.
    QPointer<ConfirmationPanel> panel = presenter.panel();
    presenter.dismiss();
    EXPECT_FALSE(presenter.isShown());
    EXPECT_TRUE(test::waitUntil([&] { return panel.isNull() || !panel->isVisible(); }));
    EXPECT_FALSE(ran);
    // A dismissal by the caller does not call the close callback, unlike an answer given with a
    // button.
    EXPECT_EQ(closes, 0);
}

TEST(ConfirmationSheetPresenter, NoWindowShowsNothing)
{
    Theme theme;
    QWidget loose; // never shown
    ConfirmationSheetPresenter presenter(&loose, theme);
    // The refusal is expected only while the application has no active window, so the test is
    // skipped if there is one.
    if (QApplication::activeWindow())
        GTEST_SKIP() << "another window is active";
    EXPECT_FALSE(presenter.present(request({{QStringLiteral("OK"), Role::normal}})));
    EXPECT_FALSE(presenter.isShown());
}

} // namespace
