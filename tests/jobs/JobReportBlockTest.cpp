// Report blocks read from the JSON agents send: the six kinds, the lenient reader's defaults, and
// unreadable blocks that keep the text of what was sent; then the plain text, dates, table cells
// and the cleaned copies that filing and prompts take.

#include "jobs/JobReportBlock.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Em dash, U+2014, the text expected where a value is absent: a null cell, a cell padded onto a
// short row, or a metric that has no value at all.
const QString kDash(QChar(0x2014));
const QString kMinusSign(QChar(0x2212));

// Any JSON value, scalars included.
QJsonValue blockJson(const char *text)
{
    QJsonParseError error;
    // QJsonDocument holds an array or an object at its top level, so a bare null or string has to
    // be wrapped. The brackets make a one-element array around the text, and at(0) below takes the
    // value out again.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + QByteArray(text) + QByteArray("]"), &error);
    // A typing mistake in a literal is reported with its text but does not stop the test. The
    // document is then null, its array is empty and at(0) gives an undefined value, so later
    // failures in the same test may come from this one.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array().at(0);
}

using Block = JobReportBlock;

// Sets just the two names and leaves the other fields at the defaults of Block::Metric. Comparing
// a read metric with this one therefore also checks that nothing else was filled in, for instance
// that the format "dollars" left both format and currency alone.
Block::Metric reportMetric(const QString &id, const QString &label)
{
    Block::Metric m;
    m.id = id;
    m.label = label;
    return m;
}

// Title and source stay unset here even when the JSON had them, since whatever was sent is kept
// inside the text. The case kindCapitalised sends the title "T" and expects it back as the line
// "title: T".
Block unreadableBlock(const QString &text)
{
    return {std::nullopt, std::nullopt, Block::Unreadable{text}};
}

