// The drawer's views over real files: the tab row and empty state, the editor writing what is
// typed and taking a change from the disk as one undo step, the notices of a file that changed on
// disk, the question before closing a file whose edits could not be written, the Markdown colours,
// and snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "drawer/OpenFile.h"
#include "file_views/FileContentView.h"
#include "file_views/FileDrawerKeyCap.h"
#include "file_views/FileDrawerTabRow.h"
#include "file_views/FileDrawerView.h"
#include "file_views/FileEditor.h"
#include "file_views/FileEditorFind.h"
#include "file_views/MarkdownHighlighter.h"
#include "model/BuiltInTheme.h"
#include "model/ConfirmationRequest.h"
#include "support/TestSupport.h"
#include "ui/ChromeIconButton.h"
#include "ui/FindBar.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Drives a FileDrawerView with a FileDrawerStore over files in a temporary folder and checks both
// what the widgets show and which bytes end up on disk. Through DrawerViewFixture a test opens a
// file in the store, takes its OpenFile and FileEditor, then types, edits or replaces the file
// from outside. Saves by timer and outside changes arrive later, so they are awaited with
// waitUntil, whereas questions are answered at once by the fixture. The autosave delay sets the
// scene: short where a write is awaited, a minute where edits must still be unsaved when the disk
// changes. The Markdown span tests call the highlighter directly, without a widget.
QByteArray drawerDiskBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the new bytes to a sibling file and renames it over the path, so a reader sees either the
// old content or the new, not a half-written file. The ASSERT macros return only from this helper:
// the calling test records the failure but runs on.
void drawerReplaceOnDisk(const QString &path, const QByteArray &bytes)
{
    QFile file(path + QStringLiteral(".new"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // std::rename replaces an existing target on POSIX systems, whereas QFile::rename refuses to
    // when the target exists.
    ASSERT_EQ(std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

// Member order matters: the view is declared last and so destroyed first, while the theme, the
// store and the callbacks' captured fixture still exist. The folder is declared first and outlives
// them all.
struct DrawerViewFixture {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    QList<ConfirmationRequest> asked;
    // Index of the button to press in the next question, counted as in the request's list, so 0 is
    // the first. Left empty, the reply carries no choice. It is read when the question comes, so a
    // test can change it between two closes.
    std::optional<int> answer;
    std::unique_ptr<FileDrawerView> view;

    DrawerViewFixture()
    {
        // Starts from an empty state, with a state callback that does nothing, so no tabs carry
        // over from one test to another.
        store.restore({}, [](const FileDrawerState &) {});
        FileDrawerView::Options options;
        options.paletteKey = [] { return QStringLiteral("Ctrl+K"); };
        // Records the question and replies before returning, so a test can check the outcome right
        // after requestClose without waiting.
        options.ask = [this](const ConfirmationRequest &request, std::function<void(std::optional<int>)> reply) {
            asked.append(request);
            reply(answer);
        };
        view = std::make_unique<FileDrawerView>(theme, store, options);
        view->resize(380, 520);
    }
    // Null while the drawer shows something other than a file, such as its empty state, because
    // qobject_cast fails on another widget class. Call it only with a file open, or check the
    // result first.
    FileContentView *content() const { return qobject_cast<FileContentView *>(view->content()); }
    // Reads the titles in the order the tab row reports, so a comparison checks the order of the
    // tabs as well as their names.
    QStringList tabTitles() const
    {
        QStringList titles;
        for (const QUuid &id : view->tabRow()->order())
            titles.append(view->tabRow()->tabWidget(id)->accessibleName());
        return titles;
    }
    static QStringList buttonTitles(const ConfirmationRequest &request)
    {
        QStringList titles;
        for (const ConfirmationButton &button : request.buttons)
            titles.append(button.title);
        return titles;
    }
};

TEST(FileDrawerViewing, EmptyStateThenTabsNewestFirst)
{
    DrawerViewFixture f;
    EXPECT_EQ(f.view->content()->objectName(), "drawerEmpty");
    EXPECT_EQ(f.view->emptyKeyCap()->key(), "Ctrl+K");
    EXPECT_TRUE(f.tabTitles().isEmpty());
    f.store.openFile(f.dir.write("notes.md", "# Notes\n"));
    f.store.openFile(f.dir.write("main.cpp", "int main() {}\n"));
    // notes.md was opened first and main.cpp second, so the later one leads the row and is also
    // the file on show.
    EXPECT_EQ(f.tabTitles(), (QStringList{"main.cpp", "notes.md"}));
    ASSERT_NE(f.content(), nullptr);
    EXPECT_EQ(f.content()->file()->path(), f.dir.filePath("main.cpp"));
    // The view is not shown in this test, so isVisible() would be false whatever the section's own
    // state. isVisibleTo asks whether it would appear once the view does.
    EXPECT_FALSE(f.view->bottomSection()->isVisibleTo(f.view.get())) << "no runs, no video: no bottom section";
}

TEST(FileDrawerViewing, TypingIsWrittenAndADiskChangeIsOneUndoStep)
{
    DrawerViewFixture f;
    const QString path = f.dir.write("plan.txt", "one\n");
    f.store.openFile(path);
    OpenFile *file = f.store.activeFile();
    // Short enough for the autosave to land while waitUntil is still waiting.
    file->autosaveDelayMs = 100;
    FileEditor *editor = f.view->editorFor(file);
    // The end of the document lies after the final line break, on an empty second line, so typing
    // "two" gives "one\ntwo" and not "onetwo".
    QTextCursor end(editor->document());
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
    QTest::keyClicks(editor, "two");
    // Checked without waiting: the file's text follows the keystrokes at once, and only the write
    // to disk is delayed.
    EXPECT_EQ(file->text(), "one\ntwo");
    ASSERT_TRUE(waitUntil([&] { return drawerDiskBytes(path) == "one\ntwo"; }));

    // By now the typed text is on disk, so nothing unsaved stands against the change. The new
    // content differs only by a first line, which is the one line the notice counts.
    drawerReplaceOnDisk(path, "zero\none\ntwo");
    ASSERT_TRUE(waitUntil([&] { return editor->toPlainText() == "zero\none\ntwo"; }));
    EXPECT_NE(f.content()->noticeText().indexOf("The file changed on disk: 1 line added"), -1)
        << f.content()->noticeText().toStdString();
    // A single undo must remove the whole disk change and nothing else. Were it merged with the
    // typing, "two" would vanish too; were it several steps, part of the change would remain.
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), "one\ntwo");
    EXPECT_EQ(file->text(), "one\ntwo") << "undo reaches the file too";
}

// What the editor writes back is what it read, apart from the typed change: line endings, a
// byte-order mark and the characters a text layout might swap for others.
struct EditorRoundTripCase {
    const char *name;
    QByteArray before;
    QByteArray after; // on disk once "!" is typed at the very end
};

class FileEditorRoundTrip : public ::testing::TestWithParam<EditorRoundTripCase> {};

// Types one character at the end and compares the whole file byte for byte. With "one\r\ntwo\r\n"
// the caret stands on the empty last line, so the "!" follows the final line break and gets none
// of its own.
TEST_P(FileEditorRoundTrip, KeepsWhatItDidNotChange)
{
    const EditorRoundTripCase &c = GetParam();
    DrawerViewFixture f;
    const QString path = f.dir.write("kept.txt", c.before);
    f.store.openFile(path);
    OpenFile *file = f.store.activeFile();
    file->autosaveDelayMs = 50;
    FileEditor *editor = f.view->editorFor(file);
    QTextCursor end(editor->document());
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
    QTest::keyClicks(editor, "!");
    // A failure prints the bytes as hex, since the differences looked for here, such as a lost
    // byte-order mark or a changed kind of space, would not show in plain text.
    EXPECT_TRUE(waitUntil([&] { return drawerDiskBytes(path) == c.after; }))
        << drawerDiskBytes(path).toHex(' ').toStdString();
}

// QTextDocument::toPlainText turns a no-break space into a plain space and a line separator into a
// newline, so text taken from it as is would fail the last two cases. Their literals are split
// before "b" because b is a hex digit: "\xa0b" would be read as one escape, too large for a char.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileEditorRoundTrip,
    ::testing::Values(EditorRoundTripCase{"plain", "one\ntwo", "one\ntwo!"},
                      EditorRoundTripCase{"carriageReturnLineFeeds", "one\r\ntwo\r\n", "one\r\ntwo\r\n!"},
                      EditorRoundTripCase{"byteOrderMark", "\xef\xbb\xbfone\ntwo", "\xef\xbb\xbfone\ntwo!"},
                      EditorRoundTripCase{"noBreakSpace",
                                          "a\xc2\xa0"
                                          "b\n",
                                          "a\xc2\xa0"
                                          "b\n!"},
                      EditorRoundTripCase{"lineSeparator",
                                          "a\xe2\x80\xa8"
                                          "b",
                                          "a\xe2\x80\xa8"
                                          "b!"}),
    caseName);

TEST(FileEditorLook, SetsTextAtTwelveAndAHalfPixels)
{
    DrawerViewFixture f;
    f.store.openFile(f.dir.write("lines.txt", "first\nsecond\n"));
    FileEditor *editor = f.view->editorFor(f.store.activeFile());
    ASSERT_NE(editor, nullptr);
    // Points become pixels by multiplying with the dots per inch and dividing by 72. At 96 dots
    // per inch, 12.5 pixels are 9.375 points: 9.375 * 96 / 72 = 12.5.
    EXPECT_NEAR(editor->font().pointSizeF() * editor->logicalDpiY() / 72.0, 12.5, 0.01);
}

// Every line, a wrapped one's too, is 1.3 times its natural height apart from the next; the caret
// goes where a click lands and the drawn glyph rows keep that pitch.
TEST(FileEditorLook, SpacesLinesAtOnePointThreeTimesTheirHeight)
{
    DrawerViewFixture f;
    // 300 characters, far wider than the 380-pixel view, so this block must wrap. The blocks are
    // numbered from 0: "first", "second", this line, then "last".
    const QString longLine = QString(QStringLiteral("word ")).repeated(60);
    f.store.openFile(f.dir.write("lines.txt", ("first\nsecond\n" + longLine + "\nlast\n").toUtf8()));
    FileEditor *editor = f.view->editorFor(f.store.activeFile());
    ASSERT_NE(editor, nullptr);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    const double natural = QFontMetrics(editor->font()).lineSpacing();
    // Rounded to whole pixels because cursorRect gives whole pixels. A natural spacing of 16 gives
    // 20.8 and so a pitch of 21.
    const int pitch = int(std::round(natural * 1.3));
    // Makes sure the rounding left a real difference; with equal values the checks below would
    // pass without any added spacing.
    ASSERT_GT(pitch, int(natural));
    // Measured in viewport coordinates. The tests below use differences between two tops, so a
    // margin above the text cancels out.
    const auto caretTopAt = [&](int position) {
        QTextCursor cursor(editor->document());
        cursor.setPosition(position);
        return editor->cursorRect(cursor).top();
    };
    const int second = editor->document()->findBlockByNumber(1).position();
    const QTextBlock wrapped = editor->document()->findBlockByNumber(2);
    ASSERT_GT(wrapped.layout()->lineCount(), 1) << "the long line wraps";
    EXPECT_EQ(caretTopAt(second) - caretTopAt(0), pitch);
    QTextCursor first(editor->document());
    // cursorRect counts from the viewport's edge but the inset from the editor's own edge, hence
    // the way through global coordinates.
    EXPECT_EQ(editor->mapFromGlobal(editor->viewport()->mapToGlobal(editor->cursorRect(first).topLeft())).x(),
              FileEditor::textInsetLeading)
        << "10 pixels of inset and 4 of line padding before the text";
    EXPECT_EQ(caretTopAt(wrapped.position()) - caretTopAt(second), pitch);
    // textStart counts from the start of the block, so the block's position is added to get a
    // position in the document.
    const int secondRow = wrapped.position() + wrapped.layout()->lineAt(1).textStart();
    EXPECT_EQ(caretTopAt(secondRow) - caretTopAt(wrapped.position()), pitch) << "within a wrapped line";

    // A click in the middle of the fourth row puts the caret on it.
    QTextCursor row(editor->document());
    // Two characters into the row, clear of the boundary with the row above, so the click has only
    // one row it can mean.
    row.setPosition(secondRow + 2);
    const QPoint onRow = editor->cursorRect(row).center();
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, onRow);
    EXPECT_EQ(editor->textCursor().block().blockNumber(), 2);
    EXPECT_EQ(
        editor->textCursor().block().layout()->lineForTextPosition(editor->textCursor().positionInBlock()).lineNumber(),
        1);

    // The drawn text: the first ink of each of the first two lines lies a pitch apart.
    const QImage drawn = editor->viewport()->grab().toImage();
    // Scans downwards from the given row and returns the first one holding a pixel whose
    // lightness, on a scale of 0 to 255, differs from the background by more than 60; -1 if there
    // is none. The background is sampled near the bottom right corner, which the four short blocks
    // leave empty, and only the left third is searched, where the lines begin.
    const auto firstInkRow = [&](int from) {
        const QColor background = drawn.pixelColor(drawn.width() - 2, drawn.height() - 2);
        for (int y = from; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width() / 3; ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (std::abs(c.lightness() - background.lightness()) > 60)
                    return y;
            }
        }
        return -1;
    };
    const int firstInk = firstInkRow(0);
    ASSERT_GE(firstInk, 0);
    // Starts at the second line's top so that the first line's ink is not found again.
    const int secondInk = firstInkRow(caretTopAt(second));
    EXPECT_NEAR(secondInk - firstInk, pitch, 1) << "first and second line: f and s start alike";
}

