// The token and port files: modes checked with stat, contents read back as bytes.

#include "api/APIToken.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace bramblet::test {
namespace {

using namespace bramblet::APIToken;

// The mask is 07777 and not 0777, so a stray set-id or sticky bit also breaks the exact
// comparisons. A path that stat cannot read gives 0, which differs from the 0600, 0700 and 0755
// expected in these tests, so a missing file fails the check too.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

QStringList leftovers(const QString &folder)
{
    // The names begin with a dot, so QDir::Hidden is required; without it the list would stay
    // empty whatever was left behind, and the isEmpty() checks could no longer fail.
    return QDir(folder).entryList({QStringLiteral(".api-*")}, QDir::Files | QDir::Hidden);
}

TEST(APITokenFile, IsCreatedWithItsFolderAndExactModes)
{
    TempDir dir;
    // Neither folder exists yet, so the single call has to make two levels, and each is checked
    // for 0700 below.
    const QString path = dir.filePath(QStringLiteral("profiles/default/api-token"));
    const QString token = loadOrCreateAPIToken(path);
    EXPECT_TRUE(isValidAPITokenText(token));
    EXPECT_EQ(dir.read(QStringLiteral("profiles/default/api-token")), token.toUtf8()); // no line end
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("profiles/default"))), 0700u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("profiles"))), 0700u);
    EXPECT_TRUE(leftovers(dir.filePath(QStringLiteral("profiles/default"))).isEmpty());
}

TEST(APITokenFile, ExistingFolderKeepsItsMode)
{
    TempDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // 0755 differs from the 0700 given to folders the loader makes itself, so resetting a folder
    // it merely found would be noticed here.
    loadOrCreateAPIToken(dir.filePath(QStringLiteral("api-token")));
    EXPECT_EQ(modeOf(dir.path()), 0755u);
}

TEST(APITokenFile, ValidTokenIsKeptAndItsModeReset)
{
    TempDir dir;
    // The newline belongs to the stored bytes and not to the token: the loader has to return 64
    // characters while the file keeps its 65 bytes.
    const QByteArray stored = QByteArray(64, 'a') + "\n";
    const QString path = dir.write(QStringLiteral("api-token"), stored);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_EQ(loadOrCreateAPIToken(path), QString(64, QLatin1Char('a')));
    EXPECT_EQ(dir.read(QStringLiteral("api-token")), stored); // not rewritten
    EXPECT_EQ(modeOf(path), 0600u);
}

struct InvalidContents {
    const char *name;
    QByteArray contents;
};

class APITokenInvalidFile : public ::testing::TestWithParam<InvalidContents> {};

TEST_P(APITokenInvalidFile, IsReplacedByANewToken)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("api-token"), GetParam().contents);
    const QString token = loadOrCreateAPIToken(path);
    EXPECT_TRUE(isValidAPITokenText(token));
    EXPECT_NE(token.toUtf8(), GetParam().contents.trimmed());
    EXPECT_EQ(dir.read(QStringLiteral("api-token")), token.toUtf8());
    EXPECT_EQ(modeOf(path), 0600u);
}

// The wrong contents differ from a valid token in one respect each: 64 upper-case digits in case
// alone, 63 and 65 digits in length alone, and 63 digits plus 'g' have the right length of 64 but
// one character outside hex.
INSTANTIATE_TEST_SUITE_P(Contents, APITokenInvalidFile,
                         ::testing::Values(InvalidContents{"Empty", ""},
                                           InvalidContents{"UpperCaseDigits", QByteArray(64, 'A')},
                                           InvalidContents{"SixtyThree", QByteArray(63, 'a')},
                                           InvalidContents{"SixtyFive", QByteArray(65, 'a')},
                                           InvalidContents{"OtherCharacters", QByteArray(63, 'a') + 'g'}),
                         caseName);

TEST(APITokenFile, TwoLoadsAgreeAndADeletedFileGivesANewToken)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("api-token"));
    const QString first = loadOrCreateAPIToken(path);
    // The second load has to find the token the first one stored; once the file is removed, a
    // token remembered in memory would make the last comparison fail.
    EXPECT_EQ(loadOrCreateAPIToken(path), first);
    QFile::remove(path);
    EXPECT_NE(loadOrCreateAPIToken(path), first);
}

TEST(APITokenFile, SomethingThatIsNotAFileIsKeptAndReported)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("api-token"));
    // The inner folder makes the one at the token's path non-empty, so neither a rename nor a
    // plain rmdir can take its place, and its survival shows that nothing was deleted recursively.
    QDir().mkpath(path + QStringLiteral("/inside"));
    EXPECT_THROW(loadOrCreateAPIToken(path), TokenError);
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/inside")));
}

