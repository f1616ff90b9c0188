// Saved report layouts: the check of what an agent sends (first problem, worded exactly), the
// layout derived from a run's blocks, and the prompt, schema, entry and summary texts made of one.

#include "jobs/JobReportLayoutRules.h"
#include "jobs/JobItem.h"
#include "jobs/JobReportCatalog.h"
#include "jobs/JobResult.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Parses a JSON value of any kind by wrapping it in an array and taking the first element, so that
// a bare string or null can be used as well as an object. Text that doesn't parse fails the test
// and gives an undefined value.
QJsonValue layoutJson(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    // An ASSERT can't be used here, because it returns without a value and this function has to
    // return one.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.array().at(0);
}

// Takes the inside of the array, so several blocks are passed as one comma-separated text: "{}"
// becomes {"blocks":[{}]}, and an empty text gives an empty array.
QByteArray blocksOf(const QByteArray &blocks)
{
    return R"({"blocks":[)" + blocks + "]}";
}

// The problem is compared in full, so any rewording in the validator has to be repeated here.
struct LayoutProblemCase {
    const char *name;
    QByteArray json;
    QString problem;
};

// Adds the JSON to the case name, so that a failure shows the input that was wrongly accepted or
// refused.
void PrintTo(const LayoutProblemCase &c, std::ostream *os)
{
    *os << c.name << ": " << c.json.toStdString();
}

class LayoutProblemTest : public testing::TestWithParam<LayoutProblemCase> {};

// A refusal has two sides, no layout and a message; both are checked so that a layout can't come
// back along with a problem.
TEST_P(LayoutProblemTest, RefusesWithTheFirstProblem)
{
    const LayoutProblemCase &c = GetParam();
    const reportlayout::Checked checked = reportlayout::validate(layoutJson(c.json));
    EXPECT_EQ(checked.layout, std::nullopt);
    EXPECT_EQ(checked.problem, c.problem);
}

// One message for anything that isn't an object with a non-empty blocks array: an empty list, a
// bare array, a string or a misspelt key.
const QString kNotALayout =
    QStringLiteral("reportLayout must be an object with a non-empty blocks array, or null to remove the layout");
// Covers a missing kind, an unknown one and a block that isn't an object. Kinds match exactly, so
// "Numbers" and " text" end up here too.
const QString kNeedsKind =
    QStringLiteral("Every reportLayout block needs a kind: numbers, chart, table, quote, facts, text");
// For a metrics list that is missing or empty; a list with a faulty entry gets kMetricNames
// instead.
const QString kNeedsMetrics = QStringLiteral("A numbers block in reportLayout needs metrics: [{\"id\", \"label\"}]");
// Also used when an id holds only whitespace, because it counts as missing once cleaned, and when
// an entry isn't an object.
const QString kMetricNames = QStringLiteral("Every metric in reportLayout needs an id and a label");
// For a table without a columns list. An entry that is a plain string or has an unknown type, such
// as "integer", gets kColumnNames.
const QString kNeedsColumns = QStringLiteral("A table block in reportLayout needs columns: [{\"title\", \"type\"}]");
const QString kColumnNames =
    QStringLiteral("Every column in reportLayout needs a title and a type: text, number, money, percent, date, link");

// Makes the blocks Q0, Q1 and so on. The titles have to differ, or the check for repeated titles
// would refuse the layout and the limit on the number of blocks would not be what is tested.
QByteArray manyQuotes(int count)
{
    QByteArrayList blocks;
    for (int i = 0; i < count; ++i)
        blocks << R"({"kind":"quote","title":"Q)" + QByteArray::number(i) + R"("})";
    return blocksOf(blocks.join(','));
}

