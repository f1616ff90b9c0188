// The report views offscreen, from fixture items: the limits and their Show All buttons, numbers
// and their coloured changes, 60-point charts, links that open only to the job's hosts, the layout
// panel's commands and the figures strip; then snapshots of a whole report in both themes at 1x
// and 1.5x, drawn with the fonts the ui tests load by path.

#include "KitEnvironment.h"
#include "Snapshot.h"
#include "UiTestSupport.h"

#include "job_views/JobDetailsDisclosure.h"
#include "job_views/JobFiguresStrip.h"
#include "job_views/JobReportBlockView.h"
#include "job_views/JobReportChartView.h"
#include "job_views/JobReportFactsView.h"
#include "job_views/JobReportGrid.h"
#include "job_views/JobReportLayoutPanel.h"
#include "job_views/JobReportNumbersView.h"
#include "job_views/JobReportTableView.h"
#include "support/EventLoop.h"
#include "ui/MarkdownText.h"
#include "ui/ThemeFill.h"
#include "ui/ThemeFont.h"
#include "ui/ThemedLabel.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// QJsonDocument holds an array or an object at its top level, so the text is wrapped in brackets
// and its one element handed back; that lets a fixture be any JSON value. Broken text records a
// failed expectation but does not stop the test: the array is then empty and at(0) gives an
// undefined value.
QJsonValue viewJson(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.array().at(0);
}

// A job that lists one link host, and records what the views ask of the state.
struct ViewsFixture {
    // Views receive the address of this theme, so the fixture has to be declared before them and
    // outlive them.
    Theme theme{builtInThemeColors(BuiltInTheme::paper)};
    Job job;
    // Empty until a view saves. It then holds the last job passed to updateJobKeepingApproval,
    // while `job` keeps its first form.
    std::optional<Job> stored;
    QStringList opened;
    int saves = 0;

    ViewsFixture()
    {
        job.id = QUuid::createUuid();
        job.name = QStringLiteral("Weekly costs");
        job.linkHosts = {QStringLiteral("example.com")};
    }

    // Hands out the job by value but the theme by pointer, and the callbacks capture `this`. The
    // fixture must therefore stay in place, neither copied nor moved, for as long as any view
    // built from the result is alive.
    JobReportEnvironment environment()
    {
        JobReportEnvironment e;
        e.theme = &theme;
        e.job = job;
        e.openLink = [this](const QString &link) { opened << link; };
        // Answers with the saved job once there is one, and with nothing before that. Because
        // e.job never gains the layout, a view can learn of a save made by another view only
        // through this lookup.
        e.jobWithId = [this](const QUuid &id) -> std::optional<Job> {
            if (stored && stored->id == id)
                return stored;
            return std::nullopt;
        };
        // Counting the calls lets a test tell one save per click from several, which the stored
        // job alone would not show.
        e.updateJobKeepingApproval = [this](const Job &changed) {
            stored = changed;
            ++saves;
        };
        return e;
    }
};

// Row i holds the text "Row i" and the number i, so 11 rows run from "Row 0" to "Row 10". Zero
// rows give a table with its two columns and an empty list.
QJsonObject tableJson(int rows)
{
    QJsonArray list;
    for (int i = 0; i < rows; ++i)
        list.append(QJsonArray{QStringLiteral("Row %1").arg(i), i});
    return {{QStringLiteral("kind"), QStringLiteral("table")},
            {QStringLiteral("columns"),
             QJsonArray{QStringLiteral("Name"),
                        QJsonObject{{QStringLiteral("title"), QStringLiteral("Count")},
                                    {QStringLiteral("type"), QStringLiteral("number")}}}},
            {QStringLiteral("rows"), list}};
}

// std::get throws std::bad_variant_access when the reader yields another kind of block, so a
// misread fixture fails here and never reaches the view.
JobReportBlock::Table readTable(int rows)
{
    return std::get<JobReportBlock::Table>(JobReportBlock::read(tableJson(rows)).content);
}

// One row count and what the view must show before and after the click. An empty `button` means
// that no button may exist; shownAfter and note are then not looked at, since the test returns
// before them.
struct TableLimitCase {
    const char *name;
    int rows;
    int shownBefore;
    QString button;
    int shownAfter;
    QString note;
};

class TableLimitTest : public testing::TestWithParam<TableLimitCase> {};

// Reads the view's grid twice, around a click on Show All. The button has to disappear with the
// click, as a second press would have nothing more to reveal.
TEST_P(TableLimitTest, ShowsTenThenTheKeptRows)
{
    const TableLimitCase &c = GetParam();
    ViewsFixture fixture;
    JobReportTableView view(fixture.environment(), readTable(c.rows));
    EXPECT_EQ(view.grid()->rowCount(), c.shownBefore);
    // Presence is compared first, with an ASSERT, because the lines below dereference the button.
    // Cases of ten rows or fewer end at the return that follows.
    ASSERT_EQ(view.showAllButton() != nullptr, !c.button.isEmpty());
    if (!view.showAllButton())
        return;
    EXPECT_EQ(view.showAllButton()->text(), c.button);
    view.showAllButton()->click();
    EXPECT_TRUE(view.showsAll());
    EXPECT_EQ(view.grid()->rowCount(), c.shownAfter);
    EXPECT_EQ(view.showAllButton(), nullptr);
    // A missing note is read as an empty string, so one comparison covers both the tables that
    // need a note and those that must not have one.
    EXPECT_EQ(view.note() ? view.note()->text() : QString(), c.note);
}

// The cases sit on both sides of two limits: 10 rows shown at first and 200 rows drawn at most.
// With 250 rows the button offers 200, the number it will really show, and the note accounts for
// the other 50. At exactly 200 nothing is left out, so there is no note.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableLimitTest,
    testing::Values(TableLimitCase{"noRows", 0, 0, {}, 0, {}}, TableLimitCase{"tenRows", 10, 10, {}, 10, {}},
                    TableLimitCase{"elevenRows", 11, 10, QStringLiteral("Show All 11 Rows"), 11, {}},
                    TableLimitCase{"exactlyKept", 200, 10, QStringLiteral("Show All 200 Rows"), 200, {}},
                    TableLimitCase{"moreThanKept", 250, 10, QStringLiteral("Show All 200 Rows"), 200,
                                   QStringLiteral("Bramblet draws the first 200 of 250 rows.")}),
    caseName);

