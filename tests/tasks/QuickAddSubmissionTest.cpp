// Quick add's submission over a real board store and screenshot storage on a temporary profile:
// where the card lands, what its screenshot files hold, and what happens when they cannot be
// written.

#include "tasks/QuickAddSubmission.h"
#include "config/ConfigurationManager.h"
#include "config/KanbanBoardStore.h"
#include "config/KanbanChangesInFlight.h"
#include "config/ScreenshotCapture.h"
#include "config/ScreenshotStorage.h"
#include "model/KanbanOperations.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSettings>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace bramblet::test {
namespace {

// Every test builds its own QuickAddHarness, which loads a ConfigurationManager on a fresh
// temporary folder and runs coroutines to their end with QCoro::waitFor, so the test bodies read
// as sequential code. A test that needs a special starting state edits the copy it got from
// board() and puts it back with setBoard. It then calls submit() and compares the QuickAddOutcome
// with a second read of the board. The workspace id can be shared because no two harnesses share a
// profile.
const QUuid kQuickAddWorkspace = QUuid::fromString(QStringLiteral("{7D2E4B1C-0A9F-4E3D-B6C5-1F8E2A3B4C01}"));

// Members are destroyed in reverse order, so the manager goes first, while the settings it was
// given a pointer to and the folder under both still exist.
struct QuickAddHarness {
    TempDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    std::unique_ptr<ConfigurationManager> manager;

    QuickAddHarness()
    {
        ConfigurationManager::Options options;
        options.profileRoot = dir.filePath(QStringLiteral("root"));
        options.userDefaults = &defaults;
        options.commitSink = [](const QString &) {};
        manager = std::make_unique<ConfigurationManager>(options);
        QCoro::waitFor(manager->load());
    }
    KanbanBoardStore &store() { return *manager->kanbanBoardStore(kQuickAddWorkspace); }
    // The load is awaited before cachedBoard() is dereferenced without a check. The result is a
    // copy, so a test's edits reach the store only through setBoard.
    KanbanBoard board()
    {
        QCoro::waitFor(store().loadBoard());
        return *store().cachedBoard();
    }
    QuickAddOutcome submit(const KanbanCard &card, std::optional<QuickAddScreenshot> screenshot = std::nullopt)
    {
        return QCoro::waitFor(saveQuickAddCard(*manager, kQuickAddWorkspace, card, std::move(screenshot)));
    }
};

// columnId stays unset because the submission chooses the column; a test that adds a card directly
// has to set it.
KanbanCard newCard(const QString &title, QList<QUuid> labels = {})
{
    KanbanCard card;
    card.id = QUuid::createUuid();
    card.title = title;
    card.projectId = QUuid::createUuid();
    card.labelIds = std::move(labels);
    card.createdAt = card.updatedAt = QDateTime::currentDateTimeUtc();
    return card;
}

// What a browser capture hands over: the page image, its JPEG bytes and a PNG thumbnail.
QuickAddScreenshot capture()
{
    QImage page(1200, 800, QImage::Format_RGB32);
    page.fill(QColor(0x20, 0x60, 0xA0));
    // The temporary painter ends with this statement, so the drawing is complete before the page
    // is encoded.
    QPainter(&page).fillRect(100, 100, 400, 200, Qt::white);
    // At a width of 300 the 1200 x 800 page becomes 800 * 300 / 1200 = 200 high, the size checked
    // for the thumbnail below.
    return QuickAddScreenshot{*ScreenshotCapture::scaledJPEGData(page, 2048, 0.8),
                              *ScreenshotCapture::scaledPNGData(page, 300)};
}

// Asks the file program, which judges by content and not by the name's suffix. If it cannot be
// started the result is empty, and the startsWith checks fail.
QString fileType(const QString &path)
{
    QProcess file;
    file.start(QStringLiteral("file"), {QStringLiteral("-b"), path});
    file.waitForFinished(kProgramDeadlineMs);
    return QString::fromUtf8(file.readAllStandardOutput());
}

TEST(QuickAddSubmission, TheCardGoesOnTopOfTheLowestOrderedColumnWithTheBoardsLabelsOnly)
{
    QuickAddHarness h;
    KanbanBoard board = h.board();
    board.columns[0].order = 5;
    board.columns[2].order = -1; // "In Progress" comes first
    KanbanCard older = newCard(QStringLiteral("older"));
    older.columnId = board.columns[2].id;
    ASSERT_TRUE(kanban::addCard(board, older, false));
    h.store().setBoard(board);

    const QUuid known = board.labels[1].id;
    // The first label id is random and unknown to the board, so it has to be dropped while the
    // second one stays.
    const KanbanCard card = newCard(QStringLiteral("quick"), {QUuid::createUuid(), known});
    const QuickAddOutcome outcome = h.submit(card);
    ASSERT_TRUE(outcome.added.has_value()) << outcome.error.value_or(QString()).toStdString();
    EXPECT_FALSE(outcome.error.has_value());
    const KanbanBoard after = h.board();
    EXPECT_EQ(after.columns[2].cardIds.first(), card.id);
    const auto stored =
        std::find_if(after.cards.cbegin(), after.cards.cend(), [&](const KanbanCard &c) { return c.id == card.id; });
    ASSERT_NE(stored, after.cards.cend());
    EXPECT_EQ(stored->labelIds, QList<QUuid>{known});
    EXPECT_FALSE(stored->hasScreenshot);
    // A change announced for the save has to be withdrawn once it is done; the failing save below
    // checks the same.
    EXPECT_EQ(KanbanChangesInFlight::instance().count(), 0);
}

TEST(QuickAddSubmission, TheScreenshotIsWrittenFirstAndDecodesByContent)
{
    QuickAddHarness h;
    const KanbanCard card = newCard(QStringLiteral("with a picture"));
    const QuickAddOutcome outcome = h.submit(card, capture());
    ASSERT_TRUE(outcome.added.has_value()) << outcome.error.value_or(QString()).toStdString();
    EXPECT_TRUE(outcome.added->hasScreenshot);
    ScreenshotStorage *storage = h.manager->screenshotStorage();
    EXPECT_TRUE(fileType(storage->imagePath(card.id)).startsWith(QStringLiteral("JPEG image data")))
        << fileType(storage->imagePath(card.id)).toStdString();
    EXPECT_TRUE(fileType(storage->thumbnailPath(card.id)).startsWith(QStringLiteral("PNG image data, 300 x 200")))
        << fileType(storage->thumbnailPath(card.id)).toStdString();
    const std::optional<QImage> thumbnail = QCoro::waitFor(storage->loadThumbnail(card.id));
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->size(), QSize(300, 200));
    // A new board holds no cards, so the first one is the submitted card.
    EXPECT_TRUE(h.board().cards.first().hasScreenshot);
}

