// Long names are measured through a bounded part only, and what is drawn stays what a plain elide
// of the name would draw.

#include "ui/ElidedName.h"

#include "UiTestSupport.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

const QChar kEllipsis(0x2026);

struct MeasurableCase {
    const char *name;
    QString text;
    Qt::TextElideMode mode;
    QString head; // what the measured part starts with
    QString tail; // and ends with
    // Counted in UTF-16 units and including the added ellipsis, so a plain cut gives
    // kMeasuredNameLength + 1.
    qsizetype length;
};

// GoogleTest finds this overload through the namespace of its argument and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const MeasurableCase &c, std::ostream *os)
{
    *os << c.name;
}

// Well over the bound, with an end unlike its start, so the result shows which end was kept.
const QString kLong = QString(kMeasuredNameLength * 4, u'a') + QStringLiteral("END");
// A pair of surrogates (U+1F600) straddling the cut.
const QString kPairAtTheCut = QString(kMeasuredNameLength - 1, u'b') + QStringLiteral("\U0001F600") + QString(10, u'c');

class MeasurableName : public ::testing::TestWithParam<MeasurableCase> {};

TEST_P(MeasurableName, KeepsTheEndsTheElisionShows)
{
    const MeasurableCase &c = GetParam();
    const QString measured = measurableName(c.text, c.mode);
    EXPECT_EQ(measured.size(), c.length);
    EXPECT_TRUE(measured.startsWith(c.head)) << measured.left(20).toStdString();
    EXPECT_TRUE(measured.endsWith(c.tail)) << measured.right(20).toStdString();
    // No cut leaves half a surrogate pair behind.
    for (qsizetype i = 0; i < measured.size(); ++i) {
        // Both directions are checked: a high half needs a low one after it, and a low half needs
        // a high one before it. A cut at the end breaks the first rule, a cut at the start the
        // second.
        if (measured.at(i).isHighSurrogate()) {
            ASSERT_TRUE(i + 1 < measured.size() && measured.at(i + 1).isLowSurrogate());
        } else if (measured.at(i).isLowSurrogate()) {
            ASSERT_TRUE(i > 0 && measured.at(i - 1).isHighSurrogate());
        }
    }
}

// In the last row the pair sits at indexes kMeasuredNameLength - 1 and kMeasuredNameLength, so a
// cut at the bound would split it. The whole pair is dropped, which leaves kMeasuredNameLength - 1
// letters and the ellipsis: one unit shorter than the other cut names.
INSTANTIATE_TEST_SUITE_P(
    Names, MeasurableName,
    ::testing::Values(MeasurableCase{"shortNameUnchanged", QStringLiteral("Alpha"), Qt::ElideRight,
                                     QStringLiteral("Alpha"), QStringLiteral("Alpha"), 5},
                      MeasurableCase{"nameAtTheBoundUnchanged", QString(kMeasuredNameLength, u'x'), Qt::ElideRight,
                                     QStringLiteral("x"), QStringLiteral("x"), kMeasuredNameLength},
                      MeasurableCase{"longNameRightKeepsTheStart", kLong, Qt::ElideRight, QStringLiteral("aaa"),
                                     QString(kEllipsis), kMeasuredNameLength + 1},
                      MeasurableCase{"longNameLeftKeepsTheEnd", kLong, Qt::ElideLeft, QString(kEllipsis),
                                     QStringLiteral("END"), kMeasuredNameLength + 1},
                      MeasurableCase{"longNameMiddleKeepsBothEnds", kLong, Qt::ElideMiddle, QStringLiteral("aaa"),
                                     QStringLiteral("END"), kMeasuredNameLength + 1},
                      MeasurableCase{"surrogatePairAtTheCutIsLeftOut", kPairAtTheCut, Qt::ElideRight,
                                     QStringLiteral("bbb"), QStringLiteral("b") + kEllipsis, kMeasuredNameLength}),
    caseName);

TEST(ElidedName, DrawsWhatAPlainElideOfTheNameDraws)
{
    const QFont font;
    const QFontMetrics metrics(font);
    const QString words = QStringLiteral("Workspace with a rather long name ");
    QString name;
    // Goes on to at least 20 times the bound, so elidedName() must work from a part while
    // elidedText() gets the whole name.
    while (name.size() < 20 * kMeasuredNameLength)
        name += words;
    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideLeft, Qt::ElideMiddle}) {
        // The results can agree only while the measured part is wider than the space to fill. A
        // much smaller bound could fail at 600 first, and 0 covers having no room at all.
        for (const int width : {0, 40, 200, 600}) {
            EXPECT_EQ(elidedName(metrics, name, mode, width), metrics.elidedText(name, mode, width))
                << "mode " << int(mode) << ", width " << width;
        }
    }
}

} // namespace
} // namespace bramblet::test
