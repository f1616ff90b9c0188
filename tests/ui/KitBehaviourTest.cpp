// What a user meets in the kit as a whole: wrapped text laid out at the width it has, colours as
// drawn, disabled rows dimmed once, keyboard focus that shows and works, stock widgets in the
// theme's look, and crisp 1-pixel lines at fractional scales.

#include "support/EventLoop.h"
#include "ui/ConfirmationPanel.h"
#include "ui/ConfirmationSheet.h"
#include "ui/KitPainting.h"
#include "ui/KitStyle.h"
#include "ui/ModalSheet.h"
#include "ui/SettingsButtonStyle.h"
#include "ui/SettingsCard.h"
#include "ui/SettingsGroup.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsOptionRow.h"
#include "ui/SettingsPage.h"
#include "ui/SettingsRow.h"
#include "ui/SettingsSegmentedPicker.h"
#include "ui/SettingsStepper.h"
#include "ui/SettingsSwitch.h"
#include "ui/SettingsTextField.h"
#include "ui/SheetText.h"
#include "ui/SymbolView.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "UiTestSupport.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace bramblet;
using bramblet::test::anyPixelIs;
using bramblet::test::pixelIs;

namespace {

// The base fixture supplies the theme and the snapshot names; every TEST_P below runs once per
// contrasting theme.
class KitBehaviour : public test::ThemedTest {};

// Turns a widget's area into pixels of an image rendered at the given scale. Position and size are
// rounded separately, so a line at y 7 with height 1 becomes y 11 and height 2 at scale 1.5. The
// result can be a pixel off what is painted, and callers that need an exact edge must allow for
// that.
QRect deviceRect(QWidget *widget, QWidget *top, qreal scale)
{
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    return QRect(QPoint(qRound(at.x() * scale), qRound(at.y() * scale)),
                 QSize(qRound(widget->width() * scale), qRound(widget->height() * scale)));
}

// The colour seen when one colour is painted at an opacity over an opaque one. At 0.35 a channel
// of 1.0 over 0.0 gives 0.35. Tests use it to work out an expected pixel without asking the
// widget.
QColor over(const QColor &top, qreal opacity, const QColor &below)
{
    return QColor::fromRgbF(top.redF() * opacity + below.redF() * (1 - opacity),
                            top.greenF() * opacity + below.greenF() * (1 - opacity),
                            top.blueF() * opacity + below.blueF() * (1 - opacity));
}

TEST(KitFont, TheUiFontHasRealMediumAndSemiboldFaces)
{
    EXPECT_EQ(uiFontFamily(), QString::fromLatin1(test::testFontFamily));
    EXPECT_TRUE(hasMiddleWeights(uiFontFamily()));
    EXPECT_EQ(QFontInfo(systemFont(13, QFont::Medium)).styleName(), "Medium");
    // The space is removed so that a face named "Semi Bold" passes as well.
    EXPECT_EQ(QFontInfo(systemFont(13, QFont::DemiBold)).styleName().remove(u' '), "SemiBold");
    // Medium is not regular, and semibold is not bold, when drawn.
    auto width = [](QFont::Weight w) { return QFontMetrics(systemFont(13, w)).horizontalAdvance("Settings page"); };
    // Strictly growing widths show four different faces. If Medium fell back to the regular face,
    // the first two widths would be equal and the check would fail.
    EXPECT_LT(width(QFont::Normal), width(QFont::Medium));
    EXPECT_LT(width(QFont::Medium), width(QFont::DemiBold));
    EXPECT_LT(width(QFont::DemiBold), width(QFont::Bold));
}

TEST_P(KitBehaviour, WrappedTextTakesTheWidthItHas)
{
    // A confirmation message wraps at the full 340 pixels of the sheet's content.
    const QString message = "The workspace and its views are removed from this computer. Folders on disk stay "
                            "where they are, and nothing is deleted from the remote.";
    ConfirmationRequest request;
    request.title = "Remove workspace?";
    request.message = message;
    request.buttons = {{"Remove", ConfirmationButton::Role::destructive, nullptr},
                       {"Cancel", ConfirmationButton::Role::cancel, nullptr}};
    ConfirmationPanel panel(request, theme);
    panel.open();
    // The panel may appear only after events have run, and its label has no final width before
    // that.
    ASSERT_TRUE(test::waitUntil([&] { return panel.isVisible(); }));
    QLabel *label = panel.findChild<ConfirmationSheet *>()->messageLabel();
    ASSERT_NE(label, nullptr);
    // The sheet is 380 wide with 20 of padding on each side.
    EXPECT_EQ(label->width(), 380 - 2 * 20);
    // The label must be at least as tall as its text needs at the width it got; otherwise the last
    // lines would be cut off.
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    test::saveSnapshot(&panel, snap("ConfirmationPanel-long-message"));
    panel.dismiss();

    // A settings row whose detail fits on one line is exactly as tall as its two lines.
    test::Stage stage(theme.pane());
    auto *row = stage.hold(new SettingsRow(theme, "Launch at login", QStringLiteral("Opens with the desktop session."),
                                           new SettingsSwitch(theme, true)));
    // Wide enough for the detail to stay on one line, which the check on its height below
    // confirms.
    row->setFixedWidth(420);
    stage.show();
    test::runPostedEvents();
    // Title, a gap of 3, then the detail at the width it really has.
    const int lines =
        row->titleLabel()->sizeHint().height() + 3 + row->detailLabel()->heightForWidth(row->detailLabel()->width());
    EXPECT_EQ(row->detailLabel()->heightForWidth(row->detailLabel()->width()),
              QFontMetrics(row->detailLabel()->font()).height());
    // Padding of 10 above and below the text, but never less than 44 in total, so a row with short
    // text keeps its minimum height.
    EXPECT_EQ(row->height(), std::max(44, 10 + lines + 10));

    // A one-line info message starts level with its icon.
    test::Stage messageStage(theme.pane());
    auto *info = messageStage.hold(new SheetMessage(theme, "Saved to the profile folder.", false));
    info->setFixedWidth(340);
    messageStage.show();
    test::runPostedEvents();
    // The label may start above the icon but not below it, and the next check keeps it to one
    // line; a taller label would mean that the text was laid out at too small a width.
    EXPECT_LE(info->label()->y(), info->icon()->y());
    EXPECT_LE(info->label()->height(), QFontMetrics(info->label()->font()).height() + 1);
}

TEST_P(KitBehaviour, OptionRowTextIsDrawnInItsRoles)
{
    test::Stage stage(theme.pane());
    auto *holder = stage.hold(new QWidget);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // Wide letters with heavy strokes leave some pixels in the pure text colour, where thin ones
    // might give only blended edges.
    auto *selected = new SettingsOptionRow(theme, "WWWW", QStringLiteral("MMMM"), true);
    auto *other = new SettingsOptionRow(theme, "WWWW", std::nullopt, false);
    layout->addWidget(selected);
    layout->addWidget(other);
    holder->setFixedWidth(300);
    stage.show();
    test::runPostedEvents();
    for (qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = test::renderAt(&stage, scale);
        // Relies on the order of the row's children: the title is the first themed label and the
        // detail the second. Another label created before them would make these checks look at the
        // wrong text.
        auto titleOf = [&](SettingsOptionRow *row) {
            QList<ThemedLabel *> labels = row->findChildren<ThemedLabel *>();
            return labels.first();
        };
        // Stems of the letters, drawn in full colour.
        EXPECT_TRUE(anyPixelIs(image, deviceRect(titleOf(selected), &stage, scale), theme.textStrong(), 10));
        // The selected title uses the strong text colour, the other one the normal text colour.
        EXPECT_TRUE(anyPixelIs(image, deviceRect(titleOf(other), &stage, scale), theme.text(), 10));
        ThemedLabel *detail = selected->findChildren<ThemedLabel *>().at(1);
        EXPECT_TRUE(anyPixelIs(image, deviceRect(detail, &stage, scale), theme.textTertiary(), 10));
        // The detail must not hold the normal text colour anywhere. The tolerance is tighter than
        // above, so that the paler colour is not taken for it.
        EXPECT_FALSE(anyPixelIs(image, deviceRect(detail, &stage, scale), theme.text(), 6));
    }
    test::saveSnapshot(&stage, snap("SettingsOptionRow-texts"));
}

TEST_P(KitBehaviour, ADisabledRowIsDimmedOnce)
{
    test::Stage stage(theme.pane());
    auto *group = stage.hold(new SettingsGroup(theme, QStringLiteral("Startup"), std::nullopt));
    auto *toggle = new SettingsSwitch(theme, false);
    auto *row = new SettingsRow(theme, "Launch at login", std::nullopt, toggle);
    group->addRow(row);
    group->setFixedWidth(360);
    row->setEnabled(false);
    stage.show();
    test::runPostedEvents();
    // The row carries the dimming and the switch inside it paints at full opacity. If both dimmed
    // themselves, the switch would show at disabledOpacity times disabledOpacity.
    EXPECT_DOUBLE_EQ(row->drawnOpacity(), disabledOpacity);
    EXPECT_DOUBLE_EQ(contentOpacity(toggle), 1.0);
    for (qreal scale : {1.0, 2.0}) {
        const QImage image = test::renderAt(&stage, scale);
        const QRect knob = deviceRect(toggle, &stage, scale);
        // The middle of the knob of a switch that is off, which rests at the left. The offset is
        // in logical pixels and is scaled together.
        const QPoint centre(knob.left() + qRound((SettingsSwitch::ringMargin + 1.5 + 6) * scale), knob.center().y());
        // The card is the control colour at 35 percent over the pane, so the expected pixel is
        // blended twice: first the card, then the dimmed knob over it.
        const QColor card = over(theme.control(), 0.35, theme.pane());
        EXPECT_TRUE(pixelIs(image, centre, over(theme.textSecondary(), disabledOpacity, card), 6)) << scale;
    }
    test::saveSnapshot(&stage, snap("SettingsRow-disabled"));

    // Alone, a disabled control dims itself.
    SettingsSwitch lone(theme, false);
    // With no disabled row around it to do the dimming, the switch has to apply the opacity
    // itself.
    lone.setEnabled(false);
    EXPECT_DOUBLE_EQ(contentOpacity(&lone), disabledOpacity);
}

// Whether the widget's area holds accent pixels: its focus ring.
bool drawsRing(QWidget *top, QWidget *widget, const QColor &accent)
{
    // Rendered anew on each call, so the image shows the focus as it is now.
    const QImage image = test::render(top);
    // Looks at the whole area of the widget, not just its edge. The answer means a ring only for a
    // widget that has no accent colour of its own in its current state.
    return anyPixelIs(image, QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()), accent, 6);
}

