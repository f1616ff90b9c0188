// A log filled before its view has a width (a pane built for a view that is not shown yet) draws
// the same rows as one filled while shown, at the first width and after a resize, and so does one
// that appears while a split is being dragged.

#include "Snapshot.h"
#include "support/EventLoop.h"

#include "ui/LayoutEnvironment.h"
#include "ui/Theme.h"
#include "ui/logs/LogTextView.h"
#include "ui/logs/UnifiedLogView.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

QList<LogEntry> fillWidthEntries()
{
    QList<LogEntry> out;
    const QDateTime when = QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0), Qt::LocalTime).toUTC();
    for (int i = 0; i < 60; ++i) {
        LogEntry e;
        e.timestamp = when.addSecs(i);
        // Short lines, sentences that wrap between words, and runs without a space.
        switch (i % 3) {
        case 0:
            e.content = QStringLiteral("\x1b[32mINFO\x1b[0m GET /api/items/%1 200").arg(i);
            break;
        case 1:
            e.content = QStringLiteral("compiled module %1 ").arg(i).repeated(9);
            break;
        default:
            e.content = QString(140 + i, QChar(u'a' + i % 26));
            e.stream = LogEntry::StreamType::standardError;
            break;
        }
        out.append(e);
    }
    return out;
}

enum class Fill { whileShown, beforeShown, whileDragging };

struct FillCase {
    const char *name;
    Fill fill;
    int firstWidth;
    int secondWidth;
};

void PrintTo(const FillCase &c, std::ostream *os)
{
    *os << c.name;
}

struct FillStage {
    Theme theme;
    LayoutEnvironment environment;
    std::unique_ptr<UnifiedLogView> view;
    UnifiedLogView::Inputs inputs;

    FillStage(Fill fill, int width)
    {
        view = std::make_unique<UnifiedLogView>(theme);
        view->setLayoutEnvironment(&environment);
        inputs.terminalFont = {QStringLiteral("DejaVu Sans Mono"), 12};
        inputs.logs = fillWidthEntries();
        inputs.logVersion = 1;
        view->resize(width, 300);
        if (fill == Fill::whileDragging)
            environment.setSplitDragging(true);
        if (fill == Fill::whileShown) {
            view->show();
            runPostedEvents();
        }
        view->update(inputs);
        if (fill != Fill::whileShown)
            view->show();
        runPostedEvents();
        if (fill == Fill::whileDragging) {
            environment.setSplitDragging(false);
            runPostedEvents();
        }
    }

    // Where every entry is drawn, its rows included.
    QList<QRect> rects() const
    {
        QList<QRect> out;
        for (const LogEntry &e : inputs.logs)
            out.append(view->entryRect(e.id));
        return out;
    }
    QImage image() const { return render(view->textView()->viewport()); }
    void resize(int width)
    {
        view->resize(width, 300);
        runPostedEvents();
    }
};

class LogFillWidth : public ::testing::TestWithParam<FillCase> {};

TEST_P(LogFillWidth, SameRowsAsALogFilledWhileShown)
{
    const FillCase &c = GetParam();
    FillStage reference(Fill::whileShown, c.firstWidth);
    FillStage stage(c.fill, c.firstWidth);
    ASSERT_EQ(stage.view->textView()->lineCount(), std::size_t(60));
    EXPECT_EQ(stage.view->textView()->wrapColumns(), reference.view->textView()->wrapColumns());
    EXPECT_EQ(stage.rects(), reference.rects());
    EXPECT_EQ(stage.image(), reference.image()) << "first width";
    // The long lines do wrap at this width, so the rows are really compared.
    EXPECT_GT(stage.rects()[2].height(), stage.view->textView()->lineHeight());

    reference.resize(c.secondWidth);
    stage.resize(c.secondWidth);
    EXPECT_EQ(stage.rects(), reference.rects());
    EXPECT_EQ(stage.image(), reference.image()) << "second width";
}

INSTANTIATE_TEST_SUITE_P(Cases, LogFillWidth,
                         ::testing::Values(FillCase{"FilledBeforeShownNarrowThenWide", Fill::beforeShown, 420, 760},
                                           FillCase{"FilledBeforeShownWideThenNarrow", Fill::beforeShown, 760, 420},
                                           FillCase{"AppearedDuringASplitDrag", Fill::whileDragging, 420, 760}),
                         [](const ::testing::TestParamInfo<FillCase> &info) { return std::string(info.param.name); });

// The area under the scroll bar's track belongs to the log: nothing of what was drawn there before
// (a stale frame, another widget) may show through it.
TEST(LogScrollBar, TheTrackIsPaintedWithTheLogsBackground)
{
    FillStage stage(Fill::whileShown, 420);
    LogTextView *text = stage.view->textView();
    ASSERT_TRUE(text->verticalScrollBar()->isVisible()) << "60 lines overflow 300 pixels";
    QImage image(stage.view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    static_cast<QWidget *>(stage.view.get())
        ->render(&image, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
    const QRect bar(text->verticalScrollBar()->mapTo(stage.view.get(), QPoint(0, 0)),
                    text->verticalScrollBar()->size());
    int stale = 0;
    for (int y = bar.top(); y <= bar.bottom(); ++y)
        for (int x = bar.left(); x <= bar.right(); ++x)
            stale += image.pixelColor(x, y) == QColor(Qt::magenta) ? 1 : 0;
    EXPECT_EQ(stale, 0) << "pixels under the scroll bar left unpainted";
}

// Plain text is wrapped without decoding; text with a character that needs decoding must break
// at the same places.
class LogWrapPlainAndDecoded : public ::testing::TestWithParam<int> {};

TEST_P(LogWrapPlainAndDecoded, BreakAtTheSameOffsets)
{
    FillStage stage(Fill::whileShown, GetParam());
    const QString words = QStringLiteral("compile step %1 of the long build ").repeated(7);
    const QString run = QString(230, u'z');
    QList<LogEntry> logs;
    for (const QString &text :
         {words, words.chopped(1) + QStringLiteral("\u2192"), run, run.chopped(1) + QStringLiteral("\u2192")}) {
        LogEntry e;
        e.content = text;
        logs.append(e);
    }
    stage.inputs.logs = logs;
    stage.inputs.logVersion = 2;
    stage.view->update(stage.inputs);
    runPostedEvents();
    LogTextView *text = stage.view->textView();
    // The offset at which every row of an entry starts, read back from where it is drawn.
    const auto rowOffsets = [&](const LogEntry &e) {
        QList<int> offsets;
        const QRect rect = stage.view->entryRect(e.id);
        for (int y = rect.top() + 2; y < rect.bottom(); y += text->lineHeight())
            offsets.append(text->positionAt(QPoint(int(text->width() * 0.6), y))->offset);
        return offsets;
    };
    for (int pair : {0, 2}) {
        const QRect plain = stage.view->entryRect(logs[pair].id);
        EXPECT_GT(plain.height(), text->lineHeight());
        EXPECT_EQ(plain.height(), stage.view->entryRect(logs[pair + 1].id).height());
        EXPECT_EQ(rowOffsets(logs[pair]), rowOffsets(logs[pair + 1]));
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, LogWrapPlainAndDecoded, ::testing::Values(300, 420, 777),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return QStringLiteral("Width%1").arg(info.param).toStdString();
                         });

} // namespace
