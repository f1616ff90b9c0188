/*
 * Checks the settings controls in two ways: by rendering them to an image and comparing pixels
 * with theme colours, and by driving them with synthetic mouse and keyboard input and reading back
 * their values. The tests share the theme and the snapshot naming that the fixture's base
 * supplies, and run once for each of the contrasting themes. Pixel checks place a control on a
 * stage or render it directly, then probe fixed coordinates, so those numbers depend on the margin
 * given to the stage and on the 26 pixel control height. An image does not follow later changes,
 * so a test that changes a control's state renders again before probing.
 */
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsControlChrome.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsNumberField.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextEditor.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace bramblet;
using bramblet::test::anyPixelIs;
using bramblet::test::hover;
using bramblet::test::NamedTheme;
using bramblet::test::pixelIs;

namespace {

// Works out the colour expected on screen when a colour is painted over another: the top colour's
// own alpha times the opacity gives its share, and the bottom fills the rest. The bottom's alpha
// is ignored and the result is opaque, so the bottom must be an opaque colour.
QColor overControl(const QColor &top, qreal opacity, const QColor &bottom)
{
    // The two transparencies multiply: a colour of alpha 0.5 drawn at opacity 0.45 counts for
    // 0.225, and the bottom for 0.775.
    const qreal a = top.alphaF() * opacity;
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Shows a widget in an active window so that keyboard focus works offscreen.
void activate(QWidget *window)
{
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // A failed assertion leaves only this helper, which must return void for that; the calling
    // test carries on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

class SettingsControls : public test::ThemedTest {};

// One button to build and the state to put it in. Expected colours, padding and opacity are not
// stored here but derived from the flags in the test, so a new row needs no numbers.
struct ButtonCase {
    const char *name;
    bool prominent;
    bool borderless;
    bool hovered;
    bool enabled;
};

// Builds each button in the table, puts it in its state and checks first what its style reports,
// then what is really painted.
TEST_P(SettingsControls, ButtonLooksFollowKindHoverAndState)
{
    // The last two rows hold the rules that are easy to break: a disabled button must ignore the
    // pointer, and a button with both kinds set takes its colours from prominent but its narrower
    // padding of 7 from borderless.
    const ButtonCase cases[] = {
        {"plain", false, false, false, true},
        {"plainHovered", false, false, true, true},
        {"prominent", true, false, false, true},
        {"prominentHovered", true, false, true, true},
        {"borderless", false, true, false, true},
        {"borderlessHovered", false, true, true, true},
        {"plainDisabledHovered", false, false, true, false},
        {"both", true, true, false, true},
    };
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(c.name);
        test::Stage stage(theme.pane(), 4);
        // The 4 given to the stage comes back in the probes below as the button's left and top
        // edge in the image.
        QPushButton *button = stage.hold(SettingsButtonStyle::makeButton(theme, "Choose…", c.prominent, c.borderless));
        // Disabled before the pointer arrives, so the hover reaches a button that must not take
        // it.
        button->setEnabled(c.enabled);
        hover(button, c.hovered);
        SettingsButtonStyle *style = SettingsButtonStyle::of(button);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(button->height(), 26);
        EXPECT_EQ(style->horizontalPadding(), c.borderless ? 7 : 10);
        EXPECT_EQ(style->isHovered(), c.hovered && c.enabled);

        QColor fill;
        QColor label;
        const bool hovered = c.hovered && c.enabled;
        // Prominent is tested first because it wins over borderless in the colours.
        if (c.prominent) {
            // Hovering keeps the accent but thins it: each channel is 0.85 of the accent and 0.15
            // of the pane behind.
            fill = hovered ? overControl(theme.accent(), 0.85, theme.pane()) : theme.accent();
            label = theme.onAccent();
        } else if (c.borderless) {
            // A borderless button has no fill at rest, so the pane is expected to show through.
            fill = hovered ? theme.hover() : theme.pane();
            label = hovered ? theme.text() : theme.textSecondary();
        } else {
            fill = hovered ? theme.hover() : theme.control();
            label = theme.text();
        }
        EXPECT_EQ(style->labelColor(), label);
        // Disabling fades the whole button: fill, border and label are each blended at 0.45 with
        // what lies beneath, which is why the checks below pass the opacity on.
        const qreal opacity = c.enabled ? 1.0 : 0.45;
        EXPECT_DOUBLE_EQ(style->opacity(), opacity);

        const QImage image = test::render(&stage);
        test::saveSnapshot(&stage, snap(QStringLiteral("SettingsButton-") + c.name));
        // Just inside the left edge, clear of the border and the text.
        const QPoint inside(4 + 3, 4 + 13);
        EXPECT_TRUE(pixelIs(image, inside, overControl(fill, opacity, theme.pane()), 3));
        const QColor borderAt = image.pixelColor(4, 4 + 13);
        // Only the plain kind is expected to have a hairline, so the edge pixel is not checked for
        // the others.
        if (!c.prominent && !c.borderless) {
            EXPECT_TRUE(pixelIs(image, {4, 4 + 13}, overControl(theme.hairline(), opacity, theme.pane()), 6))
                << borderAt.name().toStdString();
        }
        // Glyph edges are smoothed and their place depends on the font, so this looks for one
        // pixel near the label colour anywhere in the button, with a wide tolerance of 40.
        EXPECT_TRUE(anyPixelIs(image, QRect(4, 4, button->width(), 26), overControl(label, opacity, fill), 40));
    }
}

// Sets the down state directly, with no mouse event and no window, and reads the opacity from the
// style.
TEST_P(SettingsControls, PressedButtonDrawsAtEightyPercent)
{
    // Made without a parent, so the test owns the button and deletes it at the end.
    QPushButton *button = SettingsButtonStyle::makeButton(theme, "Save");
    button->setDown(true);
    EXPECT_DOUBLE_EQ(SettingsButtonStyle::of(button)->opacity(), 0.8);
    delete button;
}

// A row rebuilt under the pointer deletes its shown, hovered button: the events ~QWidget sends it on
// the way out (the pointer leaving, hidden) reach its style when it is a button no more.
TEST_P(SettingsControls, AShownHoveredButtonDeletedTakesItsStyleAlong)
{
    QWidget window;
    window.resize(200, 80);
    QPushButton *button = SettingsButtonStyle::makeButton(theme, "Close", false, false, &window);
    button->move(20, 20);
    activate(&window);
    // The button has to be shown and hovered at the moment it is deleted; otherwise its destructor
    // would have no hide or leave to report.
    QTest::mouseMove(button, QPoint(5, 5));
    hover(button, true);
    // A guarded pointer turns null when its object is destroyed, so it can still be read after the
    // delete, where a plain pointer would dangle.
    QPointer<SettingsButtonStyle> style = SettingsButtonStyle::of(button);
    ASSERT_FALSE(style.isNull());
    EXPECT_TRUE(style->isHovered());
    // Deleting a child also takes it off its parent's list, so the window does not delete it again
    // at the end of the test.
    delete button;
    EXPECT_TRUE(style.isNull());
}

// Probes the same two points before and after the hover: the fill 3 pixels in must change from
// control to hover, while the edge pixel stays hairline.
TEST_P(SettingsControls, ChromeHoversWithoutChangingItsBorder)
{
    test::Stage stage(theme.pane(), 4);
    // As a settings page places it: the page's theme palette, so the label reads on the chrome.
    QPalette palette = theme.palette();
    palette.setColor(QPalette::Window, theme.pane());
    stage.setPalette(palette);
    auto *chrome = stage.hold(settingsControlChrome(theme, new QLabel("Auto")));
    EXPECT_EQ(chrome->height(), 26);
    QImage image = test::render(&stage);
    EXPECT_TRUE(pixelIs(image, {4 + 3, 4 + 13}, theme.control()));
    EXPECT_TRUE(pixelIs(image, {4, 4 + 13}, theme.hairline()));
    hover(chrome, true);
    image = test::render(&stage);
    test::saveSnapshot(&stage, snap("SettingsControlChrome-hovered"));
    EXPECT_TRUE(pixelIs(image, {4 + 3, 4 + 13}, theme.hover()));
    EXPECT_TRUE(pixelIs(image, {4, 4 + 13}, theme.hairline()));
}

// Clicks plus or minus once on a fresh stepper for each row and compares the value. A step that
// would pass a bound stops at it: 9 + 3 in 0 to 10 gives 10, and 1 - 3 gives 0.
TEST_P(SettingsControls, StepperStaysInRangeWithoutOverflow)
{
    struct Case {
        qint64 value, lower, upper, step;
        bool plus;
        qint64 expected;
    };
    // With the bounds at the ends of qint64, computing max - 1 + 5 before comparing would
    // overflow, which is undefined for signed numbers. The result must still be max, and likewise
    // min on the way down.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // The rows starting at -5 and 20 lie outside their range. Such a value is not pulled in when
    // the stepper is made: a step further out leaves it alone, and a step towards the range moves
    // it by the step, so -5 + 3 gives -2, still below the lower bound, while 20 - 100 stops at 0.
    const Case cases[] = {
        {5, 0, 10, 3, true, 8},           {9, 0, 10, 3, true, 10},    {10, 0, 10, 3, true, 10},
        {1, 0, 10, 3, false, 0},          {0, 0, 10, 3, false, 0},    {max - 1, 0, max, 5, true, max},
        {min + 1, min, 0, 5, false, min}, {-5, 0, 10, 3, true, -2},   {-5, 0, 10, 3, false, -5},
        {20, 0, 10, 3, true, 20},         {20, 0, 10, 100, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << (c.plus ? " + " : " - ") << c.step);
        SettingsStepper stepper(theme, c.value, c.lower, c.upper, c.step);
        // The click lands at the centre of the rectangle the stepper reports, so this also checks
        // that its hit areas match them.
        if (c.plus)
            QTest::mouseClick(&stepper, Qt::LeftButton, {}, stepper.plusRect().center());
        else
            QTest::mouseClick(&stepper, Qt::LeftButton, {}, stepper.minusRect().center());
        EXPECT_EQ(stepper.value(), c.expected);
    }
}

TEST_P(SettingsControls, StepperShowsUnitAndFaintButtonAtBound)
{
    SettingsStepper plain(theme, 3, 0, 10, 1);
    EXPECT_EQ(plain.valueText(), "3");
    SettingsStepper withUnit(theme, 0, 0, 10, 1, QStringLiteral("ms"));
    EXPECT_EQ(withUnit.valueText(), "0 ms");
    EXPECT_EQ(withUnit.height(), 26);
    // At least 96 wide: 26 for each of the two buttons and 44 more.
    EXPECT_GE(withUnit.width(), 26 * 2 + 44);
    test::Stage stage(theme.pane());
    stage.hold(&withUnit);
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("SettingsStepper-atLowerBound"));
    // The value sits at its lower bound, so the minus sign must be faint and the plus sign normal.
    // Cutting 6 pixels off each side leaves the sign itself and keeps the control's edges out of
    // the search.
    EXPECT_TRUE(anyPixelIs(image, withUnit.minusRect().adjusted(6, 6, -6, -6), theme.textFaint(), 30));
    EXPECT_FALSE(anyPixelIs(image, withUnit.minusRect().adjusted(6, 6, -6, -6), theme.textSecondary(), 6));
    EXPECT_TRUE(anyPixelIs(image, withUnit.plusRect().adjusted(6, 6, -6, -6), theme.textSecondary(), 12));
    // The stepper lives on the stack and was declared before the stage, so the stage is destroyed
    // first and would delete a child it does not own by heap. It is taken out and unparented
    // before that.
    stage.layout()->removeWidget(&withUnit);
    withUnit.setParent(nullptr);
}

// Gives the focus to a second line edit first, so the field is seen without focus before it is
// seen with it. The field is rendered alone, so x = 0 is its border and x = 3 its fill.
TEST_P(SettingsControls, TextFieldBorderFollowsFocus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QLineEdit;
    layout->addWidget(other);
    auto *field = new SettingsTextField(theme, "Name", QString(), false, false, false);
    layout->addWidget(field);
    window.resize(240, 80);
    activate(&window);
    other->setFocus();
    EXPECT_FALSE(field->isFocused());
    QImage image = test::render(field);
    EXPECT_TRUE(pixelIs(image, {0, 13}, theme.hairline()));
    field->setFocused(true);
    EXPECT_TRUE(field->isFocused());
    image = test::render(field);
    test::saveSnapshot(field, snap("SettingsTextField-focused"));
    EXPECT_TRUE(pixelIs(image, {0, 13}, theme.accent()));
    EXPECT_TRUE(pixelIs(image, {3, 13}, theme.control()));
    EXPECT_EQ(field->height(), 26);
    // Keys go to the inner line edit; the field's own text must follow.
    QTest::keyClicks(field->lineEdit(), "ab");
    EXPECT_EQ(field->text(), "ab");
}

// The other line edit comes first in the layout and offers the focus another place to go, so the
// field has to claim it by itself when the window appears.
TEST_P(SettingsControls, TextFieldFocusOnAppearAndSecureEntry)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLineEdit);
    auto *field = new SettingsTextField(theme, "Token", QString(), true, true, true);
    layout->addWidget(field);
    activate(&window);
    EXPECT_TRUE(field->isFocused());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field->lineEdit(), "secret");
    EXPECT_EQ(field->text(), "secret");
    // The line edit displays mask characters, while the field's text still returns what was typed.
    EXPECT_NE(field->lineEdit()->displayText(), "secret");
}

