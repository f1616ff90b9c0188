// Quick add over a real application state and board store in the test's folder: which workspace
// and projects it offers, its keys, the screenshot from a capture stand-in, one card for two
// submits, and a save that fails while the panel stays open with the reason.

#include "Snapshot.h"
#include "StateHarness.h"

#include "config/KanbanBoardStore.h"
#include "config/ScreenshotStorage.h"
#include "model/BuiltInTheme.h"
#include "model/Error.h"
#include "model/KanbanOperations.h"
#include "state/PanelUIStore.h"
#include "state/SelectionStore.h"
#include "tasks/BrowserCapture.h"
#include "tasks/QuickAddTaskView.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

struct FakeBrowserCapture : BrowserCapture {
    bool live = true;
    std::optional<QUuid> session = QUuid::createUuid();
    // Read when a capture runs, so a test can switch it after an earlier view has already
    // captured.
    bool fails = false;
    int captures = 0;
    bool hasBrowserAvailable() const override { return live; }
    std::optional<QUuid> screenshotSessionId() const override { return session; }
    // This is a coroutine, so the Error does not leave the call itself but reaches whoever awaits
    // the task. The counter goes up before the check and so includes failed attempts.
    QCoro::Task<ScreenshotCapture::CaptureResult> takeScreenshot(QUuid) override
    {
        ++captures;
        if (fails) {
            throw Error(QStringLiteral("The page is gone"));
        }
        QImage page(1200, 800, QImage::Format_RGB32);
        page.fill(QColor(0x20, 0x60, 0xA0));
        QPainter(&page).fillRect(100, 100, 400, 200, Qt::white);
        co_return ScreenshotCapture::CaptureResult{page, *ScreenshotCapture::scaledJPEGData(page, 2048, 0.8),
                                                   QStringLiteral("image/jpeg")};
    }
};

// The path is only recorded here; no folder is made on disk. Each call gives a new id, so two
// folders with the same name would still be different projects.
Project quickAddFolder(const QString &name, const QString &path)
{
    Project project{};
    project.id = QUuid::createUuid();
    project.name = name;
    project.rootPath = path;
    return project;
}

// Judges the file by its content, whatever its suffix says. The result is empty when the program
// cannot be started, which fails the callers' startsWith checks.
QString describedFileType(const QString &path)
{
    QProcess file;
    file.start(QStringLiteral("file"), {QStringLiteral("-b"), path});
    file.waitForFinished(60000);
    return QString::fromUtf8(file.readAllStandardOutput());
}

// GoogleTest makes a new fixture object for each test, so the state, the theme and the close
// counter never carry over from one test to the next.
class QuickAddTaskViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = &h.make();
        h.load();
        shop = quickAddFolder(QStringLiteral("shop"), h.dir.filePath(QStringLiteral("shop")));
        docs = quickAddFolder(QStringLiteral("docs"), h.dir.filePath(QStringLiteral("docs")));
        Service web = makeService(QStringLiteral("web"));
        // The service sits in the second folder on purpose: selecting it has to change the order
        // of the offered projects, which a service in the first folder could not show.
        web.projectId = docs.id;
        serviceInDocs = web.id;
        store = makeWorkspace(QStringLiteral("Store"), {web});
        store.folders = {shop, docs};
        // The list takes a copy of the workspace, so its folders have to be filled in before this
        // call.
        state->setWorkspaces({store});
        state->selectionStore().setSelectedWorkspaceId(store.id);
        state->selectionStore().setSelectedLayoutId(std::nullopt);
        StateHarness::settle();
    }

    // Sets the counter back to zero, so closes counts for the latest view only. The view gets a
    // plain pointer to the capture, so tests declare the capture before the view and it is
    // destroyed after it. A load that times out is recorded with EXPECT, because ASSERT cannot be
    // used in a function that returns a value.
    std::unique_ptr<QuickAddTaskView> open(BrowserCapture *capture = nullptr)
    {
        closes = 0;
        auto view = std::make_unique<QuickAddTaskView>(*state, theme, capture, [this] { ++closes; });
        view->resize(900, 640);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return view->isLoaded(); }));
        return view;
    }
    // Waits for the load before it dereferences the cached board, and returns a copy. A copy taken
    // before a save does not show the new card, so tests call this again afterwards.
    KanbanBoard boardOf(const QUuid &workspace)
    {
        KanbanBoardStore *boards = state->configManager().kanbanBoardStore(workspace);
        QCoro::waitFor(boards->loadBoard());
        return *boards->cachedBoard();
    }
    // Goes through the board's whole card list, whichever column a card is in, so 1 rules out a
    // duplicate and 0 rules out a card left by a failed save.
    qsizetype cardsTitled(const QUuid &workspace, const QString &title)
    {
        const KanbanBoard board = boardOf(workspace);
        return std::count_if(board.cards.cbegin(), board.cards.cend(),
                             [&](const KanbanCard &card) { return card.title == title; });
    }

    StateHarness h;
    AppState *state = nullptr;
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    Project shop{};
    Project docs{};
    QUuid serviceInDocs;
    Workspace store;
    // Raised through the fixture pointer captured in open(). The views are locals of the test body
    // and are gone before the fixture is.
    int closes = 0;
};