// Ctrl+F in the editor: the shared bar in a strip above the text, matches found as the word is
// typed from where the caret was, Return and Shift+Return (and Ctrl+G, and the window's Find Next
// through the find host) going round them, Escape back in the text with the match selected.
TEST(FileEditorFind, FindsAsYouTypeAndGoesRoundTheMatches)
{
    DrawerViewFixture f;
    f.store.openFile(f.dir.write("find.txt", "Apple pie\napple tart\nbanana\nAPPLE juice\n"));
    FileEditor *editor = f.view->editorFor(f.store.activeFile());
    ASSERT_NE(editor, nullptr);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    editor->setFocus();
    QTextCursor caret(editor->document());
    caret.setPosition(5); // after the first word
    editor->setTextCursor(caret);
    // Kept to check, once the bar has closed, that the text moves back to exactly where it was.
    const int textTop = editor->viewport()->geometry().top();

    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    FindBar *bar = editor->findBar();
    FileEditorFind *find = editor->find();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->field()->hasFocus());
    EXPECT_EQ(FindHost::around(bar->field()), editor) << "the window's Find Next reaches the editor";
    EXPECT_GE(editor->viewport()->geometry().top(), bar->geometry().bottom())
        << "the bar takes room above the text instead of covering it";
    // QRect::right() is left + width - 1, one less than the true edge, so the extra 1 is taken off
    // to get the gap in pixels.
    EXPECT_EQ(editor->width() - bar->geometry().right() - 1, 8) << "at the trailing corner";

    QTest::keyClicks(bar->field(), "app");
    EXPECT_EQ(find->matchCount(), 3);
    EXPECT_EQ(editor->textCursor().position(), 13) << "at the end of the first match after the caret";
    EXPECT_EQ(bar->counterText(), "2 of 3");
    EXPECT_EQ(editor->extraSelections().size(), 3);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->counterText(), "3 of 3");
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->counterText(), "1 of 3") << "round to the first";
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->counterText(), "3 of 3") << "and back to the last";
    FindHost::around(bar->field())->findNext();
    EXPECT_EQ(bar->counterText(), "1 of 3");
    FindHost::around(bar->field())->findPrevious();
    EXPECT_EQ(bar->counterText(), "3 of 3");
    // "appx" occurs nowhere, so the marks must go as well as the count. Backspace brings back
    // "app" and its three matches.
    QTest::keyClicks(bar->field(), "x");
    EXPECT_EQ(bar->counterText(), "No matches");
    EXPECT_TRUE(editor->extraSelections().isEmpty());
    QTest::keyClick(bar->field(), Qt::Key_Backspace);
    EXPECT_EQ(find->matchCount(), 3);

    // Typing in the text moves the marks with it.
    QTextCursor start(editor->document());
    // Inserted through a separate cursor at position 0, so the focus stays in the field, where
    // Escape is sent next. The new "apple" makes a fourth match.
    start.insertText(QStringLiteral("An apple. "));
    EXPECT_EQ(find->matchCount(), 4);
    EXPECT_EQ(editor->extraSelections().size(), 4);

    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->textCursor().selectedText().toLower(), "app");
    EXPECT_TRUE(editor->extraSelections().isEmpty());
    EXPECT_EQ(editor->viewport()->geometry().top(), textTop);

    // Opened again over a selection, the selection is what it finds; Ctrl+G goes on from the text.
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
    // Compared in lower case because the selection holds the text as written in the document,
    // which may be "app", "App" or "APP".
    EXPECT_EQ(bar->field()->text().toLower(), "app");
    // Focus goes to the text first, so the keys below are tried from the editor and not from the
    // bar's field.
    editor->setFocus();
    const int before = find->currentIndex();
    ASSERT_GE(before, 0);
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    // The remainder covers the step from the last of the four matches: index 3 is followed by (3 +
    // 1) % 4 = 0.
    EXPECT_EQ(find->currentIndex(), (before + 1) % 4);
    QTest::keyClick(editor, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(find->currentIndex(), before);
    bar->closeButton()->click();
    EXPECT_FALSE(bar->isVisible());
}