// One row of the reading tests. The name also becomes part of the test's name through caseName, so
// it has to be unique within its suite and made of characters GoogleTest accepts there.
struct BlockReadCase {
    const char *name;
    const char *json;
    Block expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as BlockReadCase. Without it a failing case would be printed as raw bytes instead of
// its name and JSON.
void PrintTo(const BlockReadCase &c, std::ostream *os)
{
    *os << c.name << ": " << c.json;
}

class BlockReadTest : public testing::TestWithParam<BlockReadCase> {};

// Runs for both suites below, Kinds and Unreadable, because an unreadable block is an ordinary
// result of Block::read that can be compared like the others.
TEST_P(BlockReadTest, ReadsTheTypedBlock)
{
    const BlockReadCase &c = GetParam();
    const Block block = Block::read(blockJson(c.json));
    // The text added on failure is that of the block that was read, which shows what the reader
    // made of the JSON.
    EXPECT_EQ(block, c.expected) << Block::textForm(block).toStdString();
}

// Expected result of the case "numbers". The JSON differs from it on purpose: the title is padded
// with spaces, the previous value 8.4 is sent as text, and the previous label is two spaces, which
// counts as no label.
Block numbersBlock()
{
    Block::Metric cost = reportMetric(QStringLiteral("ai_cost"), QStringLiteral("AI cost"));
    cost.value = 13.84;
    cost.previous = 8.4;
    cost.format = JobReportFormat::money;
    cost.currency = QStringLiteral("USD");
    cost.goodWhen = JobReportGoodWhen::down;
    return {QStringLiteral("Costs"), QStringLiteral("get_costs"),
            Block::Numbers{QStringLiteral("9 Nov"), std::nullopt, {cost}}};
}

// For a value that is text but not a number, such as "12%". The text is kept as it is, and the
// numeric value stays at its default.
Block::Metric withValueText(Block::Metric m, const QString &text)
{
    m.valueText = text;
    return m;
}

Block::Metric withValue(Block::Metric m, double value)
{
    m.value = value;
    return m;
}

// A currency code may arrive in the format field. It then stands for the money format, and the
// code becomes the currency in capitals, so "usd" gives money and "USD".
Block::Metric withMoney(Block::Metric m, const QString &currency)
{
    m.format = JobReportFormat::money;
    m.currency = currency;
    return m;
}

// Number format and no currency are what a chart gets when its JSON names neither, as in both
// chart cases below.
Block chartBlock(JobReportChartType type, QList<Block::Point> points)
{
    return {std::nullopt, std::nullopt, Block::Chart{type, JobReportFormat::number, std::nullopt, points}};
}

// Expected result of the case "tableSquared", which sends two columns with one row of one cell and
// one row of three. Reading makes the table rectangular: columns are added up to the longest row,
// and short rows are filled up.
Block tableBlock()
{
    Block::Table table;
    // The third column comes from the three-cell row and has an empty title and the text type. The
    // currency of column B stays "usd" as sent; it is not put in capitals as a code in the format
    // field is.
    table.columns = {{QStringLiteral("A"), JobReportColumnType::text, std::nullopt},
                     {QStringLiteral("B"), JobReportColumnType::money, QStringLiteral("usd")},
                     {QString(), JobReportColumnType::text, std::nullopt}};
    // The row [1] becomes "1" and two dashes. In the row ["x", 2.5, true] the number falls under
    // the dollar column and reads "$2.50", while the boolean falls under the added text column and
    // reads "true".
    table.rows = {{{QStringLiteral("1"), std::nullopt}, {kDash, std::nullopt}, {kDash, std::nullopt}},
                  {{QStringLiteral("x"), std::nullopt},
                   {QStringLiteral("$2.50"), std::nullopt},
                   {QStringLiteral("true"), std::nullopt}}};
    return {std::nullopt, std::nullopt, table};
}

// Lenient reading within a known kind. Text that parses as a number is one, so " 12.5 " gives
// 12.5, while "n/a" as previous is dropped and a boolean value counts as absent. Of id and label,
// one stands in for the other when it is missing. A separate currency beats a code in the format
// and keeps its case, so " eur " gives "eur". "US$", "dollars" and "Money" leave the format at its
// default. The unknown chart type "pie" becomes a bar, and the numeric label 2024 is formatted as
// "2,024".
INSTANTIATE_TEST_SUITE_P(
    Kinds, BlockReadTest,
    testing::Values(
        BlockReadCase{"numbers",
                      R"({"kind":"numbers","title":" Costs ","source":"get_costs","currentLabel":"9 Nov",
                          "previousLabel":"  ","metrics":[{"id":"ai_cost","label":"AI cost","value":13.84,
                          "previous":"8.4","format":"money","currency":"USD","goodWhen":"down"}]})",
                      numbersBlock()},
        BlockReadCase{"numbersValueText",
                      R"({"kind":"numbers","metrics":[{"id":"cost","value":"12%"}]})",
                      {std::nullopt, std::nullopt,
                       Block::Numbers{{}, {}, {withValueText(reportMetric("cost", "cost"), QStringLiteral("12%"))}}}},
        BlockReadCase{
            "numbersLabelOnlyAndPaddedNumber",
            R"({"kind":"numbers","metrics":[{"label":"Hits",
                          "value":" 12.5 ","previous":"n/a","goodWhen":"sideways"}]})",
            {std::nullopt, std::nullopt, Block::Numbers{{}, {}, {withValue(reportMetric("Hits", "Hits"), 12.5)}}}},
        BlockReadCase{"numbersBooleanValue",
                      R"({"kind":"numbers","metrics":[{"id":"a","value":true}]})",
                      {std::nullopt, std::nullopt, Block::Numbers{{}, {}, {reportMetric("a", "a")}}}},
        BlockReadCase{"formatCurrencyCode",
                      R"({"kind":"numbers","metrics":[{"id":"a","format":"usd"}]})",
                      {std::nullopt, std::nullopt,
                       Block::Numbers{{}, {}, {withMoney(reportMetric("a", "a"), QStringLiteral("USD"))}}}},
        BlockReadCase{"explicitCurrencyWins",
                      R"({"kind":"numbers","metrics":[{"id":"a","format":"usd","currency":" eur "}]})",
                      {std::nullopt, std::nullopt,
                       Block::Numbers{{}, {}, {withMoney(reportMetric("a", "a"), QStringLiteral("eur"))}}}},
        BlockReadCase{
            "formatNotACode",
            R"({"kind":"numbers","metrics":[{"id":"a","format":"US$"},
                          {"id":"b","format":"dollars"},{"id":"c","format":"Money"}]})",
            {std::nullopt, std::nullopt,
             Block::Numbers{{}, {}, {reportMetric("a", "a"), reportMetric("b", "b"), reportMetric("c", "c")}}}},
        BlockReadCase{"chartDefaultsToBar", R"({"kind":"chart","chartType":"pie","points":[{"label":2024,
                          "value":"3"},{"value":1.5}]})",
                      chartBlock(JobReportChartType::bar, {{QStringLiteral("2,024"), 3}, {QString(), 1.5}})},
        BlockReadCase{"lineChart", R"({"kind":"chart","chartType":"line","points":[{"label":"a","value":-1}]})",
                      chartBlock(JobReportChartType::line, {{QStringLiteral("a"), -1}})},
        BlockReadCase{"tableSquared", R"({"kind":"table","columns":["A",{"title":"B","type":"money",
                          "currency":"usd"}],"rows":[[1],["x",2.5,true]]})",
                      tableBlock()},
        BlockReadCase{"quote",
                      R"({"kind":"quote","text":" It broke. ","author":"Ann","date":"2025-03-07"})",
                      {std::nullopt, std::nullopt,
                       Block::Quote{QStringLiteral("It broke."), QStringLiteral("Ann"), QStringLiteral("7 Mar 2025")}}},
        BlockReadCase{"facts",
                      R"({"kind":"facts","facts":[{"label":"Version","value":"2.5.0"},
                          {"label":"Seats","value":null},{"label":"Parts","value":{"b":2,"a":[1,"","x"]}}]})",
                      {std::nullopt, std::nullopt,
                       Block::Facts{{{QStringLiteral("Version"), QStringLiteral("2.5.0")},
                                     {QStringLiteral("Seats"), QString()},
                                     {QStringLiteral("Parts"), QStringLiteral("a:\n  1\n  x\nb: 2")}}}}},
        BlockReadCase{"text",
                      R"({"kind":"text","text":"\n**Done**\n","title":"","source":5})",
                      {std::nullopt, std::nullopt, Block::Text{QStringLiteral("**Done**")}}}),
    caseName);