TEST_F(QuickAddTaskViewTest, TheWorkspaceAndProjectsComeFromWhatIsOnScreen)
{
    auto view = open();
    EXPECT_EQ(view->resolvedWorkspaceId(), store.id);
    EXPECT_EQ(view->availableProjects(), (QList<Project>{shop, docs}));
    // Nothing but the workspace is selected, so the first folder in the list is the choice.
    EXPECT_EQ(view->selectedProjectId(), shop.id);
    EXPECT_TRUE(view->showsProjectPicker());
    // The view is destroyed before the selection changes, so the next checks are about what a
    // newly opened one reads.
    view.reset();

    // A selected service puts its folder first, and the board opens with it chosen.
    state->selectionStore().setSelectedProjectId(serviceInDocs);
    view = open();
    // The selection store was given the id of the service, not of a folder. The link to docs is
    // the service's projectId.
    EXPECT_EQ(view->availableProjects(), (QList<Project>{docs, shop}));
    EXPECT_EQ(view->selectedProjectId(), docs.id);
    view.reset();

    // Focus selected and nothing else: the first workspace.
    state->selectionStore().setSelectedProjectId(std::nullopt);
    Workspace second = makeWorkspace(QStringLiteral("Solo"));
    second.folders = {quickAddFolder(QStringLiteral("only"), h.dir.filePath(QStringLiteral("only")))};
    state->addWorkspace(second);
    state->selectionStore().setSelectedWorkspaceId(AppState::focusWorkspaceId);
    view = open();
    // The second workspace was added after the fixture's one, so store is still the first.
    EXPECT_EQ(view->resolvedWorkspaceId(), store.id);
    view.reset();

    // One folder: no project row, and that folder without a choice.
    state->selectionStore().setSelectedWorkspaceId(second.id);
    view = open();
    EXPECT_FALSE(view->showsProjectPicker());
    EXPECT_TRUE(view->projectRow()->isHidden());
    // Nobody chose a project here, so this asks for the effective one, which has to be the
    // workspace's only folder.
    EXPECT_EQ(view->effectiveProjectId(), second.folders[0].id);
    EXPECT_TRUE(view->noProjectNotice()->isHidden());
}

TEST_F(QuickAddTaskViewTest, AWorkspaceWithoutFoldersBlocksSubmitAndSaysSo)
{
    Workspace bare = makeWorkspace(QStringLiteral("Bare"));
    state->addWorkspace(bare);
    state->selectionStore().setSelectedWorkspaceId(bare.id);
    auto view = open();
    EXPECT_FALSE(view->noProjectNotice()->isHidden());
    // With a title typed in, the missing project is what is left to keep the button disabled.
    QTest::keyClicks(view->titleField(), QStringLiteral("Orphan"));
    EXPECT_FALSE(view->addButton()->isEnabled());
    // Made after the typing, so the single line expected below has to come from the Return key.
    const LogCapture log;
    // Return goes to the title field and not through the disabled button, so the submit path has
    // to refuse by itself.
    QTest::keyClick(view->titleField(), Qt::Key_Return);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral(
        "[QuickAddTask] Submit blocked: no project selected (availableProjects=0, selectedProjectId=nil")));
    EXPECT_EQ(view->focusedField(), QuickAddTaskView::Field::title);
    EXPECT_EQ(closes, 0);
}