// Several rows fix the order of the checks. Blocks are checked in sequence, so a bad chartType in
// the first wins over a bad kind in the second. Within a block the repeated title comes before the
// missing metrics, and within a metric the missing label comes before the repeated id. Titles, ids
// and column names are compared after cleaning: "Costs" equals "Costs \n" and "cost " equals
// "cost". A blank title or a number as title counts as no title, so two such blocks of one kind
// clash.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutProblemTest,
    testing::Values(
        LayoutProblemCase{"emptyBlocks", R"({"blocks":[]})", kNotALayout},
        LayoutProblemCase{"bareArray", R"([{"kind":"text"}])", kNotALayout},
        LayoutProblemCase{"string", R"("layout")", kNotALayout},
        LayoutProblemCase{"noBlocksKey", R"({"block":[{"kind":"text"}]})", kNotALayout},
        LayoutProblemCase{"tooMany", manyQuotes(25), QStringLiteral("reportLayout can have at most 24 blocks")},
        LayoutProblemCase{"kindCapitalised", blocksOf(R"({"kind":"Numbers"})"), kNeedsKind},
        LayoutProblemCase{"kindLeadingSpace", blocksOf(R"({"kind":" text"})"), kNeedsKind},
        LayoutProblemCase{"emptyObject", blocksOf("{}"), kNeedsKind},
        LayoutProblemCase{"stringBlock", blocksOf(R"("text")"), kNeedsKind},
        LayoutProblemCase{"twoUntitledQuotes", blocksOf(R"({"kind":"quote"},{"kind":"quote","title":"  "})"),
                          QStringLiteral("reportLayout has two quote blocks with the same title")},
        LayoutProblemCase{"titlesSameAfterCleaning",
                          blocksOf(R"({"kind":"text","title":"Costs"},{"kind":"text","title":"Costs \n"})"),
                          QStringLiteral("reportLayout has two text blocks with the same title")},
        LayoutProblemCase{"numberTitleIsNoTitle", blocksOf(R"({"kind":"facts"},{"kind":"facts","title":5})"),
                          QStringLiteral("reportLayout has two facts blocks with the same title")},
        LayoutProblemCase{"duplicateBeforeMetrics",
                          blocksOf(R"({"kind":"numbers","title":"A","metrics":[{"id":"a","label":"A"}]},
                                      {"kind":"numbers","title":"A"})"),
                          QStringLiteral("reportLayout has two numbers blocks with the same title")},
        LayoutProblemCase{"metricsEmpty", blocksOf(R"({"kind":"numbers","metrics":[]})"), kNeedsMetrics},
        LayoutProblemCase{"metricsMissing", blocksOf(R"({"kind":"numbers"})"), kNeedsMetrics},
        LayoutProblemCase{"metricWithoutLabel", blocksOf(R"({"kind":"numbers","metrics":[{"id":"a"}]})"), kMetricNames},
        LayoutProblemCase{"metricBlankId", blocksOf(R"({"kind":"numbers","metrics":[{"id":" \n","label":"A"}]})"),
                          kMetricNames},
        LayoutProblemCase{"metricNotObject", blocksOf(R"({"kind":"numbers","metrics":["a"]})"), kMetricNames},
        LayoutProblemCase{"metricIdRepeated", blocksOf(R"({"kind":"numbers","metrics":[{"id":"cost","label":"A"},
                                      {"id":"cost ","label":"B"}]})"),
                          QStringLiteral("reportLayout repeats the metric id cost")},
        LayoutProblemCase{"repeatedIdWithoutLabel",
                          blocksOf(R"({"kind":"numbers","metrics":[{"id":"cost","label":"A"},{"id":"cost"}]})"),
                          kMetricNames},
        LayoutProblemCase{"chartTypeCapitalised", blocksOf(R"({"kind":"chart","chartType":"Bar"})"),
                          QStringLiteral("A chart block in reportLayout needs a chartType: line, bar")},
        LayoutProblemCase{"chartTypeMissing", blocksOf(R"({"kind":"chart"})"),
                          QStringLiteral("A chart block in reportLayout needs a chartType: line, bar")},
        LayoutProblemCase{"columnsMissing", blocksOf(R"({"kind":"table"})"), kNeedsColumns},
        LayoutProblemCase{"columnTypeUnknown",
                          blocksOf(R"({"kind":"table","columns":[{"title":"Age","type":"integer"}]})"), kColumnNames},
        LayoutProblemCase{"columnString", blocksOf(R"({"kind":"table","columns":["Age"]})"), kColumnNames},
        LayoutProblemCase{"columnRepeated", blocksOf(R"({"kind":"table","columns":[{"title":"Age","type":"number"},
                                      {"title":" Age","type":"text"}]})"),
                          QStringLiteral("reportLayout repeats the column Age")},
        LayoutProblemCase{"firstProblemWins", blocksOf(R"({"kind":"chart","chartType":"pie"},{"kind":"Numbers"})"),
                          QStringLiteral("A chart block in reportLayout needs a chartType: line, bar")}),
    caseName);

