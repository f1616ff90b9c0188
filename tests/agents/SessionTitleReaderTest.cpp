/*
 * Checks how a session title is extracted from JSON lines, whole JSON or YAML files and SQLite
 * databases. Each test builds a title spec from JSON, puts content on disk and asks the reader for
 * the name that belongs to a conversation id. The reader keeps state between calls, such as how
 * far a log was read, which file a glob led to and which searches failed. Many tests therefore
 * call one reader repeatedly while the files change, and the order of those calls is part of what
 * they check.
 */
#include "agents/HarnessSessionTitleReader.h"

#include "model/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <sqlite3.h>

using namespace bramblet;
using bramblet::test::TempDir;
using Title = HarnessDefinition::Session::Title;

namespace {

// Malformed JSON is not reported: Qt then returns a null document, whose object() is empty, so a
// typo in a test's spec shows up only as a failed title check.
Title spec(const QString &json)
{
    return Title::fromJson(QJsonDocument::fromJson(json.toUtf8()).object());
}

// Keeps a missing result as nullopt, so comparing it with an expected title fails the check
// instead of dereferencing nothing.
std::optional<QString> titleOf(const std::optional<HarnessSessionTitleReader::Name> &name)
{
    return name ? std::optional(name->title) : std::nullopt;
}

// Append mode keeps the same file and its earlier bytes, which is what lets the reader continue
// where it stopped. The file is closed on return, so the new bytes are on disk before the next
// reader call.
void appendToLog(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

class TitleReaderTest : public testing::Test {
protected:
    // The fields text is inserted as raw JSON and must be a complete array. The file name is
    // relative to the test's temporary folder.
    Title jsonl(const QString &fields, const QString &file = QStringLiteral("log.jsonl")) const
    {
        return spec(QStringLiteral(R"({"file":"%1","format":"jsonl","fields":%2})").arg(dir.filePath(file), fields));
    }
    TempDir dir;
    HarnessSessionTitleReader reader;
};

TEST_F(TitleReaderTest, JsonLinesAreReadAsTheyGrowAndPartialLinesWait)
{
    // In JSON lines the placeholder in "where" is replaced by the conversation id, so for "c1" a
    // line counts only if its session is "c1".
    const Title s = jsonl(QStringLiteral(R"([{"key":"summary","where":{"type":"summary","session":"{sessionId}"}}])"));
    const QString log = dir.write(QStringLiteral("log.jsonl"), "");
    EXPECT_FALSE(reader.name(s, QStringLiteral("c1")));
    // The newline is a separate ordinary literal because "\n" inside a raw string would be a
    // backslash and an "n". The two spaces in the title come back as one.
    appendToLog(log,
                R"({"type":"summary","session":"c1","summary":"First  title"})"
                "\n");
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c1"))), QStringLiteral("First title"));
    // Another conversation's line, and the literal placeholder, do not count.
    appendToLog(log,
                R"({"type":"summary","session":"c2","summary":"Not mine"})"
                "\n");
    appendToLog(log,
                R"({"type":"summary","session":"{sessionId}","summary":"Literal"})"
                "\n");
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c1"))), QStringLiteral("First title"));
    // Half a line waits for its newline.
    const QByteArray line = R"({"type":"summary","session":"c1","summary":"Second"})"
                            "\n";
    // The line arrives in three pieces: bytes 0 to 19, bytes 20 to 29, and the rest with the
    // newline. Asking after each piece shows that an unfinished line neither hides the earlier
    // title nor gets lost.
    appendToLog(log, line.left(20));
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c1"))), QStringLiteral("First title"));
    appendToLog(log, line.mid(20, 10));
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c1"))), QStringLiteral("First title"));
    appendToLog(log, line.mid(30));
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c1"))), QStringLiteral("Second"));
}

TEST_F(TitleReaderTest, FieldsAreTakenInPriorityOrderAndALineWithoutTheKeyClearsIt)
{
    // The first field has priority, and "rename" belongs to a field, not to the whole spec, so the
    // result carries the mode of the field that supplied the title.
    const Title s = jsonl(QStringLiteral(R"([{"key":"custom","rename":"all"},{"key":"auto"}])"));
    const QString log = dir.write(QStringLiteral("log.jsonl"),
                                  R"({"auto":"Automatic"})"
                                  "\n");
    auto name = reader.name(s, QStringLiteral("c"));
    EXPECT_EQ(titleOf(name), QStringLiteral("Automatic"));
    EXPECT_FALSE(name->rename);
    appendToLog(log,
                R"({"custom":"Chosen"})"
                "\n");
    name = reader.name(s, QStringLiteral("c"));
    // "Chosen" wins through the order of the fields, not because its line is later.
    EXPECT_EQ(titleOf(name), QStringLiteral("Chosen"));
    EXPECT_EQ(name->rename, Title::Rename::all);
    // The quoted key name appears only as another key's value: parsed, and counts as lacking the key.
    appendToLog(log,
                R"({"kind":"custom"})"
                "\n");
    // Clearing "custom" falls back to the remembered automatic title. Neither later line mentions
    // "auto" at all, and such lines leave that field's title as it was.
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c"))), QStringLiteral("Automatic"));
}

TEST_F(TitleReaderTest, ReplacedOrTruncatedLogIsReadFromTheStart)
{
    const Title s = jsonl(QStringLiteral(R"([{"key":"t"}])"));
    const QString log = dir.write(QStringLiteral("log.jsonl"),
                                  R"({"t":"Old title with a long text"})"
                                  "\n");
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c"))), QStringLiteral("Old title with a long text"));
    // Replaced by a new file (a new file number) that is longer.
    dir.write(QStringLiteral("new.jsonl"),
              R"({"x":1})"
              "\n"
              R"({"x":2})"
              "\n"
              R"({"x":3})"
              "\n"
              R"({"x":4})"
              "\n");
    // QFile::rename does not overwrite an existing file, so the old log has to be removed first.
    ASSERT_TRUE(QFile::remove(log));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("new.jsonl")), log));
    // The new file has no "t" key, so a title here could only be a leftover from the old file.
    EXPECT_FALSE(reader.name(s, QStringLiteral("c")));
    appendToLog(log,
                R"({"t":"Fresh"})"
                "\n");
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c"))), QStringLiteral("Fresh"));
    // Truncated in place below what was read.
    QFile file(log);
    // The new content is 12 bytes, less than the reader has already consumed, so continuing from
    // the old position would miss it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"t":"Cut"})"
               "\n");
    // The QFile lives until the end of the test, so without this close the text could still sit in
    // its buffer when the reader looks.
    file.close();
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c"))), QStringLiteral("Cut"));
}