// The three cells differ in one respect each: a listed host over https, a host the job does not
// list, and the listed host over ftp. Only the first may become a button, so both host and scheme
// count.
TEST(ReportViewLinks, OnlyTheJobsHostsOpen)
{
    ViewsFixture fixture;
    const JobReportBlock::Table table = std::get<JobReportBlock::Table>(
        JobReportBlock::read(viewJson(R"({"kind":"table","columns":[{"title":"Page","type":"link"}],
            "rows":[["https://example.com/pricing"],["https://elsewhere.org/x"],["ftp://example.com/f"]]})"))
            .content);
    JobReportTableView view(fixture.environment(), table);
    const QList<JobReportLinkButton *> buttons = view.findChildren<JobReportLinkButton *>();
    ASSERT_EQ(buttons.size(), 1);
    // The button's text leaves out the scheme, while the tooltip and the opened link keep the
    // whole address.
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("example.com/pricing"));
    EXPECT_EQ(buttons.first()->toolTip(), QStringLiteral("https://example.com/pricing"));
    buttons.first()->click();
    EXPECT_EQ(fixture.opened, QStringList{QStringLiteral("https://example.com/pricing")});

    // The refused links are plain text, not buttons, and selectable where the pointer comes.
    EXPECT_TRUE(view.grid()->texts().contains(QStringLiteral("elsewhere.org/x")));
    // The view is never shown, so nothing lays it out by itself. Sizes are set by hand here, on
    // the view and then on the grid's body, so that the rows have places for the pointer to meet.
    view.resize(400, view.sizeHint().height());
    QWidget *body = view.grid()->body();
    body->resize(body->sizeHint());
    const QLabel *selectable = nullptr;
    // The test does not know at which height the refused link is drawn, so it moves the pointer
    // down the left edge in steps of 2 pixels and looks after each step for a label with that
    // text. The sweep ends at the first match.
    for (int y = 0; y < body->height() && !selectable; y += 2) {
        QMouseEvent move(QEvent::MouseMove, QPointF(4, y), body->mapToGlobal(QPointF(4, y)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // The event is sent straight to the body, which needs neither a window nor a real pointer.
        // For the same reason the check below uses isVisibleTo(body): isVisible() is false for a
        // child of a window that was never shown.
        QCoreApplication::sendEvent(body, &move);
        for (const QLabel *label : body->findChildren<QLabel *>())
            if (label->isVisibleTo(body) && label->text() == QLatin1String("elsewhere.org/x"))
                selectable = label;
    }
    ASSERT_NE(selectable, nullptr);
    EXPECT_TRUE(selectable->textInteractionFlags() & Qt::TextSelectableByMouse);

    // A Markdown link in a text block: clicking one the job does not list does nothing.
    fixture.opened.clear();
    const JobReportBlock text = JobReportBlock::read(
        viewJson(R"({"kind":"text","text":"See [ours](https://example.com/a) and [theirs](https://evil.test/b)."})"));
    JobReportBlockView block(fixture.environment(), text);
    // A text block's content is expected to be a MarkdownText; the cast gives null for any other
    // widget, and the ASSERT stops before it is used.
    auto *markdown = qobject_cast<MarkdownText *>(block.content());
    ASSERT_NE(markdown, nullptr);
    // activateLink reports whether the link was taken. Checking the list of opened links as well
    // proves that a refusal did not reach openLink, and the listed host afterwards proves that the
    // path works at all.
    EXPECT_FALSE(markdown->activateLink(QUrl(QStringLiteral("https://evil.test/b"))));
    EXPECT_TRUE(fixture.opened.isEmpty());
    EXPECT_TRUE(markdown->activateLink(QUrl(QStringLiteral("https://example.com/a"))));
    EXPECT_EQ(fixture.opened, QStringList{QStringLiteral("https://example.com/a")});
}

TEST(ReportViewNumbers, ColumnsAndChangeColours)
{
    Theme dark{builtInThemeColors(BuiltInTheme::graphite)};
    const auto numbersOf = [](const char *json) {
        return std::get<JobReportBlock::Numbers>(JobReportBlock::read(viewJson(json)).content);
    };
    // A metric without a previous value must not bring the previous and change columns with it:
    // two headers and two cells make four texts, where a full table would have four columns.
    JobReportNumbersView two(dark, numbersOf(R"({"kind":"numbers","metrics":[{"id":"a","value":1}]})"));
    EXPECT_EQ(two.grid()->texts().size(), 2 + 2); // two headers, one row of two cells

    // Both cost and users rise from 100 to 120, the same +20%, and differ only in goodWhen. The
    // colour must therefore come from whether the change is welcome and not from its direction.
    // The other two cover no change and a value that is no number.
    const JobReportBlock::Numbers numbers = numbersOf(R"({"kind":"numbers","previousLabel":"Last week","metrics":[
        {"id":"cost","value":120,"previous":100,"goodWhen":"down"},{"id":"users","value":120,"previous":100,
        "goodWhen":"up"},{"id":"same","value":5,"previous":5},{"id":"text","value":"lots"}]})");
    const JobReportBlock::Metric &bad = numbers.metrics.at(0);
    const JobReportBlock::Metric &good = numbers.metrics.at(1);
    // The second argument is true for a light theme: each change colour has a lighter shade for
    // dark backgrounds and a darker one for light backgrounds.
    EXPECT_EQ(JobReportNumbersView::changeCell(good, false).color, QColor(0x8C, 0xC2, 0xFF));
    EXPECT_EQ(JobReportNumbersView::changeCell(good, true).color, QColor(0x1F, 0x6F, 0xD6));
    EXPECT_EQ(JobReportNumbersView::changeCell(good, false).weight, QFont::DemiBold);
    EXPECT_EQ(JobReportNumbersView::changeCell(bad, false).color, QColor(0xFF, 0xA4, 0x5C));
    EXPECT_EQ(JobReportNumbersView::changeCell(bad, true).color, QColor(0xC2, 0x57, 0x0C));
    // An unchanged value is still written, as 0%, but carries no colour and no heavier weight,
    // since it is neither good nor bad.
    const JobReportGridCell same = JobReportNumbersView::changeCell(numbers.metrics.at(2), true);
    EXPECT_EQ(same.text, QStringLiteral("0%"));
    EXPECT_EQ(same.color, std::nullopt);
    EXPECT_EQ(same.weight, QFont::Normal);
    // Text has no numeric change, so the cell holds an em dash in place of a percentage.
    EXPECT_EQ(JobReportNumbersView::changeCell(numbers.metrics.at(3), true).text, QString(QChar(0x2014)));

    JobReportNumbersView four(dark, numbers);
    // The change colours follow a switch between a dark and a light theme.
    EXPECT_EQ(four.grid()->cellColor(0, 3), QColor(0xFF, 0xA4, 0x5C));
    EXPECT_EQ(four.grid()->cellColor(1, 3), QColor(0x8C, 0xC2, 0xFF));
    // The same Theme object changes its colours while the view exists. The view is not rebuilt by
    // the test, so a colour fixed at construction would fail the checks below.
    dark.setColors(builtInThemeColors(BuiltInTheme::paper));
    EXPECT_EQ(four.grid()->cellColor(0, 3), QColor(0xC2, 0x57, 0x0C));
    EXPECT_EQ(four.grid()->cellColor(1, 3), QColor(0x1F, 0x6F, 0xD6));
    // The unchanged metric has no colour of its own and falls back to the theme's text colour.
    // Despite its name, `dark` holds the light colours by now.
    EXPECT_EQ(four.grid()->cellColor(2, 3), dark.text());
    const QStringList texts = four.grid()->texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Last week")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Change")));
    EXPECT_TRUE(texts.contains(QStringLiteral("lots")));
}

