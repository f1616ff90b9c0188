// The log views: coloured output of a real service drawn in the theme's terminal colours, the
// incremental plan against a real bounded buffer, links and local servers, following the end,
// revealing an entry, selection and its menu, filtering and pattern tints, wrapping, and a log of
// a hundred thousand lines. Snapshots in both themes when BRAMBLET_SNAPSHOT_DIR is set.

#include "Snapshot.h"
#include "UiTestSupport.h"
#include "support/EventLoop.h"

#include "model/BuiltInTheme.h"
#include "processes/LogBuffer.h"
#include "processes/ProcessManager.h"
#include "processes/ServiceViewModel.h"
#include "ui/ChromeIconButton.h"
#include "ui/FindBar.h"
#include "ui/LayoutEnvironment.h"
#include "ui/logs/LogTextView.h"
#include "ui/logs/UnifiedLogView.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

const char *const monoFamily = "DejaVu Sans Mono";

TerminalFontSettings testFont(double size = 12)
{
    return {QString::fromLatin1(monoFamily), size};
}

// The day is fixed and the time is taken in the machine's own zone before it becomes UTC. The
// view's prefix shows local time, so an entry made for 9:30:04 reads 09:30:04 in whatever zone the
// tests run, and the find test can search for it.
QDateTime localTime(int h, int m, int s)
{
    return QDateTime(QDate(2026, 3, 2), QTime(h, m, s), Qt::LocalTime).toUTC();
}

// The id comes from LogEntry itself, and the tests look entries up by it later. Keep the entry
// that was shown: a second call with the same text makes a different entry to the view.
LogEntry makeEntry(const QString &content, LogEntry::StreamType stream = LogEntry::StreamType::standardOutput,
                   QDateTime when = localTime(9, 30, 0))
{
    LogEntry e;
    e.content = content;
    e.stream = stream;
    e.timestamp = when;
    return e;
}

QList<LogEntry> numbered(int count, int from = 0)
{
    QList<LogEntry> out;
    for (int i = from; i < from + count; ++i) {
        out.append(makeEntry(QStringLiteral("line %1").arg(i)));
    }
    return out;
}

// The text the view should hold for these entries: prefix, content without its colour codes, and a
// line break after each entry, the last one included. The prefix comes from the view's own
// prefixFor, so a comparison with this text checks order and content but not how the time is
// written.
QString shownText(const QList<LogEntry> &entries)
{
    QString out;
    for (const LogEntry &e : entries) {
        out += UnifiedLogView::prefixFor(e) + ANSIParser::stripColorCodes(e.content) + u'\n';
    }
    return out;
}

// Looks the colour up in the palette that goes with the theme's brightness, so one test can state
// its expectation as an index for light and dark themes alike.
QColor ansi(const Theme &theme, int index)
{
    const auto palette = theme.isLight() ? ANSIParser::Palette::light : ANSIParser::Palette::dark;
    const HexColor c = ANSIParser::paletteColor(palette, index);
    return QColor(c.red, c.green, c.blue);
}

// A view of a fixed size in a theme, with inputs the test changes step by step.
struct ViewStage {
    // The theme must outlive the stage, so tests declare it first; a later setColors on it reaches
    // this view. The view is shown at once to give it a real width, but it gets no lines until
    // show() or update() is called.
    explicit ViewStage(Theme &theme, QSize size = QSize(640, 320))
        : view(theme)
    {
        inputs.terminalFont = testFont();
        view.resize(size);
        view.show();
    }
    void show(QList<LogEntry> logs)
    {
        inputs.logs = std::move(logs);
        // Each call hands over a higher version, even for the same list, so the view takes it as
        // new log content. Tests that want to change some other input and leave the version alone
        // call view.update(inputs) themselves.
        inputs.logVersion = ++version;
        view.update(inputs);
        // Lets work the view has queued run before the test looks at the result.
        test::runPostedEvents();
    }
    // Draws the viewport alone, without the frame of the outer view. Rectangles from entryRect and
    // entryContentRect are in the viewport's coordinates too, so they can be used on this image as
    // they are.
    QImage image() { return render(view.textView()->viewport()); }
    UnifiedLogView view;
    UnifiedLogView::Inputs inputs;
    std::uint64_t version = 0;
};

struct NoHost : ServiceHost {
    QString shellPath() const override { return QStringLiteral("/bin/sh"); }
};

// The theme and the snapshot names come from ThemedTest; each test of this class runs once for
// every theme in contrastingThemes.
class LogViewThemed : public ThemedTest {};