TEST_P(KitBehaviour, TabReachesEveryControlOfASettingsPageAndKeysChangeValues)
{
    // Accent-free colours for the stops, so any accent pixel is the ring.
    SettingsPage page(theme);
    auto *group = new SettingsGroup(theme, QStringLiteral("General"), std::nullopt);
    auto *toggle = new SettingsSwitch(theme, false);
    // The function turns each value into its label; the selection itself stays the value, here the
    // number 1.
    auto *segments = new SettingsSegmentedPicker(theme, {1, 2, 3}, 1, [](const QVariant &v) { return v.toString(); });
    auto *stepper = new SettingsStepper(theme, 5, 0, 10, 1);
    auto *menu =
        new SettingsMenuPicker(theme, {"Small", "Large"}, "Small", [](const QVariant &v) { return v.toString(); });
    auto *button = SettingsButtonStyle::makeButton(theme, "Reset");
    auto *option = new SettingsOptionRow(theme, "Follow the desktop", std::nullopt, false);
    group->addRow(new SettingsRow(theme, "Switch", std::nullopt, toggle));
    group->addRow(new SettingsRow(theme, "Segments", std::nullopt, segments));
    group->addRow(new SettingsRow(theme, "Stepper", std::nullopt, stepper));
    group->addRow(new SettingsRow(theme, "Menu", std::nullopt, menu));
    group->addRow(new SettingsRow(theme, "Button", std::nullopt, button));
    group->addRow(option);
    page.addGroup(group);
    page.resize(520, 480);
    page.show();
    page.activateWindow();
    // Key focus goes only to widgets of the active window, so nothing below would work before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    // Start before the first stop: activation alone may have focused it, without a ring.
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();

    // The order in which the rows were added to the group, which is also the order Tab must
    // follow.
    const QList<QWidget *> stops = {toggle, segments, stepper, menu, button, option};
    for (QWidget *stop : stops) {
        // After the clearing above no widget has focus, so the first Tab goes to the page itself
        // and each later one to the stop reached before.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &page, Qt::Key_Tab);
        // Stops at the first wrong stop, because every later Tab would start from the wrong place.
        ASSERT_EQ(QApplication::focusWidget(), stop)
            << stop->metaObject()->className() << " expected, focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        EXPECT_TRUE(drawsRing(&page, stop, theme.accent())) << stop->metaObject()->className();
    }
    test::saveSnapshot(&page, snap("SettingsPage-focus"));

    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle->isOn());
    QTest::keyClick(segments, Qt::Key_Right);
    EXPECT_EQ(segments->selection(), QVariant(2));
    // Two steps left from the second segment: the first reaches 1 and the second must stay there,
    // not wrap round to 3.
    QTest::keyClick(segments, Qt::Key_Left);
    QTest::keyClick(segments, Qt::Key_Left);
    EXPECT_EQ(segments->selection(), QVariant(1));
    // Up and Right both add one step, taking 5 to 7.
    QTest::keyClick(stepper, Qt::Key_Up);
    QTest::keyClick(stepper, Qt::Key_Right);
    EXPECT_EQ(stepper->value(), 7);
    // End jumps to the maximum of 10, and a further Up leaves it there.
    QTest::keyClick(stepper, Qt::Key_End);
    QTest::keyClick(stepper, Qt::Key_Up);
    EXPECT_EQ(stepper->value(), 10);
    QTest::keyClick(stepper, Qt::Key_Down);
    EXPECT_EQ(stepper->value(), 9);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    int chosen = 0;
    QObject::connect(option, &QAbstractButton::clicked, [&] { ++chosen; });
    QTest::keyClick(option, Qt::Key_Return);
    EXPECT_EQ(chosen, 1);

    // Return opens the menu at the selection; Down and Return choose the next option.
    menu->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menu, Qt::Key_Return);
    // The menu opens through the event loop, so the pointer is read only once the menu is there
    // and visible.
    ASSERT_TRUE(test::waitUntil([&] { return menu->openedMenu() && menu->openedMenu()->isVisible(); }));
    QMenu *opened = menu->openedMenu();
    // The menu opens on "Small", so one Down reaches "Large". With nothing highlighted at first,
    // it would land on "Small" instead.
    QTest::keyClick(opened, Qt::Key_Down);
    QTest::keyClick(opened, Qt::Key_Return);
    EXPECT_EQ(menu->selection(), QVariant("Large"));

    // A mouse click gives focus without a ring.
    QTest::mouseClick(stepper, Qt::LeftButton, {}, stepper->minusRect().center());
    // One less than the 9 left by the keys above.
    EXPECT_EQ(stepper->value(), 8);
}