// Builds points labelled p1 to p<count>, counted from 1. Without a `value` function point i has
// the value i, so a label and its value can be checked against each other. The parameter is a
// plain function pointer, so lambdas passed here cannot capture.
JobReportBlock::Chart chartOf(int count, const char *type = "bar", double (*value)(int) = nullptr)
{
    QJsonArray points;
    for (int i = 1; i <= count; ++i)
        points.append(QJsonObject{{QStringLiteral("label"), QStringLiteral("p%1").arg(i)},
                                  {QStringLiteral("value"), value ? value(i) : double(i)}});
    return std::get<JobReportBlock::Chart>(
        JobReportBlock::read(QJsonObject{{QStringLiteral("kind"), QStringLiteral("chart")},
                                         {QStringLiteral("chartType"), QLatin1String(type)},
                                         {QStringLiteral("points"), points}})
            .content);
}

TEST(ReportViewChart, SixtyPointsAndTheNote)
{
    Theme theme{builtInThemeColors(BuiltInTheme::paper)};
    // 60 and 61 are the two sides of the limit. Above it the last points are kept, so the newest
    // end of a series stays in view.
    const QList<std::pair<int, QString>> cases{{60, QString()},
                                               {61, QStringLiteral("Bramblet draws the last 60 of 61 points.")},
                                               {1000, QStringLiteral("Bramblet draws the last 60 of 1000 points.")}};
    for (const auto &[count, note] : cases) {
        JobReportChartView view(theme, chartOf(count));
        EXPECT_EQ(view.plot()->pointPositions().size(), 60 <= count ? 60 : count);
        EXPECT_EQ(view.note() ? view.note()->text() : QString(), note) << count;
    }
    // Up to 14 points each keep a label. Beyond that the expected step equals the count divided by
    // 14, rounded up: 15 points give a step of 2, and 60 points give 4.3, so 5, which leaves 12
    // labels.
    EXPECT_EQ(JobReportChartPlot::axisLabelIndexes(14), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(JobReportChartPlot::axisLabelIndexes(15), (QList<int>{0, 2, 4, 6, 8, 10, 12, 14}));
    EXPECT_EQ(JobReportChartPlot::axisLabelIndexes(60), (QList<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55}));
    // Labels wider than their slots are thinned until they keep apart; roomy ones all stay.
    EXPECT_EQ(JobReportChartPlot::axisLabelIndexes(12, 100, 50), JobReportChartPlot::axisLabelIndexes(12));
    // The second argument is the width of one slot and the third the width of a label. Slots of 45
    // cannot hold labels of 50, so every second one stays, 90 apart.
    EXPECT_EQ(JobReportChartPlot::axisLabelIndexes(12, 45, 50), (QList<int>{0, 2, 4, 6, 8, 10}));
    // By count alone the step would be 5, which puts labels 45 apart. Being 40 wide they would not
    // overlap, yet the expected step is 6: a gap of 5 is too little, while 54 apart leaves 14.
    EXPECT_EQ(JobReportChartPlot::axisLabelIndexes(60, 9, 40), (QList<int>{0, 6, 12, 18, 24, 30, 36, 42, 48, 54}));
    // However wide the label, the first one remains; the thinning never ends with an empty axis.
    EXPECT_EQ(JobReportChartPlot::axisLabelIndexes(3, 10, 500), QList<int>{0});

    // Day labels under twelve bars: in a narrow column no two drawn labels touch; in a wide one
    // every bar has its day.
    JobReportBlock::Chart dayChart = chartOf(12, "bar");
    // Relabels the points as "10 Nov" to "21 Nov", so all labels have the same number of
    // characters and are wider than p1 to p12.
    for (qsizetype i = 0; i < dayChart.points.size(); ++i)
        dayChart.points[i].label = QStringLiteral("%1 Nov").arg(i + 10);
    // The two narrower widths must drop labels and the widest must keep all twelve, so neither
    // thinning everywhere nor thinning nowhere can pass.
    for (const int width : {320, 560, 1400}) {
        JobReportChartView view(theme, dayChart);
        view.plot()->resize(width, view.plot()->height());
        const QList<int> shown = view.plot()->shownAxisLabelIndexes();
        const QList<QPointF> positions = view.plot()->pointPositions();
        const QFontMetricsF metrics(reportDigitsFont(12));
        for (qsizetype k = 1; k < shown.size(); ++k) {
            // A label is centred on its point, so its right edge is the point's x plus half its
            // width. The next label's left edge, worked out the same way below, has to lie
            // strictly to the right of it.
            const qreal rightOfPrevious = positions.at(shown.at(k - 1)).x() +
                metrics.horizontalAdvance(dayChart.points.at(shown.at(k - 1)).label) / 2;
            const qreal leftOfNext =
                positions.at(shown.at(k)).x() - metrics.horizontalAdvance(dayChart.points.at(shown.at(k)).label) / 2;
            EXPECT_LT(rightOfPrevious, leftOfNext) << width << " px, label " << shown.at(k);
        }
        if (width == 1400)
            EXPECT_EQ(shown.size(), 12);
        else
            EXPECT_LT(shown.size(), 12) << width;
    }

    // Sixty bars are drawn, each in the chart blue at its slot's middle.
    JobReportChartView bars(theme, chartOf(60, "bar", [](int i) { return 10.0 + i; }));
    // Values run from 11 to 70, so even the shortest bar is tall enough to be sampled below its
    // top.
    bars.resize(600, bars.sizeHint().height());
    bars.plot()->resize(600, bars.plot()->height());
    const QImage image = render(bars.plot());
    const QList<QPointF> positions = bars.plot()->pointPositions();
    // The sample lies 2 pixels below the bar's top, inside the fill and clear of the edge, where
    // the colour may be blended with the background.
    for (const QPointF &top : positions)
        EXPECT_TRUE(pixelIs(image, QPoint(qRound(top.x()), qRound(top.y()) + 2), JobReportChartPlot::chartColor(), 40));

    // A negative bar reaches below zero; the line's row shows the first and last shown points.
    JobReportChartView mixed(theme, chartOf(3, "bar", [](int i) { return i == 2 ? -5.0 : 5.0; }));
    mixed.plot()->resize(300, mixed.plot()->height());
    const QList<QPointF> mixedPositions = mixed.plot()->pointPositions();
    // Widget coordinates grow downwards, so the bar of -5 ends at a larger y than its neighbour of
    // 5.
    EXPECT_GT(mixedPositions.at(1).y(), mixedPositions.at(0).y());
    JobReportChartView line(theme, chartOf(75, "line"));
    // Of 75 points the last 60 are shown, so the first label is p16 (75 - 60 + 1) and not p1. The
    // last label also carries its value.
    EXPECT_EQ(line.firstLabelText(), QStringLiteral("p16"));
    EXPECT_EQ(line.lastLabelText(), QStringLiteral("p75: 75"));
    // A line's scale needs no zero: its grid lines sit on round values spanning the points.
    JobReportChartView visits(theme, chartOf(60, "line", [](int i) { return 100 + 20 * std::sin(i / 6.0) + i; }));
    EXPECT_EQ(visits.plot()->gridValues(), (QList<double>{100, 125, 150, 175}));
    // Equal values have a span of zero, which gives no scale by itself. The grid must still have a
    // line on either side of 7 so that the line can be placed between them.
    JobReportChartView flat(theme, chartOf(5, "line", [](int) { return 7.0; }));
    ASSERT_GE(flat.plot()->gridValues().size(), 2);
    EXPECT_LT(flat.plot()->gridValues().first(), 7.0);
    EXPECT_GT(flat.plot()->gridValues().last(), 7.0);
    EXPECT_TRUE(JobReportChartView(theme, chartOf(5, "bar")).plot()->gridValues().isEmpty());
    // A single point has no neighbour to be spaced from. It belongs at the left edge, and both
    // labels name it.
    JobReportChartView single(theme, chartOf(1, "line"));
    single.plot()->resize(300, single.plot()->height());
    EXPECT_LT(single.plot()->pointPositions().first().x(), 10);
    EXPECT_EQ(single.firstLabelText(), QStringLiteral("p1"));
    EXPECT_EQ(single.lastLabelText(), QStringLiteral("p1: 1"));
}

