/*
 * Checks the building blocks of sheets and settings pages: their sizes, the colours they report
 * and paint, and what their buttons set off. The themed tests run once for each contrasting theme,
 * while the window focus tests paint nothing and run once. Widgets that are never shown get no
 * layout pass by themselves, so tests size them and activate their layouts before reading
 * geometry. The folder dialog and the animation clock are replaced by functions from the test,
 * which keeps the results fixed. The focus tests depend on order: the window has to be active and
 * the posted events delivered before the focus is read.
 */
#include "support/EventLoop.h"
#include "ui/ChromeIconButton.h"
#include "ui/ModalSheet.h"
#include "ui/ProgressBar.h"
#include "ui/SettingsCard.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsOptionRow.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetField.h"
#include "ui/SheetFolderField.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"
#include "ui/WindowReader.h"

#include "Snapshot.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::anyPixelIs;
using bramblet::test::hover;
using bramblet::test::NamedTheme;
using bramblet::test::pixelIs;

namespace {

class SheetComponents : public test::ThemedTest {};

// Reads the sheet as horizontal bands. From the top, rows 0 to 47 are the header, row 48 a
// hairline, and the content starts at row 49; from the bottom, the last 48 rows are the footer
// with a hairline above them, at height - 49.
TEST_P(SheetComponents, ModalSheetBandsAndHeaderHeight)
{
    ModalSheet sheet(theme, "Rename view", std::nullopt, 380);
    sheet.addContent(new SheetText(theme, "Give the view a short name."));
    sheet.addFooter(new QPushButton("OK"));
    // The sheet is not shown, so its size and layout are settled by hand; the band heights below
    // would not be final otherwise.
    sheet.adjustSize();
    sheet.layout()->activate();
    EXPECT_EQ(sheet.width(), 380);
    EXPECT_EQ(sheet.header()->height(), 48);
    EXPECT_EQ(sheet.footer()->height(), 48);
    // No close function was passed, so there is no button for it.
    EXPECT_EQ(sheet.closeButton(), nullptr);
    const QImage image = test::render(&sheet);
    test::saveSnapshot(&sheet, snap("ModalSheet"));
    // x = 370 is near the right edge of the 380 wide sheet, away from the title.
    EXPECT_TRUE(pixelIs(image, {370, 2}, theme.paneHeader()));
    EXPECT_TRUE(pixelIs(image, {370, 48}, theme.hairline()));
    EXPECT_TRUE(pixelIs(image, {370, 49 + 5}, theme.pane()));
    EXPECT_TRUE(pixelIs(image, {2, image.height() - 2}, theme.paneHeader()));
    EXPECT_TRUE(pixelIs(image, {2, image.height() - 49}, theme.hairline()));
    EXPECT_TRUE(anyPixelIs(image, QRect(20, 10, 200, 30), theme.textStrong(), 40));

    bool closed = false;
    ModalSheet withSubtitle(theme, "Add project", QStringLiteral("Choose the folder that holds the project's code."),
                            420, [&] { closed = true; });
    withSubtitle.adjustSize();
    withSubtitle.layout()->activate();
    ASSERT_NE(withSubtitle.closeButton(), nullptr);
    EXPECT_EQ(withSubtitle.closeButton()->toolTip(), "Close");
    // A subtitle may make the header taller, so 48 is only the least height here.
    EXPECT_GE(withSubtitle.header()->height(), 48);
    withSubtitle.closeButton()->click();
    EXPECT_TRUE(closed);
    test::saveSnapshot(&withSubtitle, snap("ModalSheet-subtitle"));
}

TEST_P(SheetComponents, MessagesUseRemovalRedForErrors)
{
    SheetMessage error(theme, "The folder does not exist.", true);
    EXPECT_EQ(error.icon()->name(), "exclamationmark.triangle.fill");
    EXPECT_EQ(error.icon()->color(), theme.fixed(FixedColor::removalRed));
    EXPECT_EQ(error.label()->textColor(), theme.fixed(FixedColor::removalRed));
    SheetMessage info(theme, "Changes apply to new terminals.", false);
    EXPECT_EQ(info.icon()->name(), "info.circle");
    EXPECT_EQ(info.icon()->color(), theme.textTertiary());
    EXPECT_EQ(info.label()->textColor(), theme.textSecondary());
    // The checks above read what the message reports; this one makes sure the red is also painted.
    test::Stage stage(theme.pane(), 4);
    stage.hold(new SheetMessage(theme, "The folder does not exist.", true));
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("SheetMessage-error"));
    EXPECT_TRUE(anyPixelIs(image, image.rect(), theme.fixed(FixedColor::removalRed), 30));
}

