// The change review tab over a real git checkout: rows for a modified, a renamed, a binary and an
// untracked file with their letters and counts, a click opening a file's diff under its row, the
// messages of a clean folder and of a folder outside git, and snapshots in two themes.

#include "KitEnvironment.h"
#include "Snapshot.h"

#include "drawer/FileDrawerStore.h"
#include "file_views/ChangesView.h"
#include "file_views/FileDrawerView.h"
#include "model/BuiltInTheme.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "worktrees/ChangesReview.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Runs the change tab against a throwaway git repository and compares what it shows with edits
// made on disk. Each test commits files through the fixture, changes them, opens a changes tab in
// the store and shows the view. Git's results arrive later, so the tests poll with waitUntil
// before they check anything. The store's active tab holds the ChangesReview, whose per-file state
// decides what is expanded, while the widgets are looked up afresh in the view's current content.
// The view is built from theme and store and is declared after them, so it is destroyed first.
struct ChangesFixture {
    TempDir dir;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    FileDrawerStore store;
    std::unique_ptr<FileDrawerView> view;
    QString repo;

    ChangesFixture()
    {
        store.restore({}, [](const FileDrawerState &) {});
        view = std::make_unique<FileDrawerView>(theme, store);
        view->resize(460, 420);
        // canonicalFilePath resolves symbolic links in the temporary path, so the store gets the
        // real path of the checkout. It gives an empty string for a path that does not exist, so
        // it is asked about the existing parent and "/shop" is added afterwards.
        repo = QFileInfo(dir.path()).canonicalFilePath() + "/shop";
        QDir().mkpath(repo);
    }
    // The identity and the signing switch are passed for this one command, so commits work without
    // any user configuration or key. The return type must be void for ASSERT_EQ, and a failure
    // leaves only this helper, not the calling test.
    void git(const QStringList &arguments)
    {
        const ProgramResult result = runProgram("git",
                                                QStringList{"-c", "user.name=T", "-c", "user.email=t@example.com", "-c",
                                                            "commit.gpgsign=false", "-C", repo} +
                                                    arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    void write(const QString &name, const QByteArray &bytes) { dir.write("shop/" + name, bytes); }
    // Null while the view shows something other than a ChangesView, so a test that switches tabs
    // must check it before use.
    ChangesView *changes() const { return qobject_cast<ChangesView *>(view->content()); }
    // Finds rows by object name and needs changes() to be non-null. The pointers are good only
    // until the list is rebuilt, so the tests fetch them again after changes.
    QList<QWidget *> rows() const
    {
        QList<QWidget *> result;
        for (QWidget *row : changes()->list()->findChildren<QWidget *>(QStringLiteral("changedFile")))
            result.append(row);
        return result;
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (QWidget *row : rows())
            names.append(row->accessibleName());
        return names;
    }
};

// Commits three files, then makes one change of each kind. cart.js has one line replaced and one
// appended, which git counts as 2 added and 1 removed; the renamed file keeps its content;
// logo.bin gets other bytes; notes.md is never added.
void makeChanges(ChangesFixture &f)
{
    f.write("cart.js", "one\ntwo\nthree\n");
    f.write("old name.txt", "kept\n");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. That zero byte also makes git treat the file as binary.
    f.write("logo.bin", QByteArray("\x00\x01\x02", 3));
    f.git({"init", "-q"});
    f.git({"add", "."});
    f.git({"commit", "-q", "-m", "start"});
    f.write("cart.js", "one\n2\nthree\nfour\n");
    // git mv stages the rename, while the other edits stay in the working tree, so the list has to
    // combine both. The star in the new name is a wildcard in git path patterns and must be taken
    // literally here.
    f.git({"mv", "old name.txt", "new*name.txt"});
    f.write("logo.bin", QByteArray("\x00\x03\x02\x04", 4));
    f.write("notes.md", "# Notes\n");
}

TEST(ChangesView, ListsChangedFilesAndOpensADiffUnderItsRow)
{
    ChangesFixture f;
    makeChanges(f);
    ASSERT_EQ(f.store.openChanges("shop", f.repo, "ui"), std::nullopt);
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    ASSERT_NE(f.changes(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.rowNames().size() == 4; }, kProgramDeadlineMs))
        << f.changes()->message().toStdString();
    // A rename is one row under its new name, so five paths give four rows.
    EXPECT_EQ(f.rowNames(), (QStringList{"cart.js", "logo.bin", "new*name.txt", "notes.md"}));
    EXPECT_EQ(ChangesView::lineCountsText(3, 0), "+3");
    EXPECT_EQ(ChangesView::lineCountsText(2, 1), "+2 \u22121");
    EXPECT_EQ(ChangesView::lineCountsText(0, 0), "");

    ChangesReview *review = f.store.activeTab()->review();
    // Small changes open by themselves; collapse everything, then open one by a click.
    for (const GitFileChange &change : review->shownChanges())
        review->fileState(change)->setExpanded(false);
    // Rows have no QLabel of their own, so an empty search means the bodies of all opened files
    // are gone. Without this wait, a leftover label could satisfy the search for the binary
    // message below.
    ASSERT_TRUE(waitUntil([&] { return f.changes()->list()->findChildren<QLabel *>().isEmpty(); }));
    QWidget *cart = f.rows().first();
    QTest::mouseClick(cart, Qt::LeftButton, {}, QPoint(60, cart->height() / 2));
    const GitFileChange cartChange = review->shownChanges().first();
    // The click must change the state at once, while the diff is read in the background and needs
    // the wait that follows.
    EXPECT_TRUE(review->fileState(cartChange)->isExpanded());
    ASSERT_TRUE(waitUntil([&] { return review->fileState(cartChange)->diff().has_value(); }, kProgramDeadlineMs));
    EXPECT_FALSE(review->fileState(cartChange)->diff()->lines.isEmpty());

    // The binary file says so at once.
    QWidget *binary = f.rows().at(1);
    QTest::mouseClick(binary, Qt::LeftButton, {}, QPoint(60, binary->height() / 2));
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *label : f.changes()->list()->findChildren<QLabel *>()) {
            if (label->text() == "Git treats this file as binary, so there are no lines to show.")
                return true;
        }
        return false;
    }));
}