// Every label a bar chart draws lies inside the plot and apart from the others, at any width; with
// room to spare each of up to 14 bars keeps its value.
TEST(ReportViewChart, LabelsStayInsideThePlotAndApart)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    // everyValueShown tells whether the width has room for a value at each bar. When it is false
    // and there are 14 bars or fewer, at least one value must be dropped; with more than 14 bars
    // no values are expected at all.
    const struct {
        const char *name;
        int count;
        int width;
        bool everyValueShown;
    } cases[] = {
        {"fourteenMoneyBarsNarrow", 14, 300, false},
        {"fourteenMoneyBarsWide", 14, 1600, true},
        {"threeBarsNarrow", 3, 200, true},
        {"oneBarTiny", 1, 90, true},
        {"oneBarTooNarrowForItsValue", 1, 40, false},
        {"sixtyBarsNarrow", 60, 300, false},
    };
    for (const auto &c : cases) {
        // Bars 1, 4, 7 and so on are -1234.5 and the others grow with i, up to 13723.5 at bar 14.
        // The labels thus hang on both sides of zero and differ in width, which makes collisions
        // likely in the narrow cases.
        JobReportBlock::Chart chart = chartOf(c.count, "bar", [](int i) { return i % 3 == 1 ? -1234.5 : 980.25 * i; });
        chart.format = JobReportFormat::money;
        chart.currency = QStringLiteral("USD");
        for (qsizetype i = 0; i < chart.points.size(); ++i)
            chart.points[i].label = QStringLiteral("2025-11-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        JobReportChartView view(theme, chart);
        view.plot()->resize(c.width, view.plot()->height());
        QList<QRectF> drawn;
        // Values and axis labels go through one list, so a value hanging under a negative bar is
        // also checked against the dates below the plot. A null rectangle stands for a label that
        // is not drawn.
        for (const QRectF &place : view.plot()->valueLabelRects() + view.plot()->axisLabelRects()) {
            if (place.isNull())
                continue;
            EXPECT_GE(place.left(), 0) << c.name;
            EXPECT_LE(place.right(), c.width) << c.name;
            // Each label is compared with those accepted before it, which covers every pair once.
            for (const QRectF &other : drawn)
                EXPECT_FALSE(other.intersects(place)) << c.name;
            drawn.append(place);
        }
        const QList<QRectF> values = view.plot()->valueLabelRects();
        const qsizetype shownValues =
            std::count_if(values.begin(), values.end(), [](const QRectF &r) { return !r.isNull(); });
        // Above 14 bars the list of values itself is empty, not filled with null rectangles, so
        // its size is checked instead of the count of drawn ones.
        if (c.count > 14) {
            EXPECT_EQ(values.size(), 0) << c.name;
        } else if (c.everyValueShown) {
            EXPECT_EQ(shownValues, c.count) << c.name;
        } else {
            EXPECT_LT(shownValues, c.count) << c.name;
        }
        // The first bar is negative: its value hangs below it.
        if (!values.isEmpty() && !values.first().isNull()) {
            // One pixel of slack is allowed against the bar's end. The check is skipped when the
            // first value was dropped for lack of room.
            EXPECT_GT(values.first().top(), view.plot()->pointPositions().first().y() - 1) << c.name;
        }
    }
}