TEST(APITokenFile, FailedRenameRemovesItsTemporaryFile)
{
    TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/api-token");
    QFile::remove(path);
    // A folder in the way of the rename: the write fails after the temporary file was made.
    QDir().mkpath(path + QStringLiteral("/x"));
    // Goes to the writer directly with a given token, so no earlier step of the loader can raise
    // the error first.
    EXPECT_THROW(writeAPIToken(QString(64, QLatin1Char('b')), path), TokenError);
    EXPECT_TRUE(leftovers(folder).isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(APITokenFile, GeneratedTokensAreLowerCaseHexAndDiffer)
{
    const QString a = generateAPIToken();
    const QString b = generateAPIToken();
    EXPECT_TRUE(isValidAPITokenText(a));
    EXPECT_TRUE(isValidAPITokenText(b));
    EXPECT_NE(a, b);
}

TEST(APITokenFile, RandomFailureIsDescribed)
{
    EXPECT_EQ(TokenError::randomBytesUnavailable(-25291).description(),
              QStringLiteral("No random bytes for the API token (-25291)"));
}

TEST(APITokenFile, EnvironmentNamesOnlyAFileOtherThanTheDefault)
{
    const QString home = QDir::homePath();
    EXPECT_TRUE(environmentOverride(home + QStringLiteral("/.bramblet/profiles/default/api-token")).isEmpty());
    // This path resolves to the default one: "./work/.." cancels out. The comparison therefore has
    // to work on cleaned paths; comparing plain text would take it for another file and name it in
    // the environment.
    EXPECT_TRUE(
        environmentOverride(home + QStringLiteral("/.bramblet/profiles/./work/../default/api-token")).isEmpty());
    const QString other = home + QStringLiteral("/.bramblet/profiles/work/api-token");
    const auto env = environmentOverride(other);
    ASSERT_EQ(env.size(), 1);
    EXPECT_EQ(env.value(QStringLiteral("BRAMBLET_API_TOKEN_FILE")), other);
}

struct TokenComparison {
    const char *name;
    // An absent token and an empty one are different inputs, hence the optional. EmptyExpected
    // shows that empty against empty is no match either.
    std::optional<QString> presented;
    QString expected;
    bool equal;
};

class TokensEqualTable : public ::testing::TestWithParam<TokenComparison> {};

TEST_P(TokensEqualTable, ComparesWholeTokens)
{
    EXPECT_EQ(tokensEqual(GetParam().presented, GetParam().expected), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokensEqualTable,
    ::testing::Values(TokenComparison{"Same", QStringLiteral("abc"), QStringLiteral("abc"), true},
                      TokenComparison{"Absent", std::nullopt, QStringLiteral("abc"), false},
                      TokenComparison{"EmptyExpected", QString(), QString(), false},
                      TokenComparison{"Prefix", QStringLiteral("ab"), QStringLiteral("abc"), false},
                      TokenComparison{"OneMore", QStringLiteral("abcd"), QStringLiteral("abc"), false},
                      TokenComparison{"LastByteDiffers", QStringLiteral("abd"), QStringLiteral("abc"), false},
                      TokenComparison{"CaseDiffers", QStringLiteral("ABC"), QStringLiteral("abc"), false}),
    caseName);

TEST(APIPortFile, IsWrittenBesideTheTokenWithTheSameModes)
{
    TempDir dir;
    const QString token = dir.filePath(QStringLiteral("p/api-token"));
    // Only the token's path is used: there is no token file in p, and the call has to make the
    // folder itself.
    writeAPIPort(40123, token);
    EXPECT_EQ(portFilePath(token), dir.filePath(QStringLiteral("p/api-port")));
    EXPECT_EQ(dir.read(QStringLiteral("p/api-port")), QByteArray("40123"));
    EXPECT_EQ(modeOf(portFilePath(token)), 0600u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("p"))), 0700u);
    // The second port is one digit shorter: writing 9847 over 40123 without cutting the file would
    // leave 98473.
    writeAPIPort(9847, token);
    EXPECT_EQ(dir.read(QStringLiteral("p/api-port")), QByteArray("9847"));
    EXPECT_TRUE(leftovers(dir.filePath(QStringLiteral("p"))).isEmpty());
    EXPECT_EQ(portEnvironment(40123).value(QStringLiteral("BRAMBLET_API_PORT")), QStringLiteral("40123"));
}

} // namespace
} // namespace bramblet::test