// Covers both modes of the bar: a given fraction, held between 0 and 1, and no fraction, where a
// segment travels across as time passes.
TEST_P(SheetComponents, ProgressBarClampsAndMoves)
{
    ProgressBar bar(theme, -0.5);
    bar.resize(200, 6);
    EXPECT_EQ(bar.height(), 6);
    auto span = bar.filledSpan(0);
    // Minus a half counts as nothing done. The span may be empty or reversed, so its length is
    // only required not to be positive.
    EXPECT_LE(span.second - span.first, 0);
    bar.setFraction(1.7);
    span = bar.filledSpan(0);
    EXPECT_DOUBLE_EQ(span.second, 200);
    // A quarter of 200 fills up to x = 50, so x = 25 is filled and x = 150 is bare track.
    bar.setFraction(0.25);
    QImage image = test::render(&bar);
    test::saveSnapshot(&bar, snap("ProgressBar-quarter"));
    EXPECT_TRUE(pixelIs(image, {25, 3}, theme.accent()));
    EXPECT_TRUE(pixelIs(image, {150, 3}, theme.hairline()));
    bar.setFraction(std::nullopt);
    // Enters at the leading edge, crosses once every 1.2 seconds.
    EXPECT_DOUBLE_EQ(bar.filledSpan(0).first, -60);
    // The segment travels the bar's 200 plus 60 to enter from outside, 260 in all. Half way
    // through the 1.2 seconds that is 130 - 60 = 70.
    EXPECT_NEAR(bar.filledSpan(0.6).first, (200 + 60) * 0.5 - 60, 1e-9);
    // A full period brings it back to the start at -60.
    EXPECT_NEAR(bar.filledSpan(1.2).first, -60, 1e-9);
    // Painting takes its time from the clock, so a fixed 0.6 puts the segment at 70 to 130: x =
    // 100 lies in it and x = 20 does not.
    bar.setClock([] { return 0.6; });
    image = test::render(&bar);
    EXPECT_TRUE(pixelIs(image, {100, 3}, theme.accent()));
    EXPECT_TRUE(pixelIs(image, {20, 3}, theme.hairline()));
}

TEST_P(SheetComponents, FolderFieldCancelChangesNothing)
{
    int chosen = 0;
    SheetFolderField field(theme, "Folder", "/srv/app", [&] { ++chosen; });
    EXPECT_EQ(field.chooseButton()->text(), "Choose…");
    // An empty path from the chooser means the dialog was cancelled: the old path stays and the
    // callback is not run.
    field.setChooser([](QWidget *) { return QString(); });
    field.choose();
    EXPECT_EQ(field.path(), "/srv/app");
    EXPECT_EQ(chosen, 0);
    field.setChooser([](QWidget *) { return QStringLiteral("/home/me/project"); });
    // This time through the button, which has to lead to the same chooser; the new path is stored
    // and the callback runs once.
    field.chooseButton()->click();
    EXPECT_EQ(field.path(), "/home/me/project");
    EXPECT_EQ(chosen, 1);
    // The button has no parent, so the test deletes it.
    QPushButton *remove = makeSheetDeleteButton(theme, "Delete Workspace", [] {});
    EXPECT_TRUE(anyPixelIs(test::render(remove), remove->rect(), theme.fixed(FixedColor::removalRed), 40));
    delete remove;
}