// Covers the accepting side: the size limit, and what the validator keeps, trims and drops.
TEST(ReportLayoutCheck, AcceptsAndCleans)
{
    // 24 blocks is the largest layout accepted; the table above has the refusal at 25.
    EXPECT_TRUE(reportlayout::validate(layoutJson(manyQuotes(24))).layout.has_value());

    // The raw string leaves \t and \n as JSON escapes, so the parser turns them into real control
    // characters. The input also carries keys that don't belong to their kind, such as chartType
    // on a numbers block, and uses the same metric id in two blocks: ids need to be unique within
    // a block, not across the layout. The untitled blocks don't clash because each has a different
    // kind.
    const reportlayout::Checked checked = reportlayout::validate(layoutJson(blocksOf(R"(
        {"kind":"numbers","title":"\tCosts ","metrics":[{"id":"a\nb","label":"AB"}],"chartType":"bar"},
        {"kind":"chart","title":null,"chartType":"line","metrics":[{"id":"x","label":"X"}]},
        {"kind":"table","columns":[{"title":"Issue","type":"link"}],"chartType":"bar"},
        {"kind":"quote"},{"kind":"text"},{"kind":"numbers","metrics":[{"id":"a\nb","label":"Again"}]})")));
    // Must be an ASSERT, since the layout is dereferenced below. The message shows why the layout
    // was refused.
    ASSERT_TRUE(checked.layout) << checked.problem.toStdString();
    EXPECT_TRUE(checked.problem.isEmpty());
    // The members of a block are kind, title, chartType, metrics and columns. Those that don't fit
    // the kind are expected as nullopt, so the chartType given to the numbers and table blocks is
    // gone, and so are the chart's metrics. The id "a\nb" has become "a b".
    const QList<JobReportLayout::Block> expected{
        {QStringLiteral("numbers"), QStringLiteral("Costs"), std::nullopt,
         QList<JobReportLayout::Metric>{{QStringLiteral("a b"), QStringLiteral("AB")}}, std::nullopt},
        {QStringLiteral("chart"), std::nullopt, QStringLiteral("line"), std::nullopt, std::nullopt},
        {QStringLiteral("table"), std::nullopt, std::nullopt, std::nullopt,
         QList<JobReportLayout::Column>{{QStringLiteral("Issue"), QStringLiteral("link")}}},
        {QStringLiteral("quote"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("text"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("numbers"), std::nullopt, std::nullopt,
         QList<JobReportLayout::Metric>{{QStringLiteral("a b"), QStringLiteral("Again")}}, std::nullopt}};
    EXPECT_EQ(checked.layout->blocks, expected);
}

// Checks the two helpers directly. Cleaning gives nullopt, not an empty string, when nothing
// visible is left or the value isn't a string.
TEST(ReportLayoutCheck, LineBreaksCollapse)
{
    // A run of breaks becomes a single space and a trailing one leaves nothing behind: "a\n\nb\n"
    // gives "a b", without a space at the end.
    EXPECT_EQ(reportlayout::collapsedLineBreaks(QStringLiteral("a\n\nb\n")), QStringLiteral("a b"));
    EXPECT_EQ(reportlayout::collapsedLineBreaks(QStringLiteral("a\r\nb\u2028c\u0085d\u000be")),
              QStringLiteral("a b c d e"));
    // The no-break space is trimmed like an ordinary one, so this text counts as blank.
    EXPECT_EQ(reportlayout::cleanText(QJsonValue(QStringLiteral(" \u00a0 "))), std::nullopt);
    EXPECT_EQ(reportlayout::cleanText(QJsonValue(3)), std::nullopt);
}

QJsonValue derivationBlock(const char *json)
{
    return layoutJson(json);
}

// Sets the blocks and leaves the rest at its defaults. A plain JobResultItem() in the tests below
// is a row that adds nothing to the layout.
JobResultItem rowWithBlocks(QList<QJsonValue> blocks)
{
    JobResultItem row;
    row.blocks = blocks;
    return row;
}

// Derivation goes through the items in order and merges blocks that share kind and cleaned title,
// adding metrics or columns not seen before.
TEST(ReportLayoutDerivation, MergesBlocksOfTheSameKindAndTitle)
{
    // The second "Costs" block adds just c: b is known already and keeps its first label, which is
    // its own id because none was given, so "B2" is ignored. The capitalised "Numbers" matches no
    // kind and is skipped. The first table has one column name but a row of two cells, so it gets
    // a second column with an empty title before the next table adds "Clicks".
    const QList<JobResultItem> items{
        rowWithBlocks({derivationBlock(R"({"kind":"numbers","title":"Costs","metrics":[{"id":"a"},{"id":"b"}]})"),
                       derivationBlock(R"({"kind":"chart","title":"Per\nday","points":[{"value":1}]})"),
                       derivationBlock(R"({"kind":"Numbers"})")}),
        JobResultItem(),
        rowWithBlocks({derivationBlock(R"({"kind":"numbers","title":"Costs","metrics":[{"id":"b","label":"B2"},
                                         {"id":"c"}]})"),
                       derivationBlock(R"({"kind":"table","columns":["Page"],"rows":[["x","y"]]})"),
                       derivationBlock(R"({"kind":"table","columns":["Page","Clicks"],"rows":[]})"),
                       derivationBlock(R"({"kind":"chart","chartType":"line","points":[{"value":1}]})")})};
    const std::optional<JobReportLayout> layout = reportlayout::fromItems(items);
    ASSERT_TRUE(layout);
    // Blocks stand in order of first appearance. The titled chart had no chartType and falls back
    // to bar; the untitled one is a separate block because its title differs, and keeps line.
    // Derived columns all have the type text.
    const QList<JobReportLayout::Block> expected{
        {QStringLiteral("numbers"), QStringLiteral("Costs"), std::nullopt,
         QList<JobReportLayout::Metric>{{QStringLiteral("a"), QStringLiteral("a")},
                                        {QStringLiteral("b"), QStringLiteral("b")},
                                        {QStringLiteral("c"), QStringLiteral("c")}},
         std::nullopt},
        {QStringLiteral("chart"), QStringLiteral("Per day"), QStringLiteral("bar"), std::nullopt, std::nullopt},
        {QStringLiteral("table"), std::nullopt, std::nullopt, std::nullopt,
         QList<JobReportLayout::Column>{{QStringLiteral("Page"), QStringLiteral("text")},
                                        {QString(), QStringLiteral("text")},
                                        {QStringLiteral("Clicks"), QStringLiteral("text")}}},
        {QStringLiteral("chart"), std::nullopt, QStringLiteral("line"), std::nullopt, std::nullopt}};
    EXPECT_EQ(layout->blocks, expected);

    // Items without a usable block give no layout at all, rather than a layout with an empty list.
    EXPECT_EQ(reportlayout::fromItems(QList<JobResultItem>{JobResultItem(), rowWithBlocks({derivationBlock("null")})}),
              std::nullopt);
}

// Unlike the validator, which refuses 25 blocks, derivation keeps the first 24 and ignores further
// new ones.
TEST(ReportLayoutDerivation, StopsAtTwentyFourBlocksAndReadsItems)
{
    QList<QJsonValue> blocks;
    // 30 different titles, T0 to T29, so nothing merges inside the loop and the limit is passed by
    // six.
    for (int i = 0; i < 30; ++i)
        blocks.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                                  {QStringLiteral("title"), QStringLiteral("T%1").arg(i)},
                                  {QStringLiteral("text"), QStringLiteral("x")}});
    // A block already in the layout still merges after the limit is reached.
    blocks.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")},
                              {QStringLiteral("title"), QStringLiteral("T0")},
                              {QStringLiteral("text"), QStringLiteral("y")}});
    // The same derivation has to accept a list of JobItem as well as the JobResultItem rows used
    // above.
    JobItem item;
    item.blocks = blocks;
    const std::optional<JobReportLayout> layout = reportlayout::fromItems(QList<JobItem>{item});
    ASSERT_TRUE(layout);
    // An ASSERT because last() needs a list that isn't empty. The first 24 titles are T0 to T23,
    // which the next check confirms.
    ASSERT_EQ(layout->blocks.size(), 24);
    EXPECT_EQ(layout->blocks.last().title, QStringLiteral("T23"));
}