TEST_P(KitBehaviour, TabThroughASheetShowsEveryStop)
{
    ModalSheet sheet(theme, "Rename view", std::nullopt, 380);
    auto *field = new SettingsTextField(theme, "Name", "", false, false, false);
    auto *box = new QCheckBox("Ask every time");
    sheet.addContent(field);
    sheet.addContent(box);
    QPushButton *cancel = SettingsButtonStyle::makeButton(theme, "Cancel");
    QPushButton *save = SettingsButtonStyle::makeButton(theme, "Save", true);
    sheet.addFooter(cancel);
    sheet.addFooter(save);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    // Nothing has focus yet, so the key goes to the sheet, which must hand focus to the first
    // field.
    QTest::keyClick(&sheet, Qt::Key_Tab);
    // The field is asked for its own state here, while the later stops are compared with the
    // application's focus widget.
    EXPECT_TRUE(field->isFocused());
    EXPECT_TRUE(drawsRing(&sheet, field, theme.accent())); // the accent border of a focused entry
    // Content comes before the footer, each in the order it was added.
    for (QWidget *stop : QList<QWidget *>{box, cancel, save}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), stop)
            << stop->metaObject()->className() << " expected, focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        // The text is read as a property because the stops are of different classes; it tells
        // Cancel from Save, which share one.
        EXPECT_TRUE(drawsRing(&sheet, stop, theme.accent()))
            << stop->metaObject()->className() << " " << stop->property("text").toString().toStdString();
    }
    // Checks the box while focus is still on Save; the key is sent to the box directly.
    QTest::keyClick(box, Qt::Key_Space);
    // Two steps back, from Save over Cancel to the box. The keys go to the sheet, and focus moves
    // on from the widget that holds it.
    QTest::keyClick(&sheet, Qt::Key_Backtab);
    QTest::keyClick(&sheet, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), box);
    // The second Space undoes the first, so the box ends up unchecked.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->isChecked());
    test::saveSnapshot(&sheet, snap("ModalSheet-focus"));
}