// The help button exists only when there is text for it, and its tooltip is made from the field's
// label.
TEST_P(SheetComponents, FieldShowsLabelHelpAndDetail)
{
    SheetField field(theme, "Command", QStringLiteral("Runs in the project folder."),
                     QStringLiteral("Any shell command."), new SettingsTextField(theme, "npm run dev"));
    ASSERT_NE(field.helpButton(), nullptr);
    EXPECT_EQ(field.helpButton()->toolTip(), "More about Command");
    EXPECT_EQ(field.label()->textColor(), theme.textSecondary());
    SheetField plain(theme, "Name", std::nullopt, std::nullopt, new SettingsTextField(theme, "Name"));
    EXPECT_EQ(plain.helpButton(), nullptr);
}

// Runs once with a button as the only widget and once with a text field beside it. When the window
// opens, focus on the button must be dropped, but focus in the text field must stay, so the user
// can type at once.
TEST(WindowReader, ClearsButtonFocusButKeepsTextFocusOnOpen)
{
    for (bool withText : {false, true}) {
        SCOPED_TRACE(withText);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new QPushButton("OK");
        button->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(button);
        QLineEdit *edit = nullptr;
        if (withText) {
            edit = new QLineEdit;
            layout->addWidget(edit);
            edit->setFocus();
        } else {
            // The window is not shown yet, so Qt only remembers this widget and gives it the focus
            // on activation, which is the case the reader has to undo.
            button->setFocus();
        }
        auto box = std::make_shared<WindowBox>();
        new WindowReader(button, box, true);
        // The box holds the window as soon as the reader is made, before the window is shown.
        EXPECT_EQ(box->window, &window);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Delivers what was posted during activation, so the focus read below is the settled one.
        test::runPostedEvents();
        if (withText)
            EXPECT_TRUE(edit->hasFocus());
        else
            EXPECT_EQ(window.focusWidget() == button && button->hasFocus(), false);
    }
}

// The reader is attached to a window already on screen whose button was focused on purpose. A
// further activation must not take that focus away; only opening does.
TEST(WindowReader, LeavesAVisibleWindowAlone)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton("OK");
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    new WindowReader(button, nullptr, true);
    // Sent by hand because the window is already active and would get no new activation of its
    // own.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    test::runPostedEvents();
    EXPECT_TRUE(button->hasFocus());
}

