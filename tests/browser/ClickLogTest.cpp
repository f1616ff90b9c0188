// The click log on disk: one line per entry, rotation when a write reaches exactly 5 MiB, private
// permissions, and no secrets or control characters from addresses and messages.

#include "browser/ClickLog.h"
#include "browser/LogText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace bramblet;

namespace {

const QDateTime clickLogTime(QDate(2026, 3, 14), QTime(9, 41, 7, 215));

QByteArray clickLogContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An entry whose line is exactly `bytes` long, line feed included.
void writeClickLogLineOf(ClickLogWriter &writer, qint64 bytes)
{
    const qint64 prefix =
        clickLogTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).size() + QStringLiteral(" manager ").size();
    writer.write(clickLogTime, QStringLiteral("manager"), QString(bytes - prefix - 1, u'x'));
}

TEST(ClickLogWriterTest, WritesOneLinePerEntryInAPrivateFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone/logs/browser-clicks.log"));
    ClickLogWriter writer(path);
    writer.write(clickLogTime, QStringLiteral("1a2b3c4d"), QStringLiteral("one\ntwo\nthree\rfour"));
    EXPECT_EQ(clickLogContents(path), QByteArray("2026-03-14 09:41:07.215 1a2b3c4d one | two | three\\rfour\n"));
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The folder removed under a closed writer comes back with the next entry.
    ClickLogWriter later(path);
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("gone"))).removeRecursively());
    later.write(clickLogTime, QStringLiteral("manager"), QStringLiteral("again"));
    EXPECT_TRUE(clickLogContents(path).endsWith("manager again\n"));
}

TEST(ClickLogWriterTest, RotatesWhenAWriteReachesFiveMebibytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("browser-clicks.log"));
    {
        ClickLogWriter writer(path);
        writeClickLogLineOf(writer, ClickLogWriter::rotationSize - 1);
        EXPECT_EQ(QFileInfo(path).size(), ClickLogWriter::rotationSize - 1);
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".1"))) << "one byte short stays";
    }
    {
        QFile::remove(path);
        QFile old(path + QStringLiteral(".1"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older generation\n");
        old.close();
        ClickLogWriter writer(path);
        writeClickLogLineOf(writer, ClickLogWriter::rotationSize);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), ClickLogWriter::rotationSize)
            << "the full file replaces the older generation";
        writer.write(clickLogTime, QStringLiteral("manager"), QStringLiteral("fresh"));
        EXPECT_EQ(writer.fileSize(), QFileInfo(path).size()) << "the new file counts from 0";
        EXPECT_TRUE(clickLogContents(path).startsWith("2026-03-14"));
    }
    {
        // The size is picked up from a file written by an earlier run.
        ClickLogWriter writer(path);
        writer.write(clickLogTime, QStringLiteral("manager"), QStringLiteral("next"));
        EXPECT_EQ(writer.fileSize(), QFileInfo(path).size());
    }
}

TEST(ClickLogWriterTest, EntriesFromTheLogThreadLandInOrder)
{
    const QString path = clicklog::defaultPath();
    EXPECT_TRUE(path.startsWith(test::testHome())) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("Bramblet/logs/browser-clicks.log")));
    for (int i = 0; i < 50; ++i) {
        clicklog::record(QStringLiteral("manager"), QStringLiteral("entry %1").arg(i));
    }
    clicklog::flush();
    const QList<QByteArray> lines = clickLogContents(path).trimmed().split('\n');
    ASSERT_GE(lines.size(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(lines.at(lines.size() - 50 + i).endsWith("manager entry " + QByteArray::number(i)));
    }
}

struct LoggedAddressCase {
    const char *name;
    const char *url;
    const char *logged;
};

class LoggedAddressTest : public testing::TestWithParam<LoggedAddressCase> {};