TEST(ReportViewLimits, BlocksAndFactsShowAll)
{
    ViewsFixture fixture;
    const auto textBlocks = [](int count) {
        QList<QJsonValue> blocks;
        for (int i = 0; i < count; ++i)
            blocks.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                      {QStringLiteral("text"), QStringLiteral("Block %1").arg(i)}});
        return blocks;
    };
    // Twelve blocks is the most shown without a button, and thirteen is the first count that needs
    // one. The button names the total and not the number still hidden.
    JobReportBlocksView twelve(fixture.environment(), textBlocks(12));
    EXPECT_EQ(twelve.blockViews().size(), 12);
    EXPECT_EQ(twelve.showAllButton(), nullptr);
    JobReportBlocksView thirteen(fixture.environment(), textBlocks(13));
    EXPECT_EQ(thirteen.blockViews().size(), 12);
    ASSERT_NE(thirteen.showAllButton(), nullptr);
    EXPECT_EQ(thirteen.showAllButton()->text(), QStringLiteral("Show All 13 Blocks"));
    thirteen.showAllButton()->click();
    EXPECT_EQ(thirteen.blockViews().size(), 13);
    EXPECT_EQ(thirteen.showAllButton(), nullptr);

    // The second element is no block: it shows as its text, in place, between the others.
    QList<QJsonValue> mixed = textBlocks(3);
    // A bare number is valid JSON but no object, so no block can be read from it. Having one good
    // block on each side shows that it neither ends the list nor shifts its neighbours.
    mixed[1] = QJsonValue(42);
    JobReportBlocksView withUnreadable(fixture.environment(), mixed);
    ASSERT_EQ(withUnreadable.blockViews().size(), 3);
    auto *unreadable = qobject_cast<QLabel *>(withUnreadable.blockViews().at(1)->content());
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(unreadable->text(), QStringLiteral("42"));
    // The raw value is set in the system's fixed-width font, which tells it apart from a block
    // that could be read.
    EXPECT_EQ(unreadable->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    const auto facts = [](int count) {
        QList<JobReportBlock::Fact> list;
        for (int i = 0; i < count; ++i)
            list.append({QStringLiteral("Fact %1").arg(i), QStringLiteral("value")});
        return list;
    };
    // Facts have a limit of their own, 30, tested at 30 and 31 like the blocks at 12 and 13.
    JobReportFactsView thirty(fixture.theme, facts(30));
    EXPECT_EQ(thirty.shownCount(), 30);
    EXPECT_EQ(thirty.showAllButton(), nullptr);
    JobReportFactsView thirtyOne(fixture.theme, facts(31));
    EXPECT_EQ(thirtyOne.shownCount(), 30);
    ASSERT_NE(thirtyOne.showAllButton(), nullptr);
    EXPECT_EQ(thirtyOne.showAllButton()->text(), QStringLiteral("Show All 31 Facts"));
    thirtyOne.showAllButton()->click();
    EXPECT_EQ(thirtyOne.shownCount(), 31);

    // A fact's texts are selectable where the pointer comes.
    for (QLabel *label : thirty.findChildren<QLabel *>()) {
        // Enter events are sent by hand because no real pointer exists here. Each label must
        // become selectable from its own event, titles and values alike.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), label->mapToGlobal(QPointF(1, 1)));
        QCoreApplication::sendEvent(label, &enter);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << label->text().toStdString();
    }
}

// An empty list leaves row.blocks as it was constructed instead of assigning an empty list to it,
// so passing {} makes a row without blocks.
JobResultItem rowWith(const QString &title, QList<QJsonValue> blocks)
{
    JobResultItem row;
    row.title = title;
    if (!blocks.isEmpty())
        row.blocks = blocks;
    return row;
}

// Both metrics change for the worse: the cost rises although lower is better, and the margin falls
// although higher is better. Several tests below spell out texts derived from these values, such
// as "+65%" and "$8.40", so a changed number here changes their expectations too.
const char *const kCostsBlock =
    R"({"kind":"numbers","title":"Costs","metrics":[{"id":"ai_cost","label":"AI cost","value":13.84,"previous":8.4,
        "format":"money","currency":"USD","goodWhen":"down"},{"id":"margin","label":"Margin","value":80.8,
        "previous":95.7,"format":"percent","goodWhen":"up"}]})";