// Takes the whole way from a running process to pixels: the view model starts the command, its
// output lands in the buffer, the view follows the buffer, and the image is compared with the
// colours the escape codes ask for.
TEST_P(LogViewThemed, ColouredLinesOfARealServiceAreDrawnInTheLogPalette)
{
    test::TempDir folder;
    NoHost host;
    ProcessManager manager;
    LogBuffer buffer(1000, 0.01);
    Service service;
    service.id = QUuid::createUuid();
    service.name = QStringLiteral("web");
    service.workingDirectory = folder.path();
    // Each coloured line resets its colour at its end, so a colour found on a later line would be
    // a leak. The last line has no code at all, which makes its red the view's own doing. The exec
    // replaces the shell with sleep, so the service is still running when the lines are checked.
    service.command = QStringLiteral(
        "printf '\\033[31mred alert\\033[0m\\n\\033[32mgreen ok\\033[0m\\n\\033[1;34mbold blue\\033[0m\\n"
        "\\033[38;5;208morange 256\\033[0m\\n\\033[38;2;10;200;120mtrue colour\\033[0m\\nplain text\\n"
        "ERROR: failed to bind\\n'; exec sleep 30");
    // The view model is handed pointers to the manager, the buffer and the host, so these are
    // declared before it and go away after it.
    ServiceViewModel vm(service, &manager, &buffer, &host);

    ViewStage stage(theme, QSize(560, 260));
    stage.view.followBuffer(&buffer, stage.inputs);
    ASSERT_TRUE(QCoro::waitFor(vm.start()));
    // Finds a line by its text without colour codes and returns a copy, which stays valid when the
    // buffer changes. The answer is empty until the line has arrived, and that is what the wait
    // below relies on.
    const auto entryFor = [&](const QString &text) -> std::optional<LogEntry> {
        for (const LogEntry &e : buffer.entries()) {
            if (ANSIParser::stripColorCodes(e.content) == text) {
                return e;
            }
        }
        return std::nullopt;
    };
    // Both halves are needed. The last line in the buffer means the earlier ones are there too,
    // but the view may still be a version behind, and an image taken then would lack rows.
    ASSERT_TRUE(test::waitUntil([&] {
        return entryFor(QStringLiteral("ERROR: failed to bind")) &&
            stage.view.lastRenderedVersion() == buffer.version();
    }));
    test::runPostedEvents();

    struct Expect {
        const char *text;
        QColor color;
    };
    // Codes 31, 32 and 34 stand for palette entries 1, 2 and 4, and bold leaves blue at 4. Entry
    // 208 lies in the 6x6x6 colour cube: 208 - 16 = 192 = 5 * 36 + 2 * 6 + 0, so its levels are 5,
    // 2 and 0, which are 255, 135 and 0.
    const Expect expected[] = {
        {"red alert", ansi(theme, 1)},
        {"green ok", ansi(theme, 2)},
        {"bold blue", ansi(theme, 4)},
        {"orange 256", QColor(255, 135, 0)},
        {"true colour", QColor(10, 200, 120)},
        {"plain text", theme.text()},
        {"ERROR: failed to bind", theme.isLight() ? QColor(0xB9, 0x1C, 0x1C) : theme.fixed(FixedColor::errorRed)},
    };
    const QImage image = stage.image();
    for (const Expect &e : expected) {
        const auto entry = entryFor(QString::fromLatin1(e.text));
        ASSERT_TRUE(entry) << e.text;
        // The range counts characters of the text without colour codes and starts after the
        // prefix, so this rectangle covers the words and leaves out the time.
        const QRect rect = stage.view.entryContentRect(entry->id, 0, int(qstrlen(e.text)));
        ASSERT_FALSE(rect.isEmpty()) << e.text;
        EXPECT_TRUE(anyPixelIs(image, rect, e.color, 40)) << e.text << " not drawn in " << e.color.name().toStdString();
        // And no other line's colour leaked into it.
        for (const Expect &other : expected) {
            // Compares just those pairs where both colours are strong and their hues lie more than
            // 30 degrees apart. Two reds would find each other in any case, and a grey has no hue
            // to compare. The tolerance is tighter than above because the blended edges of glyphs
            // produce many in-between colours.
            if (&other != &e && std::abs(other.color.hue() - e.color.hue()) > 30 && other.color.saturation() > 80 &&
                e.color.saturation() > 80) {
                EXPECT_FALSE(anyPixelIs(image, rect, other.color, 12)) << e.text << " holds " << other.text;
            }
        }
        // One pixel to the left of the words is the gap after the prefix, where the plain
        // background must show.
        EXPECT_TRUE(pixelIs(image, rect.topLeft() + QPoint(0, 0) - QPoint(1, 0), theme.pane())) << e.text;
    }
    // Standard error is marked in the prefix, drawn in the prefix colour.
    const auto error = entryFor(QStringLiteral("ERROR: failed to bind"));
    EXPECT_TRUE(stage.view.textView()->text().contains(UnifiedLogView::prefixFor(*error) +
                                                       QStringLiteral("ERROR: failed to bind")));
    // The command prints this line to standard output like all the others, so the mark does not
    // depend on the stream the process wrote to.
    EXPECT_TRUE(UnifiedLogView::prefixFor(*error).endsWith(u"] [ERR] "));
    const QRect errorRow = stage.view.entryRect(error->id);
    const QColor prefixColor = theme.isLight() ? QColor(0x5B, 0x62, 0x70) : theme.textSecondary();
    // The first 60 pixels of the row hold part of the time, well clear of the red message.
    EXPECT_TRUE(anyPixelIs(image, QRect(errorRow.left(), errorRow.top(), 60, errorRow.height()), prefixColor, 40));
    saveSnapshot(&stage.view, snap(QStringLiteral("UnifiedLogView-service")));
    // Ends the sleep that would otherwise run on for its 30 seconds, and waits for that while the
    // manager, the buffer and the host still exist.
    QCoro::waitFor(vm.stop());
}

TEST_P(LogViewThemed, PatternTintsFilterMatchesLinksAndSelectionAreDrawn)
{
    ViewStage stage(theme, QSize(620, 300));
    // The checks below refer to these by index: 1 holds the link, 2 and 5 are the requests the
    // filter keeps, 3 matches the warning pattern and 4 the error pattern. Entries 6 and 7, with
    // wide characters and a wrapped line, are there for the snapshot.
    QList<LogEntry> logs{
        makeEntry(QStringLiteral("\x1b[32m✓\x1b[0m compiled client in 812ms"), LogEntry::StreamType::standardOutput,
                  localTime(9, 30, 1)),
        makeEntry(QStringLiteral("  \x1b[1mLocal:\x1b[0m   http://localhost:5173/"),
                  LogEntry::StreamType::standardOutput, localTime(9, 30, 1)),
        makeEntry(QStringLiteral("GET /api/users 200 14ms"), LogEntry::StreamType::standardOutput, localTime(9, 30, 2)),
        makeEntry(QStringLiteral("warning: deprecated option --legacy"), LogEntry::StreamType::standardOutput,
                  localTime(9, 30, 3)),
        makeEntry(QStringLiteral("\x1b[31mError: connect ECONNREFUSED 127.0.0.1:5432\x1b[0m"),
                  LogEntry::StreamType::standardError, localTime(9, 30, 4)),
        makeEntry(QStringLiteral("GET /api/orders 500 3ms"), LogEntry::StreamType::standardOutput, localTime(9, 30, 5)),
        makeEntry(QStringLiteral("日本語のログ行 and emoji 🚀 keep their cells"), LogEntry::StreamType::standardOutput,
                  localTime(9, 30, 6)),
        makeEntry(QStringLiteral("a long line that wraps under its own text rather than under the time: "
                                 "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor"),
                  LogEntry::StreamType::standardOutput, localTime(9, 30, 7)),
    };
    stage.show(logs);
    LogPattern refused{QUuid::createUuid(),           QStringLiteral("Refused"),   QStringLiteral("ECONNREFUSED"),
                       LogPattern::PatternType::text, LogPattern::Severity::error, true};
    LogPattern deprecated{QUuid::createUuid(),
                          QStringLiteral("Deprecated"),
                          QStringLiteral("deprecated \\w+"),
                          LogPattern::PatternType::regex,
                          LogPattern::Severity::warning,
                          true};
    // The patterns arrive after the lines have been drawn, so rows already on screen have to take
    // on their tint.
    stage.view.setPatternResolver(LogPatternResolver({refused}, {deprecated}, {}));
    LogTextView *text = stage.view.textView();
    // Select the request lines, as a user dragging over them would.
    const QRect request = stage.view.entryRect(logs[2].id);
    // The events go to the viewport, which is the widget that receives the mouse in a scroll area.
    // Press and release are 140 pixels apart on one row, so the selection stays inside this entry.
    QTest::mousePress(text->viewport(), Qt::LeftButton, {}, QPoint(request.left() + 100, request.center().y()));
    QTest::mouseMove(text->viewport(), QPoint(request.left() + 240, request.center().y()));
    QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, QPoint(request.left() + 240, request.center().y()));
    ASSERT_TRUE(text->hasSelection());

    const QImage image = stage.image();
    const QColor errorColor = Theme::colorFromHex(LogPattern::colorHex(LogPattern::Severity::error, !theme.isLight()));
    const QColor warningColor =
        Theme::colorFromHex(LogPattern::colorHex(LogPattern::Severity::warning, !theme.isLight()));
    const QRect refusedRow = stage.view.entryRect(logs[4].id);
    const QRect warningRow = stage.view.entryRect(logs[3].id);
    // The column at x = 1 lies left of the text and shows a matched row's severity colour
    // undiluted. Entry 2 matches no pattern, so the pane's colour shows there, although part of
    // that row is selected.
    EXPECT_TRUE(pixelIs(image, QPoint(1, refusedRow.center().y()), errorColor));
    EXPECT_TRUE(pixelIs(image, QPoint(1, warningRow.center().y()), warningColor));
    EXPECT_TRUE(pixelIs(image, QPoint(1, stage.view.entryRect(logs[2].id).center().y()), theme.pane()));
    // The link is drawn in the link colour with its underline.
    const QColor link = theme.isLight() ? QColor(0x1D, 0x5F, 0xB8) : QColor(0x41, 0x9C, 0xFF);
    const QString localLine = ANSIParser::stripColorCodes(logs[1].content);
    // Found in the text without colour codes, as the view counts it: two spaces, "Local:" and
    // three more spaces put the address at 11.
    const int at = int(localLine.indexOf(u"http"));
    EXPECT_TRUE(anyPixelIs(image, stage.view.entryContentRect(logs[1].id, at, 22), link, 30));
    saveSnapshot(&stage.view, snap(QStringLiteral("UnifiedLogView-marks")));

    // Two of the eight entries contain this text. The others stay in the log but get no row, so
    // their rectangle is empty.
    stage.view.setFilterText(QStringLiteral("GET /api"));
    EXPECT_EQ(text->shownLineCount(), 2u);
    EXPECT_TRUE(stage.view.entryRect(logs[0].id).isEmpty());
    const QImage filtered = stage.image();
    // The rows have moved up, so the rectangle must be read after the filter is set. The eight
    // characters are "GET /api", which opens this entry's content.
    const QRect match = stage.view.entryContentRect(logs[5].id, 0, 8);
    // The match is washed with the accent: its background is neither the pane nor the text.
    EXPECT_FALSE(pixelIs(filtered, QPoint(match.left() + 1, match.bottom() - 1), theme.pane(), 6));
    saveSnapshot(render(&stage.view), snap(QStringLiteral("UnifiedLogView-filtered")));
}

