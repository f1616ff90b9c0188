// The drawer's notice and key cap: the icon in amber unless tinted, a long message cut after two
// lines, actions in order each running only its own work, a key cap as wide as its text and
// always 16 px high, and the resize handle's widths from a drag; drawn in two themes.

#include "Snapshot.h"

#include "file_views/FileDrawerKeyCap.h"
#include "file_views/FileDrawerNotice.h"
#include "file_views/FileDrawerResizeHandle.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Without a tint function the notice picks its amber by whether the theme is light. With one, the
// function is given that same flag and its colour is used instead.
TEST(FileDrawerNotice, IconIsAmberUnlessTinted)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        Theme theme{builtInThemeColors(which)};
        FileDrawerNotice notice(theme);
        notice.set(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Changed."), {}, {});
        EXPECT_EQ(notice.iconColor(), theme.isLight() ? QColor(0x7F, 0x52, 0x05) : QColor(0xFB, 0xBF, 0x24));
        // Setting the same notice again replaces the default icon colour, so a tint is not fixed
        // by the first call.
        notice.set(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Failed."),
                   [](bool light) { return light ? QColor(0xB9, 0x1C, 0x1C) : QColor(0xF8, 0x71, 0x71); }, {});
        EXPECT_EQ(notice.iconColor(), theme.isLight() ? QColor(0xB9, 0x1C, 0x1C) : QColor(0xF8, 0x71, 0x71));
        EXPECT_TRUE(notice.buttons().isEmpty());
    }
}

TEST(FileDrawerNotice, ALongMessageShowsTwoLinesAndActionsRunInOrder)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerNotice notice(theme);
    QStringList ran;
    const QString message = QStringLiteral("The lines you were editing also changed on disk, and this message goes "
                                           "on long enough to need a third line in a narrow drawer.");
    notice.set(QStringLiteral("arrow.triangle.2.circlepath"), message, {},
               {{QStringLiteral("Reload"), [&] { ran.append("reload"); }},
                {QStringLiteral("Keep Mine"), [&] { ran.append("keep"); }}});
    // The height follows from the width, as the message wraps; 60 stands in if the widget reports
    // no usable height for 300 px.
    notice.resize(300, notice.heightForWidth(300) > 0 ? notice.heightForWidth(300) : 60);
    notice.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
    // The shown message carries its own line breaks, so splitting it counts the lines as drawn.
    const QStringList lines = notice.shownMessage().split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    // U+2026 is the ellipsis that marks the cut; without it the text would seem to end there.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    const QList<QPushButton *> buttons = notice.buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->text(), "Reload");
    EXPECT_EQ(buttons.at(1)->text(), "Keep Mine");
    EXPECT_LT(buttons.at(0)->x(), buttons.at(1)->x());
    buttons.at(1)->click();
    EXPECT_EQ(ran, QStringList{"keep"});
    // The same titles again keep the buttons, and the new actions run.
    notice.set(QStringLiteral("arrow.triangle.2.circlepath"), message, {},
               {{QStringLiteral("Reload"), [&] { ran.append("reload again"); }},
                {QStringLiteral("Keep Mine"), [&] { ran.append("keep"); }}});
    // This compares pointers: the button must be the same object, not a new one with the same
    // title. The list taken before the second set() is still used below and relies on that.
    EXPECT_EQ(notice.buttons().first(), buttons.first());
    // The old button must now run the new action. Had it kept its first one, "reload" would be
    // recorded instead of "reload again".
    buttons.first()->click();
    EXPECT_EQ(ran, (QStringList{"keep", "reload again"}));
    saveSnapshot(&notice, QStringLiteral("FileDrawerNotice-graphite"));
    // The notice stays alive while the theme changes, so the second snapshot shows it recoloured
    // in place.
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    saveSnapshot(&notice, QStringLiteral("FileDrawerNotice-paper"));
}

TEST(FileDrawerNotice, KeyCapGrowsWithItsTextAndKeepsItsHeight)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    // A one-letter cap and a chord are compared by their size hints, so neither has to be shown.
    FileDrawerKeyCap single(theme, QStringLiteral("K"));
    FileDrawerKeyCap chord(theme, QStringLiteral("Ctrl+Shift+K"));
    EXPECT_GT(chord.sizeHint().width(), single.sizeHint().width());
    EXPECT_EQ(single.sizeHint().height(), 16);
    EXPECT_EQ(chord.sizeHint().height(), 16);
    chord.resize(chord.sizeHint());
    EXPECT_EQ(chord.height(), 16);
}

TEST(FileDrawerNotice, ResizeHandleMeasuresEveryReportFromTheDragsStart)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    QList<double> widths;
    int ends = 0;
    // The handle changes no width itself: it reports each wanted width to the first callback and
    // the end of a drag to the second.
    FileDrawerResizeHandle handle(
        theme, [&](double width) { widths.append(width); }, [&] { ++ends; });
    handle.setWidth(420, {280, 900});
    // The first report starts the drag and fixes its start at 420. Moving left widens the drawer:
    // 420 + 100 = 520.
    handle.dragBy(-100);
    // The window follows the drag; the start stays 420.
    handle.setWidth(520, {280, 900});
    // Offsets are totals since the start, not steps: 420 - 200 = 220 is raised to 280, and 420 +
    // 600 = 1020 is lowered to 900. Measured from 520, the first would have given 320.
    handle.dragBy(200);
    handle.dragBy(-600);
    EXPECT_EQ(widths, (QList<double>{520, 280, 900}));
    EXPECT_TRUE(handle.isDragging());
    handle.endDrag();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(handle.isDragging());
    // The next drag starts from the width at that moment.
    handle.setWidth(900, {280, 900});
    // Now 900 - 100 = 800. A start still held at 420 would give 320.
    handle.dragBy(100);
    EXPECT_EQ(widths.last(), 800);
}

} // namespace
