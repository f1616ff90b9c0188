/*
 * Checks which files the recording folder deletes and how it names new ones. Files are made with a
 * chosen age, then a clean-up is run with the same "now", so the results do not depend on how long
 * the test takes. One clean-up goes by a set of names still in use, the other by age in days; both
 * return how many files they deleted.
 */
#include "voice/RecordingFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace bramblet;

namespace {

// The form that the folder gives its own recordings: an upper-case UUID with a lower-case
// extension.
QString folderRecordingName()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
}

// A file in the folder whose last write lies `age` seconds before now.
QString agedFile(const RecordingFolder &folder, const QString &name, qint64 age, const QDateTime &now)
{
    // The folder has to exist before the file can be opened in it.
    folder.create();
    QFile file(QDir(folder.path()).filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("x");
    file.flush(); // a later flush would stamp the file again
    file.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime);
    return file.fileName();
}

TEST(RecordingFolder, UnreferencedCleanUpKeepsRecentNeededAndForeignFiles)
{
    test::TempDir dir;
    RecordingFolder folder(dir.filePath(QStringLiteral("audio")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString needed = folderRecordingName();
    // Five minutes is still recent and eleven is not, so the limit lies between the two.
    const QString recent = agedFile(folder, folderRecordingName(), 5 * 60, now);
    const QString old = agedFile(folder, folderRecordingName(), 11 * 60, now);
    const QString neededFile = agedFile(folder, needed, 3600, now);
    const QString text = agedFile(folder, QStringLiteral("notes.txt"), 3600, now);
    const QString capitals = agedFile(folder, QStringLiteral("LOUD.M4A"), 3600, now);
    const QString hidden = agedFile(folder, QStringLiteral(".hidden.m4a"), 3600, now);
    // The set holds names without their extension, so the base name is what gets compared.
    const QSet<QString> keep{QFileInfo(needed).completeBaseName()};
    EXPECT_EQ(folder.deleteUnreferencedRecordings(keep, now), 1);
    EXPECT_FALSE(QFile::exists(old));
    // The first two are spared by age and by the set. The other three are an hour old and not in
    // the set, so only their names protect them.
    for (const QString &stays : {recent, neededFile, text, capitals, hidden})
        EXPECT_TRUE(QFile::exists(stays)) << qPrintable(stays);
    EXPECT_EQ(folder.deleteUnreferencedRecordings(keep, now), 0);
}

TEST(RecordingFolder, OldRecordingsGoByDays)
{
    test::TempDir dir;
    RecordingFolder folder(dir.filePath(QStringLiteral("audio")));
    const QDateTime now = QDateTime::currentDateTime();
    const QString eightDays = agedFile(folder, folderRecordingName(), 8 * 86400, now);
    const QString sixDays = agedFile(folder, folderRecordingName(), 6 * 86400, now);
    EXPECT_EQ(folder.deleteRecordings(7, now), 1);
    EXPECT_FALSE(QFile::exists(eightDays));
    EXPECT_TRUE(QFile::exists(sixDays));
    // A folder that does not exist counts as nothing to delete.
    EXPECT_EQ(RecordingFolder(dir.filePath(QStringLiteral("missing"))).deleteRecordings(7, now), 0);
}

TEST(RecordingFolder, NewRecordingsHaveFreshUpperCaseNames)
{
    test::TempDir dir;
    RecordingFolder folder(dir.filePath(QStringLiteral("audio")));
    const QString a = QFileInfo(folder.newRecordingPath()).fileName();
    EXPECT_TRUE(RecordingFolder::isRecordingName(a));
    // toUpper() also changes the extension, so that is put back before comparing; what remains
    // checks that the UUID has no lower-case letters.
    EXPECT_EQ(a, a.toUpper().replace(QStringLiteral(".M4A"), QStringLiteral(".m4a")));
    EXPECT_NE(a, QFileInfo(folder.newRecordingPath()).fileName());
}

} // namespace