// One bad element makes the whole block unreadable: the string "b" among the metrics discards the
// valid metric beside it as structure, though both stay in the text. The text lists keys in sorted
// order, the order QJsonObject keeps them in. A nested value that comes to one line stays beside
// its key, as in "metrics: id: a"; a longer one goes below it, indented by two spaces. Null, empty
// strings and empty lists leave no line, but a blank " " does, hence "id:  " with two spaces.
INSTANTIATE_TEST_SUITE_P(
    Unreadable, BlockReadTest,
    testing::Values(
        BlockReadCase{"kindCapitalised", R"({"kind":"Numbers","title":"T","metrics":[{"id":"a"}]})",
                      unreadableBlock(QStringLiteral("kind: Numbers\nmetrics: id: a\ntitle: T"))},
        BlockReadCase{"noKind", R"({"text":"x"})", unreadableBlock(QStringLiteral("text: x"))},
        BlockReadCase{"plainString", R"("just words")", unreadableBlock(QStringLiteral("just words"))},
        BlockReadCase{"null", "null", unreadableBlock(QString())},
        BlockReadCase{"emptyObject", "{}", unreadableBlock(QString())},
        BlockReadCase{"numberFormattedInItsText", R"({"kind":"gauge","value":-1234.5})",
                      unreadableBlock(QStringLiteral("kind: gauge\nvalue: ") + kMinusSign + QStringLiteral("1,234.5"))},
        BlockReadCase{"exampleFromTheFormat", R"({"kind":"gauge","value":5,"note":{"a":1,"b":"x"}})",
                      unreadableBlock(QStringLiteral("kind: gauge\nnote:\n  a: 1\n  b: x\nvalue: 5"))},
        BlockReadCase{"metricsEmpty", R"({"kind":"numbers","metrics":[]})",
                      unreadableBlock(QStringLiteral("kind: numbers"))},
        BlockReadCase{"oneMetricAString", R"({"kind":"numbers","metrics":[{"id":"a"},"b"]})",
                      unreadableBlock(QStringLiteral("kind: numbers\nmetrics:\n  id: a\n  b"))},
        BlockReadCase{"metricWithoutName", R"({"kind":"numbers","metrics":[{"id":" ","label":""}]})",
                      unreadableBlock(QStringLiteral("kind: numbers\nmetrics: id:  "))},
        BlockReadCase{"pointWithoutNumber", R"({"kind":"chart","points":[{"value":"lots"}]})",
                      unreadableBlock(QStringLiteral("kind: chart\npoints: value: lots"))},
        BlockReadCase{"pointInfinite", R"({"kind":"chart","points":[{"value":"inf"}]})",
                      unreadableBlock(QStringLiteral("kind: chart\npoints: value: inf"))},
        BlockReadCase{"columnNumber", R"({"kind":"table","columns":[3],"rows":[]})",
                      unreadableBlock(QStringLiteral("columns: 3\nkind: table"))},
        BlockReadCase{"columnWithoutTitle", R"({"kind":"table","columns":[{"type":"link"}],"rows":[]})",
                      unreadableBlock(QStringLiteral("columns: type: link\nkind: table"))},
        BlockReadCase{"rowsMissing", R"({"kind":"table","columns":["A"]})",
                      unreadableBlock(QStringLiteral("columns: A\nkind: table"))},
        BlockReadCase{"rowNotArray", R"({"kind":"table","columns":["A"],"rows":["x"]})",
                      unreadableBlock(QStringLiteral("columns: A\nkind: table\nrows: x"))},
        BlockReadCase{"quoteBlank", R"({"kind":"quote","text":"  "})",
                      unreadableBlock(QStringLiteral("kind: quote\ntext:   "))},
        BlockReadCase{"factWithoutValue", R"({"kind":"facts","facts":[{"label":"a"}]})",
                      unreadableBlock(QStringLiteral("facts: label: a\nkind: facts"))},
        BlockReadCase{"factsEmpty", R"({"kind":"facts","facts":[]})", unreadableBlock(QStringLiteral("kind: facts"))},
        BlockReadCase{"textNotString", R"({"kind":"text","text":7})",
                      unreadableBlock(QStringLiteral("kind: text\ntext: 7"))}),
    caseName);