// appendingUnseen() is the merge step for lists that may be absent: the first list stays as it is,
// and from the second come the elements whose key hasn't been met yet.
TEST(ReportLayoutDerivation, AppendingUnseenKeepsTheFirstList)
{
    using List = std::optional<QList<QString>>;
    // The key function. With the identity, strings are compared by their whole value.
    const auto self = [](const QString &s) { return s; };
    // When the first list is absent the second is taken over unchanged, including its own repeats.
    EXPECT_EQ(reportlayout::appendingUnseen(List(), List(QStringList{"a", "a"}), self), List(QStringList{"a", "a"}));
    // From b, a, b, c the a is known from the first list and the second b from the first b, so b
    // and c are added. The repeated a of the first list stays.
    EXPECT_EQ(reportlayout::appendingUnseen(List(QStringList{"a", "a"}), List(QStringList{"b", "a", "b", "c"}), self),
              List(QStringList({"a", "a", "b", "c"})));
    EXPECT_EQ(reportlayout::appendingUnseen(List(QStringList{"a"}), List(), self), List(QStringList{"a"}));
}

// Shared by the text and schema tests below, so a change here alters the expectations of both. It
// mixes a titled block with metrics, an untitled chart and a titled table so that each form of
// wording occurs.
JobReportLayout exampleLayout()
{
    return {{{QStringLiteral("numbers"), QStringLiteral("Costs"), std::nullopt,
              QList<JobReportLayout::Metric>{{QStringLiteral("ai_cost"), QStringLiteral("AI cost")},
                                             {QStringLiteral("margin"), QStringLiteral("Margin")}},
              std::nullopt},
             {QStringLiteral("chart"), std::nullopt, QStringLiteral("bar"), std::nullopt, std::nullopt},
             {QStringLiteral("table"), QStringLiteral("Dependencies"), std::nullopt, std::nullopt,
              QList<JobReportLayout::Column>{{QStringLiteral("Issue"), QStringLiteral("link")},
                                             {QStringLiteral("Age"), QStringLiteral("number")}}}}};
}