TEST(FileEditorLook, Snapshots)
{
    DrawerViewFixture f;
    f.store.openFile(f.dir.write("notes.md",
                                 "# Notes\n\n- [x] **Done** item\n- [ ] open `item`\n\nA longer paragraph "
                                 "that wraps over more than one line in the drawer's narrow editor.\n"));
    // A snapshot of the editor needs the Markdown source on show, not the rendered preview.
    f.store.activeFile()->setShowsPreview(false);
    FileEditor *editor = f.view->editorFor(f.store.activeFile());
    ASSERT_NE(editor, nullptr);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    editor->setFocus();
    QTextCursor selection(editor->document());
    // Six characters skip "- [x] ", so the selection starts at "**Done**". It runs over a whole
    // list line and an empty line to just after "wraps " in the long paragraph, which shows how
    // selected lines of different kinds join up.
    selection.setPosition(editor->document()->findBlockByNumber(2).position() + 6);
    selection.setPosition(editor->document()->findBlockByNumber(5).position() + 30, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);
    saveSnapshot(f.view.get(), QStringLiteral("FileEditorLines-graphite"));
    // Recolours the view already on screen, so the second picture also shows whether the editor
    // follows a change of theme with its selection in place.
    f.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    saveSnapshot(f.view.get(), QStringLiteral("FileEditorLines-paper"));
}