TEST_P(KitBehaviour, StockWidgetsTakeTheThemesLook)
{
    QWidget window;
    QPalette p = theme.palette();
    // The window is filled with the pane colour, so the stock widgets are drawn on the same ground
    // as the kit's own.
    p.setColor(QPalette::Window, theme.pane());
    window.setPalette(p);
    window.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&window);
    auto *plain = new QPushButton("Stock");
    auto *box = new QCheckBox("Checked");
    box->setChecked(true);
    auto *bar = new QScrollBar(Qt::Vertical);
    bar->setRange(0, 100);
    bar->setPageStep(20);
    bar->setFixedHeight(120);
    layout->addWidget(plain);
    layout->addWidget(box);
    layout->addWidget(bar);
    window.resize(200, 240);
    // The window is never shown explicitly, so the layout is made to place its widgets now, before
    // their sizes are read.
    layout->activate();

    // Tooltips wake after a quarter second.
    EXPECT_EQ(plain->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, plain), 250);
    // Thin scroll bars without arrow buttons.
    EXPECT_EQ(bar->sizeHint().width(), KitStyle::scrollBarExtent);
    // Filled in by hand, so that the style is asked about a bar of a known size, 10 by 120,
    // whatever the widget measures.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 20;
    option.rect = QRect(0, 0, 10, 120);
    // An empty rectangle means that there is no arrow button at the end; the groove below then has
    // the full 120 to itself.
    EXPECT_TRUE(
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
    EXPECT_EQ(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar).height(),
              120);

    for (qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = test::renderAt(&window, scale);
        // The stock button is a control-coloured body with a hairline border, not Fusion's white.
        const QRect button = deviceRect(plain, &window, scale);
        // Four pixels in from the left edge at mid-height, past the border and inside the body.
        EXPECT_TRUE(pixelIs(image, QPoint(button.left() + qRound(4 * scale), button.center().y()), theme.control()));
        EXPECT_EQ(plain->height(), SettingsButtonStyle::height);
        // The checked box is filled with the accent.
        EXPECT_TRUE(anyPixelIs(image, deviceRect(box, &window, scale), theme.accent(), 4));
    }
    test::saveSnapshot(&window, snap("StockWidgets"));

    QMenu menu;
    menu.setPalette(theme.palette());
    menu.addAction("First");
    menu.addAction("Second");
    // The menu is not popped up here, so it needs its size before it can be rendered.
    menu.adjustSize();
    const QImage image = test::render(&menu);
    test::saveSnapshot(&menu, snap("StockMenu"));
    // Both points are at mid-height: column 0 is the border, and column 2 is already the
    // background inside it.
    EXPECT_TRUE(pixelIs(image, {0, image.height() / 2}, theme.popoverBorder()));
    EXPECT_TRUE(pixelIs(image, {2, image.height() / 2}, theme.popover()));
}