// The same layout is written for three readers: the agent's prompt, a summary to read and a list
// of entries.
TEST(ReportLayoutTexts, PromptSectionSummaryAndEntries)
{
    // The wording is part of the contract with the agent, so the text is compared in full. Blocks
    // are numbered from 1, a missing title is spelled out as null, and metrics put the id first,
    // followed by the label.
    EXPECT_EQ(reportlayout::promptSection(exampleLayout()),
              QStringLiteral(
                  "This job has a saved report layout. Use only these blocks, in this order, with exactly these "
                  "titles, metric ids, labels and columns:\n"
                  "1. A numbers block with the title \"Costs\", with these metrics in this order: \"ai_cost\" labelled "
                  "\"AI cost\", \"margin\" labelled \"Margin\"\n"
                  "2. A chart block with a null title, chartType \"bar\"\n"
                  "3. A table block with the title \"Dependencies\", with these columns in this order: \"Issue\" "
                  "(link), \"Age\" (number)\n"
                  "An item leaves out a block or metric that doesn't apply to the item. Put anything else the user "
                  "needs to know in the item's \"detail\"."));
    // The summary turns the metric around, label first and the id in brackets. It uses curly
    // quotes, gives one line per block, and leaves out a missing title instead of mentioning it.
    EXPECT_EQ(reportlayout::summaryText(exampleLayout()),
              QStringLiteral("Numbers \u201CCosts\u201D: AI cost (ai_cost), Margin (margin)\nChart, bar chart\n"
                             "Table \u201CDependencies\u201D: Issue (link), Age (number)"));
    // A numbers block gives one entry for each metric, named by its label; other blocks give one
    // entry, named by the title or, without one, by the kind.
    const QList<reportlayout::Entry> expected{{QStringLiteral("AI cost"), QStringLiteral("Numbers")},
                                              {QStringLiteral("Margin"), QStringLiteral("Numbers")},
                                              {QStringLiteral("Chart"), QStringLiteral("Chart")},
                                              {QStringLiteral("Dependencies"), QStringLiteral("Table")}};
    EXPECT_EQ(reportlayout::entries(exampleLayout()), expected);
}

