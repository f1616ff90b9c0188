// Scoring files against typed words, their order, the best 40, the file items' texts and the
// remembered files resolved against the view's folders on disk.

#include "palette/PaletteFileSearch.h"
#include "palette/CommandPaletteMatching.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

using namespace bramblet::palette;

struct ScoreCase {
    // Goes into the name of the generated test, where gtest accepts no blanks or punctuation,
    // hence the joined words.
    const char *name;
    const char *relativePath;
    const char *query;
    // Lower is better. The table uses 0 for the whole name with or without its extension, 1 for
    // its beginning, 2 for a part inside it, 3 for a match only in the path and 4 for letters
    // merely in order.
    int score; // -1: no match
};

class FileScoreTable : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(FileScoreTable, ScoresTheLastWordAgainstTheName)
{
    const ScoreCase c = GetParam();
    const IndexedFile file = IndexedFile::make(QStringLiteral("/r"), QString::fromUtf8(c.relativePath));
    const QString query = QString::fromUtf8(c.query);
    // The query goes in twice, normalised as a whole and split into words, the same way the
    // palette's own callers need to prepare it.
    const auto score = fileMatchScore(file, normalisedQuery(query), queryWords(query));
    if (c.score < 0) {
        EXPECT_FALSE(score.has_value());
    } else {
        // An ASSERT, because the next line reads the value and doing that on an empty optional is
        // undefined behaviour.
        ASSERT_TRUE(score.has_value());
        EXPECT_EQ(*score, c.score);
    }
}

// The cases come in telling pairs. "rdme" alone scores 4 through its letters in order, but "docs
// rdme" fails, because with two words each has to be found as written. "docs readme" scores 0 and
// "readme docs" scores 3: all words must match, but the last one sets the score. The blanks and
// tab around "SRC" and "MAI" leave two words, and "mai" begins "main", which gives 1.
INSTANTIATE_TEST_SUITE_P(Palette, FileScoreTable,
                         ::testing::Values(ScoreCase{"WholeName", "docs/readme.md", "readme.md", 0},
                                           ScoreCase{"NameWithoutExtension", "docs/readme.md", "readme", 0},
                                           ScoreCase{"Prefix", "docs/readme.md", "read", 1},
                                           ScoreCase{"InsideTheName", "docs/readme.md", "adm", 2},
                                           ScoreCase{"OnlyInThePath", "docs/readme.md", "docs", 3},
                                           ScoreCase{"LettersInOrder", "docs/readme.md", "rdme", 4},
                                           ScoreCase{"TwoWordsOneMissing", "docs/readme.md", "docs rdme", -1},
                                           ScoreCase{"TwoWordsLastDecides", "docs/readme.md", "docs readme", 0},
                                           ScoreCase{"LastWordOnlyInPath", "docs/readme.md", "readme docs", 3},
                                           ScoreCase{"LettersNotInOrder", "docs/readme.md", "mdx", -1},
                                           ScoreCase{"NoExtension", "bin/Makefile", "makefile", 0},
                                           ScoreCase{"UpperCaseAndBlanks", "src/Main.cpp", "  SRC\t  MAI ", 1},
                                           ScoreCase{"DotFileKeepsItsName", "config/.env", ".env", 0},
                                           ScoreCase{"DotFileIsNotAnEmptyName", "config/.env", "con", 3}),
                         caseName);

TEST(PaletteFileSearch, ExtensionsAndGraphemes)
{
    // A leading dot does not start an extension, or the name would be empty. In "a.tar.gz" only
    // the part after the last dot goes.
    EXPECT_EQ(nameWithoutExtension(QStringLiteral(".env")), QStringLiteral(".env"));
    EXPECT_EQ(nameWithoutExtension(QStringLiteral("a.tar.gz")), QStringLiteral("a.tar"));
    EXPECT_EQ(nameWithoutExtension(QStringLiteral("Makefile")), QStringLiteral("Makefile"));
    // An empty text is a subsequence of anything. For the other two, "readme" has r, d and m in
    // that order, but no d after its m.
    EXPECT_TRUE(isSubsequence(QString(), QStringLiteral("x")));
    EXPECT_TRUE(isSubsequence(QStringLiteral("rdm"), QStringLiteral("readme")));
    EXPECT_FALSE(isSubsequence(QStringLiteral("mdr"), QStringLiteral("readme")));
    // "e" followed by a combining acute is one character: a plain "e" does not match inside it.
    EXPECT_FALSE(isSubsequence(QStringLiteral("e"), QStringLiteral("cafe\u0301")));
    EXPECT_TRUE(isSubsequence(QStringLiteral("fe\u0301"), QStringLiteral("cafe\u0301")));
    // A character outside the basic plane is one character, not two halves.
    EXPECT_TRUE(isSubsequence(QStringLiteral("\U0001F600"), QStringLiteral("a\U0001F600b")));
}

TEST(PaletteFileSearch, ResultsGoByScoreThenLengthThenText)
{
    // The scores are given by hand, so this tests the ordering alone. The input order is the
    // reverse of the expected one.
    QList<QPair<IndexedFile, int>> results{
        {IndexedFile::make(QStringLiteral("/r"), QStringLiteral("bb/x.txt")), 2},
        {IndexedFile::make(QStringLiteral("/r"), QStringLiteral("b/x.txt")), 2},
        {IndexedFile::make(QStringLiteral("/r"), QStringLiteral("a/x.txt")), 2},
        {IndexedFile::make(QStringLiteral("/r"), QStringLiteral("very/long/path/x.txt")), 1},
    };
    sortFileResults(results);
    QStringList order;
    for (const auto &pair : results) {
        order.append(pair.first.relativePath);
    }
    // The longest path comes first because its score of 1 beats 2. Among the rest, a/x.txt and
    // b/x.txt have 7 characters and are ordered by text, and bb/x.txt with 8 comes last.
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("very/long/path/x.txt"), QStringLiteral("a/x.txt"), QStringLiteral("b/x.txt"),
                           QStringLiteral("bb/x.txt")}));
}