TEST_P(KitBehaviour, AMenuOfChoicesMarksTheChosenOneWithACheckAlone)
{
    QMenu menu;
    menu.setPalette(theme.palette());
    for (const char *name : {"Graphite", "Paper", "Ocean"}) {
        QAction *item = menu.addAction(QString::fromLatin1(name));
        item->setCheckable(true);
        // Exactly one entry is checked, so the loop below sees both kinds of row.
        item->setChecked(QLatin1String(name) == QLatin1String("Paper"));
    }
    menu.adjustSize();
    const QImage image = test::render(&menu);
    test::saveSnapshot(&menu, snap("CheckMenu"));
    // Where the check goes: the text's colour on the chosen row only, and no box on the others.
    const QColor text = menu.palette().color(QPalette::Text);
    for (QAction *item : menu.actions()) {
        const QRect row = menu.actionGeometry(item);
        // A strip 16 wide, starting 4 pixels in from the row's left edge and 2 pixels short of it
        // at top and bottom, to keep clear of the neighbouring rows.
        const QRect check(row.left() + 4, row.top() + 2, 16, row.height() - 4);
        SCOPED_TRACE(item->text().toStdString());
        // The wide tolerance lets a thin, smoothed check count although few of its pixels reach
        // the full text colour.
        EXPECT_EQ(anyPixelIs(image, check, text, 60), item->isChecked());
        // A faint box outline could escape the search for the text colour, so on unchecked rows
        // each pixel of the strip is compared with the background.
        if (!item->isChecked()) {
            // Nothing but the menu's own background there: no empty box.
            for (int y = check.top(); y <= check.bottom(); ++y)
                for (int x = check.left(); x <= check.right(); ++x)
                    ASSERT_TRUE(pixelIs(image, {x, y}, theme.popover(), 12)) << x << "," << y;
        }
    }
}

