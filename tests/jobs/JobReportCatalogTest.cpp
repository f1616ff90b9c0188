// The report catalogue agents read: the prompt guidance and the report-format document against
// golden files, and every schema and example checked by python3-jsonschema as the outside judge:
// schemas are valid and strict, each example matches its own kind only, a missing or extra property
// fails, and a saved layout's schema holds blocks to the layout.

#include "JobsTestSupport.h"

#include "jobs/JobFileJson.h"
#include "jobs/JobReportCatalog.h"
#include "jobs/JobReportLayoutRules.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace bramblet;
using namespace bramblet::test;

namespace {

// Reads the expected bytes from the fixtures folder fixed at build time. A file that cannot be
// opened is reported by name and gives empty bytes, so the comparison in the calling test fails as
// well.
QByteArray catalogueGolden(const char *name)
{
    QFile file(QStringLiteral(BRAMBLET_FIXTURES_DIR "/jobs/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// With BRAMBLET_GOLDEN_OUT set, the texts made now are written there to compare or to replace the
// golden files after a deliberate change.
void writeActual(const char *name, const QByteArray &bytes)
{
    // Unset and empty are treated alike, and an ordinary run writes nothing.
    const QString folder = qEnvironmentVariable("BRAMBLET_GOLDEN_OUT");
    if (folder.isEmpty())
        return;
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    // Opening with WriteOnly empties an existing file first, so the result holds the new text
    // alone.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

TEST(ReportCatalogGolden, PromptGuidance)
{
    const QByteArray text = JobReportCatalog::promptGuidance().toUtf8();
    // Written before the golden file is read. If the output folder is the fixtures folder itself,
    // the comparison below reads the text just written and passes, so the change then has to be
    // judged from the difference in the files.
    writeActual("report-prompt-guidance.txt", text);
    EXPECT_EQ(text, catalogueGolden("report-prompt-guidance.txt"));

    const QStringList lines = JobReportCatalog::promptGuidance().split(u'\n');
    QStringList kinds;
    // Takes the kind from each bullet: "- chart: ..." loses its first two characters and is cut at
    // the first colon, leaving "chart". Any other line starting with "- " would be counted as a
    // kind, so the guidance must keep that bullet form for kinds.
    for (const QString &line : lines)
        if (line.startsWith(QStringLiteral("- ")))
            kinds << line.mid(2).section(u':', 0, 0);
    // The order matters as well as the names; the Python checks below expect the same order in
    // blocksSchema.
    EXPECT_EQ(kinds, QStringList({"numbers", "chart", "table", "quote", "facts", "text"}));
    EXPECT_TRUE(JobReportCatalog::promptGuidance().endsWith(QStringLiteral("200 table rows.")));
    // The value rules must appear word for word in both the prompt and the format document, so
    // that agents read the same rules from either.
    EXPECT_TRUE(JobReportCatalog::promptGuidance().contains(
        JobReportCatalog::apiText().value(QStringLiteral("valueRules")).toString()));
}

TEST(ReportCatalogGolden, ReportFormatDocument)
{
    const QJsonObject document = JobReportCatalog::apiText();
    // The golden file is compared byte for byte, so a change in how fileBytes lays out JSON fails
    // here even when the content is the same.
    const QByteArray bytes = jobfile::fileBytes(document);
    writeActual("report-format.json", bytes);
    EXPECT_EQ(bytes, catalogueGolden("report-format.json"));
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about
    // reading order. A new top-level section has to be added both here and in the golden file.
    EXPECT_EQ(document.keys(),
              QStringList({"blocks", "figures", "idea", "item", "limits", "savedLayout", "summary", "valueRules"}));
}

// Checks made in python3 with jsonschema's 2020-12 validator; prints one line per finding, so a
// passing run prints exactly "ok".
const char *const kSchemaChecks = R"PY(
import json, sys, copy
from jsonschema import Draft202012Validator as V

data = json.load(sys.stdin)
problems = []
doc = data["document"]
entries = doc["blocks"]
schemas = {e["kind"]: e["schema"] for e in entries}
examples = {e["kind"]: e["example"] for e in entries}

def valid(schema, instance):
    return V(schema).is_valid(instance)

def walk_objects(schema, path):
    if isinstance(schema, dict):
        if schema.get("type") == "object":
            props = schema.get("properties", {})
            if schema.get("additionalProperties") is not False:
                problems.append(path + ": additionalProperties is not false")
            if schema.get("required") != sorted(props.keys()):
                problems.append(path + ": required is not every property, sorted")
        for k, v in schema.items():
            walk_objects(v, path + "/" + k)
    elif isinstance(schema, list):
        for i, v in enumerate(schema):
            walk_objects(v, path + "/" + str(i))

for name in ["blocksSchema", "layoutSchema"]:
    try:
        V.check_schema(data[name])
    except Exception as e:
        problems.append(name + " is not a valid schema: " + str(e).splitlines()[0])
    walk_objects(data[name], name)

if [s["properties"]["kind"]["enum"][0] for s in data["blocksSchema"]["items"]["anyOf"]] != \
        ["numbers", "chart", "table", "quote", "facts", "text"]:
    problems.append("blocksSchema lists the kinds out of order")
if data["blocksSchema"]["items"]["anyOf"] != [schemas[k] for k in schemas]:
    problems.append("the document's block schemas differ from blocksSchema")

for kind, example in examples.items():
    V.check_schema(schemas[kind])
    matches = [k for k, s in schemas.items() if valid(s, example)]
    if matches != [kind]:
        problems.append("example %s matches %s" % (kind, matches))
    extra = dict(example, colour="red")
    if valid(schemas[kind], extra):
        problems.append("example %s with an extra property passes" % kind)
    for key in example:
        missing = {k: v for k, v in example.items() if k != key}
        if valid(schemas[kind], missing):
            problems.append("example %s without %s passes" % (kind, key))
    for key in ["title", "source"]:
        if not valid(schemas[kind], dict(example, **{key: None})):
            problems.append("example %s with a null %s fails" % (kind, key))

if not valid(data["blocksSchema"], list(examples.values())):
    problems.append("blocksSchema refuses the examples")
if not valid(data["blocksSchema"], None):
    problems.append("blocksSchema refuses null")
if valid(data["blocksSchema"], [{"kind": "gauge"}]):
    problems.append("blocksSchema takes an unknown kind")

layout = data["layoutSchema"]
good = data["layoutBlocks"]
if not valid(layout, good):
    problems.append("the layout schema refuses blocks that follow it: " +
                    str(next(V(layout).iter_errors(good)).message))
for name, mutate in [
        ("another title", lambda b: b[1].update(title="Other")),
        ("another metric id", lambda b: b[0]["metrics"][0].update(id="cost")),
        ("another chart type", lambda b: b[1].update(chartType="line")),
        ("another column", lambda b: b[2]["columns"][0].update(title="Link")),
        ("a title on the untitled block", lambda b: b[0].update(title="Costs")),
        ("a quote block", lambda b: b.append(examples["quote"]))]:
    changed = copy.deepcopy(good)
    mutate(changed)
    if valid(layout, changed):
        problems.append("the layout schema takes " + name)

print("\n".join(problems) if problems else "ok")
)PY";

// Gathers the document, both schemas and a set of blocks that fits the saved layout into one JSON
// object, which the script above reads from standard input.
TEST(ReportCatalogSchemas, ValidatedByJsonSchema)
{
    // The layout is the document's own example, so this also proves that the example agents are
    // shown passes validation.
    const reportlayout::Checked saved = reportlayout::validate(
        JobReportCatalog::apiText().value(QStringLiteral("savedLayout")).toObject().value(QStringLiteral("example")));
    // Must end the test on failure, because the layout is dereferenced further down.
    ASSERT_TRUE(saved.layout) << saved.problem.toStdString();

    // The catalogue examples are cut down to what the example layout names. The numbers block
    // keeps its first metric, the chart stays whole, and the table keeps its first column. If the
    // catalogue examples or the layout example change, these cuts may have to change with them.
    QJsonObject numbers = JobReportCatalog::entry(JobReportBlockKind::numbers).example;
    QJsonObject firstMetric = numbers.value(QStringLiteral("metrics")).toArray().first().toObject();
    numbers.insert(QStringLiteral("metrics"), QJsonArray{firstMetric});
    QJsonObject chart = JobReportCatalog::entry(JobReportBlockKind::chart).example;
    QJsonObject table = JobReportCatalog::entry(JobReportBlockKind::table).example;
    table.insert(QStringLiteral("columns"), QJsonArray{table.value(QStringLiteral("columns")).toArray().first()});
    // With one column left, the row must have one cell too, so the example's rows are replaced and
    // not trimmed.
    table.insert(QStringLiteral("rows"), QJsonArray{QJsonArray{QStringLiteral("https://example.com/pricing")}});

    // The script looks these four names up literally. The order of layoutBlocks counts as well:
    // its changes address b[0] as numbers, b[1] as the chart and b[2] as the table.
    const QJsonObject bundle{{QStringLiteral("document"), JobReportCatalog::apiText()},
                             {QStringLiteral("blocksSchema"), JobReportCatalog::blocksSchema()},
                             {QStringLiteral("layoutSchema"), reportlayout::schemaForBlocks(*saved.layout)},
                             {QStringLiteral("layoutBlocks"), QJsonArray{numbers, chart, table}}};
    // The script prints one line per problem, so a failure shows all findings in the comparison at
    // once. Trimming removes the line break that print adds after "ok".
    EXPECT_EQ(python(QString::fromLatin1(kSchemaChecks), QJsonDocument(bundle).toJson()).trimmed(), QByteArray("ok"));
}

TEST(ReportCatalogSchemas, BlockSchemaKeepsItsOwnKindTitleAndSource)
{
    // The empty objects passed for kind, source and title are schemas that accept anything. If
    // they replaced the block's own, the fixed kind and title would no longer be enforced.
    const QJsonObject replaced = JobReportCatalog::blockSchema(
        JobReportBlockKind::numbers, reportlayout::fixedStringSchema(QStringLiteral("Costs")),
        {{QStringLiteral("kind"), QJsonObject()},
         {QStringLiteral("source"), QJsonObject()},
         {QStringLiteral("title"), QJsonObject()},
         {QStringLiteral("metrics"), QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}}}});
    const QJsonObject properties = replaced.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(properties.value(QStringLiteral("kind")), reportlayout::fixedStringSchema(QStringLiteral("numbers")));
    EXPECT_EQ(properties.value(QStringLiteral("title")), reportlayout::fixedStringSchema(QStringLiteral("Costs")));
    // Source has no argument of its own and stays a nullable string, whatever the passed
    // properties say.
    EXPECT_EQ(properties.value(QStringLiteral("source")), JobReportCatalog::nullableString());
    // Metrics is not one of the protected names, so here the passed schema does take the place of
    // the usual one. This is how a layout can narrow a block's content.
    EXPECT_EQ(properties.value(QStringLiteral("metrics")),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}}));
    // Required names each property in sorted order, including the two labels that were not passed
    // in. Optional values are sent as null and not left out, the same rule walk_objects checks in
    // the script.
    EXPECT_EQ(replaced.value(QStringLiteral("required")),
              QJsonArray({"currentLabel", "kind", "metrics", "previousLabel", "source", "title"}));

    // Without replacements the block gets the full set of properties for its kind.
    const QJsonObject chart =
        JobReportCatalog::blockSchema(JobReportBlockKind::chart, JobReportCatalog::nullableString());
    EXPECT_EQ(chart.value(QStringLiteral("required")),
              QJsonArray({"chartType", "currency", "format", "kind", "points", "source", "title"}));
    // The rule that each property is required also holds one level down, for the objects inside
    // the metrics list.
    const QJsonObject metric = JobReportCatalog::metricSchema(JobReportCatalog::typeListSchema({"string"}),
                                                              JobReportCatalog::nullableString());
    EXPECT_EQ(metric.value(QStringLiteral("required")),
              QJsonArray({"currency", "format", "goodWhen", "id", "label", "previous", "value"}));
    // The limit must be a JSON number and not text; isDouble is true for whole numbers as well.
    EXPECT_TRUE(JobReportCatalog::apiText()
                    .value(QStringLiteral("limits"))
                    .toObject()
                    .value(QStringLiteral("tableRows"))
                    .isDouble());
}

} // namespace
