// Download names, tab sleep delays and the text a page may put into an agent's terminal.

#include "browser/BrowserPopupWindow.h"
#include "browser/DownloadNames.h"
#include "browser/PasteText.h"
#include "browser/TabSleepRules.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

struct DownloadNameCase {
    const char *name;
    QString suggested;
    QString file;
};

class DownloadNameTest : public testing::TestWithParam<DownloadNameCase> {};

TEST_P(DownloadNameTest, CleansTheSuggestedName)
{
    const DownloadNameCase &c = GetParam();
    const QString path =
        downloadnames::freePath(QStringLiteral("/downloads"), c.suggested, {}, [](const QString &) { return false; });
    EXPECT_EQ(path, QStringLiteral("/downloads/") + c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DownloadNameTest,
    testing::Values(
        DownloadNameCase{"plain", QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        DownloadNameCase{"rightToLeftOverride", QString::fromUtf8("inv\u202Egpj.exe"), QStringLiteral("invgpj.exe")},
        DownloadNameCase{"zeroWidthJoinerAndLineFeed", QString::fromUtf8("a\u200Db\nc.txt"), QStringLiteral("abc.txt")},
        DownloadNameCase{"separators", QStringLiteral("../etc/pass:wd"), QStringLiteral("_etc_pass_wd")},
        DownloadNameCase{"leadingDotsAndSpaces", QStringLiteral(" . .bashrc"), QStringLiteral("bashrc")},
        DownloadNameCase{"nothingLeft", QStringLiteral("\u0007"), QStringLiteral("download")}),
    test::caseName);

TEST(DownloadDestinationTest, TakenNamesGetANumberBeforeTheExtension)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString first = downloadnames::freePath(folder.path(), QStringLiteral("data.tar.gz"), {});
    EXPECT_EQ(first, folder.filePath(QStringLiteral("data.tar.gz")));
    // A running download reserves its name before its file exists.
    const QString second = downloadnames::freePath(folder.path(), QStringLiteral("data.tar.gz"), {first});
    EXPECT_EQ(second, folder.filePath(QStringLiteral("data.tar 2.gz")));
    QFile existing(second);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    EXPECT_EQ(downloadnames::freePath(folder.path(), QStringLiteral("data.tar.gz"), {first}),
              folder.filePath(QStringLiteral("data.tar 3.gz")));
    EXPECT_EQ(
        downloadnames::freePath(folder.path(), QStringLiteral("README"), {folder.filePath(QStringLiteral("README"))}),
        folder.filePath(QStringLiteral("README 2")));
}

struct SleepDelayCase {
    const char *name;
    BrowserSession::TabSleep sleep;
    bool defaultEnabled;
    qint64 defaultMinutes;
    bool pressure;
    std::optional<qint64> seconds;
};

class TabSleepDelayTest : public testing::TestWithParam<SleepDelayCase> {};

TEST_P(TabSleepDelayTest, Computes)
{
    const SleepDelayCase &c = GetParam();
    UnusedTabUnloadSettings settings;
    settings.enabled = c.defaultEnabled;
    settings.afterMinutes = c.defaultMinutes;
    EXPECT_EQ(tabSleepDelay(c.sleep, settings, c.pressure), c.seconds);
}

using Sleep = BrowserSession::TabSleep;

INSTANTIATE_TEST_SUITE_P(
    Delays, TabSleepDelayTest,
    testing::Values(SleepDelayCase{"defaultSetting", Sleep::useDefault, true, 45, false, 2700},
                    SleepDelayCase{"defaultOff", Sleep::useDefault, false, 45, false, std::nullopt},
                    SleepDelayCase{"fiveMinutes", Sleep::after5Minutes, true, 30, false, 300},
                    SleepDelayCase{"twoHours", Sleep::after2Hours, true, 30, false, 7200},
                    SleepDelayCase{"twoHoursUnderPressure", Sleep::after2Hours, true, 30, true, 60},
                    SleepDelayCase{"defaultUnderPressure", Sleep::useDefault, true, 30, true, 60},
                    SleepDelayCase{"neverEvenUnderPressure", Sleep::never, true, 30, true, std::nullopt}),
    test::caseName);

struct PasteCase {
    const char *name;
    QString page;
    QString pasted;
};

class TerminalPasteTextTest : public testing::TestWithParam<PasteCase> {};

TEST_P(TerminalPasteTextTest, KeepsOnlyPlainText)
{
    EXPECT_EQ(cleanPageTextForTerminal(GetParam().page), GetParam().pasted);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TerminalPasteTextTest,
    testing::Values(PasteCase{"linesAndTabsStay", QStringLiteral("a\n\tb"), QStringLiteral("a\n\tb")},
                    PasteCase{"carriageReturnWouldSubmit", QStringLiteral("rm -rf ~\r"), QStringLiteral("rm -rf ~")},
                    PasteCase{"escapeSequence", QStringLiteral("\x1b[31mred\x1b[0m"), QStringLiteral("[31mred[0m")},
                    PasteCase{"bellBackspaceAndCtrlC", QStringLiteral("a\x07\x08\x03z"), QStringLiteral("az")},
                    PasteCase{"deleteAndC1", QString::fromUtf8("x\x7f\u009b1y"), QStringLiteral("x1y")},
                    PasteCase{"unicodeStays", QString::fromUtf8("caf\u00e9 \U0001F600"),
                              QString::fromUtf8("caf\u00e9 \U0001F600")}),
    test::caseName);

TEST(TerminalPasteTextTest, CutsAtTheLimitWithoutSplittingACharacter)
{
    EXPECT_EQ(cleanPageTextForTerminal(QStringLiteral("abcdef"), 4), QStringLiteral("abcd"));
    const QString emoji = QString::fromUtf8("ab\U0001F600");
    EXPECT_EQ(cleanPageTextForTerminal(emoji, 3), QStringLiteral("ab"));
    EXPECT_EQ(cleanPageTextForTerminal(QString(pasteTextLimit + 50, u'x')).size(), pasteTextLimit);
}

} // namespace