// Elements that cannot be read, null included, still produce a block, so the position in the
// result equals the position in the JSON.
TEST(ReportBlockList, OneBlockPerElementInOrder)
{
    const QList<QJsonValue> blocks{blockJson(R"({"kind":"text","text":"one"})"),
                                   blockJson(R"({"kind":"Numbers","title":"Hidden","metrics":[{"id":"a"}]})"),
                                   blockJson("null"), blockJson(R"({"kind":"quote","text":"q","date":"18 Nov"})")};
    const QList<Block> read = Block::readList(blocks);
    // An assertion that ends the test, because the at() calls below need all four elements to
    // exist.
    ASSERT_EQ(read.size(), 4);
    EXPECT_EQ(read.at(0).kind(), JobReportBlockKind::text);
    EXPECT_FALSE(read.at(1).isReadable());
    // The JSON has the title "Hidden", yet title and kind are both unset on an unreadable block.
    // Code that asks for either has to cope with nullopt.
    EXPECT_EQ(read.at(1).title, std::nullopt);
    EXPECT_EQ(read.at(1).kind(), std::nullopt);
    EXPECT_EQ(read.at(3).kind(), JobReportBlockKind::quote);
    // An absent list reads the same as an empty one.
    EXPECT_TRUE(Block::readList(std::nullopt).isEmpty());

    // Kind names match exactly, with no allowance for capitals, a missing last letter or empty
    // text. This agrees with the block of kind "Numbers" above being unreadable.
    for (const char *text : {"Numbers", "number", ""})
        EXPECT_EQ(enumFromText<JobReportBlockKind>(QString::fromUtf8(text)), std::nullopt) << text;
}

// The limit of sixty applies to shownPoints alone; the stored points and the text form keep all
// 75.
TEST(ReportBlockChart, DrawsTheLastSixtyPointsAndWritesThemAll)
{
    QJsonArray points;
    for (int i = 1; i <= 75; ++i)
        points.append(
            QJsonObject{{QStringLiteral("label"), QStringLiteral("p%1").arg(i)}, {QStringLiteral("value"), i}});
    const Block block =
        Block::read(QJsonObject{{QStringLiteral("kind"), QStringLiteral("chart")}, {QStringLiteral("points"), points}});
    // std::get throws if the content is another alternative, so a chart that came out unreadable
    // would fail the test at this line.
    const auto &content = std::get<Block::Chart>(block.content);
    ASSERT_EQ(content.points.size(), 75);
    const QList<Block::Point> shown = content.shownPoints();
    ASSERT_EQ(shown.size(), 60);
    // With 75 points and 60 shown, the first 15 are left out, so the drawing starts at p16 and
    // runs to p75 in the original order.
    EXPECT_EQ(shown.first().label, QStringLiteral("p16"));
    EXPECT_EQ(shown.last().label, QStringLiteral("p75"));
    const QStringList lines = Block::textForm(block).split(u'\n');
    // The chart has neither title nor source, which would each add a line, so the line count
    // equals the point count.
    ASSERT_EQ(lines.size(), 75);
    EXPECT_EQ(lines.first(), QStringLiteral("p1: 1"));
}