TEST_P(KitBehaviour, OnePixelLinesStayCrispAtFractionalScales)
{
    // The odd margin matters at scale 1.5: 7 becomes 10.5, so edges fall between device pixels,
    // where a careless line would blur.
    test::Stage stage(theme.pane(), 7);
    auto *group = stage.hold(new SettingsGroup(theme, QStringLiteral("Rows"), std::nullopt));
    for (int i = 0; i < 4; ++i) {
        // Dividers go between rows only, so four rows have three.
        if (i > 0)
            group->addRow(new SettingsDivider(theme));
        group->addRow(new SettingsRow(theme, QStringLiteral("Row %1").arg(i), std::nullopt, nullptr));
    }
    group->setFixedWidth(300);
    stage.show();
    test::runPostedEvents();
    for (qreal scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = test::renderAt(&stage, scale);
        // A line of one logical pixel is drawn as whole device pixels, rounded down: 1 at scale 1,
        // 1 at 1.5 and 2 at 2.
        const int thickness = std::max(1, int(std::floor(scale)));
        const QColor card = over(theme.control(), 0.35, theme.pane());
        for (SettingsDivider *divider : group->findChildren<SettingsDivider *>()) {
            const QRect r = deviceRect(divider, &stage, scale);
            // Half-way along the divider, away from its ends.
            const int x = r.left() + r.width() / 2;
            int count = 0;
            // Two extra rows on each side take up the rounding in deviceRect and would reveal a
            // line that is too thick. With a tolerance of 1 a blended pixel does not count, so a
            // blurred line comes out short.
            for (int y = r.top() - 2; y <= r.bottom() + 2; ++y)
                count += pixelIs(image, {x, y}, theme.hairline(), 1) ? 1 : 0;
            EXPECT_EQ(count, thickness);
        }
        // The card's border is whole device pixels of `hairline`, not a blur into the fill.
        const QRect cardRect = deviceRect(group->card(), &stage, scale);
        // At mid-height the left border is straight, away from the corners.
        const int y = cardRect.center().y();
        for (int i = 0; i < thickness; ++i)
            EXPECT_TRUE(pixelIs(image, {cardRect.left() + i, y}, theme.hairline(), 3)) << i;
        // The very next pixel must already be the card's fill, so the border is neither wider than
        // expected nor smeared inwards.
        EXPECT_TRUE(pixelIs(image, {cardRect.left() + thickness, y}, card, 3));
    }
    test::saveSnapshot(&stage, snap("SettingsGroup-lines"));
}

INSTANTIATE_TEST_SUITE_P(Themes, KitBehaviour, ::testing::ValuesIn(test::contrastingThemes), test::caseName);

} // namespace