TEST_P(LoggedAddressTest, KeepsSecretsOut)
{
    const LoggedAddressCase &c = GetParam();
    EXPECT_EQ(logtext::address(QString::fromUtf8(c.url)), QString::fromUtf8(c.logged));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LoggedAddressTest,
    testing::Values(LoggedAddressCase{"plainPage", "http://localhost:3000/a/b", "http://localhost:3000/a/b"},
                    LoggedAddressCase{"userAndPassword", "https://ann:s3cret@example.com/x", "https://example.com/x"},
                    LoggedAddressCase{"queryValues", "https://example.com/cb?code=abc123&state=xyz&debug",
                                      "https://example.com/cb?code=…&state=…&debug"},
                    LoggedAddressCase{"fragmentToken", "https://example.com/#access_token=T0K3N",
                                      "https://example.com/#…"},
                    LoggedAddressCase{"bareQuery", "https://example.com/s?secretword", "https://example.com/s?…"},
                    LoggedAddressCase{"noAddress", "", "nil"}),
    test::caseName);

struct PageEventCase {
    const char *name;
    const char *body;
    bool mainFrame;
    const char *message;
};

class PageEventMessageTest : public testing::TestWithParam<PageEventCase> {};

// What a page reports is written with its keys in order, the bookkeeping keys left out, and the
// page's own values bounded.
TEST_P(PageEventMessageTest, WritesEveryKeyInOrder)
{
    const PageEventCase &c = GetParam();
    const QJsonObject body = QJsonDocument::fromJson(QByteArray(c.body)).object();
    EXPECT_EQ(clicklog::pageEventMessage(body, c.mainFrame, 1'700'000'000'500), QString::fromUtf8(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, PageEventMessageTest,
    testing::Values(
        PageEventCase{"sortedAndSkipped",
                      R"({"action":"clickLog","kind":"button","sentAt":1700000000000,"text":"Save","id":7})", true,
                      "page button frame=main sentMsAgo=500 id=7 text=Save"},
        PageEventCase{"noKindFromASubframe", R"({"trusted":true,"button":0})", false,
                      "page unknown frame=sub button=0 trusted=true"},
        PageEventCase{"longKindIsCut", R"({"kind":"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"})",
                      true, "page kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk frame=main"},
        PageEventCase{"navigateWithAddresses",
                      R"({"kind":"navigate","type":"push","url":"https://x.test/cb?code=abc","userInitiated":false,)"
                      R"js("hashChange":false,"page":"https://x.test/","stack":"at go (app.js:3)"})js",
                      true,
                      "page navigate frame=main hashChange=false page=https://x.test/ stack=at go (app.js:3) "
                      "type=push url=https://x.test/cb?code=… userInitiated=false"},
        PageEventCase{"clickDoneWithoutALink", R"({"kind":"clickDone","link":"none","defaultPrevented":true})", true,
                      "page clickDone frame=main defaultPrevented=true link=none"},
        PageEventCase{"sentAtFromAnotherClock", R"({"kind":"mouseup","sentAt":1e300})", true,
                      "page mouseup frame=main sentMsAgo=invalid"},
        PageEventCase{"nonNumericSentAtIsAKey", R"({"kind":"mouseup","sentAt":"soon","z":null,"o":{"a":[1,2]}})", true,
                      "page mouseup frame=main o={\"a\":[1,2]} z=null"}),
    test::caseName);

TEST(PageEventMessageTest, ValuesAreCutAt800Characters)
{
    const QString message = clicklog::pageEventMessage(
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("click")}, {QStringLiteral("stack"), QString(900, u's')}},
        true, 0);
    EXPECT_EQ(message, QStringLiteral("page click frame=main stack=") + QString(800, u's'));
    EXPECT_EQ(clicklog::describeValue(QJsonValue(2.5)), QStringLiteral("2.5"));
    EXPECT_EQ(clicklog::describeValue(QJsonValue(QJsonValue::Undefined)), QString());
}

TEST(LoggedAddressTest, ControlCharactersAreEscaped)
{
    EXPECT_EQ(logtext::message(QStringLiteral("a\x1b[2Jb\rc\x7f\td")), QStringLiteral("a\\x1b[2Jb\\rc\\x7f\td"));
}

} // namespace