// One cell to format. An empty currency means the column names none, and an empty link means the
// cell must not be clickable, as for a null in a link column.
struct ReportCellCase {
    const char *name;
    const char *json;
    JobReportColumnType type;
    std::optional<QString> currency;
    QString text;
    std::optional<QString> link;
};

class ReportCellTest : public testing::TestWithParam<ReportCellCase> {};

TEST_P(ReportCellTest, ShowsTheValueForItsColumn)
{
    const ReportCellCase &c = GetParam();
    // The type and currency belong to the column, so the same JSON value gives different text in
    // different columns. Text and link are compared apart, which shows which of the two is wrong.
    const Block::Cell cell = Block::Cell::make(blockJson(c.json), c.type, c.currency);
    EXPECT_EQ(cell.text, c.text);
    EXPECT_EQ(cell.link, c.link);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportCellTest,
    testing::Values(
        ReportCellCase{"nullInAnyColumn", "null", JobReportColumnType::date, {}, kDash, {}},
        ReportCellCase{"nullInLinkColumn", "null", JobReportColumnType::link, {}, kDash, {}},
        ReportCellCase{"number", "-1234.5", JobReportColumnType::number, {}, kMinusSign + "1,234.5", {}},
        ReportCellCase{"numberFromText", R"("0.5")", JobReportColumnType::percent, {}, "0.5%", {}},
        ReportCellCase{"numberColumnText", R"("n/a")", JobReportColumnType::number, {}, "n/a", {}},
        ReportCellCase{"moneyEuro", "2.5", JobReportColumnType::money, QStringLiteral("eur"), "€2.50", {}},
        ReportCellCase{"date", R"("2025-12-01")", JobReportColumnType::date, {}, "1 Dec 2025", {}},
        ReportCellCase{"dateBadMonth", R"("2025-13-01")", JobReportColumnType::date, {}, "2025-13-01", {}},
        ReportCellCase{"dateWithSpace", R"("2025-12-01 08:00")", JobReportColumnType::date, {}, "2025-12-01 08:00", {}},
        ReportCellCase{"link",
                       R"("https://example.com/a?b=https://c")",
                       JobReportColumnType::link,
                       {},
                       "example.com/a?b=c",
                       QStringLiteral("https://example.com/a?b=https://c")},
        ReportCellCase{
            "plainLink", R"("http://x.org")", JobReportColumnType::link, {}, "x.org", QStringLiteral("http://x.org")},
        ReportCellCase{"textKeepsNumbersFormatted", "1234", JobReportColumnType::text, {}, "1,234", {}}),
    caseName);

// A date needs the exact shape of four, two and two digits, a month from 1 to 12 and a day up to
// 31. It may end there or go on with a T, in which case the time is dropped. A space after the day
// leaves the text as it is, and so does a space in place of a digit, as in "2025- 3-07", which a
// tolerant number parser might accept.
TEST(ReportBlockDates, OnlyCalendarDatesAreRewritten)
{
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("2025-03-07"), QStringLiteral("7 Mar 2025")},
        {QStringLiteral("2025-03-07T10:15:00Z"), QStringLiteral("7 Mar 2025")},
        {QStringLiteral("2025-12-31"), QStringLiteral("31 Dec 2025")},
        {QStringLiteral("2025-02-31"), QStringLiteral("31 Feb 2025")}, // no check against the month's length
        {QStringLiteral("2025-03-07 10:15"), QStringLiteral("2025-03-07 10:15")},
        {QStringLiteral("March 7"), QStringLiteral("March 7")},
        {QStringLiteral("2025-3-07"), QStringLiteral("2025-3-07")},
        {QStringLiteral("2025-00-07"), QStringLiteral("2025-00-07")},
        {QStringLiteral("2025-03-32"), QStringLiteral("2025-03-32")},
        {QStringLiteral("2025-0a-07"), QStringLiteral("2025-0a-07")},
        {QStringLiteral("2025- 3-07"), QStringLiteral("2025- 3-07")},
        {QString(), QString()}};
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Block::dateText(text), expected) << text.toStdString();
}

