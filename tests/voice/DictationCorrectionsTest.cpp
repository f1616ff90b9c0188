/*
 * Checks how a list of terms corrects dictated text and how it becomes a prompt for the speech
 * model. The table of cases runs text through apply(), which replaces a term or one of its
 * misheard variants with the term's own spelling. The later tests cover the prompt, which lists
 * the terms and can be followed by the text said so far, each part with its own length limit.
 */
#include "model/DictationCorrections.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// Without variants the term itself is still matched, which is how wrong capitals get corrected.
DictationCorrection correctionOf(const QString &term, const QStringList &heardAs = {})
{
    return DictationCorrection{QUuid::createUuid(), term, heardAs};
}

struct CorrectionCase {
    const char *name;
    QList<DictationCorrection> entries; // empty: the built-in list
    QString input;
    QString expected;
};

class DictationCorrectionsApply : public testing::TestWithParam<CorrectionCase> {};

TEST_P(DictationCorrectionsApply, ReplacesWholeWordsInAnyCase)
{
    const CorrectionCase &c = GetParam();
    // Because no entries means the built-in list, a case cannot test an empty list; a test of its
    // own does that below.
    const DictationCorrections list =
        c.entries.isEmpty() ? DictationCorrections::builtIn() : DictationCorrections{c.entries};
    EXPECT_EQ(list.apply(c.input), c.expected);
}

// Objects in one source file are built in order of definition, so these lists stand above the
// cases that copy them.
const QList<DictationCorrection> nodeJs{correctionOf(QStringLiteral("Node.js"))};
// The shorter term comes first on purpose: list order must not win over length, or "new york city"
// would become "new York city".
const QList<DictationCorrection> nestedCity{correctionOf(QStringLiteral("York"), {QStringLiteral("yorke")}),
                                            correctionOf(QStringLiteral("New York City"))};
// Both variants match the same five characters when case is ignored, so only the position in the
// list can decide.
const QList<DictationCorrection> equalLength{correctionOf(QStringLiteral("Alpha"), {QStringLiteral("ab cd")}),
                                             correctionOf(QStringLiteral("Beta"), {QStringLiteral("AB CD")})};

// Blanks, a line break or a hyphen may stand between the words of a variant. A letter or digit
// right after the match blocks it, an apostrophe does not. The dot in Node.js is a plain
// character, so nodeXjs stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictationCorrectionsApply,
    testing::Values(
        CorrectionCase{"lowerCaseTerm", {}, QStringLiteral("bramblet"), QStringLiteral("Bramblet")},
        CorrectionCase{"variant", {}, QStringLiteral("Bram Blet"), QStringLiteral("Bramblet")},
        CorrectionCase{"twoBlanks", {}, QStringLiteral("bram  blet"), QStringLiteral("Bramblet")},
        CorrectionCase{"acrossLines", {}, QStringLiteral("Bram\nBlet"), QStringLiteral("Bramblet")},
        CorrectionCase{"hyphenUpper", {}, QStringLiteral("BRAM-BLET"), QStringLiteral("Bramblet")},
        CorrectionCase{"letterFollows", {}, QStringLiteral("Bram Blets"), QStringLiteral("Bram Blets")},
        CorrectionCase{"digitFollows", {}, QStringLiteral("Bram Blet2"), QStringLiteral("Bram Blet2")},
        CorrectionCase{"apostropheFollows", {}, QStringLiteral("Bram Blet's"), QStringLiteral("Bramblet's")},
        CorrectionCase{"inBrackets", {}, QStringLiteral("(bram blet)"), QStringLiteral("(Bramblet)")},
        CorrectionCase{
            "surroundingTextKept", {}, QStringLiteral("open  bram blet now"), QStringLiteral("open  Bramblet now")},
        CorrectionCase{"metacharactersLiteral", nodeJs, QStringLiteral("node.js and nodeXjs"),
                       QStringLiteral("Node.js and nodeXjs")},
        CorrectionCase{"longerPhraseWins", nestedCity, QStringLiteral("new york city"),
                       QStringLiteral("New York City")},
        CorrectionCase{"equalLengthEarlierWins", equalLength, QStringLiteral("ab cd"), QStringLiteral("Alpha")},
        CorrectionCase{"noVariantsFixesCase", nodeJs, QStringLiteral("NODE.JS"), QStringLiteral("Node.js")},
        CorrectionCase{"emptyText", {}, QString(), QString()}),
    test::caseName);

TEST(DictationCorrections, BlankVariantAndEmptyListChangeNothing)
{
    // If a variant of blanks were searched for, it would match the three blanks in the text and
    // put Zed there.
    const DictationCorrections blankVariant{{correctionOf(QStringLiteral("Zed"), {QStringLiteral("   ")})}};
    EXPECT_EQ(blankVariant.apply(QStringLiteral("a   b")), QStringLiteral("a   b"));
    const DictationCorrections empty;
    EXPECT_EQ(empty.apply(QStringLiteral("bram blet")), QStringLiteral("bram blet"));
    // With no terms there is no prompt at all, which differs from an empty one.
    EXPECT_FALSE(empty.prompt().has_value());
    EXPECT_FALSE(empty.promptWithContext(QString()).has_value());
    EXPECT_EQ(empty.promptWithContext(QStringLiteral("said so far")), QStringLiteral("said so far"));
}

TEST(DictationCorrections, PromptStopsAtTheFirstTermThatDoesNotFit)
{
    const QString a(100, QLatin1Char('a'));
    const QString b(100, QLatin1Char('b'));
    const QString c(100, QLatin1Char('c'));
    const DictationCorrections list{
        {correctionOf(a), correctionOf(b), correctionOf(c), correctionOf(QStringLiteral("Go"))}};
    // Two terms with separator and full stop take 100 + 2 + 100 + 1 = 203 characters; the third
    // would make 305. The short last term is left out as well, since the list ends at the first
    // term that does not fit.
    EXPECT_EQ(list.prompt(), a + QStringLiteral(", ") + b + QStringLiteral("."));
    EXPECT_EQ(DictationCorrections::builtIn().prompt(), QStringLiteral("Bramblet."));
}

TEST(DictationCorrections, ContextIsCutToItsLastWordsAfterTheVocabulary)
{
    const DictationCorrections list{{correctionOf(QStringLiteral("Bramblet"))}};
    EXPECT_EQ(list.promptWithContext(QString()), QStringLiteral("Bramblet."));
    EXPECT_EQ(list.promptWithContext(QStringLiteral("so far")), QStringLiteral("Bramblet. so far"));

    // 600 characters whose last 500 start inside a word: the context starts after the first blank.
    QString words;
    while (words.size() < 600)
        words += QStringLiteral("abcdefg ");
    words.truncate(600);
    // The text repeats every 8 characters, so the tail starts at position 100 with "efg " and the
    // expected context is the 496 characters after that blank.
    const QString tail = words.right(500);
    const QString expected = tail.mid(tail.indexOf(QLatin1Char(' ')) + 1);
    EXPECT_EQ(list.promptWithContext(words), QStringLiteral("Bramblet. ") + expected);

    // Without a blank there is no word start to move to, so the cut stays at exactly 500
    // characters.
    const QString solid(600, QLatin1Char('x'));
    EXPECT_EQ(DictationCorrections().promptWithContext(solid), QString(500, QLatin1Char('x')));
}

} // namespace