TEST(ChangesView, MessagesOfACleanFolderAndOfAFolderOutsideGit)
{
    ChangesFixture f;
    f.write("a.txt", "a\n");
    f.git({"init", "-q"});
    f.git({"add", "."});
    f.git({"commit", "-q", "-m", "start"});
    const QString outside = QFileInfo(f.dir.path()).canonicalFilePath() + "/plain";
    QDir().mkpath(outside);
    f.store.openChanges("plain", outside, "ui");
    // Opened last, so this is the active tab whose message is checked first.
    f.store.openChanges("shop", f.repo, "ui");
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    ASSERT_TRUE(
        waitUntil([&] { return f.changes()->message() == "shop has no uncommitted changes."; }, kProgramDeadlineMs))
        << f.changes()->message().toStdString();
    f.store.selectTab(f.store.tabs().at(1).id());
    // Waits for a settled message. The check below only rules out a word, so it would also pass on
    // the loading text or an empty message.
    ASSERT_TRUE(waitUntil(
        [&] {
            return f.changes() != nullptr && f.changes()->message() != "Reading changes\u2026" &&
                !f.changes()->message().isEmpty();
        },
        kProgramDeadlineMs));
    EXPECT_FALSE(f.changes()->message().contains("uncommitted")) << f.changes()->message().toStdString();
}