TEST(FileEditorFind, Snapshots)
{
    DrawerViewFixture f;
    f.store.openFile(f.dir.write("notes.md", "# Notes\n\nThe apple is red.\nAn apple a day.\n"));
    f.store.activeFile()->setShowsPreview(false);
    FileEditor *editor = f.view->editorFor(f.store.activeFile());
    ASSERT_NE(editor, nullptr);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    editor->setFocus();
    editor->showFindBar();
    // Typed into the field and not set on it, so the search runs as it does for a user and the
    // picture has marked matches: "apple" occurs twice.
    QTest::keyClicks(editor->findBar()->field(), "apple");
    saveSnapshot(f.view.get(), QStringLiteral("FileEditorFind-graphite"));
    f.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    saveSnapshot(f.view.get(), QStringLiteral("FileEditorFind-paper"));
}

TEST(FileDrawerViewing, AConflictOffersReloadOrKeepMine)
{
    DrawerViewFixture f;
    const QString path = f.dir.write("line.txt", "a\nb\nc\n");
    f.store.openFile(path);
    OpenFile *file = f.store.activeFile();
    // A minute keeps autosave from writing "mine" before the other version arrives. Both sides
    // then change the same second line, which cannot be merged.
    file->autosaveDelayMs = 60000;
    file->edit("a\nmine\nc\n");
    drawerReplaceOnDisk(path, "a\ntheirs\nc\n");
    ASSERT_TRUE(waitUntil([&] { return file->changedOnDisk(); }));
    EXPECT_EQ(f.content()->noticeText(), "The lines you were editing also changed on disk.");
    const QList<QPushButton *> buttons = f.content()->noticeButtons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(1)->text(), "Keep Mine");
    buttons.at(1)->click();
    // Read without waiting: Keep Mine writes the edits during the click, whatever the autosave
    // delay.
    EXPECT_EQ(drawerDiskBytes(path), "a\nmine\nc\n");
    EXPECT_TRUE(f.content()->noticeText().isEmpty());
}