INSTANTIATE_TEST_SUITE_P(Themes, LogViewThemed, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

// The plan against a real bounded buffer: what a flush changes is what the view changes.
TEST(UnifiedLogViewTest, FollowsABoundedBufferByAppendingAndTrimming)
{
    Theme theme;
    LogBuffer buffer(10, 0.01);
    ViewStage stage(theme);
    stage.view.followBuffer(&buffer, stage.inputs);
    // Flushing by hand delivers the lines to the view at once instead of after the buffer's own
    // delay, so the plan can be read on the next line without waiting.
    const auto flushWith = [&](const QList<LogEntry> &entries) {
        for (const LogEntry &e : entries) {
            buffer.append(e);
        }
        buffer.flush();
    };
    // Text, order of ids and version are checked together, because the view keeps all three and
    // each could fall out of step with the buffer by itself.
    const auto expectShows = [&](const char *step) {
        EXPECT_EQ(stage.view.textView()->text(), shownText(buffer.entries())) << step;
        QList<QUuid> ids;
        for (const LogEntry &e : buffer.entries()) {
            ids.append(e.id);
        }
        EXPECT_EQ(stage.view.renderedEntryOrder(), ids) << step;
        EXPECT_EQ(stage.view.lastRenderedVersion(), buffer.version()) << step;
    };

    flushWith(numbered(10));
    // Filling an empty view counts as an append too, here and again after the clear.
    EXPECT_EQ(stage.view.lastPlan(), UnifiedLogView::Plan::append);
    expectShows("first ten");

    // A full buffer drops its 3 oldest and gains 5... of which the buffer keeps the last 10.
    const QList<LogEntry> more = numbered(3, 10);
    flushWith(more);
    EXPECT_EQ(stage.view.lastPlan(), UnifiedLogView::Plan::append);
    expectShows("three more, three dropped");

    // A new version with the same entries changes nothing.
    UnifiedLogView::Inputs same = stage.inputs;
    same.logs = buffer.entries();
    // The version jumps although no entry differs. The view has to find that out from the entries,
    // leave the text alone and still remember the new version.
    same.logVersion = buffer.version() + 100;
    stage.view.update(same);
    EXPECT_EQ(stage.view.lastPlan(), UnifiedLogView::Plan::noChange);
    EXPECT_EQ(stage.view.lastRenderedVersion(), buffer.version() + 100);

    // A reveal of a kept entry highlights its own line after the trim.
    const LogEntry kept = buffer.entries()[4];
    UnifiedLogView::Inputs reveal = same;
    reveal.scrollToEntryId = kept.id;
    int completed = 0;
    reveal.onScrollComplete = [&] { ++completed; };
    // Log and version are the same as in the update before; the entry to scroll to is the one real
    // difference. The request must be carried out even when there is nothing to draw.
    stage.view.update(reveal);
    EXPECT_EQ(completed, 1);
    const QImage image = stage.image();
    const QRect row = stage.view.entryRect(kept.id);
    const QRect neighbour = stage.view.entryRect(buffer.entries()[5].id);
    const QColor pane = theme.pane();
    // Nine pixels in and one above the row's bottom edge there is background and no glyph, so the
    // highlight shows as a colour other than the pane's. The same spot one row further down proves
    // that the highlight ends with its own line.
    EXPECT_FALSE(pixelIs(image, QPoint(row.left() + 9, row.bottom() - 1), pane, 6));
    EXPECT_TRUE(pixelIs(image, QPoint(neighbour.left() + 9, neighbour.bottom() - 1), pane));
    // The inputs still name the entry, as they do in every update until the owner clears the
    // request. Without a memory of what it has revealed, the view would pull the reader back each
    // time.
    stage.view.update(reveal);
    EXPECT_EQ(completed, 1) << "the same entry is revealed once";

    // Cleared: the text empties; the next entry is appended to the empty text.
    buffer.clear();
    buffer.flush();
    // No shown line is left to append after, so the text is rebuilt, in this case to nothing.
    EXPECT_EQ(stage.view.lastPlan(), UnifiedLogView::Plan::fullRender);
    expectShows("cleared");
    flushWith(numbered(1, 50));
    EXPECT_EQ(stage.view.lastPlan(), UnifiedLogView::Plan::append);
    expectShows("after the clear");

    // Cleared and refilled between two updates: the last shown entry is gone, so all is redrawn.
    LogBuffer refilled(10, 0.01);
    for (const LogEntry &e : numbered(2, 60)) {
        refilled.append(e);
    }
    refilled.flush();
    // Following a second buffer has the same effect as a clear and refill the view did not see
    // happen: none of the new ids is on screen, so there is no common line from which to append.
    stage.view.followBuffer(&refilled, stage.inputs);
    EXPECT_EQ(stage.view.lastPlan(), UnifiedLogView::Plan::fullRender);
    EXPECT_EQ(stage.view.textView()->text(), shownText(refilled.entries()));
}

// Goes through the three states of a request: the entry is not in the log, it arrives in this very
// update, and it has been rendered by an earlier one. The last state is the one that scrolls and
// calls back.
TEST(UnifiedLogViewTest, AnEntryIsRevealedOnlyOnceItIsRendered)
{
    Theme theme;
    ViewStage stage(theme, QSize(400, 120));
    // Shortened so the test can wait for the highlight to end. Both are set before the reveal that
    // uses them.
    stage.view.revealHoldMs = 20;
    stage.view.revealFadeMs = 20;
    QList<LogEntry> logs = numbered(100);
    const LogEntry late = makeEntry(QStringLiteral("the line a notification named"));
    int completed = 0;
    stage.inputs.onScrollComplete = [&] { ++completed; };
    stage.inputs.scrollToEntryId = late.id;
    stage.show(logs); // not there yet: nothing happens
    EXPECT_EQ(completed, 0);
    logs.append(late);
    // A hundred lines follow the named one, so a view of 120 pixels that stands at the end does
    // not show it, and the reveal really has to scroll.
    logs.append(numbered(100, 100));
    stage.show(logs); // rendered after the reveal step of this update
    EXPECT_EQ(completed, 0);
    // The same list under a new version. The entry was rendered by the call before, so the reveal
    // step now finds it.
    stage.show(logs);
    EXPECT_EQ(completed, 1);
    const QRect row = stage.view.entryRect(late.id);
    // The rectangle is relative to the viewport, so a top of at least 0 and a bottom within its
    // height mean that the whole row is visible.
    EXPECT_GE(row.top(), 0);
    EXPECT_LE(row.bottom(), stage.view.textView()->viewport()->height());
    EXPECT_TRUE(stage.view.textView()->isFlashing());
    EXPECT_TRUE(test::waitUntil([&] { return !stage.view.textView()->isFlashing(); }));
    // The same kind of background spot as in the buffer test: once the highlight has faded, the
    // pane's own colour is back.
    EXPECT_TRUE(pixelIs(stage.image(), QPoint(row.left() + 9, row.bottom() - 1), theme.pane()));
}

TEST(UnifiedLogViewTest, FollowsTheEndWithinFiftyPixelsAndReportsLeavingAndReturning)
{
    Theme theme;
    ViewStage stage(theme, QSize(500, 200));
    QList<bool> reports;
    // Collects each report in order, so the test sees how often the view reported as well as what
    // it said.
    stage.inputs.onAutoScrollStateChanged = [&](bool attached) { reports.append(attached); };
    QList<LogEntry> logs = numbered(200);
    stage.show(logs);
    QScrollBar *bar = stage.view.textView()->verticalScrollBar();
    // The bar is judged once the first render is complete. Landing at the end by itself is no
    // change of state, so nothing has been reported.
    ASSERT_TRUE(test::waitUntil([&] { return stage.view.hasCompletedInitialRender(); }));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(reports.isEmpty());

    // 40 pixels up still counts as the bottom: new lines keep following.
    bar->setValue(bar->maximum() - 40);
    logs.append(numbered(5, 200));
    stage.show(logs);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(reports.isEmpty());

    // 60 pixels up is away: reported once, and new lines leave the view where it is.
    bar->setValue(bar->maximum() - 60);
    // The report may arrive a moment later, so it is waited for. Comparing whole lists also guards
    // against repeats: a second false would spoil the comparison with false, true further down.
    ASSERT_TRUE(test::waitUntil([&] { return reports == QList<bool>{false}; }));
    // Names the line under a point near the top edge by its sequence number. Together with the
    // bar's value this shows that neither the position nor the line seen there has changed.
    const auto topLine = [&] { return stage.view.textView()->positionAt(QPoint(20, 10))->seq; };
    const auto before = topLine();
    const int value = bar->value();
    logs.append(numbered(20, 205));
    stage.show(logs);
    // The 20 new lines are added below and nothing is removed above, so the same value still shows
    // the same line.
    EXPECT_EQ(bar->value(), value);
    EXPECT_EQ(topLine(), before);

    // Back at the bottom: reported once more.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(test::waitUntil([&] { return reports == (QList<bool>{false, true}); }));

    // A new trigger jumps to the end even when scrolled far up.
    bar->setValue(0);
    // A fresh id is what makes this a new request. The log version is unchanged, so the jump must
    // not depend on new lines, nor on the view having been at the end.
    stage.inputs.scrollToBottomTrigger = QUuid::createUuid();
    stage.view.update(stage.inputs);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(UnifiedLogViewTest, LinksAreMarkedAndLocalServersReportedOnceAndClickedApart)
{
    Theme theme;
    ViewStage stage(theme, QSize(700, 200));
    QList<QUrl> detected;
    QList<QUrl> clicked;
    QList<QUrl> opened;
    stage.inputs.onLocalhostDetected = [&](const QUrl &url) { detected.append(url); };
    stage.inputs.onLocalhostLinkClicked = [&](const QUrl &url) { clicked.append(url); };
    stage.view.openLink = [&](const QUrl &url) { opened.append(url); };
    // Colour codes cut the first address in two, just before the port, so it can be found only in
    // the text without them. The second entry names the same port by number address, and the last
    // address is followed by a full stop that is not part of it.
    const QList<LogEntry> logs{
        makeEntry(QStringLiteral("  ➜  Local:   \x1b[36mhttp://localhost:\x1b[1m5173\x1b[22m/\x1b[39m")),
        makeEntry(QStringLiteral("also on http://127.0.0.1:5173/app")),
        makeEntry(QStringLiteral("health http://localhost/status and docs at https://example.com/docs.")),
    };
    stage.show(logs);
    ASSERT_TRUE(test::waitUntil([&] { return !detected.isEmpty(); }));
    // The wait ends with the first report. Running what is still queued gives a second, unwanted
    // report the chance to arrive before the list is compared.
    test::runPostedEvents();
    EXPECT_EQ(detected, QList<QUrl>{QUrl(QStringLiteral("http://localhost:5173/"))});
    LogTextView *text = stage.view.textView();
    // Lines are numbered on from firstSeq, so entry i is found at firstSeq + i. A line that does
    // not exist gives an empty list, which fails the comparison instead of following a null
    // pointer.
    const auto linksOf = [&](int i) {
        const LogTextView::Line *line = text->line(text->firstSeq() + std::uint64_t(i));
        return line ? line->links : std::vector<QUrl>{};
    };
    EXPECT_EQ(linksOf(1), std::vector<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:5173/app"))});
    EXPECT_EQ(linksOf(2),
              (std::vector<QUrl>{QUrl(QStringLiteral("http://localhost/status")),
                                 QUrl(QStringLiteral("https://example.com/docs"))}));

    // Looks the piece up in the line's content, aims at the middle of its third character and
    // clicks there. The events are run afterwards so that the link's action has happened when the
    // lists are checked.
    const auto clickOn = [&](int entry, const QString &piece) {
        const QString content = text->line(text->firstSeq() + std::uint64_t(entry))->content;
        const int at = int(content.indexOf(piece));
        const QPoint point = stage.view.entryContentRect(logs[entry].id, at + 2, 1).center();
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, point);
        test::runPostedEvents();
    };
    // The pointer turns into a hand over a link only.
    const QString first = text->line(text->firstSeq())->content;
    QTest::mouseMove(text->viewport(),
                     stage.view.entryContentRect(logs[0].id, int(first.indexOf(u"http")) + 3, 1).center());
    EXPECT_EQ(text->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // Character 3 is one of the spaces after the arrow, so this point is over the text but off the
    // link.
    QTest::mouseMove(text->viewport(), stage.view.entryContentRect(logs[0].id, 3, 1).center());
    EXPECT_EQ(text->viewport()->cursor().shape(), Qt::IBeamCursor);

    clickOn(0, QStringLiteral("http://localhost:5173"));
    EXPECT_EQ(clicked, QList<QUrl>{QUrl(QStringLiteral("http://localhost:5173/"))});
    EXPECT_TRUE(opened.isEmpty());
    clickOn(2, QStringLiteral("https://example.com"));
    clickOn(2, QStringLiteral("http://localhost/status"));
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl(QStringLiteral("https://example.com/docs")),
                           QUrl(QStringLiteral("http://localhost/status"))}));
    EXPECT_EQ(clicked.size(), 1);

    // A full re-render (zoom) does not report the same server again.
    const int lineHeight = text->lineHeight();
    // The zoom makes the view build every line again and find the links again. The servers already
    // reported must survive that, or each zoom step would announce them anew.
    stage.inputs.zoomLevel = 1.5;
    stage.show(logs);
    test::runPostedEvents();
    EXPECT_GT(text->lineHeight(), lineHeight);
    EXPECT_EQ(text->lineCount(), 3u);
    EXPECT_EQ(detected.size(), 1);
}