TEST(PaletteFileSearch, KeepsTheBestFortyOfManyMatches)
{
    QList<IndexedFile> files;
    for (int i = 0; i < 100; ++i) {
        // The number is padded to three digits, module000 to module099, so these 100 paths all
        // have 24 characters and only their text can order them.
        files.append(IndexedFile::make(QStringLiteral("/r"),
                                       QStringLiteral("src/module%1/widget.cpp").arg(i, 3, 10, QChar(u'0'))));
    }
    // These two are added last but must come out first, so the result cannot simply be the first
    // forty matches met.
    files.append(IndexedFile::make(QStringLiteral("/r"), QStringLiteral("zzz/deep/er/widget.cpp")));
    files.append(IndexedFile::make(QStringLiteral("/r"), QStringLiteral("widget.h")));
    const QList<IndexedFile> best = matchFiles(files, QStringLiteral("widget"), {QStringLiteral("widget")});
    ASSERT_EQ(best.size(), kMaxFileResults);
    EXPECT_EQ(best[0].relativePath, QStringLiteral("widget.h")); // the name without extension
    // Equal scores: the shorter path first, then by text.
    EXPECT_EQ(best[1].relativePath, QStringLiteral("zzz/deep/er/widget.cpp"));
    EXPECT_EQ(best[2].relativePath, QStringLiteral("src/module000/widget.cpp"));
    // All 102 files score 0, as "widget" is each name without its extension. widget.h with 8
    // characters and the zzz path with 22 take the first two places, which leaves 38 for module000
    // to module037.
    EXPECT_EQ(best[39].relativePath, QStringLiteral("src/module037/widget.cpp"));
}

TEST(PaletteFileSearch, FileItemsNameTheirFolderAndFocus)
{
    Project web{};
    web.id = QUuid::createUuid();
    web.name = QStringLiteral("web");
    web.rootPath = QStringLiteral("/srv/web/");
    // The trailing slash is removed, so that joining a root and a relative path gives a single
    // slash in the item's id below.
    const QString root = standardisedRoot(web.rootPath);
    EXPECT_EQ(root, QStringLiteral("/srv/web"));

    const CommandPaletteItem inRoot =
        makeFileItem(IndexedFile::make(root, QStringLiteral("package.json")), {web}, web.id);
    EXPECT_EQ(inRoot.id, QStringLiteral("file:/srv/web/package.json"));
    // A file directly in the folder's root shows just the folder's name; a nested one adds its
    // directory with a closing slash.
    EXPECT_EQ(inRoot.subtitle, QStringLiteral("web"));
    EXPECT_TRUE(inRoot.isInFocusedProject);
    EXPECT_EQ(inRoot.group(), CommandPaletteGroup::files);

    const CommandPaletteItem nested =
        makeFileItem(IndexedFile::make(root, QStringLiteral("src/app/main.ts")), {web}, std::nullopt);
    EXPECT_EQ(nested.subtitle, QStringLiteral("web \u00B7 src/app/"));
    // The file belongs to web but no folder has the focus, so the two differ.
    EXPECT_FALSE(nested.isInFocusedProject);

    // No owning folder and no focused folder count as equal; a file in the root has no subtitle.
    const CommandPaletteItem stray =
        makeFileItem(IndexedFile::make(QStringLiteral("/elsewhere"), QStringLiteral("a.txt")), {web}, std::nullopt);
    EXPECT_EQ(stray.subtitle, QString());
    EXPECT_TRUE(stray.isInFocusedProject);
}

TEST(PaletteFileSearch, RememberedFilesResolveUnderTheFirstRootThatHoldsThem)
{
    TempDir dir;
    // The roots are nested on purpose: a file in inner lies under both, so the order of the list
    // has to decide.
    const QString outer = dir.filePath(QStringLiteral("outer"));
    const QString inner = outer + QStringLiteral("/inner");
    QDir().mkpath(inner);
    QFile file(inner + QStringLiteral("/notes.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An empty file is enough, since only its presence on disk matters here.
    file.close();

    const auto found = resolveRememberedFile(inner + QStringLiteral("/notes.md"), {outer, inner});
    ASSERT_TRUE(found.has_value());
    // outer wins because it is listed first, although inner is the closer root. The relative path
    // therefore keeps the "inner/" part.
    EXPECT_EQ(found->root, outer);
    EXPECT_EQ(found->relativePath, QStringLiteral("inner/notes.md"));
    // Gone from disk: nothing, and no later root is tried.
    EXPECT_FALSE(resolveRememberedFile(inner + QStringLiteral("/gone.md"), {outer, inner}).has_value());
    // Outside every root, or a root that is only a prefix of a name.
    EXPECT_FALSE(
        resolveRememberedFile(inner + QStringLiteral("/notes.md"), {dir.filePath(QStringLiteral("out"))}).has_value());
}

} // namespace
} // namespace bramblet::test