TEST(ReportViewLayoutPanel, OffersFollowTheSavedLayout)
{
    ViewsFixture fixture;
    // The row has a title but no blocks, so there is nothing to make a layout from, and neither
    // the panel nor the commands may offer anything.
    const QList<JobResultItem> none{rowWith(QStringLiteral("Quiet"), {})};
    JobReportLayoutPanel empty(fixture.environment(), none);
    EXPECT_TRUE(empty.isEmpty());
    JobReportLayoutCommands nothing(fixture.environment(), none);
    EXPECT_EQ(nothing.useButton(), nullptr);
    EXPECT_EQ(nothing.removeButton(), nullptr);

    const QList<JobResultItem> items{
        rowWith(QStringLiteral("Costs"), {viewJson(kCostsBlock), viewJson(R"({"kind":"quote","text":"Hi"})")})};
    JobReportLayoutPanel panel(fixture.environment(), items);
    ASSERT_FALSE(panel.isEmpty());
    // A numbers block is listed by its metrics, one line for each, so two blocks give three lines.
    // The saved layout further down still counts two blocks.
    EXPECT_EQ(panel.rowTexts(), QStringList({"AI cost | Numbers", "Margin | Numbers", "Quote | Quote"}));
    ASSERT_NE(panel.useButton(), nullptr);
    EXPECT_EQ(panel.removeButton(), nullptr);
    EXPECT_TRUE(panel.noteText().startsWith(QStringLiteral("Every later run must fill these same blocks")));

    // The click has to save through updateJobKeepingApproval, exactly once. The ASSERT on the
    // stored job comes before anything reads through it.
    panel.useButton()->click();
    ASSERT_TRUE(fixture.stored);
    EXPECT_EQ(fixture.saves, 1);
    EXPECT_EQ(fixture.stored->output.reportLayout->blocks.size(), 2);
    // The same panel object changes its offer after the save, from using the layout to removing
    // it, with no new panel being built. Button pointers taken before the click should not be
    // kept, so the test asks for them again.
    EXPECT_EQ(panel.useButton(), nullptr);
    ASSERT_NE(panel.removeButton(), nullptr);
    EXPECT_EQ(panel.noteText(),
              QStringLiteral("Every later run must fill the saved layout until you remove the layout."));

    // A saved layout and items without blocks: only the removal, listing the saved layout.
    JobReportLayoutPanel savedOnly(fixture.environment(), none);
    // fixture.environment() still hands out the job without a layout, and these items have no
    // blocks. The listed rows can therefore come only from the stored job, found through
    // jobWithId.
    EXPECT_EQ(savedOnly.rowTexts(), panel.rowTexts());
    EXPECT_EQ(savedOnly.useButton(), nullptr);
    // Removing clears the layout inside the stored job and leaves the job itself in place. With
    // neither a layout nor blocks left, the panel counts as empty.
    savedOnly.removeButton()->click();
    EXPECT_EQ(fixture.stored->output.reportLayout, std::nullopt);
    EXPECT_TRUE(savedOnly.isEmpty());

    // Built after the removal, so the commands offer to use the items' blocks again.
    JobReportLayoutCommands commands(fixture.environment(), items);
    ASSERT_NE(commands.useButton(), nullptr);
    // The tooltip ends with the same three lines as the panel's rows, joined by a colon instead of
    // a bar.
    EXPECT_EQ(commands.useButton()->toolTip(),
              QStringLiteral("\nEvery later run must fill these same blocks in this order. An agent can also set the "
                             "layout with create_job or update_job, and you confirm that change in Review.\n"
                             "AI cost: Numbers\nMargin: Numbers\nQuote: Quote"));
}

TEST(ReportViewFiguresStrip, FeaturedBlockAndDisclosure)
{
    ViewsFixture fixture;
    const JobReportEnvironment environment = fixture.environment();
    // With neither a title nor a block there is nothing to feature or disclose, and the strip
    // hides itself so that it takes no space on the page.
    JobFiguresStrip nothing(environment, {rowWith(QString(), {})}, {}, false);
    EXPECT_FALSE(nothing.featured());
    EXPECT_FALSE(nothing.disclosure());
    EXPECT_TRUE(nothing.isHidden());

    JobFiguresStrip titlesOnly(environment, {rowWith(QStringLiteral("Looked at the bills"), {})}, {}, false);
    EXPECT_FALSE(titlesOnly.featured());
    ASSERT_TRUE(titlesOnly.disclosure());
    // The title reads "More" here because there are no figures, only a row's title; it becomes
    // "More figures" in the strip below. The disclosure starts closed.
    EXPECT_EQ(titlesOnly.disclosure()->titleButton()->text(), QStringLiteral("More"));
    EXPECT_FALSE(titlesOnly.disclosure()->isOpen());

    // The empty first row makes the featured row the second one. A strip that looked only at the
    // first row would report the wrong index.
    const QList<JobResultItem> rows{
        rowWith(QString(), {}),
        rowWith(QStringLiteral("Costs"), {viewJson(kCostsBlock), viewJson(R"({"kind":"text","text":"x"})")})};
    JobFiguresStrip strip(environment, rows, rows, true);
    EXPECT_EQ(strip.summary().featuredRowIndex, 1);
    EXPECT_TRUE(qobject_cast<JobFigures *>(strip.featured()));
    ASSERT_TRUE(strip.disclosure());
    EXPECT_EQ(strip.disclosure()->titleButton()->text(), QStringLiteral("More figures"));
    // The featured row shows only its second block inside.
    EXPECT_EQ(strip.disclosure()->content()->findChildren<JobReportBlockView *>().size(), 1);
    // The disclosure's content can be searched although it was never opened, so it is already
    // built while closed.
    EXPECT_EQ(strip.disclosure()->content()->findChildren<JobReportLayoutPanel *>().size(), 1);

    const JobReportBlock::Numbers numbers =
        std::get<JobReportBlock::Numbers>(JobReportBlock::read(viewJson(kCostsBlock)).content);
    // From 8.4 to 13.84 is a rise of 5.44, or 64.8% of the previous value, shown as +65%. The
    // arrow follows the number's direction, although this rise is unwelcome.
    EXPECT_EQ(JobFigures::changeLine(numbers.metrics.at(0)), QString(QChar(0x2191)) + QStringLiteral(" +65%"));
    // Without a label from the block, the tooltip falls back to the word "Previous".
    EXPECT_EQ(JobFigures::tooltip(numbers.metrics.at(0), std::nullopt), QStringLiteral("AI cost. Previous: $8.40"));
    JobReportBlock::Metric negative = numbers.metrics.at(0);
    // A negative amount puts the sign before the currency, and it is the true minus sign U+2212,
    // not a hyphen.
    negative.previous = -2;
    EXPECT_EQ(JobFigures::tooltip(negative, QStringLiteral("Last week")),
              QStringLiteral("AI cost. Last week: ") + QChar(0x2212) + QStringLiteral("$2.00"));
    // Without a previous value there is nothing to compare: the tooltip is the label alone, even
    // though a previous label is passed, and there is no change line.
    negative.previous.reset();
    EXPECT_EQ(JobFigures::tooltip(negative, QStringLiteral("Last week")), QStringLiteral("AI cost"));
    EXPECT_EQ(JobFigures::changeLine(negative), std::nullopt);

    // Any other featured kind is drawn by the block view.
    JobFiguresStrip quote(environment, {rowWith(QString(), {viewJson(R"({"kind":"quote","text":"Hi"})")})}, {}, false);
    EXPECT_TRUE(qobject_cast<JobReportBlockView *>(quote.featured()));
    // The only block is already featured and the row has no title, so nothing remains to disclose.
    EXPECT_FALSE(quote.disclosure());
}