TEST_F(QuickAddTaskViewTest, TabAndTheRowKeysMoveAndChoose)
{
    FakeBrowserCapture capture;
    auto view = open(&capture);
    using F = QuickAddTaskView::Field;
    ASSERT_TRUE(view->board().has_value());
    const QList<KanbanLabel> labels = view->board()->labels;
    // The label steps below move to the second label and compare with labels[1], so a shorter list
    // has to stop the test here.
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(view->focusedField(), F::title);
    // Finds the widget for a field, so each key goes to the one the view itself reports as
    // focused. The switch has no default, which lets compilers warn when a new Field value is not
    // handled.
    const auto fieldWidget = [&](F field) -> QWidget * {
        switch (field) {
        case F::title:
            return view->titleField();
        case F::labels:
            return view->labelRow();
        case F::projects:
            return view->projectRow();
        case F::description:
            return view->descriptionField();
        case F::screenshot:
            return view->screenshotBox();
        }
        return nullptr;
    };
    const QList<F> forward = {F::labels, F::projects, F::description, F::screenshot, F::title};
    for (F expected : forward) {
        QTest::keyClick(fieldWidget(*view->focusedField()), Qt::Key_Tab);
        EXPECT_EQ(view->focusedField(), expected);
    }
    const QList<F> backward = {F::screenshot, F::description, F::projects, F::labels, F::title};
    for (F expected : backward) {
        QTest::keyClick(fieldWidget(*view->focusedField()), Qt::Key_Backtab);
        EXPECT_EQ(view->focusedField(), expected);
    }
    // The title had the focus for one Tab and one Backtab, and neither may end up as text.
    EXPECT_TRUE(view->titleField()->text().isEmpty());

    // Labels: no wrap at either end; Space toggles the highlighted one.
    QTest::keyClick(view->titleField(), Qt::Key_Tab);
    // The highlight starts at 0, so Left has nowhere to go. The Right after it leads to 1, which
    // is why Space then selects labels[1].
    QTest::keyClick(view->labelRow(), Qt::Key_Left);
    EXPECT_EQ(view->highlightedLabelIndex(), 0);
    QTest::keyClick(view->labelRow(), Qt::Key_Right);
    QTest::keyClick(view->labelRow(), Qt::Key_Space);
    EXPECT_EQ(view->selectedLabelIds(), QSet<QUuid>{labels[1].id});
    // Presses Right two times more than there are labels. With three labels that is five presses
    // from index 1, and the highlight has to stop at 2.
    for (int i = 0; i < labels.size() + 2; ++i) {
        QTest::keyClick(view->labelRow(), Qt::Key_Right);
    }
    EXPECT_EQ(view->highlightedLabelIndex(), labels.size() - 1);
    // Projects: Right then Space chooses the second.
    QTest::keyClick(view->labelRow(), Qt::Key_Tab);
    EXPECT_EQ(view->highlightedProjectIndex(), 0);
    QTest::keyClick(view->projectRow(), Qt::Key_Right);
    QTest::keyClick(view->projectRow(), Qt::Key_Space);
    EXPECT_EQ(view->selectedProjectId(), docs.id);
    // A click on the chosen project keeps it.
    view->projectChips()[1]->click();
    EXPECT_EQ(view->selectedProjectId(), docs.id);
    // Return in a row submits, which with an empty title only focuses the title.
    QTest::keyClick(view->projectRow(), Qt::Key_Return);
    EXPECT_EQ(view->focusedField(), F::title);
}

TEST_F(QuickAddTaskViewTest, TwoSubmitsAddOneCardAtTheTopOfTheFirstColumn)
{
    auto view = open();
    ASSERT_TRUE(view->board().has_value());
    view->labelChips()[0]->click();
    // The spaces and the tab around the title, like the line breaks around the description, have
    // to be gone from the stored card.
    view->titleField()->setText(QStringLiteral("  Write release notes \t"));
    view->descriptionField()->setPlainText(QStringLiteral("\n for 2.0 \n"));
    QTest::keyClick(view->titleField(), Qt::Key_Return);
    // Ctrl+Return from the window, while the first is saving or once it is on the board.
    view->submit();
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    // The callback only counts, so the view still exists after it has closed and can be asked to
    // submit a third time.
    view->submit();
    // Lets queued work run first, so a late second close would be counted before the check.
    runPostedEvents();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(cardsTitled(store.id, QStringLiteral("Write release notes")), 1);
    const KanbanBoard board = boardOf(store.id);
    QList<KanbanColumn> columns = board.columns;
    // The first column is the one with the lowest order, which need not be the first in the list,
    // so a copy is sorted.
    sortKanbanColumnsByOrder(columns);
    // Columns hold only card ids, so the card is looked up in the board's list. The pointer goes
    // into the local board, which lives to the end of the test.
    const KanbanCard *top = nullptr;
    for (const KanbanCard &card : board.cards) {
        if (card.id == columns.first().cardIds.first()) {
            top = &card;
        }
    }
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->title, QStringLiteral("Write release notes"));
    EXPECT_EQ(top->description, QStringLiteral("for 2.0"));
    EXPECT_EQ(top->projectId, shop.id);
    EXPECT_EQ(top->labelIds, QList<QUuid>{board.labels[0].id});
    EXPECT_FALSE(top->hasScreenshot);
}