TEST(QuickAddSubmission, AScreenshotThatCannotBeWrittenKeepsTheCardOutAndSaysWhy)
{
    QuickAddHarness h;
    // A file where the screenshots folder should be: the folder cannot be made (also as root).
    const QString folder = h.manager->screenshotStorage()->baseFolder();
    // Only the parent is made. If the folder itself existed as a directory, opening the blocker
    // would fail and stop the test.
    QDir().mkpath(QFileInfo(folder).path());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    const qsizetype cardsBefore = h.board().cards.size();

    const QuickAddOutcome outcome = h.submit(newCard(QStringLiteral("kept in the sheet")), capture());
    EXPECT_FALSE(outcome.added.has_value());
    ASSERT_TRUE(outcome.error.has_value());
    // Only the start is compared, as the reason after it comes from the failed write.
    EXPECT_TRUE(outcome.error->startsWith(QStringLiteral("The screenshot could not be saved: ")))
        << outcome.error->toStdString();
    EXPECT_EQ(h.board().cards.size(), cardsBefore);
    EXPECT_EQ(KanbanChangesInFlight::instance().count(), 0);
}

TEST(QuickAddSubmission, ABoardWithoutColumnsTakesNoCardAndSaysSo)
{
    QuickAddHarness h;
    KanbanBoard board = h.board();
    board.columns.clear();
    h.store().setBoard(board);
    const KanbanCard card = newCard(QStringLiteral("nowhere to go"));
    const QuickAddOutcome outcome = h.submit(card, capture());
    EXPECT_FALSE(outcome.added.has_value());
    EXPECT_EQ(outcome.error, QStringLiteral("The board has no columns. Add a column to the board first."));
    EXPECT_TRUE(h.board().cards.isEmpty());
    // A picture was handed over too, so this shows that no image file is left behind for a card
    // that was refused.
    EXPECT_FALSE(QFile::exists(h.manager->screenshotStorage()->imagePath(card.id)));
}

} // namespace
} // namespace bramblet::test