// Typing alone is not enough here: a text is taken up or refused when it is committed, and a
// refused one is replaced by the last good value.
TEST_P(SettingsControls, NumberFieldKeepsValueForBadEntries)
{
    SettingsNumberField field(theme, 42);
    EXPECT_EQ(field.size(), QSize(90, 26));
    EXPECT_EQ(field.lineEdit()->alignment() & Qt::AlignRight, Qt::AlignRight);
    // The entries run in order on one field, so each expected number depends on the row before: 17
    // is accepted, then survives letters, an empty text and a fraction, until 8 with spaces around
    // it is accepted.
    const std::pair<QString, qint64> entries[] = {{"17", 17}, {"abc", 17}, {"", 17}, {"12.5", 17}, {" 8 ", 8}};
    for (const auto &[typed, expected] : entries) {
        field.lineEdit()->setText(typed);
        field.commit();
        EXPECT_EQ(field.value(), expected) << typed.toStdString();
        EXPECT_EQ(field.lineEdit()->text(), QString::number(expected));
    }
    // A number outside the bounds is refused, not clamped: 300 in a field for 0 to 255 leaves 1,
    // where the stepper would stop at the bound.
    SettingsNumberField small(theme, 1, 0, 255);
    small.lineEdit()->setText("300");
    small.commit();
    EXPECT_EQ(small.value(), 1);
}

