// The new-worktree sheet: which branches count as existing, the base choices and the note about
// .worktreeinclude as tables; and over a real repository and state, the folder suggested from the
// typed branch, a creation that makes the worktree and closes the sheet, one git refuses, and the
// host told once that the sheet closed, a turn after a sheet that did not finish is gone.

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "StateHarness.h"

#include "file_views/NewWorktreeSheet.h"
#include "model/BuiltInTheme.h"
#include "state/LiveWorktrees.h"
#include "support/EventLoop.h"
#include "ui/SettingsMenuPicker.h"
#include "ui/SettingsTextField.h"
#include "ui/Theme.h"
#include "ui/ThemedLabel.h"
#include "worktrees/WorktreeStore.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Checks the sheet at two levels: its static functions on plain values, and whole sheets over a
// git repository that SheetState makes on disk. A test on a whole sheet first waits for the
// worktree store to settle and know the project as a repository. Each sheet then loads its
// branches by itself, so tests wait for branches() before filling in fields. The outcome is read
// from the files on disk, from failure(), or from the callback that tells the host of the close.
TEST(NewWorktreeSheet, ExistingBranchesBaseChoicesAndTheIncludedFilesNote)
{
    const WorktreeBranches branches{{"main", "dev"}, {"origin/main", "origin/feature"}, QString("main")};
    struct Exists {
        const char *typed;
        bool exists;
    };
    // Spaces around the name are ignored, and a remote branch counts by its name without the
    // remote: "feature" exists through origin/feature, while "origin/feature" typed in full does
    // not.
    for (const Exists &c :
         {Exists{"main", true}, Exists{"  feature ", true}, Exists{"origin/feature", false}, Exists{"new", false}})
        EXPECT_EQ(NewWorktreeSheet::branchExists(branches, c.typed), c.exists) << c.typed;
    // With no branches loaded yet, nothing counts as existing and there is no base to choose.
    EXPECT_FALSE(NewWorktreeSheet::branchExists(std::nullopt, "main"));
    // Local branches come first, then the remote ones, each in the order given.
    EXPECT_EQ(NewWorktreeSheet::baseChoices(branches), (QStringList{"main", "dev", "origin/main", "origin/feature"}));
    EXPECT_TRUE(NewWorktreeSheet::baseChoices(std::nullopt).isEmpty());

    EXPECT_EQ(NewWorktreeSheet::includedFilesNote(QStringList{"a", "b", "c", "d"}, "shop"),
              "Bramblet copies a, b, c, d into the worktree, as .worktreeinclude says.");
    // Four names are written out and the rest counted: six files give four names and "2 more".
    EXPECT_EQ(NewWorktreeSheet::includedFilesNote(QStringList{"a", "b", "c", "d", "e", "f"}, "shop"),
              "Bramblet copies a, b, c, d and 2 more into the worktree, as .worktreeinclude says.");
    // An empty list and no list are different cases: here files are named but none is found, while
    // without a list the sheet gives its general note about ignored files.
    EXPECT_EQ(NewWorktreeSheet::includedFilesNote(QStringList{}, "shop"),
              "None of the files named in .worktreeinclude are in shop right now, so Bramblet copies nothing.");
    EXPECT_TRUE(NewWorktreeSheet::includedFilesNote(std::nullopt, "shop").startsWith("A new worktree has no ignored"));
}

