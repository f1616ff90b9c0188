// A wrapping label keeps its measurements, and gives new ones as soon as what they depend on
// changes: the text, the font, the margins, or the width asked about. An option row with a
// wrapping detail is as narrow as its layout can be and as high as its width needs.

#include "ui/SettingsOptionRow.h"
#include "ui/Theme.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include "KitEnvironment.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

const QString kMeasuredSentence = QStringLiteral(
    "Bramblet runs your own agent CLIs, with your own settings, subscription and configuration, in every pane.");

} // namespace

TEST(WrappingLabelMeasures, FollowTheTextTheFontTheMarginsAndTheWidth)
{
    Theme theme;
    ThemedLabel label(theme, kMeasuredSentence, systemFont(12), [](const Theme &t) { return t.text(); });
    label.setWrapping(true);
    const int narrow = label.heightForWidth(120);
    const int wide = label.heightForWidth(2000);
    EXPECT_GT(narrow, wide);
    // Asked again, in any order, the same answers.
    EXPECT_EQ(label.heightForWidth(2000), wide);
    EXPECT_EQ(label.heightForWidth(120), narrow);
    const QSize hint = label.sizeHint();

    label.setText(QStringLiteral("Short"));
    EXPECT_LT(label.heightForWidth(120), narrow);
    EXPECT_LT(label.sizeHint().width(), hint.width());

    label.setText(kMeasuredSentence);
    EXPECT_EQ(label.heightForWidth(120), narrow);
    label.setFont(systemFont(20));
    EXPECT_GT(label.heightForWidth(120), narrow);
    EXPECT_GT(label.sizeHint().width(), hint.width());

    label.setFont(systemFont(12));
    label.setContentsMargins(0, 10, 0, 10);
    EXPECT_EQ(label.heightForWidth(2000), wide + 20);
}

TEST(WrappingLabelMeasures, AnOptionRowWithALongDetailWrapsInsteadOfWidening)
{
    Theme theme;
    SettingsOptionRow row(theme, QStringLiteral("Local Whisper"), kMeasuredSentence + u' ' + kMeasuredSentence, false);
    EXPECT_LT(row.minimumSizeHint().width(), row.sizeHint().width());
    EXPECT_TRUE(row.hasHeightForWidth());
    EXPECT_GT(row.heightForWidth(300), row.heightForWidth(3000));
    EXPECT_GE(row.heightForWidth(3000), 44);
}