// Builds the menu without opening it, so no popup has to be shown or closed, and triggers an entry
// directly.
TEST_P(SettingsControls, MenuPickerShowsSelectionAndChecksIt)
{
    const QList<QVariant> options{"light", "dark", "system"};
    auto title = [](const QVariant &v) { return v.toString() + " appearance"; };
    // The first function names the entries in the menu and the second, optional one the shorter
    // text on the button.
    SettingsMenuPicker picker(theme, options, "dark", title,
                              SettingsMenuPicker::Title([](const QVariant &v) { return v.toString(); }));
    EXPECT_EQ(picker.buttonText(), "dark");
    // The menu returned is the caller's to delete.
    std::unique_ptr<QMenu> menu(picker.buildMenu());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[1]->text(), "dark appearance");
    // The current choice is marked by an icon on its entry, so the others must have none.
    EXPECT_TRUE(menu->actions()[0]->icon().isNull());
    EXPECT_FALSE(menu->actions()[1]->icon().isNull());
    QVariant chosen;
    QObject::connect(&picker, &SettingsMenuPicker::selectionChanged, [&](const QVariant &v) { chosen = v; });
    menu->actions()[2]->trigger();
    EXPECT_EQ(chosen, QVariant("system"));
    EXPECT_EQ(picker.buttonText(), "system");

    // A selection that is not among the options still shows its title on the button, and no entry
    // is marked. Without a second function the button uses the menu's title.
    SettingsMenuPicker stray(theme, options, "sepia", title);
    EXPECT_EQ(stray.buttonText(), "sepia appearance");
    std::unique_ptr<QMenu> strayMenu(stray.buildMenu());
    for (QAction *a : strayMenu->actions())
        EXPECT_TRUE(a->icon().isNull());
    test::Stage stage(theme.pane(), 4);
    stage.hold(new SettingsMenuPicker(theme, options, "dark", title));
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("SettingsMenuPicker"));
    EXPECT_TRUE(pixelIs(image, {4 + 3, 4 + 13}, theme.control()));
}