// A committed repository called shop, an app state with worktrees switched on, and a workspace
// holding the project. The state and store pointers refer to objects made through the harness and
// are not deleted here.
struct SheetState {
    TempDir repoDir;
    QString root;
    StateHarness h;
    AppState *state = nullptr;
    WorktreeStore *store = nullptr;
    Project shop;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    // Shared with the sheets' close callbacks: a sheet destroyed without finishing calls its
    // callback at a later turn, possibly after this fixture is gone.
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);

    // Passes name, email, signing and first branch on the command line, so the result does not
    // depend on the machine's git settings and the branch is main, as the tests expect. A failed
    // ASSERT leaves only this helper, so its caller carries on.
    void git(const QStringList &arguments)
    {
        const ProgramResult result =
            runProgram("git",
                       QStringList{"-c", "user.name=T", "-c", "user.email=t@example.com", "-c", "commit.gpgsign=false",
                                   "-c", "init.defaultBranch=main", "-C", root} +
                           arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    SheetState()
    {
        // The temporary folder may be reached through a symbolic link, while git reports resolved
        // paths, so the root is resolved before it is used.
        root = QFileInfo(repoDir.path()).canonicalFilePath() + "/shop";
        QDir().mkpath(root);
        repoDir.write("shop/README", "x\n");
        repoDir.write("shop/.gitignore", ".env\n");
        repoDir.write("shop/.env", "KEY=1\n");
        // .env is both ignored by git and named here, so it reaches a new worktree only if it is
        // copied.
        repoDir.write("shop/.worktreeinclude", ".env\n");
        git({"init", "-q"});
        git({"add", "README", ".gitignore", ".worktreeinclude"});
        // A worktree needs a commit to start from, and main does not exist as a branch until there
        // is one.
        git({"commit", "-q", "-m", "start"});
        {
            // The block ends the seed's life before h.make() builds the state, so the changed
            // settings are in place by then.
            auto seed = h.seed();
            Configuration::Settings settings = seed->manager->configuration().settings;
            settings.experimental.worktrees = true;
            settings.guide.didCreateStartView = true;
            seed->manager->updateSettings(settings);
        }
        h.worktrees->live = std::make_shared<LiveWorktrees>();
        state = &h.make();
        h.load();
        store = state->neighbours().worktrees->store();
        shop.id = QUuid::createUuid();
        shop.name = "shop";
        shop.rootPath = root;
        Workspace workspace = makeWorkspace("W", {});
        workspace.folders = {shop};
        state->addWorkspace(workspace);
    }
    // Sheets from one fixture share the same flag, so a test that opens a second one has to set it
    // back to false first.
    std::unique_ptr<NewWorktreeSheet> sheet()
    {
        return std::make_unique<NewWorktreeSheet>(*state, *store, theme, shop, std::nullopt,
                                                  [closed = closed] { *closed = true; });
    }
};

TEST(NewWorktreeSheet, SuggestsAFolderCreatesTheWorktreeAndShowsARefusal)
{
    SheetState f;
    ASSERT_NE(f.store, nullptr);
    // The store learns about the repository by running git, hence the longer deadline meant for
    // programs.
    ASSERT_TRUE(
        waitUntil([&] { return f.store->isSettled() && f.store->isRepositoryProject(f.shop); }, kProgramDeadlineMs));
    auto sheet = f.sheet();
    sheet->resize(480, 560);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    ASSERT_TRUE(waitUntil([&] { return sheet->branches().has_value(); }, kProgramDeadlineMs));
    EXPECT_EQ(sheet->branches()->defaultBranch, QString("main"));
    // Nothing is typed yet, so there is no branch to create.
    EXPECT_FALSE(sheet->createButton()->isEnabled());

    // The spaces test trimming: the suggested folder must end in the bare name.
    sheet->branchField()->lineEdit()->setText("  login-fix ");
    const QString suggested = sheet->folderField()->text();
    EXPECT_TRUE(suggested.endsWith("login-fix")) << suggested.toStdString();
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    // A folder the user types stops the suggestions.
    const QString target = QFileInfo(f.repoDir.path()).canonicalFilePath() + "/shop-login";
    sheet->folderField()->lineEdit()->setText(target);
    // The text does change here, from the padded name to the bare one, so a sheet still suggesting
    // folders would overwrite the target.
    sheet->branchField()->lineEdit()->setText("login-fix");
    EXPECT_EQ(sheet->folderField()->text(), target);
    // The note comes some time after the sheet opens, so the labels are searched again until one
    // has the exact text.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (ThemedLabel *label : sheet->findChildren<ThemedLabel *>()) {
                if (label->text() == "Bramblet copies .env into the worktree, as .worktreeinclude says.")
                    return true;
            }
            return false;
        },
        kProgramDeadlineMs));
    saveSnapshot(sheet.get(), "NewWorktreeSheet-graphite");
    f.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    saveSnapshot(sheet.get(), "NewWorktreeSheet-paper");

    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    // If the sheet does not close in time, the message shows the failure it reports.
    ASSERT_TRUE(waitUntil([&] { return *f.closed; }, kProgramDeadlineMs))
        << sheet->failure().value_or("").toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + "/README"));
    EXPECT_TRUE(QFileInfo::exists(target + "/.env")); // copied as .worktreeinclude says

    // The same branch again: git refuses and the sheet says why, keeping what was typed.
    *f.closed = false;
    auto again = f.sheet();
    again->show();
    ASSERT_TRUE(waitUntil([&] { return again->branches().has_value(); }, kProgramDeadlineMs));
    // main is checked out in the repository itself and the target folder is already filled, and
    // git refuses a new worktree on either ground.
    again->branchField()->lineEdit()->setText("main");
    again->folderField()->lineEdit()->setText(target);
    QTest::mouseClick(again->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return again->failure().has_value(); }, kProgramDeadlineMs));
    // A refusal leaves the sheet open, with Create enabled for another try.
    EXPECT_FALSE(*f.closed);
    EXPECT_EQ(again->branchField()->text(), "main");
    EXPECT_TRUE(again->createButton()->isEnabled());
}