// One file content with the fields to look for; a title of nullopt means that the reader must
// return nothing.
struct WholeFileCase {
    const char *name;
    const char *format;
    const char *fields;
    QByteArray content;
    std::optional<QString> title;
};

class WholeFileTitleTest : public testing::TestWithParam<WholeFileCase> {};

// The conversation id is "c" in all cases, which matters for the rows of the table that use
// "where".
TEST_P(WholeFileTitleTest, ReadsTheFirstUsableField)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("t.file"), GetParam().content);
    HarnessSessionTitleReader reader;
    const Title s = spec(QStringLiteral(R"({"file":"%1","format":"%2","fields":%3})")
                             .arg(path, QLatin1String(GetParam().format), QLatin1String(GetParam().fields)));
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c"))), GetParam().title);
}

// Titles are trimmed and runs of white space, line breaks included, become one space: "  Fix
// the\nbuild " gives "Fix the build". An empty string passes the turn to the next field, and a
// number is no title. A dotted key walks nested JSON objects but matches nothing in YAML, where
// only unindented, whole keys count. Unlike in JSON lines, "{sessionId}" in a YAML "where" is
// compared literally, so it matches a file containing that very text although the id is "c".
// Invalid UTF-8 or broken JSON yields no title.
const WholeFileCase kWholeFiles[] = {
    {"jsonNested", "json", R"([{"key":"meta.title"}])", R"({"meta":{"title":"  Fix   the\nbuild "}})",
     QStringLiteral("Fix the build")},
    {"jsonNumber", "json", R"([{"key":"meta.title"}])", R"({"meta":{"title":5}})", std::nullopt},
    {"jsonSecondField", "json", R"([{"key":"a"},{"key":"b"}])", R"({"a":"","b":"Bee"})", QStringLiteral("Bee")},
    {"jsonBroken", "json", R"([{"key":"a"}])", R"({"a":)", std::nullopt},
    {"yamlPlain", "yaml", R"([{"key":"title"}])", "id: c\ntitle: Plain words\n", QStringLiteral("Plain words")},
    {"yamlBlock", "yaml", R"([{"key":"title"}])", "title: |\n  first line\n  second line\nnext: x\n",
     QStringLiteral("first line second line")},
    {"yamlSingleQuoted", "yaml", R"([{"key":"title"}])", "title: 'it''s done'\n", QStringLiteral("it's done")},
    {"yamlDoubleQuotedTab", "yaml", R"([{"key":"title"}])", "title: \"a\\tb\"\n", QStringLiteral("a b")},
    {"yamlDottedKeySkipped", "yaml", R"([{"key":"meta.title"},{"key":"name"}])", "meta.title: x\nname: Named\n",
     QStringLiteral("Named")},
    {"yamlIndentedKeyIsNoMatch", "yaml", R"([{"key":"title"}])", "  title: hidden\n", std::nullopt},
    {"yamlLongerKeyIsNoMatch", "yaml", R"([{"key":"title"}])", "titles: many\n", std::nullopt},
    {"yamlWhereLiteral", "yaml", R"([{"key":"title","where":{"session":"{sessionId}"}}])",
     "session: {sessionId}\ntitle: Literal\n", QStringLiteral("Literal")},
    {"yamlWhereFails", "yaml", R"([{"key":"title","where":{"session":"c"}}])", "session: d\ntitle: Other\n",
     std::nullopt},
    {"yamlNotUtf8", "yaml", R"([{"key":"title"}])", "title: \xff\xfe\n", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Formats, WholeFileTitleTest, testing::ValuesIn(kWholeFiles), bramblet::test::caseName);

// An ignored title counts as no title at all. The pattern is anchored at both ends, so it drops
// just the exact text, and the same reader must pick up the real title once the file is rewritten.
TEST_F(TitleReaderTest, IgnorePatternDropsPlaceholderTitles)
{
    const QString path = dir.write(QStringLiteral("t.json"), R"({"t":"New session"})");
    const Title s = spec(
        QStringLiteral(R"({"file":"%1","format":"json","fields":[{"key":"t"}],"ignore":"^New session$"})").arg(path));
    EXPECT_FALSE(reader.name(s, QStringLiteral("c")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"t":"Real work"})");
    file.close();
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c"))), QStringLiteral("Real work"));
}

TEST_F(TitleReaderTest, GlobPatternsResolveOnceAndFollowChangedFiles)
{
    dir.write(QStringLiteral("p/one/abcdefgh-rest.json"), R"({"t":"From one"})");
    const Title s =
        spec(QStringLiteral(R"({"file":"%1/p/*/{sessionIdPrefix}-*.json","format":"json","fields":[{"key":"t"}]})")
                 .arg(dir.path()));
    const QString id = QStringLiteral("abcdefgh-0000-4000-8000-000000000000");
    EXPECT_EQ(titleOf(reader.name(s, id)), QStringLiteral("From one"));

    // A file that appears later is only found when the watcher names it or a search is allowed.
    const QString two = dir.write(QStringLiteral("p/two/abcdefgh-x.json"), R"({"t":"From two"})");
    QFile::remove(dir.filePath(QStringLiteral("p/one/abcdefgh-rest.json")));
    EXPECT_EQ(titleOf(reader.name(s, id)), QStringLiteral("From two")); // forgotten and searched again
    QFile::remove(two);
    // The remembered file is gone, so the reader searches again, finds nothing and remembers that
    // failure. This is why the third file stays unseen at first.
    EXPECT_FALSE(reader.name(s, id));
    const QString three = dir.write(QStringLiteral("p/three/abcdefgh-y.json"), R"({"t":"From three"})");
    EXPECT_FALSE(reader.name(s, id)); // searched already, without success
    reader.noteChangedFile(dir.filePath(QStringLiteral("p/three/sub/abcdefgh-y.json")), s, id); // "*" stops at "/"
    EXPECT_FALSE(reader.name(s, id));
    // This path fits the pattern, so the reader adopts it without a search, even though the
    // earlier search had failed.
    reader.noteChangedFile(three, s, id);
    EXPECT_EQ(titleOf(reader.name(s, id)), QStringLiteral("From three"));

    QFile::remove(three);
    EXPECT_FALSE(reader.name(s, id)); // forgotten, searched again, nothing there
    dir.write(QStringLiteral("p/four/abcdefgh-z.json"), R"({"t":"From four"})");
    EXPECT_FALSE(reader.name(s, id));
    // Lifts the memory of failed searches, so the next call may look through the folders again and
    // finds the fourth file.
    reader.clearSearched();
    EXPECT_EQ(titleOf(reader.name(s, id)), QStringLiteral("From four"));

    // A short id is its own prefix.
    dir.write(QStringLiteral("p/five/abc-z.json"), R"({"t":"Short"})");
    // The id "abc" has not been searched for yet, so no clearSearched() is needed. Its pattern
    // "abc-*.json" fits "abc-z.json" but not the "abcdefgh-" files.
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("abc"))), QStringLiteral("Short"));
}

TEST_F(TitleReaderTest, PruneForgetsOtherConversations)
{
    const Title s = jsonl(QStringLiteral(R"([{"key":"t"}])"));
    const QString log = dir.write(QStringLiteral("log.jsonl"),
                                  R"({"t":"A"})"
                                  "\n");
    EXPECT_TRUE(reader.name(s, QStringLiteral("c")));
    // The empty argument names no conversation to keep, so the read position and title of "c" are
    // dropped.
    reader.prune({});
    // Read again from the start: a replacement of the same length would otherwise go unseen.
    QFile file(log);
    // ReadWrite overwrites from the start without truncating, so the file keeps its identity and
    // its 10 bytes; neither a replacement nor growth would reveal the change.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(R"({"t":"B"})"
               "\n");
    file.close();
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c"))), QStringLiteral("B"));
}

// SQLite

class SqliteTitleTest : public testing::Test {
protected:
    // The member initialisers, path among them, have run before this body. A constructor cannot
    // use ASSERT, which returns a value-less result, so the open is checked with EXPECT and the
    // statements go through exec().
    SqliteTitleTest()
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // "c2" has two rows, the first with a NULL title, to show whether the reader goes on to a
        // later row.
        exec("CREATE TABLE sessions(id TEXT, title TEXT);"
             "INSERT INTO sessions VALUES('c1','Database title');"
             "INSERT INTO sessions VALUES('c2',NULL);"
             "INSERT INTO sessions VALUES('c2','Later row');");
    }
    // The body runs before the members are destroyed, so the connection is closed while dir still
    // exists.
    ~SqliteTitleTest() override { sqlite3_close(db); }
    void exec(const char *sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // The query is placed inside a JSON string, so it must not contain double quotes or
    // backslashes; its "?" receives the conversation id.
    Title sqliteSpec(const char *query) const
    {
        return spec(QStringLiteral(R"({"file":"%1","format":"sqlite","query":"%2"})").arg(path, QLatin1String(query)));
    }

    TempDir dir;
    QString path = dir.filePath(QStringLiteral("state.db"));
    sqlite3 *db = nullptr;
    HarnessSessionTitleReader reader;
};

TEST_F(SqliteTitleTest, FirstRowFirstColumnOnly)
{
    // Ordering by rowid makes the NULL row the first one for "c2". The reader must stop there and
    // return nothing instead of "Later row"; "c3" has no row at all.
    const Title s = sqliteSpec("SELECT title FROM sessions WHERE id = ? ORDER BY rowid");
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c1"))), QStringLiteral("Database title"));
    EXPECT_FALSE(reader.name(s, QStringLiteral("c2")));
    EXPECT_FALSE(reader.name(s, QStringLiteral("c3")));
}

TEST_F(SqliteTitleTest, BrokenQueryIsLoggedAndLockedDatabaseGivesNothingUntilReleased)
{
    // The capture has to exist before the failing query runs, or the message would be missed.
    LogCapture capture;
    EXPECT_FALSE(reader.name(sqliteSpec("SELECT nothing FROM nowhere WHERE id = ?"), QStringLiteral("c1")));
    EXPECT_TRUE(capture.lines().value(0).startsWith(QStringLiteral("[SessionTitle] query failed on ") + path));

    const Title s = sqliteSpec("SELECT title FROM sessions WHERE id = ?");
    // The fixture's own connection holds the exclusive lock with an uncommitted change, so the
    // reader can get neither the old title nor the new one.
    exec("BEGIN EXCLUSIVE; UPDATE sessions SET title = 'Renamed' WHERE id = 'c1';");
    EXPECT_FALSE(reader.name(s, QStringLiteral("c1")));
    exec("COMMIT;");
    // The same reader succeeds once the lock is gone, so a failed read must not be remembered as
    // final.
    EXPECT_EQ(titleOf(reader.name(s, QStringLiteral("c1"))), QStringLiteral("Renamed"));
}

TEST_F(SqliteTitleTest, MissingDatabaseOrQueryGivesNothing)
{
    EXPECT_FALSE(
        reader.name(spec(QStringLiteral(R"({"file":"%1","format":"sqlite"})").arg(path)), QStringLiteral("c1")));
    // "SELECT 1" needs no table and would run even on a new, empty database, so a reader that
    // created the file would not be stopped by the query.
    EXPECT_FALSE(reader.name(spec(QStringLiteral(R"({"file":"%1","format":"sqlite","query":"SELECT 1"})")
                                      .arg(dir.filePath(QStringLiteral("missing.db")))),
                             QStringLiteral("c1")));
    // By default sqlite3_open creates a missing file, so this checks that merely looking for a
    // title leaves nothing behind on disk.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing.db"))));
}

} // namespace