TEST(FileDrawerViewing, ClosingAFileInConflictAsksOverwriteOrDiscard)
{
    // The button to press, then what the file must hold afterwards and whether its tab must be
    // gone. 0 overwrites the disk with the edits, 1 closes and leaves the disk as it is, 2
    // cancels, which touches neither the disk nor the tab.
    struct Answer {
        int chosen;
        QByteArray disk;
        bool closed;
    };
    for (const Answer &answer :
         {Answer{0, "a\nmine\nc\n", true}, Answer{1, "a\ntheirs\nc\n", true}, Answer{2, "a\ntheirs\nc\n", false}}) {
        // A new fixture for each answer, since two of the three close the file and the count of
        // questions must start at zero.
        DrawerViewFixture f;
        f.answer = answer.chosen;
        const QString path = f.dir.write("clash.txt", "a\nb\nc\n");
        f.store.openFile(path);
        OpenFile *file = f.store.activeFile();
        file->autosaveDelayMs = 60000;
        file->edit("a\nmine\nc\n");
        drawerReplaceOnDisk(path, "a\ntheirs\nc\n");
        ASSERT_TRUE(waitUntil([&] { return file->changedOnDisk(); }));
        // The fixture answers within this call, so the file may already be closed when it returns;
        // the checks after it go through the store and the path and not through the file pointer.
        f.store.requestClose(file->id());
        ASSERT_EQ(f.asked.size(), 1);
        EXPECT_EQ(f.asked.first().title, "clash.txt changed on disk.");
        EXPECT_EQ(DrawerViewFixture::buttonTitles(f.asked.first()),
                  (QStringList{"Overwrite", "Discard My Edits", "Cancel"}));
        EXPECT_EQ(drawerDiskBytes(path), answer.disk) << answer.chosen;
        EXPECT_EQ(f.store.tabs().isEmpty(), answer.closed) << answer.chosen;
        // Holds for Cancel too: an answered question must not stay pending in the store, even if
        // the tab does.
        EXPECT_EQ(f.store.fileAwaitingCloseConfirmation(), nullptr);
    }
}