TEST_P(SettingsControls, SegmentedPickerMarksTheSelection)
{
    const QList<QVariant> options{1, 2, 3};
    SettingsSegmentedPicker picker(theme, options, 2, [](const QVariant &v) { return "Option " + v.toString(); });
    test::Stage stage(theme.pane());
    stage.hold(&picker);
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("SettingsSegmentedPicker"));
    const QList<QRect> rects = picker.segmentRects();
    ASSERT_EQ(rects.size(), 3);
    EXPECT_EQ(rects[1].height(), 22);
    // 11 is half the segment's height of 22, and 3 from the left keeps the probe clear of the
    // centred label.
    EXPECT_TRUE(pixelIs(image, rects[1].topLeft() + QPoint(3, 11), theme.selection()));
    EXPECT_TRUE(pixelIs(image, rects[0].topLeft() + QPoint(3, 11), theme.control()));
    EXPECT_TRUE(anyPixelIs(image, rects[1], theme.textStrong(), 30));
    QVariant chosen;
    QObject::connect(&picker, &SettingsSegmentedPicker::selectionChanged, [&](const QVariant &v) { chosen = v; });
    QTest::mouseClick(&picker, Qt::LeftButton, {}, rects[2].center());
    EXPECT_EQ(chosen, QVariant(3));
    EXPECT_EQ(picker.selection(), QVariant(3));
    // As with the stepper, the picker is on the stack and outlived by nothing but itself, so it
    // must leave the stage before the stage is destroyed.
    stage.layout()->removeWidget(&picker);
    picker.setParent(nullptr);
}