TEST(ChangesView, AnOpenFilesHeaderStaysAtTheTopWhileItsDiffScrollsUnderIt)
{
    ChangesFixture f;
    QByteArray before, after;
    // All 120 lines differ, so each diff has 120 removed and 120 added lines, tall enough for the
    // scroll positions used below.
    for (int i = 0; i < 120; ++i) {
        before += "line " + QByteArray::number(i) + "\n";
        after += "changed " + QByteArray::number(i) + "\n";
    }
    f.write("a.txt", before);
    f.write("b.txt", before);
    f.git({"init", "-q"});
    f.git({"add", "."});
    f.git({"commit", "-q", "-m", "start"});
    f.write("a.txt", after);
    f.write("b.txt", after);
    f.store.openChanges("shop", f.repo, "ui");
    f.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
    ASSERT_TRUE(waitUntil([&] { return f.rowNames().size() == 2; }, kProgramDeadlineMs));
    ChangesReview *review = f.store.activeTab()->review();
    for (const GitFileChange &change : review->shownChanges())
        review->fileState(change)->setExpanded(true);
    // Having the diffs is not enough: the line widgets are built from them, and the scroll range
    // grows only after layout, hence the second wait below.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const GitFileChange &change : review->shownChanges()) {
                if (!review->fileState(change)->diff())
                    return false;
            }
            return f.changes()->findChildren<QWidget *>("fileDiffLines").size() == 2;
        },
        kProgramDeadlineMs));
    QScrollBar *bar = f.changes()->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 1000; }));
    EXPECT_EQ(f.changes()->pinnedHeader(), nullptr);

    // Inside a.txt's diff: its header is held at the top.
    bar->setValue(600);
    ASSERT_NE(f.changes()->pinnedHeader(), nullptr);
    EXPECT_EQ(f.changes()->pinnedHeader()->accessibleName(), "a.txt");
    EXPECT_EQ(f.changes()->pinnedHeader()->y(), 0);

    // b.txt's header pushes it up, then takes its place once its own diff runs under the top.
    QWidget *second = f.rows().at(1);
    bar->setValue(second->y() - 10);
    ASSERT_NE(f.changes()->pinnedHeader(), nullptr);
    // With 10 pixels left above b.txt's row, a header 28 pixels high has to start at 10 - 28 = -18
    // to end exactly where that row begins.
    EXPECT_EQ(f.changes()->pinnedHeader()->y(), -18);
    bar->setValue(second->y() + 5);
    ASSERT_NE(f.changes()->pinnedHeader(), nullptr);
    EXPECT_EQ(f.changes()->pinnedHeader()->accessibleName(), "b.txt");

    // A click on the held header folds its file like the row itself.
    bar->setValue(600);
    // Fetched after scrolling back, since the held header belonged to b.txt a moment ago and now
    // stands for a.txt, the first shown change.
    QWidget *pinned = f.changes()->pinnedHeader();
    QTest::mouseClick(pinned, Qt::LeftButton, {}, QPoint(60, pinned->height() / 2));
    EXPECT_FALSE(review->fileState(review->shownChanges().first())->isExpanded());
    bar->setValue(0);
    EXPECT_EQ(f.changes()->pinnedHeader(), nullptr);
}

TEST(ChangesView, Snapshots)
{
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        const QString name = which == BuiltInTheme::graphite ? QStringLiteral("graphite") : QStringLiteral("paper");
        ChangesFixture f;
        // The fixture has already built its view with graphite, so the paper round also checks
        // that a live view takes on new colors.
        f.theme.setColors(builtInThemeColors(which));
        makeChanges(f);
        f.store.openChanges("shop", f.repo, "ui");
        f.view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view.get()));
        ASSERT_TRUE(waitUntil([&] { return f.rowNames().size() == 4; }, kProgramDeadlineMs));
        ChangesReview *review = f.store.activeTab()->review();
        for (const GitFileChange &change : review->shownChanges())
            review->fileState(change)->setExpanded(change.path == "cart.js");
        // Small files open by themselves, so the picture must wait until the collapsed ones have
        // lost their labels and cart.js has its diff.
        ASSERT_TRUE(waitUntil(
            [&] {
                const GitFileChange cart = review->shownChanges().first();
                return review->fileState(cart)->diff().has_value() &&
                    f.changes()->list()->findChildren<QLabel *>().isEmpty();
            },
            kProgramDeadlineMs));
        saveSnapshot(f.view.get(), QStringLiteral("ChangesView-") + name);
    }
}

} // namespace