TEST(FileDrawerViewing, ClosingAFileThatCannotBeWrittenAsksToSave)
{
    DrawerViewFixture f;
    // Starts with Cancel, which leaves the tab open so that the same file can be asked about again
    // with the other two answers.
    f.answer = 2;
    const QString path = f.dir.write("gone/draft.txt", "draft\n");
    f.store.openFile(path);
    OpenFile *file = f.store.activeFile();
    file->autosaveDelayMs = 60000;
    file->edit("draft\nmore\n");
    // Its folder goes: the edits can be neither written by autosave nor saved.
    ASSERT_TRUE(QDir(f.dir.filePath("gone")).removeRecursively());
    // The load error shows that the drawer has noticed the loss; closing before that would not
    // test this state.
    ASSERT_TRUE(waitUntil([&] { return file->loadError().has_value(); }));
    EXPECT_NE(f.content()->noticeText().indexOf("Your edits are kept"), -1);
    f.store.requestClose(file->id());
    ASSERT_EQ(f.asked.size(), 1);
    EXPECT_EQ(f.asked.first().title, "Save changes to draft.txt?");
    EXPECT_EQ(DrawerViewFixture::buttonTitles(f.asked.first()), (QStringList{"Save", "Don't Save", "Cancel"}));
    EXPECT_EQ(f.store.openFiles().size(), 1) << "Cancel keeps the tab and its edits";
    EXPECT_TRUE(file->isDirty());

    // Save fails again (the folder is gone) and keeps the tab; Don't Save closes it.
    f.answer = 0;
    f.store.requestClose(file->id());
    EXPECT_EQ(f.store.openFiles().size(), 1);
    // The tab stays because the save failed, not because the question was cancelled, and the error
    // is what tells the two apart.
    EXPECT_TRUE(file->saveError().has_value());
    f.answer = 1;
    f.store.requestClose(file->id());
    EXPECT_TRUE(f.store.openFiles().isEmpty());
}