// Presented over a window as the program does: every row at its full height, once the branches
// are in, and choosing an agent to start (which shows "Open in") keeps Create where it was.
TEST(NewWorktreeSheet, PresentedOverAWindowItsRowsKeepTheirHeight)
{
    SheetState f;
    ASSERT_NE(f.store, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return f.store->isSettled() && f.store->isRepositoryProject(f.shop); }, kProgramDeadlineMs));
    QWidget window;
    window.resize(1200, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The sheet is released from its unique_ptr because the dialog that presents it takes it over;
    // deleting the dialog at the end of the test cleans up both.
    NewWorktreeSheet *sheet = f.sheet().release();
    QPointer<QDialog> dialog = sheet->presentAsSheet(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
    ASSERT_TRUE(waitUntil([&] { return sheet->branches().has_value(); }, kProgramDeadlineMs));
    // True when both fields have at least the height they ask for and no visible wrapped label is
    // lower than its text needs at its current width. A layout that squeezes rows to fit fails
    // here.
    const auto rowsWhole = [&] {
        for (QWidget *row :
             {static_cast<QWidget *>(sheet->branchField()), static_cast<QWidget *>(sheet->folderField())})
            if (row->height() < row->sizeHint().height())
                return false;
        for (QLabel *label : sheet->findChildren<QLabel *>()) {
            if (label->isVisible() && label->wordWrap() && label->height() < label->heightForWidth(label->width()))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(rowsWhole, kProgramDeadlineMs))
        << "branch " << sheet->branchField()->height() << " of " << sheet->branchField()->sizeHint().height();
    saveSnapshot(dialog.data(), "NewWorktreeSheet-presented-graphite");
    // Taken in screen coordinates, so it shows a move of the button whether the layout or the
    // dialog itself shifts.
    const QPoint create = sheet->createButton()->mapToGlobal(QPoint());
    auto *starts = sheet->findChild<SettingsMenuPicker *>(QStringLiteral("startsIn"));
    ASSERT_NE(starts, nullptr);
    starts->setSelection(QStringLiteral("shell"));
    // The signal is sent by hand, to stand for the user's choice in the menu.
    Q_EMIT starts->selectionChanged(QStringLiteral("shell"));
    EXPECT_TRUE(waitUntil(rowsWhole, kProgramDeadlineMs));
    // Lets waiting layout requests run first, so the position compared is the final one.
    test::runPostedEvents();
    EXPECT_EQ(sheet->createButton()->mapToGlobal(QPoint()), create) << "Create stays under the pointer";
    f.theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    saveSnapshot(dialog.data(), "NewWorktreeSheet-presented-paper");
    delete dialog.data();
}

TEST(NewWorktreeSheet, ItsHostHearsOnceThatItClosedAfterTheSheetIsGone)
{
    SheetState f;
    ASSERT_NE(f.store, nullptr);
    // Destroyed by its window without finishing, or finished (Cancel) and then destroyed.
    for (bool finishes : {false, true}) {
        SCOPED_TRACE(finishes ? "finished" : "closed");
        // A counter rather than the fixture's flag, since a second call would not show in a bool.
        // It is shared because the callback may run after the sheet is gone.
        auto told = std::make_shared<int>(0);
        auto sheet =
            std::make_unique<NewWorktreeSheet>(*f.state, *f.store, f.theme, f.shop, std::nullopt, [told] { ++*told; });
        if (finishes) {
            QPushButton *cancel = nullptr;
            for (QPushButton *button : sheet->findChildren<QPushButton *>()) {
                if (button->text() == "Cancel")
                    cancel = button;
            }
            ASSERT_NE(cancel, nullptr);
            cancel->click();
            // Cancel tells the host during the click itself.
            EXPECT_EQ(*told, 1);
        }
        sheet.reset();
        // The host may be closing the sheet right now: it hears of it at the next turn.
        EXPECT_EQ(*told, finishes ? 1 : 0);
        ASSERT_TRUE(runPostedEvents());
        // Both ways end at one call: the finished sheet's destruction adds none, and the
        // unfinished one's call has arrived by now.
        EXPECT_EQ(*told, 1);
    }
}

} // namespace
