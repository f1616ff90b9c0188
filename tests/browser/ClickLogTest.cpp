// The click log on disk: one line per entry, rotation when a write reaches exactly 5 MiB, private
// permissions, and no secrets or control characters from addresses and messages.

#include "browser/ClickLog.h"
#include "browser/LogText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

TEST(LoggedAddressTest, ControlCharactersAreEscaped)
{
    EXPECT_EQ(logtext::message(QStringLiteral("a\x1b[2Jb\rc\x7f\td")), QStringLiteral("a\\x1b[2Jb\\rc\\x7f\td"));
}

} // namespace
