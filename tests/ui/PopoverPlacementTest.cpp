// Popovers open under the control that opened them and stay on the screen whole: above the
// control where below has no room, moved along where a side would cut them. Placement rules in a
// table, then a real icon picker opened near each corner of the screen.

#include "ui/PopoverPlacement.h"
#include "ui/IconPicker.h"
#include "ui/IconPickerPopover.h"
#include "ui/Theme.h"

#include "UiTestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

struct PlacementCase {
    const char *name;
    QRect anchor;
    QSize size;
    Qt::Alignment alignment;
    QPoint expected;
};

void PrintTo(const PlacementCase &c, std::ostream *os)
{
    *os << c.name;
}

class PopoverPlacement : public ::testing::TestWithParam<PlacementCase> {};

// A 1000 x 800 screen whose top 20 pixels are a panel.
const QRect kAvailable(0, 20, 1000, 780);

TEST_P(PopoverPlacement, OpensNextToTheAnchorAndWholeOnTheScreen)
{
    const PlacementCase &c = GetParam();
    const QPoint at = popoverPosition(c.anchor, c.size, kAvailable, c.alignment);
    EXPECT_EQ(at, c.expected);
    if (c.size.width() <= kAvailable.width() && c.size.height() <= kAvailable.height()) {
        EXPECT_TRUE(kAvailable.contains(QRect(at, c.size)));
    }
}

const PlacementCase placementCases[] = {
    {"belowWithRoom", QRect(100, 100, 80, 26), QSize(380, 420), Qt::AlignLeft, QPoint(100, 130)},
    {"centredBelow", QRect(300, 100, 80, 26), QSize(200, 100), Qt::AlignHCenter, QPoint(240, 130)},
    {"pastTheRightEdge", QRect(900, 100, 80, 26), QSize(380, 420), Qt::AlignLeft, QPoint(620, 130)},
    {"centredPastTheLeftEdge", QRect(10, 100, 40, 26), QSize(200, 100), Qt::AlignHCenter, QPoint(0, 130)},
    {"noRoomBelowOpensAbove", QRect(100, 700, 80, 26), QSize(380, 420), Qt::AlignLeft, QPoint(100, 276)},
    {"noRoomAboveOrBelow", QRect(100, 300, 80, 26), QSize(380, 600), Qt::AlignLeft, QPoint(100, 200)},
    {"bottomRightCorner", QRect(950, 760, 40, 26), QSize(380, 420), Qt::AlignLeft, QPoint(620, 336)},
    {"widerThanTheScreen", QRect(500, 100, 40, 26), QSize(1200, 100), Qt::AlignHCenter, QPoint(0, 130)},
    {"tallerThanTheScreen", QRect(500, 400, 40, 26), QSize(200, 900), Qt::AlignLeft, QPoint(500, 20)},
};

INSTANTIATE_TEST_SUITE_P(Cases, PopoverPlacement, ::testing::ValuesIn(placementCases), caseName);

// The icon picker opened at each corner of the screen: its chooser is on the screen whole.
TEST(PopoverOnScreen, TheIconChooserStaysOnTheScreenAtEveryCorner)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const struct Corner {
        const char *name;
        Qt::Corner corner;
    } corners[] = {{"topLeft", Qt::TopLeftCorner},
                   {"topRight", Qt::TopRightCorner},
                   {"bottomLeft", Qt::BottomLeftCorner},
                   {"bottomRight", Qt::BottomRightCorner}};
    for (const Corner &corner : corners) {
        SCOPED_TRACE(corner.name);
        IconPicker picker(theme, QStringLiteral("terminal"), false);
        picker.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
        const bool right = corner.corner == Qt::TopRightCorner || corner.corner == Qt::BottomRightCorner;
        const bool bottom = corner.corner == Qt::BottomLeftCorner || corner.corner == Qt::BottomRightCorner;
        const QPoint at(right ? available.right() - picker.frameGeometry().width() : available.left(),
                        bottom ? available.bottom() - picker.frameGeometry().height() : available.top());
        picker.move(at);
        ASSERT_TRUE(waitUntil([&] { return picker.frameGeometry().topLeft() == at; }));
        QTest::mouseClick(&picker, Qt::LeftButton);
        ASSERT_TRUE(picker.isPopoverOpen());
        QWidget *window = picker.popover()->window();
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->width() << "x"
            << window->height() << " on " << available.width() << "x" << available.height();
        // It stays clear of the picker, above or below it.
        EXPECT_FALSE(window->frameGeometry().intersects(picker.frameGeometry()));
        window->close();
    }
}

} // namespace
} // namespace bramblet::test