// Made taller than it needs, as on a short run page, the strip keeps a row's title 8 above the
// row's block and leaves the rest of the height below.
TEST(ReportViewFiguresStrip, ExtraHeightStaysBelow)
{
    ViewsFixture fixture;
    const QList<JobResultItem> rows{rowWith(QStringLiteral("AI costs rose"),
                                            {viewJson(kCostsBlock), viewJson(R"({"kind":"text","text":"More"})")})};
    JobFiguresStrip strip(fixture.environment(), rows, rows, false);
    // Opened before anything is measured, because the title and block compared below are inside
    // the disclosure.
    strip.disclosure()->setOpen(true);
    strip.show();
    runPostedEvents();
    for (const int extra : {0, 300}) {
        // The text wraps, so the height needed depends on the width and is asked of the layout for
        // 520. The pass with 0 extra sets the baseline that the pass with 300 must match.
        strip.resize(520, strip.layout()->totalHeightForWidth(520) + extra);
        // Layout requests are posted, not carried out at once; positions read before they are
        // delivered would belong to the previous size.
        runPostedEvents();
        const QList<MarkdownText *> texts = strip.disclosure()->findChildren<MarkdownText *>();
        const QList<JobReportBlockView *> blocks = strip.disclosure()->findChildren<JobReportBlockView *>();
        ASSERT_FALSE(texts.isEmpty());
        // Of the row's two blocks the numbers are featured above, which leaves the text block as
        // the only one in the disclosure.
        ASSERT_EQ(blocks.size(), 1);
        MarkdownText *title = texts.first();
        // Spare height must not stretch the title. A stretched label could still end 8 pixels
        // above the block while its text drifted away from it, so its height is checked on its
        // own.
        EXPECT_EQ(title->height(), title->heightForWidth(title->width())) << extra;
        const int titleBottom = title->mapTo(&strip, QPoint(0, title->height())).y();
        // Both edges are mapped into the strip's coordinates, since the title and the block need
        // not share a parent.
        EXPECT_EQ(blocks.first()->mapTo(&strip, QPoint(0, 0)).y() - titleBottom, 8) << extra;
    }
}

// Titles and details of the figures strip take their colour by role: after a switch between a dark
// and a light theme they are drawn in the new theme's colour, not the old one's.
TEST(ReportViewTitles, MarkdownByRoleFollowsAThemeSwitch)
{
    Theme theme{builtInThemeColors(BuiltInTheme::graphite)};
    MarkdownText title(theme, QStringLiteral("**Errors** this week"), 13, QFont::DemiBold);
    // The role is a function of the theme and not a colour, so it can be asked again after a
    // switch.
    title.setColorRole([](const Theme &t) { return t.textSecondary(); });
    const auto shownColour = [&title] {
        // Labels replaced after a theme change may be waiting for deferred deletion and would
        // still be found as children. Delivering those deletions first makes sure that the first
        // label is a current one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QLabel *> labels = title.findChildren<QLabel *>();
        return labels.isEmpty() ? QColor() : labels.first()->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(shownColour(), theme.textSecondary());
    const QColor dark = theme.textSecondary();
    theme.setColors(builtInThemeColors(BuiltInTheme::paper));
    // Were the two themes to share this colour, the last check would pass without any update
    // taking place.
    ASSERT_NE(theme.textSecondary(), dark);
    EXPECT_EQ(shownColour(), theme.textSecondary());
}

// Digits of equal width keep numbers aligned under each other in a column. Several sizes are tried
// because the result depends on the font chosen for each.
TEST(ReportViewDigits, NumbersUseEqualWidthDigits)
{
    for (int size : {12, 14, 22})
        EXPECT_TRUE(hasEqualDigits(reportDigitsFont(size)))
            << size << " " << reportDigitsFont(size).family().toStdString();
}

// A report of every kind, drawn in a column as the run page shows it.
class ReportSnapshotTest : public ThemedTest {};

// The order matters: the snapshot test takes the bar chart by index 1 and the table by index 3, so
// new blocks belong after those.
QList<QJsonValue> snapshotBlocks()
{
    QJsonArray bars;
    // Day 7 is negative and the others lie between 2.5 and 5.3, so the snapshot shows one bar
    // below zero among bars of different heights.
    for (int i = 1; i <= 12; ++i)
        bars.append(QJsonObject{{QStringLiteral("label"), QStringLiteral("%1 Nov").arg(i)},
                                {QStringLiteral("value"), i == 7 ? -1.25 : 2.5 + (i % 5) * 0.7}});
    QJsonArray line;
    for (int i = 1; i <= 60; ++i)
        line.append(QJsonObject{{QStringLiteral("label"), QStringLiteral("Day %1").arg(i)},
                                {QStringLiteral("value"), 100 + 20 * std::sin(i / 6.0) + i}});
    return {
        viewJson(kCostsBlock),
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("chart")},
                    {QStringLiteral("title"), QStringLiteral("AI cost per day")},
                    {QStringLiteral("format"), QStringLiteral("money")},
                    {QStringLiteral("currency"), QStringLiteral("USD")},
                    {QStringLiteral("points"), bars}},
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("chart")},
                    {QStringLiteral("chartType"), QStringLiteral("line")},
                    {QStringLiteral("title"), QStringLiteral("Visits")},
                    {QStringLiteral("points"), line}},
        viewJson(R"({"kind":"table","title":"Top pages","source":"analytics","columns":[{"title":"Page",
                "type":"link"},{"title":"Clicks","type":"number"},{"title":"Revenue","type":"money","currency":"EUR"}],
                "rows":[["https://example.com/pricing",412,1234.5],["https://other.org/blog",88,-20],
                ["https://example.com/docs/getting-started/installation",1203,null]]})"),
        viewJson(
            R"({"kind":"quote","text":"The export button does nothing on my account since the last update. I tried another browser, cleared the cache and signed in again, and the button still does nothing.",
                "author":"Customer email","date":"2025-11-18"})"),
        viewJson(R"({"kind":"facts","facts":[{"label":"Version","value":"2.5.0"},{"label":"Plan","value":"Premium"},
                {"label":"Notes","value":"one\ntwo\nthree\nfour"}]})"),
        viewJson(
            R"({"kind":"text","text":"The failure starts after the **session token** expires. See [the issue](https://example.com/i/4)."})"),
        viewJson(R"({"kind":"gauge","value":5})")};
}