struct PopupPlacementCase {
    const char *name;
    QRect requested;
    std::optional<QRect> opener;
    std::optional<QRect> available;
    QRect placed;
};

class PopupPlacementTest : public testing::TestWithParam<PopupPlacementCase> {};

TEST_P(PopupPlacementTest, SizesAndCentresThePopUp)
{
    const PopupPlacementCase &c = GetParam();
    EXPECT_EQ(BrowserPopupWindow::placement(c.requested, c.opener, c.available), c.placed);
}

INSTANTIATE_TEST_SUITE_P(Placements, PopupPlacementTest,
                         testing::Values(
                             // Centred on the opener's frame (centre 700,450).
                             PopupPlacementCase{"askedSizeOnTheOpener", QRect(0, 0, 420, 360),
                                                QRect(100, 50, 1201, 801), QRect(0, 0, 2560, 1440),
                                                QRect(490, 270, 420, 360)},
                             PopupPlacementCase{"widthOnlyTakesTheDefaultHeight", QRect(0, 0, 100, 0), std::nullopt,
                                                QRect(0, 0, 2000, 1000), QRect(839, 174, 320, 650)},
                             PopupPlacementCase{"heightOnlyIsRaisedToTheLeast", QRect(0, 0, 0, 100), std::nullopt,
                                                QRect(0, 0, 2000, 1000), QRect(749, 379, 500, 240)},
                             PopupPlacementCase{"cutToTheSmallScreen", QRect(0, 0, 1600, 1200), std::nullopt,
                                                QRect(0, 0, 1000, 700), QRect(49, 34, 900, 630)},
                             PopupPlacementCase{"noScreenAtAll", QRect(0, 0, 3000, 3000), std::nullopt, std::nullopt,
                                                QRect(71, 44, 1296, 810)}),
                         test::caseName);

struct InspectorPlacementCase {
    const char *name;
    QRect popup;
    QSize size;
    std::optional<QRect> available;
    QRect placed;
};

class PopupInspectorPlacementTest : public testing::TestWithParam<InspectorPlacementCase> {};

TEST_P(PopupInspectorPlacementTest, PutsTheToolsBesideThePopUp)
{
    const InspectorPlacementCase &c = GetParam();
    const QRect placed = BrowserPopupWindow::inspectorPlacement(c.popup, c.size, c.available);
    EXPECT_EQ(placed, c.placed);
    const QRect area = c.available.value_or(QRect(0, 0, 1440, 900));
    EXPECT_TRUE(area.contains(placed)) << "on the screen";
}

INSTANTIATE_TEST_SUITE_P(
    Placements, PopupInspectorPlacementTest,
    testing::Values(
        // Room on the right: 8 points after the pop-up's right edge, top-aligned.
        InspectorPlacementCase{"rightOfThePopUp", QRect(100, 100, 520, 380), QSize(720, 480), QRect(0, 0, 1600, 1000),
                               QRect(628, 100, 720, 480)},
        InspectorPlacementCase{"leftWhenTheRightIsFull", QRect(1000, 100, 520, 380), QSize(720, 480),
                               QRect(0, 0, 1600, 1000), QRect(272, 100, 720, 480)},
        // Less room than asked for on the right: narrowed to it.
        InspectorPlacementCase{"narrowedToTheRoomOnTheRight", QRect(500, 100, 520, 380), QSize(720, 480),
                               QRect(0, 0, 1600, 1000), QRect(1028, 100, 572, 480)},
        InspectorPlacementCase{"narrowedToTheRoomOnTheLeft", QRect(580, 100, 540, 380), QSize(720, 480),
                               QRect(0, 0, 1600, 1000), QRect(0, 100, 572, 480)},
        // Neither side holds even the narrowest tools: as far right as they fit, over the pop-up.
        InspectorPlacementCase{"overItWhenNeitherSideFits", QRect(300, 100, 1000, 380), QSize(720, 480),
                               QRect(0, 0, 1600, 1000), QRect(880, 100, 720, 480)},
        // A pop-up low on the screen: the tools move up to stay on it.
        InspectorPlacementCase{"movedUpNearTheBottom", QRect(100, 700, 520, 280), QSize(720, 480),
                               QRect(0, 0, 1600, 1000), QRect(628, 520, 720, 480)},
        // A screen smaller than the tools: they take the whole free area's size.
        InspectorPlacementCase{"cutToASmallScreen", QRect(0, 30, 400, 300), QSize(720, 480), QRect(0, 24, 640, 456),
                               QRect(0, 24, 640, 456)},
        InspectorPlacementCase{"noScreen", QRect(100, 100, 520, 380), QSize(720, 480), std::nullopt,
                               QRect(628, 100, 720, 480)}),
    test::caseName);