// A layout stores its kinds as plain strings, so it can hold one that the validator would refuse.
// The texts must still cope with such a block.
TEST(ReportLayoutTexts, UnknownKindIsNamedButNotInTheSchema)
{
    const JobReportLayout gauge{{{QStringLiteral("gauge"), std::nullopt, std::nullopt, std::nullopt, std::nullopt}}};
    // With no block left that a schema can be made for, the result is the catalog's general schema
    // instead of one that allows nothing.
    EXPECT_EQ(reportlayout::schemaForBlocks(gauge), JobReportCatalog::blocksSchema());
    // The second argument is a zero-based position, so 0 is written as "1." here and 4 as "5."
    // further down.
    EXPECT_EQ(reportlayout::promptLine(gauge.blocks.first(), 0), QStringLiteral("1. A gauge block with a null title"));
    // An unknown kind is shown exactly as stored, in lower case, whereas a known one gets its
    // display name, as in "Numbers".
    EXPECT_EQ(reportlayout::summaryLine(gauge.blocks.first()), QStringLiteral("gauge"));
    EXPECT_EQ(reportlayout::entries(gauge),
              (QList<reportlayout::Entry>{{QStringLiteral("gauge"), QStringLiteral("gauge")}}));
    // An empty metric list is still written, and gives one entry named after the kind.
    const JobReportLayout::Block empty{QStringLiteral("numbers"), std::nullopt, std::nullopt,
                                       QList<JobReportLayout::Metric>{}, std::nullopt};
    EXPECT_EQ(reportlayout::promptLine(empty, 4),
              QStringLiteral("5. A numbers block with a null title, with these metrics in this order: "));
    EXPECT_EQ(reportlayout::summaryLine(empty), QStringLiteral("Numbers: "));
    EXPECT_EQ(reportlayout::blockEntries(empty),
              (QList<reportlayout::Entry>{{QStringLiteral("Numbers"), QStringLiteral("Numbers")}}));
}

// Follows the generated JSON schema down to the places where titles, ids and chart types are
// pinned to the saved layout.
TEST(ReportLayoutSchema, FixesTitlesMetricsAndColumns)
{
    const QJsonObject schema = reportlayout::schemaForBlocks(exampleLayout());
    // Each block becomes one alternative under items.anyOf, in layout order, so index 0 is the
    // numbers block, 1 the chart and 2 the table.
    const QJsonArray anyOf = schema.value(QStringLiteral("items")).toObject().value(QStringLiteral("anyOf")).toArray();
    // Stops here on a wrong count, since the checks below pick alternatives by index.
    ASSERT_EQ(anyOf.size(), 3);
    const QJsonObject numbers = anyOf.at(0).toObject().value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(numbers.value(QStringLiteral("title")), reportlayout::fixedStringSchema(QStringLiteral("Costs")));
    // Metrics are pinned in the same way one level deeper, with one anyOf alternative per metric.
    const QJsonArray metrics = numbers.value(QStringLiteral("metrics"))
                                   .toObject()
                                   .value(QStringLiteral("items"))
                                   .toObject()
                                   .value(QStringLiteral("anyOf"))
                                   .toArray();
    ASSERT_EQ(metrics.size(), 2);
    // Index 1 is the second metric of the example, so this checks the order as well as the pinned
    // id.
    EXPECT_EQ(metrics.at(1).toObject().value(QStringLiteral("properties")).toObject().value(QStringLiteral("id")),
              reportlayout::fixedStringSchema(QStringLiteral("margin")));
    const QJsonObject chart = anyOf.at(1).toObject().value(QStringLiteral("properties")).toObject();
    // A block without a title must send null, so the schema allows no string there.
    EXPECT_EQ(chart.value(QStringLiteral("title")), (QJsonObject{{QStringLiteral("type"), QStringLiteral("null")}}));
    EXPECT_EQ(chart.value(QStringLiteral("chartType")), reportlayout::fixedStringSchema(QStringLiteral("bar")));
    // Null is allowed in place of the array, so an item can come without any blocks.
    EXPECT_EQ(schema.value(QStringLiteral("type")), (QJsonArray{QStringLiteral("array"), QStringLiteral("null")}));
}

} // namespace
