// An open file on real files: what the reader accepts, autosave, outside edits merged or held as a
// conflict, another program's atomic save, deletion and re-creation, links and modes written
// through, task boxes, media reloads, and what the drawer does with unsaved edits at close and quit.

#include "drawer/OpenFile.h"
#include "drawer/FileDrawerStore.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace bramblet::test {
namespace {

using ErrorKind = OpenFile::LoadError::Kind;

// Writes a file the way other programs save: a new file renamed over the old one.
void replaceFileAtomically(const QString &path, const QByteArray &bytes)
{
    // The temporary file lies beside the target because a rename is atomic only within one file
    // system. Afterwards the path leads to a different file, so a watch on the old one alone would
    // miss later writes.
    const QString temporary = path + QStringLiteral(".saving");
    QFile file(temporary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes, so the complete contents are in place before the name changes
    // over.
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

// Unlike the atomic replacement, this keeps the same file at the path. The destructor closes it,
// so the bytes are on disk when the helper returns.
void appendInPlace(const QString &path, const QByteArray &bytes, bool truncate = false)
{
    QFile file(path);
    ASSERT_TRUE(file.open(truncate ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append));
    file.write(bytes);
}

QByteArray diskBytes(const QString &path)
{
    QFile file(path);
    // A missing file reads as empty instead of failing, so the helper can be polled while a file
    // comes and goes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<OpenFile> openQuick(const QString &path)
{
    // The short delays let autosave and media reloads happen within a test. Tests that need edits
    // to stay unsaved raise the autosave delay to 60000 ms.
    auto file = std::make_unique<OpenFile>(path);
    file->autosaveDelayMs = 100;
    file->mediaReloadDelayMs = 100;
    return file;
}

// One row of the reader's table. With no error set, the text must come back as exactly the bytes
// written.
struct ReadTextCase {
    const char *name;
    QByteArray bytes; // written to the file, unless missing
    bool missing = false;
    std::optional<ErrorKind> error;
    // Where the path points instead of a file: a link to nothing, or below a file.
    enum class Odd { none, danglingLink, belowAFile } odd = Odd::none;
};

class OpenFileReadText : public testing::TestWithParam<ReadTextCase> {};

TEST_P(OpenFileReadText, GivesTheTextOrWhyNot)
{
    const ReadTextCase &c = GetParam();
    TempDir dir;
    QString path = c.missing ? dir.filePath("absent.txt") : dir.write("file.txt", c.bytes);
    // These two set-ups replace the path chosen above. Both must count as missing: the link exists
    // but its target does not, and the other path goes through a plain file as if it were a
    // folder.
    if (c.odd == ReadTextCase::Odd::danglingLink) {
        path = dir.filePath("link.txt");
        ASSERT_TRUE(QFile::link(dir.filePath("gone.txt"), path));
    } else if (c.odd == ReadTextCase::Odd::belowAFile) {
        path = dir.write("plain.txt", "x") + QStringLiteral("/inner.txt");
    }
    const std::variant<QString, OpenFile::LoadError> result = OpenFile::readText(path);
    if (c.error) {
        ASSERT_TRUE(std::holds_alternative<OpenFile::LoadError>(result));
        EXPECT_EQ(std::get<OpenFile::LoadError>(result).kind, *c.error);
    } else {
        ASSERT_TRUE(std::holds_alternative<QString>(result));
        // Comparing bytes rather than text shows that CRLF line ends and a byte order mark
        // survive, so saving a file does not quietly change them.
        EXPECT_EQ(std::get<QString>(result).toUtf8(), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFileReadText,
    testing::Values(
        ReadTextCase{"missingInExistingFolder", {}, true, ErrorKind::missing},
        ReadTextCase{"empty", "", false, std::nullopt},
        ReadTextCase{"exactlyTheLimit", QByteArray(OpenFile::maximumTextBytes, 'a'), false, std::nullopt},
        ReadTextCase{"oneByteOver", QByteArray(OpenFile::maximumTextBytes + 1, 'a'), false, ErrorKind::tooLarge},
        ReadTextCase{"latin1", "caf\xe9 cr\xe8me", false, ErrorKind::notText},
        ReadTextCase{"crlfKept", "one\r\ntwo\r\n", false, std::nullopt},
        ReadTextCase{"byteOrderMarkKept", "\xef\xbb\xbfhello", false, std::nullopt},
        ReadTextCase{"danglingLinkIsMissing", {}, true, ErrorKind::missing, ReadTextCase::Odd::danglingLink},
        ReadTextCase{"belowAFileIsMissing", {}, true, ErrorKind::missing, ReadTextCase::Odd::belowAFile}),
    caseName);

TEST(OpenFileReading, UnreadableFilesAndEndlessDevicesAreRefused)
{
    TempDir dir;
    const QString locked = dir.write("locked.txt", "secret");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // Root can read a file whatever its mode, so the check would fail there for no fault of the
    // reader.
    if (::geteuid() != 0) {
        const auto result = OpenFile::readText(locked);
        ASSERT_TRUE(std::holds_alternative<OpenFile::LoadError>(result));
        EXPECT_EQ(std::get<OpenFile::LoadError>(result).kind, ErrorKind::unreadable);
        EXPECT_FALSE(std::get<OpenFile::LoadError>(result).text().isEmpty());
    }
    // A link to a device that never ends is read up to the limit and refused.
    const QString endless = dir.filePath("endless.txt");
    // A device's reported size says nothing about how much can be read from it, so the limit has
    // to hold while reading.
    ASSERT_TRUE(QFile::link("/dev/zero", endless));
    const auto result = OpenFile::readText(endless);
    ASSERT_TRUE(std::holds_alternative<OpenFile::LoadError>(result));
    EXPECT_EQ(std::get<OpenFile::LoadError>(result).kind, ErrorKind::tooLarge);
}

TEST(OpenFileEditing, AutosaveWritesTheEditsAndKeepsTheMode)
{
    TempDir dir;
    const QString path = dir.write("notes.md", "# Notes\n");
    // Gives mode 0640, checked again after the save: a file made afresh would normally get other
    // permissions.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const auto file = openQuick(path);
    EXPECT_EQ(file->text(), "# Notes\n");
    EXPECT_TRUE(file->showsPreview());
    file->edit("# Notes\nfirst\n");
    EXPECT_TRUE(file->isDirty());
    // A second edit follows at once; the wait below is for the final text, and only then is the
    // file expected to be clean.
    file->edit("# Notes\nfirst\nsecond\n");
    ASSERT_TRUE(waitUntil([&] { return diskBytes(path) == "# Notes\nfirst\nsecond\n"; }));
    EXPECT_FALSE(file->isDirty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Its own write coming back through the watcher reports no outside change.
    ASSERT_TRUE(waitUntil([&] { return file->isWatched(); }));
    EXPECT_FALSE(file->changes().has_value());
    EXPECT_FALSE(file->changedOnDisk());
}

TEST(OpenFileEditing, ALinkedFileIsWrittenThroughTheLink)
{
    TempDir dir;
    const QString target = dir.write("real/config.txt", "a\n");
    const QString link = dir.filePath("config.txt");
    ASSERT_TRUE(QFile::link(target, link));
    const auto file = openQuick(link);
    file->edit("a\nb\n");
    ASSERT_TRUE(waitUntil([&] { return diskBytes(target) == "a\nb\n"; }));
    // Renaming a new file over the link would also give the right text, but would leave a plain
    // file here and the target out of date.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(OpenFileOutsideChanges, AnotherProgramsSaveIsFollowedAndShownAsChanges)
{
    TempDir dir;
    const QString path = dir.write("plan.txt", "one\ntwo\n");
    const auto file = openQuick(path);
    // Nothing is unsaved, so the new text is simply taken over, and the added line is counted as a
    // change.
    replaceFileAtomically(path, "one\ntwo\nthree\n");
    ASSERT_TRUE(waitUntil([&] { return file->text() == "one\ntwo\nthree\n"; }));
    ASSERT_TRUE(file->changes().has_value());
    EXPECT_EQ(file->changes()->addedCount, 1);
    // The new file at the path is watched: a write in place after the replace is seen too, and the
    // changes add up until the user dismisses them.
    ASSERT_TRUE(waitUntil([&] { return file->isWatched(); }));
    appendInPlace(path, "four\n");
    ASSERT_TRUE(waitUntil([&] { return file->text() == "one\ntwo\nthree\nfour\n"; }));
    // Still counted from the text before the first outside save: "three" and "four" make 2.
    EXPECT_EQ(file->changes()->addedCount, 2);
    file->dismissChanges();
    EXPECT_FALSE(file->changes().has_value());
}

TEST(OpenFileOutsideChanges, SeparateEditsMergeAndTheMergedTextIsWritten)
{
    TempDir dir;
    const QString path = dir.write("list.txt", "a\nb\nc\nd\ne\n");
    const auto file = openQuick(path);
    file->autosaveDelayMs = 60000; // the user is still typing
    file->edit("A\nb\nc\nd\ne\n");
    // Both sides started from the same five lines; the user changed the first and the other
    // program the last, so both edits can be kept. The long delay shows that the merged text is
    // written without waiting for the autosave timer.
    replaceFileAtomically(path, "a\nb\nc\nd\nE\n");
    ASSERT_TRUE(waitUntil([&] { return diskBytes(path) == "A\nb\nc\nd\nE\n"; }));
    EXPECT_EQ(file->text(), "A\nb\nc\nd\nE\n");
    EXPECT_FALSE(file->isDirty());
    ASSERT_TRUE(file->changes().has_value());
    // Only the outside edit is counted: "e" removed and "E" added. The user's own "A" is not shown
    // as a change.
    EXPECT_EQ(file->changes()->addedCount, 1);
    EXPECT_EQ(file->changes()->removedCount, 1);
}

TEST(OpenFileOutsideChanges, AConflictWritesNothingUntilTheUserChooses)
{
    TempDir dir;
    const QString path = dir.write("line.txt", "a\nb\nc\n");
    const auto file = openQuick(path);
    file->autosaveDelayMs = 60000;
    // Both sides change the middle line, so no merge can keep both versions.
    file->edit("a\nmine\nc\n");
    replaceFileAtomically(path, "a\ntheirs\nc\n");
    ASSERT_TRUE(waitUntil([&] { return file->changedOnDisk(); }));
    file->autosaveNow();
    EXPECT_FALSE(file->save()) << "a plain save does not write over the other version";
    EXPECT_EQ(diskBytes(path), "a\ntheirs\nc\n");
    EXPECT_EQ(file->text(), "a\nmine\nc\n");

    // The explicit choice for the user's text, which also settles the conflict, so the next round
    // starts from "mine" as the shared version.
    ASSERT_TRUE(file->overwriteDisk());
    EXPECT_EQ(diskBytes(path), "a\nmine\nc\n");

    file->edit("a\nmine again\nc\n");
    replaceFileAtomically(path, "a\nlater\nc\n");
    ASSERT_TRUE(waitUntil([&] { return file->changedOnDisk(); }));
    // The opposite choice: the version on disk becomes the text, and both the unsaved state and
    // the conflict end.
    file->discardEdits();
    EXPECT_EQ(file->text(), "a\nlater\nc\n");
    EXPECT_FALSE(file->isDirty());
    EXPECT_FALSE(file->changedOnDisk());
}

TEST(OpenFileOutsideChanges, ADeletedFileKeepsItsEditsAndComesBackWhenRecreated)
{
    TempDir dir;
    const QString path = dir.write("draft.txt", "start\n");
    const auto file = openQuick(path);
    file->autosaveDelayMs = 60000;
    // The edit must still be unsaved when the file is deleted, hence the long delay above.
    file->edit("start\nunsaved\n");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitUntil([&] { return file->loadError().has_value(); }));
    EXPECT_EQ(file->loadError()->kind, ErrorKind::missing);
    EXPECT_TRUE(file->isDirty());
    file->autosaveNow();
    EXPECT_FALSE(QFileInfo::exists(path)) << "autosave does not bring a deleted file back";

    // Something new at the path is read and merged with the edits that were kept.
    file->autosaveDelayMs = 100;
    // The new file has the text the edits started from, so the merge gives the edited text. The
    // delay was shortened first so that it is soon written.
    dir.write("draft.txt", "start\n");
    ASSERT_TRUE(waitUntil([&] { return !file->loadError().has_value() && file->isWatched(); }));
    ASSERT_TRUE(waitUntil([&] { return diskBytes(path) == "start\nunsaved\n"; }));
    // Autosave is held off again, so that only the explicit save below can bring the file back.
    file->autosaveDelayMs = 60000;

    // The user may also save a deleted file back explicitly.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitUntil([&] { return file->loadError().has_value(); }));
    file->edit("start\nunsaved\nmore\n");
    // save() writes where autosaveNow() held back, and clears the load error because the file
    // exists again.
    ASSERT_TRUE(file->save());
    EXPECT_EQ(diskBytes(path), "start\nunsaved\nmore\n");
    EXPECT_FALSE(file->loadError().has_value());
}

// Lines and columns count from 0. In "- [ ] café" the bracket opens at column 2, so the box itself
// is column 3. The text of the line as previewed is passed along, and a toggle that does not match
// it is ignored.
TEST(OpenFileTaskBoxes, TogglesOnlyTheBoxThePreviewShowed)
{
    TempDir dir;
    const QString path = dir.write("todo.md", "# Tasks\n- [ ] café\n- [X] done\n");
    const auto file = openQuick(path);
    struct Toggle {
        int line;
        int column;
        QString expected;
        QByteArray disk;
    };
    // The rows run in order on one file, each starting from what the last one left. The fourth
    // repeats the third, but by then the line reads "- [ ] done", so the old text no longer
    // matches and nothing is written.
    const QList<Toggle> toggles{
        {1, 3, "- [ ] café", "# Tasks\n- [x] café\n- [X] done\n"},
        {1, 3, "- [x] café", "# Tasks\n- [ ] café\n- [X] done\n"},
        {2, 3, "- [X] done", "# Tasks\n- [ ] café\n- [ ] done\n"},
        {2, 3, "- [X] done", "# Tasks\n- [ ] café\n- [ ] done\n"}, // stale line
        {1, 2, "- [ ] café", "# Tasks\n- [ ] café\n- [ ] done\n"}, // not between the brackets
        {7, 3, "- [ ] café", "# Tasks\n- [ ] café\n- [ ] done\n"}, // no such line
    };
    for (const Toggle &toggle : toggles) {
        file->toggleTaskBox(toggle.line, toggle.column, toggle.expected);
        // Read straight after the toggle, with no wait: a toggle is written at once and not left
        // to autosave.
        EXPECT_EQ(diskBytes(path), toggle.disk) << toggle.line << ' ' << toggle.column;
    }
}

TEST(OpenFileMedia, DiskActivityReloadsAnImageOncePerBurstAndNeverWritesIt)
{
    TempDir dir;
    const QString path = dir.write("shot.png", "not really a picture");
    const auto file = openQuick(path);
    // Long enough for the three quick writes below to fall within one delay, which is why the
    // revision must be exactly 1.
    file->mediaReloadDelayMs = 300;
    EXPECT_EQ(file->text(), QString());
    for (int i = 0; i < 3; ++i)
        appendInPlace(path, "more", true);
    ASSERT_TRUE(waitUntil([&] { return file->mediaRevision() >= 1; }));
    EXPECT_EQ(file->mediaRevision(), 1);
    // Media has no text to save. Even after an edit call the write is refused and the picture's
    // bytes stay as they were.
    file->edit("text");
    EXPECT_FALSE(file->writeToDisk());
    EXPECT_EQ(diskBytes(path), "more");
}

TEST(DrawerUnsavedEdits, CloseAndQuitKeepEditsThatCannotBeWritten)
{
    TempDir dir;
    const QString calm = dir.write("calm.txt", "x\n");
    const QString clash = dir.write("clash.txt", "a\nb\nc\n");
    FileDrawerStore store;
    store.openFile(calm);
    // The folder "sub" does not exist, so the path must be tidied as text. Otherwise the same file
    // could be opened twice under two spellings.
    store.openFile(dir.path() + "/./sub/../clash.txt");
    ASSERT_EQ(store.openFiles().size(), 2);
    // New tabs go in front, so the file opened last is at index 0.
    OpenFile *clashing = store.openFiles().at(0);
    OpenFile *quiet = store.openFiles().at(1);
    EXPECT_EQ(clashing->path(), clash);
    store.openFile(calm);
    EXPECT_EQ(store.openFiles().size(), 2) << "an open file is selected again";
    EXPECT_EQ(store.activeFile(), quiet);

    quiet->edit("x\ny\n");
    clashing->autosaveDelayMs = 60000;
    clashing->edit("a\nmine\nc\n");
    replaceFileAtomically(clash, "a\ntheirs\nc\n");
    ASSERT_TRUE(waitUntil([&] { return clashing->changedOnDisk(); }));

    // Quit: the calm file is written, the clashing one is handed back for the user's answer.
    EXPECT_EQ(store.saveEdits(), QList<OpenFile *>{clashing});
    EXPECT_EQ(diskBytes(calm), "x\ny\n");

    // Closing the others would take the clashing tab, but its edits cannot be written, so the tab
    // stays and waits for an answer.
    store.closeOthers(quiet->id());
    EXPECT_EQ(store.openFiles().size(), 2);
    EXPECT_EQ(store.fileAwaitingCloseConfirmation(), clashing);
    EXPECT_EQ(diskBytes(clash), "a\ntheirs\nc\n");
    // closeTab() does not ask: it closes the tab despite the conflict and ends the waiting
    // question.
    store.closeTab(clashing->id());
    EXPECT_EQ(store.fileAwaitingCloseConfirmation(), nullptr);
    // The remaining file is already saved, so the request closes it straight away, and with no
    // tabs left the drawer hides.
    store.requestClose(quiet->id());
    EXPECT_TRUE(store.tabs().isEmpty());
    EXPECT_FALSE(store.isVisible());
}

TEST(DrawerUnsavedEdits, FileTabsAreStoredAndRestoredWithTheirPreviewPosition)
{
    TempDir dir;
    const QString kept = dir.write("kept.md", "# Kept\n");
    const QString gone = dir.filePath("gone.md");
    FileDrawerState state;
    // The missing file comes first on purpose: when it is dropped, the active tab moves from index
    // 1 to 0 and must still be kept.md.
    state.tabs = {{FileDrawerState::Tab::File{gone}}, {FileDrawerState::Tab::File{kept}}};
    state.activeTabIndex = 1;
    // The preview position goes to the opened file, and the offset of the missing file has to
    // disappear with its tab.
    state.scrollOffsets = {{"preview:" + kept, 120.0}, {"preview:" + gone, 5.0}, {"source:" + kept, 3.0}};
    FileDrawerStore store;
    QList<FileDrawerState> writes;
    store.restore(state, [&](const FileDrawerState &written) { writes.append(written); });
    ASSERT_EQ(store.openFiles().size(), 1);
    EXPECT_EQ(store.activeFile(), store.openFiles().first());
    EXPECT_EQ(store.openFiles().first()->previewScrollY, 120.0);
    ASSERT_FALSE(writes.isEmpty());
    // Built from a copy of the stored state, so every field not set here is expected to come back
    // unchanged.
    const FileDrawerState expected = [&] {
        FileDrawerState written = state;
        written.tabs = {{FileDrawerState::Tab::File{kept}}};
        written.activeTabIndex = 0;
        written.scrollOffsets = {{"preview:" + kept, 120.0}, {"source:" + kept, 3.0}};
        return written;
    }();
    EXPECT_EQ(writes.last(), expected);
}

} // namespace
} // namespace bramblet::test