// Checks the group's spacing and colours on a laid out page, then how disabling reaches a row.
TEST_P(SheetComponents, SettingsGroupCardRowsAndDivider)
{
    SettingsPage page(theme);
    auto *group = new SettingsGroup(theme, QStringLiteral("Terminal"), QStringLiteral("Applies to new terminals."));
    auto *row = new SettingsRow(theme, "Font size", QStringLiteral("Points"), new QPushButton("12"));
    group->addRow(row);
    group->addRow(new SettingsDivider(theme));
    group->addRow(new SettingsRow(theme, "Cursor", std::nullopt, new QPushButton("Bar")));
    page.addGroup(group);
    page.resize(420, 300);
    page.show();
    // Lets the pending layout work finish, since the positions read below are used as pixel
    // coordinates in the image.
    test::runPostedEvents();
    const QImage image = test::render(&page);
    test::saveSnapshot(&page, snap("SettingsPage"));
    EXPECT_EQ(group->titleLabel()->textColor(), theme.textSecondary());
    EXPECT_EQ(group->footerLabel()->textColor(), theme.textTertiary());
    EXPECT_GE(row->height(), 44);
    // The group starts at the page's margins; the card sits 8 below the title.
    const QPoint cardTopLeft = group->card()->mapTo(page.viewport(), QPoint(0, 0));
    EXPECT_EQ(group->mapTo(page.viewport(), QPoint(0, 0)), QPoint(24, 20));
    // 20 is the page's top margin; what remains between the end of the title and the card is the
    // gap of 8.
    EXPECT_EQ(cardTopLeft.y() - (20 + group->titleLabel()->height()), 8);
    // Card: control at 35% over the page's background, hairline border.
    const QColor background = image.pixelColor(5, 5);
    EXPECT_TRUE(pixelIs(image, cardTopLeft + QPoint(0, 20), theme.hairline(), 4));
    const QColor card = image.pixelColor(cardTopLeft + QPoint(4, 20));
    const QColor control = theme.control();
    // For example, a control red of 40 over a background red of 20 gives 14 + 13 = 27. The
    // tolerance of 3 leaves room for rounding.
    EXPECT_NEAR(card.red(), control.red() * 0.35 + background.red() * 0.65, 3);
    // The divider starts 14 in from the card's leading edge.
    QWidget *divider = group->card()->findChild<SettingsDivider *>();
    const QPoint d = divider->mapTo(page.viewport(), QPoint(0, 0));
    EXPECT_TRUE(pixelIs(image, d + QPoint(14, 0), theme.hairline(), 4));
    // 10 is short of the 14 pixel inset, so the card must show here and not the line.
    EXPECT_FALSE(pixelIs(image, d + QPoint(10, 0), theme.hairline(), 2));

    row->setEnabled(false);
    EXPECT_DOUBLE_EQ(row->drawnOpacity(), 0.45);
    // The row's own flag has to be set again first: Qt would keep an explicitly disabled row
    // disabled when its group is enabled, and the last check would not see 1.0.
    row->setEnabled(true);
    group->setEnabled(false);
    // Disabling the group disables its rows too, so the row fades although nobody disabled it
    // directly.
    EXPECT_DOUBLE_EQ(row->drawnOpacity(), 0.45);
    group->setEnabled(true);
    EXPECT_DOUBLE_EQ(row->drawnOpacity(), 1.0);
}

// A selected row shows no hover background, while an unselected one takes the hover colour at 60%.
TEST_P(SheetComponents, OptionRowHoverAndCheckmark)
{
    SettingsOptionRow selected(theme, "Graphite", QStringLiteral("Flat neutral grey"), true);
    SettingsOptionRow other(theme, "Paper", std::nullopt, false);
    for (SettingsOptionRow *r : {&selected, &other}) {
        r->resize(300, 44);
        r->layout()->activate();
    }
    hover(&selected, true);
    hover(&other, true);
    EXPECT_EQ(selected.backgroundColor(), QColor(Qt::transparent));
    QColor expected = theme.hover();
    expected.setAlphaF(0.6);
    EXPECT_EQ(other.backgroundColor(), expected);
    // The checkmark's width is the same in both rows, so selecting one does not shift its text.
    EXPECT_EQ(selected.checkmarkRect().width(), other.checkmarkRect().width());
    test::Stage stage(theme.pane());
    auto *hovered = stage.hold(new SettingsOptionRow(theme, "Paper", std::nullopt, false));
    hovered->setFixedWidth(300);
    hover(hovered, true);
    const QImage image = test::render(&stage);
    test::saveSnapshot(&stage, snap("SettingsOptionRow-hovered"));
    const QColor h = theme.hover();
    const QColor p = theme.pane();
    // The same 60% as painted: each channel is 0.6 of the hover colour and 0.4 of the pane.
    EXPECT_TRUE(pixelIs(image, {2, 2},
                        QColor::fromRgbF(h.redF() * 0.6 + p.redF() * 0.4, h.greenF() * 0.6 + p.greenF() * 0.4,
                                         h.blueF() * 0.6 + p.blueF() * 0.4)));
    int clicks = 0;
    QObject::connect(hovered, &QAbstractButton::clicked, [&] { ++clicks; });
    // Clicks well inside the 300 wide row and not on a particular part, since the whole row acts
    // as the button.
    QTest::mouseClick(hovered, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(Themes, SheetComponents, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