// Puts the content on a themed pane of fixed width and gives the pane the height its layout asks
// for. The layout makes the content a child of the pane, so the caller owns only the returned
// widget and must not delete the content separately.
QWidget *snapshotColumn(Theme &theme, QWidget *content, int width)
{
    auto *stage = new ThemeFill(theme, [](const Theme &t) { return t.pane(); });
    auto *layout = new QVBoxLayout(stage);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    stage->setFixedWidth(width);
    layout->activate();
    stage->resize(width,
                  layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height());
    // Shown, so that every nested layout takes its geometry, as on a page.
    stage->show();
    runPostedEvents();
    // Sized a second time, because nested layouts may report another height once they have been
    // shown and their posted events have run. With the first estimate alone a snapshot could be
    // cut off or end in empty space.
    stage->resize(width,
                  layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height());
    runPostedEvents();
    return stage;
}

TEST_P(ReportSnapshotTest, WholeReport)
{
    ViewsFixture fixture;
    JobReportEnvironment environment = fixture.environment();
    // The fixture has a paper theme of its own. Replacing the pointer makes the views follow the
    // theme this test is run for, the same one the pane is filled with.
    environment.theme = &theme;
    std::unique_ptr<QWidget> stage(snapshotColumn(theme, new JobReportBlocksView(environment, snapshotBlocks()), 560));
    runPostedEvents();
    const QImage image = renderAt(stage.get(), 1.0);
    saveSnapshot(image, snap(QStringLiteral("ReportBlocks")) + QStringLiteral("@1x"));
    // The same widget is drawn again at 1.5, without a new layout, so the two images differ in
    // scale only.
    saveSnapshot(renderAt(stage.get(), 1.5), snap(QStringLiteral("ReportBlocks")) + QStringLiteral("@1.5x"));
    // The chart blue shows whatever the theme.
    EXPECT_TRUE(anyPixelIs(image, image.rect(), JobReportChartPlot::chartColor(), 4));

    // The costs become the featured figures and the chart remains for the disclosure, so the
    // picture covers both parts of the strip.
    const QList<JobResultItem> rows{
        rowWith(QStringLiteral("AI costs rose"), {viewJson(kCostsBlock), snapshotBlocks().at(1)})};
    auto *strip = new JobFiguresStrip(environment, rows, rows, true);
    // Opened before snapshotColumn measures it, so that the pane is made tall enough for the
    // disclosed content.
    strip->disclosure()->setOpen(true);
    std::unique_ptr<QWidget> stripStage(snapshotColumn(theme, strip, 560));
    runPostedEvents();
    saveSnapshot(renderAt(stripStage.get(), 1.0), snap(QStringLiteral("FiguresStrip")) + QStringLiteral("@1x"));
    saveSnapshot(renderAt(stripStage.get(), 1.5), snap(QStringLiteral("FiguresStrip")) + QStringLiteral("@1.5x"));

    // A table too wide for a narrow column scrolls instead of squeezing.
    std::unique_ptr<QWidget> narrow(
        snapshotColumn(theme, new JobReportBlocksView(environment, QList<QJsonValue>{snapshotBlocks().at(3)}), 300));
    runPostedEvents();
    const QList<JobReportGrid *> grids = narrow->findChildren<JobReportGrid *>();
    ASSERT_EQ(grids.size(), 1);
    // The failure message gives the width the grid has, the width it wants and that of the pane,
    // which shows which of them is off.
    EXPECT_TRUE(grids.first()->scrolls())
        << grids.first()->width() << " natural " << grids.first()->naturalWidth() << " stage " << narrow->width();
    saveSnapshot(renderAt(narrow.get(), 1.0), snap(QStringLiteral("NarrowTable")) + QStringLiteral("@1x"));

    // Charts in a narrow column: fourteen money bars with labels, and sixty bars with dates.
    QJsonArray money;
    // The amounts mix -1234.5, positive multiples of 980.25 and, at weeks 5 and 9, zero, so labels
    // above, below and on the zero line are drawn in narrow slots.
    for (int i = 0; i < 14; ++i)
        money.append(QJsonObject{{QStringLiteral("label"), QStringLiteral("Week %1").arg(i + 1)},
                                 {QStringLiteral("value"), i % 3 == 0 ? -1234.5 : 980.25 * (i % 4)}});
    QJsonArray days;
    // Sixty dates run over two months of 30 days: i / 30 selects month 10 or 11 and i % 30 the
    // day. Day numbers are not padded, so the labels differ in length.
    for (int i = 0; i < 60; ++i)
        days.append(
            QJsonObject{{QStringLiteral("label"), QStringLiteral("2025-%1-%2").arg(10 + i / 30).arg(1 + i % 30)},
                        {QStringLiteral("value"), 10 + (i * 7) % 13}});
    const QList<QJsonValue> charts{
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("chart")},
                    {QStringLiteral("format"), QStringLiteral("money")},
                    {QStringLiteral("currency"), QStringLiteral("USD")},
                    {QStringLiteral("points"), money}},
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("chart")}, {QStringLiteral("points"), days}}};
    std::unique_ptr<QWidget> narrowCharts(snapshotColumn(theme, new JobReportBlocksView(environment, charts), 340));
    runPostedEvents();
    saveSnapshot(renderAt(narrowCharts.get(), 1.0), snap(QStringLiteral("NarrowCharts")) + QStringLiteral("@1x"));
}

// Runs the whole report once for each theme in contrastingThemes and uses the theme's name as the
// suffix of the test, which has to be unique and made of characters that GoogleTest accepts in
// names.
INSTANTIATE_TEST_SUITE_P(Themes, ReportSnapshotTest, testing::ValuesIn(contrastingThemes),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