struct MarkdownSpanCase {
    const char *name;
    QString text;
    // Looked up by its first occurrence in the text, and only its first character is tested.
    // "guide" in the link case therefore means the label, not the same word in the address.
    QString colored; // the characters that get the colour
    QString color;   // "strong", "tertiary", "secondary", "accent", "code" or "" for none at all
    bool bold;
};

class MarkdownSpans : public testing::TestWithParam<MarkdownSpanCase> {};

TEST_P(MarkdownSpans, ColourWhatTheRulesSay)
{
    const MarkdownSpanCase &c = GetParam();
    // All six colours differ, so a span painted with the wrong one cannot pass by chance. The
    // first is left out of the map below because no case expects it.
    const MarkdownHighlighter::Colors colors{Qt::black, Qt::red, Qt::gray, Qt::blue, Qt::green, Qt::yellow};
    const QMap<QString, QColor> named{{"strong", Qt::red},
                                      {"secondary", Qt::gray},
                                      {"tertiary", Qt::blue},
                                      {"accent", Qt::green},
                                      {"code", Qt::yellow}};
    const QList<MarkdownHighlighter::Span> spans = MarkdownHighlighter::spans(c.text, colors);
    const qsizetype at = c.text.indexOf(c.colored);
    ASSERT_GE(at, 0);
    // The last span over the first character of the piece decides, as later rules win.
    std::optional<QColor> color;
    std::optional<bool> bold;
    // Colour and weight are tracked apart, and hasProperty skips what a span does not set. A span
    // that only makes text bold thus leaves an earlier colour standing and does not reset it.
    for (const MarkdownHighlighter::Span &span : spans) {
        // The range is half open: a span with start 2 and length 8 covers positions 2 to 9.
        if (span.start <= at && at < span.start + span.length) {
            if (span.format.hasProperty(QTextFormat::ForegroundBrush))
                color = span.format.foreground().color();
            if (span.format.hasProperty(QTextFormat::FontWeight))
                bold = span.format.fontWeight() == QFont::Bold;
        }
    }
    // An empty name demands that no span sets a colour here at all, which is stricter than
    // expecting the plain text colour.
    if (QString(c.color).isEmpty())
        EXPECT_FALSE(color.has_value());
    else
        EXPECT_EQ(color, named.value(c.color));
    // No weight set by any span counts as not bold.
    EXPECT_EQ(bold.value_or(false), c.bold);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownSpans,
    testing::Values(MarkdownSpanCase{"headingHashes", "# Title", "#", "tertiary", true},
                    MarkdownSpanCase{"headingText", "# Title", "Title", "strong", true},
                    MarkdownSpanCase{"sevenHashesNoHeading", "####### Title", "Title", "", false},
                    MarkdownSpanCase{"strongStars", "a **word** b", "**word**", "", true},
                    MarkdownSpanCase{"strongNeedsNoBlank", "a ** word** b", "** word**", "", false},
                    MarkdownSpanCase{"taskMarker", "- [x] done", "- [x] ", "accent", false},
                    MarkdownSpanCase{"linkLabel", "see [guide](docs/guide.md)", "guide", "accent", false},
                    MarkdownSpanCase{"linkAddress", "see [guide](docs/guide.md)", "docs/guide.md", "tertiary", false},
                    MarkdownSpanCase{"inlineCode", "run `make` now", "`make`", "code", false},
                    MarkdownSpanCase{"headingInFence", "```\n# not a heading\n```", "# not", "secondary", false},
                    MarkdownSpanCase{"frontMatter", "---\ntitle: x\n---\ntext", "title", "tertiary", false},
                    MarkdownSpanCase{"tildesDoNotCloseBackticks", "```\ncode\n~~~\n# Heading", "Heading", "strong",
                                     true}),
    caseName);