TEST_P(SettingsControls, SwitchAndEditorTakeThemeColours)
{
    test::Stage stage(theme.pane(), 4);
    auto *on = stage.hold(new SettingsSwitch(theme, true));
    QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("SettingsSwitch-on"));
    // Either of two points on the left part of the track may carry the accent.
    EXPECT_TRUE(pixelIs(image, QPoint(4, 4) + QPoint(6, 7), theme.accent(), 6) ||
                pixelIs(image, QPoint(4, 4) + QPoint(8, 7), theme.accent(), 6));
    // Switched off, the control colour is looked for in a small area on the right.
    on->setOn(false);
    image = test::render(&stage);
    EXPECT_TRUE(anyPixelIs(image, QRect(4 + 14, 4 + 3, 10, 9), theme.control(), 3));

    // Rendered without a stage, so there is no margin to add: y = 40 is half the height of 80, x =
    // 0 the border and x = 3 the fill.
    SettingsTextEditor editor(theme, "line one\nline two", 80);
    editor.resize(200, 80);
    const QImage e = test::render(&editor);
    test::saveSnapshot(e, snap("SettingsTextEditor"));
    EXPECT_TRUE(pixelIs(e, {0, 40}, theme.hairline()));
    EXPECT_TRUE(pixelIs(e, {3, 40}, theme.control()));
    EXPECT_GE(editor.minimumHeight(), 80);
}

INSTANTIATE_TEST_SUITE_P(Themes, SettingsControls, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
