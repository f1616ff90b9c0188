// The voice bar chart: bar widths, the bar a pointer position names, dimming around the hovered
// bar, and the chart drawn in a dark and a light theme.

#include "voice_views/VoiceBarChart.h"

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "VoiceViewsTestSupport.h"
#include "ui/KitPainting.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// One row of the width table: a chart width and a bar count go in, and expected is the bar width
// that must come out.
struct BarWidthCase {
    const char *name;
    double width;
    int bars;
    double expected;
};

class VoiceBarWidth : public testing::TestWithParam<BarWidthCase> {};

TEST_P(VoiceBarWidth, IsSeventyTwoHundredthsOfASlotWithinItsBounds)
{
    EXPECT_DOUBLE_EQ(VoiceBarChart::barWidth(GetParam().width, GetParam().bars), GetParam().expected);
}

// The first two rows follow the plain rule: 600 / 12 is a slot of 50 and 0.72 of it is 36, while
// 600 / 24 is 25 and gives 18. The others reach the bounds: 40 / 24 * 0.72 is 1.2, raised to 1.5,
// and 200 * 0.72 is 144, cut to 48. Zero bars count as one.
INSTANTIATE_TEST_SUITE_P(Cases, VoiceBarWidth,
                         testing::Values(BarWidthCase{"twelveMonths", 600, 12, 36},
                                         BarWidthCase{"twentyFourHours", 600, 24, 18},
                                         BarWidthCase{"narrowest", 40, 24, 1.5}, BarWidthCase{"widest", 200, 1, 48},
                                         BarWidthCase{"noBarsAsOne", 200, 0, 48}),
                         caseName);

TEST(VoiceBarChart, PointerNamesTheNearestBarClampedToTheEnds)
{
    // 12 bars over 600 pixels: slots of 50, bar i centred at 25 + 50 i.
    EXPECT_EQ(VoiceBarChart::barAt(25, 600, 12), 0);
    // 70 lies in the slot from 50 to 100, 5 pixels from the centre at 75.
    EXPECT_EQ(VoiceBarChart::barAt(70, 600, 12), 1);
    EXPECT_EQ(VoiceBarChart::barAt(-30, 600, 12), 0);
    // 640 would fall in slot 12, one past the last index, so the result is held at 11.
    EXPECT_EQ(VoiceBarChart::barAt(640, 600, 12), 11);
    // Without bars there is no index to clamp to, and the answer is -1.
    EXPECT_EQ(VoiceBarChart::barAt(300, 600, 0), -1);
}

TEST(VoiceBarChart, HoverDimsTheOtherBarsAndLeavingClearsIt)
{
    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    // The largest value is 5 but the last tick is 6, so a chart scaled to its largest value would
    // fail the height check at the end.
    VoiceBarChart chart(theme,
                        {{1, 2, 3, 4, 5},
                         {0, 2, 4, 6},
                         {0, 2, 4},
                         [](int i) { return QString::number(i); },
                         [](double v) { return QString::number(v); },
                         QStringLiteral("Words per month")});
    EXPECT_EQ(chart.accessibleName(), QStringLiteral("Bar chart: Words per month"));
    chart.resize(300, 120);
    std::optional<int> reported;
    QObject::connect(&chart, &VoiceBarChart::hoveredChanged, [&](std::optional<int> i) { reported = i; });
    const QRectF bar3 = chart.barRect(3);
    // Qt drops a move with no button held unless the widget tracks the mouse, so this event also
    // needs tracking to be on in the chart.
    QMouseEvent move(QEvent::MouseMove, bar3.center(), chart.mapToGlobal(bar3.center()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &move);
    EXPECT_EQ(reported, 3);
    EXPECT_EQ(chart.barColor(3), theme.accent());
    EXPECT_EQ(chart.barColor(0), withOpacity(theme.accent(), 0.45));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&chart, &leave);
    EXPECT_FALSE(chart.hovered().has_value());
    EXPECT_EQ(chart.barColor(0), theme.accent());
    // Bars are scaled to the last tick: the value 6 would fill the plot.
    EXPECT_NEAR(chart.barRect(2).height(), chart.plotArea().height() / 2, 0.01);
}

TEST(VoiceBarChart, Snapshots)
{
    // Static, so the label function below can read it without a capture.
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (const BuiltInTheme which : snapshotThemes()) {
        Theme theme(builtInThemeColors(which));
        QList<int> all;
        for (int i = 0; i < 12; ++i)
            all.append(i);
        VoiceBarChart chart(theme,
                            {{3, 7, 0, 12, 18, 9, 4, 0, 15, 21, 11, 6},
                             {0, 5, 10, 15, 20, 25},
                             all,
                             [](int i) { return QString::fromLatin1(months[i]); },
                             [](double v) { return QString::number(qRound(v)); },
                             QStringLiteral("Transcriptions per month")});
        chart.resize(560, 170);
        // Index 9 is the tallest bar, 21, and the picture shows the other eleven dimmed.
        chart.setHovered(9);
        QImage image(chart.size(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels, and DrawChildren alone leaves out the widget's own
        // background, so the pane colour is filled in first.
        image.fill(theme.pane());
        chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        saveSnapshot(image, QStringLiteral("VoiceBarChart-") + themeSuffix(which));
    }
}

} // namespace