TEST_F(QuickAddTaskViewTest, TheScreenshotIsWrittenAsCapturedAndCountedOnTheCard)
{
    FakeBrowserCapture capture;
    auto view = open(&capture);
    EXPECT_FALSE(view->screenshotBox()->isHidden());
    view->screenshotBox()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isCapturing(); }));
    // The wait above would also end at once if no capture had begun, so the image itself has to be
    // checked.
    ASSERT_TRUE(view->capturedImage().has_value());
    EXPECT_TRUE(view->showsScreenshotNotice());
    // The flag is kept in the application state and not in the view, which is how the second panel
    // below knows about it.
    EXPECT_TRUE(state->panelUIStore().interface().hasShownScreenshotNotice);
    for (BuiltInTheme which : {BuiltInTheme::graphite, BuiltInTheme::paper}) {
        theme.setColors(builtInThemeColors(which));
        // The title is typed in the graphite pass only. The paper pass types an empty string, so
        // the same view is shown in both themes without doubling the title.
        QTest::keyClicks(view->titleField(), which == BuiltInTheme::graphite ? QStringLiteral("Fix the header") : "");
        runPostedEvents();
        saveSnapshot(view.get(), QStringLiteral("QuickAddTask-") + builtInThemeId(which));
    }
    QTest::keyClick(view->titleField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    const KanbanBoard board = boardOf(store.id);
    const auto card = std::find_if(board.cards.cbegin(), board.cards.cend(),
                                   [](const KanbanCard &c) { return c.title == u"Fix the header"; });
    ASSERT_NE(card, board.cards.cend());
    EXPECT_TRUE(card->hasScreenshot);
    ScreenshotStorage *shots = state->configManager().screenshotStorage();
    EXPECT_TRUE(describedFileType(shots->imagePath(card->id)).startsWith(u"JPEG"));
    EXPECT_TRUE(describedFileType(shots->thumbnailPath(card->id)).startsWith(u"PNG"));

    // A second panel shows no notice again; a failed capture turns the option off.
    capture.fails = true;
    auto again = open(&capture);
    const LogCapture log;
    again->screenshotBox()->click();
    ASSERT_TRUE(waitUntil([&] { return !again->isCapturing(); }));
    EXPECT_FALSE(again->screenshotBox()->isChecked());
    EXPECT_FALSE(again->showsScreenshotNotice());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[QuickAddTask] Screenshot capture failed: The page is gone")));
}

TEST_F(QuickAddTaskViewTest, ASaveThatFailsKeepsThePanelOpenWithTheReason)
{
    FakeBrowserCapture capture;
    auto view = open(&capture);
    view->screenshotBox()->click();
    // The picture is in memory before the folder is blocked, so it is the save that fails and not
    // the capture.
    ASSERT_TRUE(waitUntil([&] { return view->capturedImage().has_value(); }));
    // A file where the screenshots folder should be: the screenshot cannot be written.
    const QString folder = state->configManager().screenshotStorage()->baseFolder();
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::keyClicks(view->titleField(), QStringLiteral("Keep me"));
    QTest::keyClick(view->titleField(), Qt::Key_Return);
    // A failed save never raises closes, so the end of the saving state is what can be waited for.
    ASSERT_TRUE(waitUntil([&] { return !view->isSaving(); }));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(view->errorText().startsWith(u"The screenshot could not be saved"));
    // The typed title has to survive the failure, since the retry below submits it without typing
    // it again.
    EXPECT_EQ(view->titleField()->text(), QStringLiteral("Keep me"));
    EXPECT_EQ(cardsTitled(store.id, QStringLiteral("Keep me")), 0);
    runPostedEvents();
    saveSnapshot(view.get(), QStringLiteral("QuickAddTask-failed-graphite"));

    // Without the screenshot it goes through.
    QFile::remove(folder);
    // The box is still on from the first click, so this one turns it off.
    view->screenshotBox()->click();
    view->submit();
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    // Exactly one card shows that the failed attempt left nothing behind.
    EXPECT_EQ(cardsTitled(store.id, QStringLiteral("Keep me")), 1);
}

TEST_F(QuickAddTaskViewTest, TheCopyFollowsNewerRevisionsOfItsWorkspaceOnly)
{
    auto view = open();
    const qint64 loaded = view->boardRevision();
    KanbanBoard board = boardOf(store.id);
    board.labels.clear();
    // Changes the board directly in the store, past the view, which has to notice it without being
    // reopened.
    state->configManager().kanbanBoardStore(store.id)->setBoard(board);
    // Waits for any higher revision rather than the next number, so the test does not depend on
    // how far one change raises it.
    ASSERT_TRUE(waitUntil([&] { return view->boardRevision() > loaded; }));
    EXPECT_TRUE(view->board()->labels.isEmpty());
    EXPECT_TRUE(view->labelRow()->isHidden());
    // Another workspace's board changes nothing here.
    const qint64 now = view->boardRevision();
    Workspace other = makeWorkspace(QStringLiteral("Other"));
    state->addWorkspace(other);
    // The other board is put back as it was read; the call is there to make that store report a
    // change.
    state->configManager().kanbanBoardStore(other.id)->setBoard(boardOf(other.id));
    // Queued notices are handled before the comparison; otherwise the revision could look
    // unchanged only because nothing had arrived yet.
    runPostedEvents();
    EXPECT_EQ(view->boardRevision(), now);
}

} // namespace
} // namespace bramblet::test