TEST(ReportBlockText, EveryKindAsPlainText)
{
    // The metrics cover the four forms of a line: a relative change, a change between percentages,
    // a value that is text, and a missing value with a previous one. The "{}" near the end has no
    // text of its own.
    const QList<QJsonValue> blocks{
        blockJson(R"({"kind":"numbers","title":"Costs","source":"billing","currentLabel":"Now","metrics":[
            {"id":"c","label":"Cost","value":120,"previous":100,"format":"usd"},
            {"id":"m","label":"Margin","value":48,"previous":50,"format":"percent"},
            {"id":"n","label":"New","value":"lots"},{"id":"z","label":"Zero","previous":3}]})"),
        blockJson(R"({"kind":"chart","points":[{"label":"Mon","value":-3}]})"),
        blockJson(R"({"kind":"table","columns":["Page",{"title":"Link","type":"link"}],
            "rows":[["Home","https://example.com"]]})"),
        blockJson(R"({"kind":"quote","text":"Nice","author":"Ann","date":"2025-01-02"})"),
        blockJson(R"({"kind":"quote","text":"Anon","date":"18 Nov"})"),
        blockJson(R"({"kind":"facts","facts":[{"label":"Plan","value":"Pro"}]})"),
        blockJson("{}"),
        blockJson(R"({"kind":"text","text":"Done"})")};
    // From 100 to 120 is +20%, but from 50% to 48% is given as a difference of 2.0 points. "New"
    // and "Zero" have no number to compare, so no change is written. The source closes its block,
    // and the label "Now" does not appear. Blocks are separated by one blank line, and "{}" adds
    // none between "Plan: Pro" and "Done". The link cell is written with its full address here,
    // unlike the shortened cell text.
    const QString expected = QStringLiteral("Costs\nCost: $120.00, previous $100.00, change +20%\nMargin: 48%, "
                                            "previous 50%, change ") +
        kMinusSign + QStringLiteral("2.0 pts\nNew: lots\nZero: ") + kDash +
        QStringLiteral(", previous 3\nSource: billing\n\nMon: ") + kMinusSign +
        QStringLiteral("3\n\nPage | Link\nHome | https://example.com\n\nNice\nAnn, 2 Jan 2025\n\n"
                       "Anon\n18 Nov\n\nPlan: Pro\n\nDone");
    EXPECT_EQ(Block::plainText(blocks), expected);

    // A block without text at the end must not leave a trailing separator.
    EXPECT_EQ(Block::plainText(QList<QJsonValue>{blockJson(R"({"kind":"text","text":"A"})"), blockJson("null")}),
              QStringLiteral("A"));
    EXPECT_EQ(Block::plainText(std::nullopt), std::nullopt);
    EXPECT_EQ(Block::plainText(QList<QJsonValue>{}), std::nullopt);
    // Blocks that all come out empty give nullopt, just like no blocks, so a caller can test one
    // condition for "nothing to write".
    EXPECT_EQ(Block::plainText(QList<QJsonValue>{blockJson("{}"), blockJson(R"("")")}), std::nullopt);
    EXPECT_EQ(Block::Quote::byline(std::nullopt, std::nullopt), std::nullopt);
}

TEST(ReportBlockCopies, EveryTextAndKeyGoesThroughTheTransformation)
{
    // The raw string leaves the escapes to the JSON parser, which turns them into a right-to-left
    // override in both a key and a value, a CRLF line break, and a bell character inside a nested
    // list.
    const QJsonValue block = blockJson(R"({"kind":"text","te\u202ext":"a\u202eb\r\nc","n":[1.5,true,null,"x\u0007"]})");
    const QJsonValue clean = Block::sanitizedBlocks(block);
    // The override and the bell are removed, CRLF becomes a single line feed, and the number,
    // boolean and null pass unchanged. With its key cleaned, the entry is found under "text".
    EXPECT_EQ(clean, blockJson(R"({"kind":"text","text":"ab\nc","n":[1.5,true,null,"x"]})"));

    // A visible marker in place of the real cleaning shows exactly which strings the walk reaches:
    // keys at each depth and string values, but not numbers or booleans.
    const auto marked = [](const QString &text) { return QStringLiteral("<") + text + QStringLiteral(">"); };
    EXPECT_EQ(Block::mapJSONStrings(marked, blockJson(R"({"a":["b",{"c":2}],"d":false})")),
              blockJson(R"({"<a>":["<b>",{"<c>":2}],"<d>":false})"));
    // A scalar at the top level is accepted too and comes back as it was.
    EXPECT_EQ(Block::mapJSONStrings(marked, blockJson("3")), blockJson("3"));
}

} // namespace