struct LogLinkCase {
    const char *name;
    const char *line;
    // The addresses expected from the line, in the order they appear; empty when the line has
    // none.
    std::vector<const char *> links;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// LogLinkCase. A failing case is then printed by its name and not as raw bytes.
void PrintTo(const LogLinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class LinkDetection : public ::testing::TestWithParam<LogLinkCase> {};

TEST_P(LinkDetection, FindsTheAddressesOfALogLine)
{
    Theme theme;
    ViewStage stage(theme);
    stage.show({makeEntry(QString::fromUtf8(GetParam().line))});
    const LogTextView::Line *line = stage.view.textView()->line(stage.view.textView()->firstSeq());
    ASSERT_TRUE(line);
    // Both sides are compared as strings, so a failure prints readable addresses.
    std::vector<QString> found;
    for (const QUrl &url : line->links) {
        found.push_back(url.toString());
    }
    std::vector<QString> expected;
    for (const char *link : GetParam().links) {
        expected.push_back(QString::fromUtf8(link));
    }
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LinkDetection,
    ::testing::Values(
        LogLinkCase{"sentenceEnd", "Docs: https://example.com/guide.", {"https://example.com/guide"}},
        LogLinkCase{"inParentheses", "(see http://example.com/a)", {"http://example.com/a"}},
        LogLinkCase{
            "balancedParentheses", "wiki http://en.example.org/Foo_(bar) ok", {"http://en.example.org/Foo_(bar)"}},
        LogLinkCase{
            "quoted", "fetch \"https://api.example.com/v1?q=1&b=2\" failed", {"https://api.example.com/v1?q=1&b=2"}},
        LogLinkCase{"bareWww", "visit www.example.com now", {"http://www.example.com"}},
        LogLinkCase{"ipv6Loopback", "listening on http://[::1]:8080/", {"http://[::1]:8080/"}},
        LogLinkCase{"two", "a http://a.test/1, b https://b.test/2;", {"http://a.test/1", "https://b.test/2"}},
        LogLinkCase{"none", "no address in ftp-like text or example.com", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UnifiedLogViewTest, ZoomFontAndThemeChangesRebuildWithTheNewLook)
{
    // Sizes at zoom 1.5 with a 12 pixel font: 18 for text, eleven twelfths of it for the times.
    const LogTextView::Fonts zoomed = UnifiedLogView::fontsFor(testFont(12), 1.5);
    EXPECT_EQ(zoomed.regular.pixelSize(), 18);
    EXPECT_EQ(zoomed.bold.pixelSize(), 18);
    EXPECT_EQ(zoomed.prefix.pixelSize(), 17); // 16.5 rounded
    EXPECT_EQ(zoomed.bold.weight(), QFont::Bold);
    // QFontInfo tells which font was really found, where QFont would just repeat the name asked
    // for. This line therefore needs the family to be installed.
    EXPECT_EQ(QFontInfo(zoomed.regular).family(), QString::fromLatin1(monoFamily));
    const LogTextView::Fonts missing =
        UnifiedLogView::fontsFor(TerminalFontSettings{QStringLiteral("No Such Family 42"), 12}, 1);
    // An unknown family falls back to the system's fixed-width font. Qt's own substitute could be
    // proportional, and then the columns would no longer line up.
    EXPECT_EQ(missing.regular.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(missing.bold.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    Theme theme(builtInThemeColors(BuiltInTheme::graphite));
    ViewStage stage(theme);
    const QList<LogEntry> logs{makeEntry(QStringLiteral("\x1b[31mred\x1b[0m after"))};
    stage.show(logs);
    // Draws a new image on every call and takes the theme as an argument, since the expected red
    // depends on the palette in force at that moment.
    const auto redIn = [&](const Theme &t) {
        return anyPixelIs(stage.image(), stage.view.entryContentRect(logs[0].id, 0, 3), ansi(t, 1), 40);
    };
    EXPECT_TRUE(redIn(theme));
    const int lineHeight = stage.view.textView()->lineHeight();
    stage.inputs.zoomLevel = 1.5;
    stage.show(logs);
    EXPECT_GT(stage.view.textView()->lineHeight(), lineHeight);
    EXPECT_EQ(stage.view.textView()->text(), shownText(logs));

    // Used for the expected colours alone. The view keeps the theme object it was built with, and
    // that object takes over these colours.
    const Theme paper(builtInThemeColors(BuiltInTheme::paper));
    theme.setColors(paper.colors());
    // No update() is called after the colours change: the view has to notice by itself, and
    // running the events gives it the chance to redraw.
    test::runPostedEvents();
    EXPECT_EQ(stage.view.textView()->text(), shownText(logs));
    EXPECT_TRUE(redIn(paper));
    EXPECT_TRUE(pixelIs(stage.image(), QPoint(2, 2), paper.pane()));
}

TEST(UnifiedLogViewTest, NothingRendersWhileTheLayoutIsInactive)
{
    Theme theme;
    ViewStage stage(theme);
    LayoutEnvironment environment;
    stage.view.setLayoutEnvironment(&environment);
    // Switched off before any line arrives, so the inputs given next are kept but not drawn.
    environment.setLayoutActive(false);
    stage.show(numbered(3));
    EXPECT_TRUE(stage.view.textView()->text().isEmpty());
    EXPECT_FALSE(stage.view.textView()->isVisible());
    EXPECT_TRUE(stage.view.textView()->isWrapWidthHeld());
    environment.setLayoutActive(true);
    // The lines come from the inputs handed over while inactive. No new update and no pass of the
    // event loop is needed for them to appear.
    EXPECT_EQ(stage.view.textView()->text(), shownText(stage.inputs.logs));
    EXPECT_TRUE(stage.view.textView()->isVisible());
    EXPECT_FALSE(stage.view.textView()->isWrapWidthHeld());
}

TEST(LogTextViewTest, LongLinesWrapUnderTheirTextAndHoldTheirWidthWhileASplitIsDragged)
{
    Theme theme;
    ViewStage stage(theme, QSize(400, 300));
    const QString long1 = QString(250, u'x');
    const QList<LogEntry> logs{makeEntry(long1), makeEntry(QStringLiteral("short"))};
    stage.show(logs);
    LogTextView *text = stage.view.textView();
    const int columns = text->wrapColumns();
    // Division rounded up: with 40 columns, 250 characters would need (250 + 39) / 40 = 7 rows,
    // the last one holding 10. The columns count the text alone; the prefix has its own space to
    // the left.
    const int rows = (250 + columns - 1) / columns;
    ASSERT_GT(rows, 1);
    EXPECT_EQ(stage.view.entryRect(logs[0].id).height(), rows * text->lineHeight());
    // The second row starts under the text, not under the time.
    const auto second = text->positionAt(QPoint(2, stage.view.entryRect(logs[0].id).top() + text->lineHeight() + 2));
    ASSERT_TRUE(second);
    // The point lies in the indent below the time and resolves to the first character of that row.
    // Offsets in a shown line include the prefix, so the second row starts at the prefix's length
    // plus one row of columns.
    EXPECT_EQ(second->offset, UnifiedLogView::prefixFor(logs[0]).size() + columns);

    // Words are not cut: every row of a sentence starts with a whole word.
    QStringList words;
    // The multiplication scatters the numbers, giving words of different lengths such as w0, w7919
    // and w15838, so the breaks fall at irregular places. Every word starts with w and has no
    // other, which lets the loop below recognise the start of a word.
    for (int i = 0; i < 60; ++i) {
        words.append(QStringLiteral("w%1").arg(i * 7919 % 100000));
    }
    QList<LogEntry> withWords = logs;
    withWords.append(makeEntry(words.join(u' ')));
    stage.show(withWords);
    const QRect sentence = stage.view.entryRect(withWords[2].id);
    ASSERT_GT(sentence.height(), text->lineHeight());
    const QString content = text->line(text->firstSeq() + 2)->content;
    const int prefixLength = int(UnifiedLogView::prefixFor(withWords[2]).size());
    // Starts at the second row, since the first begins with the prefix, and moves down one row at
    // a time. The two extra pixels keep the point inside the row.
    for (int y = sentence.top() + text->lineHeight() + 2; y < sentence.bottom(); y += text->lineHeight()) {
        const auto rowStart = text->positionAt(QPoint(2, y));
        ASSERT_TRUE(rowStart);
        const int offset = rowStart->offset - prefixLength;
        // The space at a break stays at the end of the row above, so the character before each
        // row's first one is a space.
        EXPECT_EQ(content[offset - 1], u' ') << "row at " << y << " starts inside a word";
        EXPECT_EQ(content[offset], u'w');
    }
    stage.show(logs);

    // The view is made narrower during the drag. Wrapping again at each step would be costly in a
    // long log, so the old column count holds until the drag ends.
    stage.inputs.isSplitDragging = true;
    stage.view.update(stage.inputs);
    stage.view.resize(250, 300);
    test::runPostedEvents();
    EXPECT_EQ(text->wrapColumns(), columns) << "held while dragging";
    stage.inputs.isSplitDragging = false;
    stage.view.update(stage.inputs);
    // The update that ends the drag wraps to the new width straight away, without a further
    // resize.
    EXPECT_LT(text->wrapColumns(), columns);
    EXPECT_EQ(stage.view.entryRect(logs[0].id).height(),
              ((250 + text->wrapColumns() - 1) / text->wrapColumns()) * text->lineHeight());
    // The narrower width adds rows, which moves the end down. A view that was at the end has to
    // move with it.
    EXPECT_TRUE(text->isAtBottom());
}

TEST(LogTextViewTest, SelectionCopiesWhatIsShownAndTheMenuOffersAPatternFromIt)
{
    Theme theme;
    ViewStage stage(theme, QSize(600, 200));
    const QList<LogEntry> logs{makeEntry(QStringLiteral("first")),
                               makeEntry(QStringLiteral("  \x1b[31merror: x\x1b[0m  ")),
                               makeEntry(QStringLiteral("third line here"))};
    stage.show(logs);
    LogTextView *text = stage.view.textView();

    // The menu has no parent, so the test owns it and must delete it.
    std::unique_ptr<QMenu> plain(text->createContextMenu(nullptr));
    ASSERT_FALSE(plain->actions().isEmpty());
    EXPECT_EQ(plain->actions().first()->text(), QStringLiteral("Copy"));

    // Drag from the start of the second line's text to the start of the third line.
    const QPoint start = stage.view.entryContentRect(logs[1].id, 0, 1).topLeft() + QPoint(1, 3);
    const QPoint end = stage.view.entryRect(logs[2].id).topLeft() + QPoint(1, 3);
    QTest::mousePress(text->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(text->viewport(), end);
    QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, end);
    // The drag starts after the second line's prefix and ends before the third line's, so neither
    // time is included. The spaces around the message stay, the colour codes are gone, and the
    // line break comes from crossing into the next line.
    EXPECT_EQ(text->selectedText(), QStringLiteral("  error: x  \n"));

    // Emptied first, so the text found afterwards can only have come from this key press.
    QApplication::clipboard()->clear();
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("  error: x  \n"));

    QString added;
    int calls = 0;
    text->onAddPatternFromSelection = [&](const QString &t) {
        added = t;
        ++calls;
    };
    // A new menu is built because the selection and the callback have been set since the first one
    // was made.
    std::unique_ptr<QMenu> menu(text->createContextMenu(nullptr));
    ASSERT_GE(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Add Pattern from Selection"));
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    menu->actions()[0]->trigger();
    EXPECT_EQ(calls, 1);
    // The pattern text arrives without the outer spaces and the line break that the selection and
    // the clipboard keep.
    EXPECT_EQ(added, QStringLiteral("error: x"));

    // A double click takes a word; select all takes the whole text.
    const QPoint word = stage.view.entryContentRect(logs[2].id, 7, 1).center();
    // Character 7 of "third line here" is the i of "line", so the word must be extended in both
    // directions.
    QTest::mouseDClick(text->viewport(), Qt::LeftButton, {}, word);
    EXPECT_EQ(text->selectedText(), QStringLiteral("line"));
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    // Everything is selected, prefixes included, except the line break after the last line.
    EXPECT_EQ(text->selectedText(), shownText(logs).chopped(1));
}

TEST(LogTextViewTest, ASelectionDraggedBelowTheViewScrollsAndExtendsUntilReleased)
{
    Theme theme;
    ViewStage stage(theme, QSize(400, 150));
    const QList<LogEntry> logs = numbered(300);
    // With following switched on, the view could go back to the end while the test wants to start
    // at the top.
    stage.inputs.isAutoScrollEnabled = false;
    stage.show(logs);
    LogTextView *text = stage.view.textView();
    QScrollBar *bar = text->verticalScrollBar();
    bar->setValue(0);
    const QPoint start = stage.view.entryRect(logs[0].id).topLeft() + QPoint(2, 3);
    // Twenty pixels below the bottom edge. The mouse does not move again after reaching this
    // point, so all further scrolling is the view's own.
    const QPoint below(60, text->viewport()->height() + 20);
    QTest::mousePress(text->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(text->viewport(), below);
    ASSERT_TRUE(test::waitUntil([&] { return bar->value() > 10 * text->lineHeight(); }));
    QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, below);
    const int stopped = bar->value();
    // The selection runs from the first line to the one now at the bottom edge.
    const auto edge = text->positionAt(QPoint(60, text->viewport()->height() - 1));
    ASSERT_TRUE(edge);
    EXPECT_GE(text->selectedText().count(u'\n'), int(edge->seq - text->firstSeq()) - 1);
    EXPECT_TRUE(text->selectedText().startsWith(UnifiedLogView::prefixFor(logs[0])));
    // Released: the drag scrolling has stopped, so nothing scrolls on later.
    EXPECT_FALSE(text->isDragScrolling());
    // Were the scrolling still active, running the events could move the bar away from the value
    // noted at the release.
    test::runPostedEvents();
    EXPECT_EQ(bar->value(), stopped);
}

TEST(LogTextViewTest, KeyboardFocusShowsTheAccentRing)
{
    Theme theme;
    ViewStage stage(theme, QSize(300, 120));
    stage.show(numbered(3));
    // A widget gets keyboard focus only in an active window, so the test waits for that before
    // sending Tab.
    stage.view.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return stage.view.isActiveWindow(); }));
    LogTextView *text = stage.view.textView();
    // The point is on the left edge, halfway down the 120 pixels, where the ring will run. Before
    // the focus arrives, the background shows there.
    EXPECT_TRUE(pixelIs(stage.image(), QPoint(0, 60), theme.pane()));
    QTest::keyClick(&stage.view, Qt::Key_Tab);
    ASSERT_TRUE(text->hasFocus());
    EXPECT_TRUE(pixelIs(stage.image(), QPoint(0, 60), theme.accent(), 40));
    saveSnapshot(render(&stage.view), QStringLiteral("UnifiedLogView-focused-graphite"));
}

TEST(LogTextViewTest, DragScrollingSpeedsUpToEightTimesOverThreeAndAHalfSeconds)
{
    // The speed starts at the two lengths added and multiplied by 12: (20 + 15) * 12 = 420. The
    // factor then grows as 1 + 2t, giving 3 after one second (1260) and 8 after three and a half
    // (3360), where it stays. The sign of the first argument gives the direction, and its size
    // counts the same both ways.
    EXPECT_DOUBLE_EQ(LogTextView::dragScrollSpeed(20, 15, 0), (20 + 15) * 12.0);
    EXPECT_DOUBLE_EQ(LogTextView::dragScrollSpeed(20, 15, 1), (20 + 15) * 12.0 * 3);
    EXPECT_DOUBLE_EQ(LogTextView::dragScrollSpeed(20, 15, 3.5), (20 + 15) * 12.0 * 8);
    EXPECT_DOUBLE_EQ(LogTextView::dragScrollSpeed(20, 15, 10), (20 + 15) * 12.0 * 8);
    EXPECT_DOUBLE_EQ(LogTextView::dragScrollSpeed(-20, 15, 0), -(20 + 15) * 12.0);
}

// A hundred thousand coloured lines: scrolled anywhere, the right lines are drawn; lines that
// arrive and push old ones out keep a reader's place; at the end the view follows.
TEST(UnifiedLogViewTest, AHundredThousandLinesScrollAndKeepTheReadersPlace)
{
    Theme theme;
    LogBuffer buffer(100000, 0.01);
    const QString colours[] = {QStringLiteral("\x1b[32m"), QStringLiteral("\x1b[33m"), QStringLiteral("\x1b[36m")};
    for (int i = 0; i < 100000; ++i) {
        buffer.append(makeEntry(colours[i % 3] + QStringLiteral("request %1").arg(i) + QStringLiteral("\x1b[0m done")));
    }
    // Flushed before the view follows the buffer, so all the lines reach it in one update.
    buffer.flush();
    ViewStage stage(theme, QSize(600, 400));
    stage.view.followBuffer(&buffer, stage.inputs);
    LogTextView *text = stage.view.textView();
    ASSERT_EQ(text->lineCount(), 100000u);
    QScrollBar *bar = text->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // The point is five pixels below the top edge, inside the first visible row. With no line
    // there the text is empty, so a comparison fails cleanly.
    const auto entryAtTop = [&] {
        const auto position = text->positionAt(QPoint(20, 5));
        return position ? text->line(position->seq)->content : QString();
    };
    EXPECT_EQ(text->line(text->firstSeq() + 99999)->content, QStringLiteral("request 99999 done"));

    // The middle: line n sits at n line heights.
    ASSERT_TRUE(test::waitUntil([&] { return stage.view.hasCompletedInitialRender(); }));
    bar->setValue(50000 * text->lineHeight() + 4);
    EXPECT_EQ(entryAtTop(), QStringLiteral("request 50000 done"));
    const QImage image = stage.image();
    const LogEntry &middle = buffer.entries()[50001]; // 50001 % 3 == 0: green
    EXPECT_TRUE(anyPixelIs(image, stage.view.entryContentRect(middle.id, 0, 7), ansi(theme, 2), 40));

    // A thousand new lines push a thousand old ones out; the reader still sees the same line.
    for (int i = 100000; i < 101000; ++i) {
        buffer.append(makeEntry(QStringLiteral("request %1 done").arg(i)));
    }
    buffer.flush();
    EXPECT_EQ(stage.view.lastPlan(), UnifiedLogView::Plan::append);
    EXPECT_EQ(text->lineCount(), 100000u);
    EXPECT_EQ(entryAtTop(), QStringLiteral("request 50000 done"));

    // At the end, new lines are followed.
    text->scrollToBottom();
    for (int i = 101000; i < 101010; ++i) {
        buffer.append(makeEntry(QStringLiteral("request %1 done").arg(i)));
    }
    buffer.flush();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Eight pixels above the bottom edge lies within the last row once the view is at the end.
    const auto last = text->positionAt(QPoint(20, text->viewport()->height() - 8));
    ASSERT_TRUE(last);
    EXPECT_EQ(text->line(last->seq)->content, QStringLiteral("request 101009 done"));
}

// ---- find ----------------------------------------------------------------------------------------

struct CounterCase {
    const char *name;
    const char *text;
    // Counted from zero, with -1 when no match is current. The counter shows one more, so 11 of 12
    // reads "12 of 12" and -1 of 3 reads "0 of 3".
    int current;
    int total;
    const char *shown;
};

class FindBarCounter : public testing::TestWithParam<CounterCase> {};

TEST_P(FindBarCounter, SaysWhereTheCurrentMatchStands)
{
    const CounterCase &c = GetParam();
    EXPECT_EQ(FindBar::counterText(QString::fromUtf8(c.text), c.current, c.total), QString::fromUtf8(c.shown));
}

// An empty search text shows nothing at all, while a text without matches says so; both have a
// total of 0, so the text itself decides between them.
INSTANTIATE_TEST_SUITE_P(Cases, FindBarCounter,
                         testing::Values(CounterCase{"NothingTyped", "", -1, 0, ""},
                                         CounterCase{"NoMatch", "zebra", -1, 0, "No matches"},
                                         CounterCase{"FirstOfMany", "GET", 0, 12, "1 of 12"},
                                         CounterCase{"LastOfMany", "GET", 11, 12, "12 of 12"},
                                         CounterCase{"MatchesButNoneCurrent", "GET", -1, 3, "0 of 3"}),
                         [](const auto &info) { return std::string(info.param.name); });

class LogFindThemed : public ThemedTest {};

// Typed into the log's find bar as a person would: the lines narrow, the newest occurrence is the
// current one and drawn stronger, Return and Shift+Return step (wrapping), Escape shows every line.
TEST_P(LogFindThemed, TypingNarrowsCountsAndStepsThroughTheOccurrences)
{
    ViewStage stage(theme, QSize(620, 260));
    const QList<LogEntry> logs{
        makeEntry(QStringLiteral("GET /api/users 200 14ms"), LogEntry::StreamType::standardOutput, localTime(9, 30, 1)),
        makeEntry(QStringLiteral("compiled client in 812ms"), LogEntry::StreamType::standardOutput,
                  localTime(9, 30, 2)),
        makeEntry(QStringLiteral("GET /api/orders 500 3ms"), LogEntry::StreamType::standardOutput, localTime(9, 30, 3)),
        makeEntry(QStringLiteral("Error: connect ECONNREFUSED"), LogEntry::StreamType::standardError,
                  localTime(9, 30, 4)),
    };
    stage.show(logs);
    LogTextView *text = stage.view.textView();
    FindBar *bar = stage.view.findBar();
    ASSERT_FALSE(bar->isVisible());
    // The log has the focus before the bar opens, so the check after Escape can tell that it was
    // given back.
    text->setFocus();
    stage.view.showFind();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->field()->hasFocus());
    // Over the text, at its top trailing corner.
    EXPECT_EQ(bar->geometry().right(), stage.view.width() - 9);
    // QRect's right() is the last pixel inside the rectangle, so width - 9 leaves eight pixels
    // free beside the bar, against six above it.
    EXPECT_EQ(bar->geometry().top(), 6);

    // Typed in lower case against GET in the log, so the search must ignore case.
    QTest::keyClicks(bar->field(), QStringLiteral("get /api"));
    EXPECT_EQ(text->shownLineCount(), 2u);
    EXPECT_EQ(text->matchCount(), 2);
    // Occurrences are numbered from the top starting at zero. The newest is the last one, so 1 of
    // two is current and the counter reads "2 of 2".
    EXPECT_EQ(text->currentMatch(), 1);
    EXPECT_EQ(bar->counterText(), QStringLiteral("2 of 2"));
    EXPECT_TRUE(bar->nextButton()->isEnabled());

    // The current occurrence is washed more strongly than the other one.
    const QImage image = stage.image();
    // (Sampled on the space inside the match, where no glyph covers the wash.)
    const QPoint current = stage.view.entryContentRect(logs[2].id, 3, 1).center();
    const QPoint other = stage.view.entryContentRect(logs[0].id, 3, 1).center();
    EXPECT_NE(image.pixelColor(current), image.pixelColor(other));
    saveSnapshot(&stage.view, snap(QStringLiteral("UnifiedLogView-find")));

    // The last occurrence is current, so this first step already wraps round to the top one.
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->counterText(), QStringLiteral("1 of 2"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->counterText(), QStringLiteral("2 of 2")) << "wraps to the first";
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->counterText(), QStringLiteral("1 of 2"));

    // The times are searched too, as the filter shows their lines.
    bar->field()->setText(QStringLiteral("09:30:04"));
    EXPECT_EQ(text->shownLineCount(), 1u);
    // The fourth line is three after the first. The time begins at offset 1, behind the prefix's
    // opening character, since offsets include the prefix.
    EXPECT_EQ(text->currentMatchPosition(), (LogTextView::Position{text->firstSeq() + 3, 1}));
    bar->field()->setText(QStringLiteral("zebra"));
    EXPECT_EQ(bar->counterText(), QStringLiteral("No matches"));
    EXPECT_FALSE(bar->nextButton()->isEnabled());
    saveSnapshot(&stage.view, snap(QStringLiteral("UnifiedLogView-find-nomatch")));

    // Closing the bar also drops the search text: all four lines return, no occurrence is left
    // marked, and the log has the focus again.
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(text->shownLineCount(), 4u);
    EXPECT_EQ(text->matchCount(), 0);
    EXPECT_TRUE(text->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(Themes, LogFindThemed, ::testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

// New lines bring their occurrences, lines the buffer lets go take theirs along, and stepping
// brings an occurrence out of view into the middle of the view.
TEST(LogTextViewFind, OccurrencesFollowTheBufferAndStepsScrollThemIntoView)
{
    Theme theme;
    ViewStage stage(theme, QSize(500, 200));
    QList<LogEntry> logs;
    for (int i = 0; i < 200; ++i) {
        logs.append(makeEntry(i % 50 == 0 ? QStringLiteral("tick %1 tick").arg(i) : QStringLiteral("tick %1").arg(i)));
    }
    stage.show(logs);
    LogTextView *text = stage.view.textView();
    stage.view.showFind();
    stage.view.findBar()->field()->setText(QStringLiteral("TICK"));
    // 200 lines, four of them with two occurrences.
    ASSERT_EQ(text->matchCount(), 204);
    EXPECT_EQ(text->currentMatch(), 203);
    EXPECT_TRUE(text->isAtBottom());

    // Next wraps to the very first line, far above: it comes into view.
    stage.view.findNext();
    EXPECT_EQ(text->currentMatch(), 0);
    const QRect first = stage.view.entryRect(logs[0].id);
    // The view stood at the end with 200 lines above it, so a visible first row shows that the
    // step scrolled.
    EXPECT_GE(first.top(), 0);
    EXPECT_LE(first.bottom(), text->viewport()->height());

    // Two more lines arrive: their occurrences count, the current one stays.
    QList<LogEntry> more = logs;
    more.append(makeEntry(QStringLiteral("tick 200")));
    more.append(makeEntry(QStringLiteral("no match here")));
    stage.show(more);
    EXPECT_EQ(text->matchCount(), 205);
    // The newest occurrence becomes current when the text is typed, but not when a later line
    // brings one. The reader's place in the search is kept.
    EXPECT_EQ(text->currentMatch(), 0);
    EXPECT_EQ(stage.view.findBar()->counterText(), QStringLiteral("1 of 205"));

    // The buffer drops its three oldest lines (the first had two occurrences, the current one).
    const QList<LogEntry> trimmed = more.mid(3);
    stage.show(trimmed);
    ASSERT_EQ(stage.view.lastPlan(), UnifiedLogView::Plan::append);
    EXPECT_EQ(text->matchCount(), 201);
    EXPECT_EQ(text->currentMatch(), -1);
    stage.view.findNext();
    EXPECT_EQ(text->currentMatch(), 0);
    // The first sequence number has moved on with the dropped lines, so it now names the oldest
    // line still held.
    EXPECT_EQ(text->currentMatchPosition()->seq, text->firstSeq());
    stage.view.findPrevious();
    // Stepping back from the first occurrence wraps to the last of the 201, which is index 200.
    EXPECT_EQ(text->currentMatch(), 200);
    EXPECT_EQ(stage.view.findBar()->counterText(), QStringLiteral("201 of 201"));
}

} // namespace