TEST(FileDrawerViewing, LongMarkdownIsLeftPlain)
{
    const MarkdownHighlighter::Colors colors{Qt::black, Qt::red, Qt::gray, Qt::blue, Qt::green, Qt::yellow};
    // "# T\n" is 4 characters, so the padding brings the text to exactly maximumLength. The
    // heading is needed because plain letters alone might give no spans at any length. One more
    // character must empty the result, so the limit itself is still coloured.
    const QString atLimit = QStringLiteral("# T\n") + QString(MarkdownHighlighter::maximumLength - 4, u'a');
    EXPECT_FALSE(MarkdownHighlighter::spans(atLimit, colors).isEmpty());
    EXPECT_TRUE(MarkdownHighlighter::spans(atLimit + u'a', colors).isEmpty());
}

TEST(FileDrawerViewing, Snapshots)
{
    // Each theme gets its own fixture, because a round ends with open tabs and a conflict, while
    // the first picture needs the empty state.
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString name = which == BuiltInTheme::graphite ? QStringLiteral("graphite") : QStringLiteral("paper");
        DrawerViewFixture f;
        f.theme.setColors(builtInThemeColors(which));
        // Shown, as on a screen: a hidden widget lays out what changed only while it is drawn.
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        saveSnapshot(f.view.get(), QStringLiteral("FileDrawer-empty-") + name);
        const QString path =
            f.dir.write("README.md",
                        "---\ntitle: Shop\n---\n# Shop\n\nA **small** shop. See [the guide](docs/guide.md).\n\n"
                        "- [x] cart\n- [ ] checkout with `stripe`\n\n> Quoted note\n\n```sh\n# not a "
                        "heading\nmake run\n```\n");
        // Opened first, so that the later README.md is the active tab and the pictures have a
        // second tab beside it.
        f.store.openFile(f.dir.write("main.cpp", "int main()\n{\n    return 0;\n}\n"));
        f.store.openFile(path);
        OpenFile *file = f.store.activeFile();
        // Keeps the edit below unsaved for both remaining pictures; once written, it would leave
        // nothing for the replaced file to conflict with.
        file->autosaveDelayMs = 60000;
        // The source, with its Markdown colours (the rendered page is the engine suite's).
        file->setShowsPreview(false);
        file->edit(file->text() + "edited\n");
        saveSnapshot(f.view.get(), QStringLiteral("FileDrawer-markdown-") + name);
        // Replaces the whole text, so it also removes the end of the file where the unsaved line
        // was added, and the two versions clash.
        drawerReplaceOnDisk(path, "# Shop changed elsewhere\n");
        ASSERT_TRUE(waitUntil([&] { return file->changedOnDisk(); }));
        saveSnapshot(f.view.get(), QStringLiteral("FileDrawer-conflict-") + name);
    }
}

} // namespace
