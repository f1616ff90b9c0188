/*
 * Builds what agents are told about report blocks: JSON schemas, worked examples and guidance
 * text. entry() holds the wording, fields and example of each block kind, and the rest is derived
 * from it: blockSchema() adds the shared properties and makes the result strict, blocksSchema()
 * joins the kinds into one array schema, and apiText() and promptGuidance() walk the same list of
 * kinds for the document and the prompt. The functions can be called in any order, since what they
 * share is constant text and a few schemas built on first use. The length limits appear as numbers
 * and prose, not as bounds in the schemas.
 */
#include "jobs/JobReportCatalog.h"

#include <algorithm>

namespace bramblet::JobReportCatalog {

namespace {

// The name goes in as Latin-1 text and must be a null-terminated JSON Schema type word, such as
// "string" or "number".
QJsonObject catalogueTypeSchema(const char *type)
{
    return {{QStringLiteral("type"), QLatin1String(type)}};
}

// Takes the allowed words from the enum's own names, so a schema can't drift from the enum: for
// JobReportChartType the list holds "line" and "bar". A value added to the enum's cases shows up
// in the schemas with no change here.
template<class E>
QJsonObject catalogueEnumSchema()
{
    QJsonArray values;
    for (E value : enumCases<E>())
        values.append(enumText(value));
    return {{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("enum"), values}};
}

// Sets no minimum or maximum length, so an empty array passes. Calls can be nested, as the table's
// rows do for an array of arrays.
QJsonObject catalogueArrayOf(const QJsonObject &items)
{
    return {{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}};
}

// The value is a plain number with no null, so a point without a value has to be left out of the
// chart.
QJsonObject pointSchema()
{
    return objectSchema({{QStringLiteral("label"), catalogueTypeSchema("string")},
                         {QStringLiteral("value"), catalogueTypeSchema("number")}});
}

// The value is a string even when it looks like a number, so a version such as "2.5.0" keeps its
// exact spelling and a bare JSON number doesn't match.
QJsonObject factSchema()
{
    return objectSchema({{QStringLiteral("label"), catalogueTypeSchema("string")},
                         {QStringLiteral("value"), catalogueTypeSchema("string")}});
}

// Both apiText() and promptGuidance() include this text, so an edit here reaches the document and
// the run prompt together. The rule on percents matches reportvalue::format, which appends "%"
// without multiplying by 100.
const QString kValueRules = QStringLiteral(
    "Never write a change yourself: give a metric's value and previous, and Bramblet calculates the change and its "
    "color from goodWhen. Use null for previous when there is no earlier value, and don't work one out. Write a "
    "percent as 80.8 for 80.8%, a duration in milliseconds, and money with an ISO currency code such as USD.");

// The examples are written by hand and nothing here checks them against the schemas. When a kind's
// fields change in entry(), change its example too, and write a property that has no value as
// null, because the strict schema requires every property.
QJsonObject numbersExample()
{
    // Shows a rise that is bad news. JobReportChange::of gets 13.84 - 8.4 = 5.44, which is 64.8%
    // of 8.4, so the change reads "+65%", and "down" in goodWhen makes its tone bad.
    const QJsonObject cost{{QStringLiteral("id"), QStringLiteral("ai_cost")},
                           {QStringLiteral("label"), QStringLiteral("AI cost")},
                           {QStringLiteral("value"), 13.84},
                           {QStringLiteral("previous"), 8.4},
                           {QStringLiteral("format"), QStringLiteral("money")},
                           {QStringLiteral("currency"), QStringLiteral("USD")},
                           {QStringLiteral("goodWhen"), QStringLiteral("down")}};
    // Shows a percent metric, whose change is in points: 80.8 - 95.7 gives "−14.9 pts", bad news
    // because goodWhen is "up". The currency is present as null since metricSchema() requires it
    // for every format.
    const QJsonObject margin{{QStringLiteral("id"), QStringLiteral("margin")},
                             {QStringLiteral("label"), QStringLiteral("Margin")},
                             {QStringLiteral("value"), 80.8},
                             {QStringLiteral("previous"), 95.7},
                             {QStringLiteral("format"), QStringLiteral("percent")},
                             {QStringLiteral("currency"), QJsonValue::Null},
                             {QStringLiteral("goodWhen"), QStringLiteral("up")}};
    return {{QStringLiteral("kind"), QStringLiteral("numbers")},
            {QStringLiteral("title"), QJsonValue::Null},
            {QStringLiteral("source"), QStringLiteral("get_costs")},
            {QStringLiteral("currentLabel"), QStringLiteral("9\u201315 Nov")},
            {QStringLiteral("previousLabel"), QStringLiteral("2\u20138 Nov")},
            {QStringLiteral("metrics"), QJsonArray{cost, margin}}};
}

// Format and currency stand once on the block and cover all its points, so a chart can't mix
// units. The points carry bare numbers with no symbol.
QJsonObject chartExample()
{
    return {{QStringLiteral("kind"), QStringLiteral("chart")},
            {QStringLiteral("title"), QStringLiteral("AI cost per day")},
            {QStringLiteral("source"), QStringLiteral("get_costs")},
            {QStringLiteral("chartType"), QStringLiteral("bar")},
            {QStringLiteral("format"), QStringLiteral("money")},
            {QStringLiteral("currency"), QStringLiteral("USD")},
            {QStringLiteral("points"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("label"), QStringLiteral("9 Nov")}, {QStringLiteral("value"), 3.61}},
                 QJsonObject{{QStringLiteral("label"), QStringLiteral("10 Nov")}, {QStringLiteral("value"), 3.33}}}}};
}

QJsonObject tableExample()
{
    // Fills in currency as null, because columnSchema() requires it even on a column that holds no
    // money.
    const auto column = [](const char *title, const char *type) {
        return QJsonObject{{QStringLiteral("title"), QLatin1String(title)},
                           {QStringLiteral("type"), QLatin1String(type)},
                           {QStringLiteral("currency"), QJsonValue::Null}};
    };
    // Cells match columns by position: the link belongs to "Page" and 412 to "Clicks". The count
    // stays a JSON number rather than text, which tableCell() allows.
    return {{QStringLiteral("kind"), QStringLiteral("table")},
            {QStringLiteral("title"), QStringLiteral("Top pages")},
            {QStringLiteral("source"), QJsonValue::Null},
            {QStringLiteral("columns"), QJsonArray{column("Page", "link"), column("Clicks", "number")}},
            {QStringLiteral("rows"), QJsonArray{QJsonArray{QStringLiteral("https://example.com/pricing"), 412}}}};
}

// The date is free text for display, so "18 Nov" needs no year or fixed form. The author can be a
// description instead of a name.
QJsonObject quoteExample()
{
    return {
        {QStringLiteral("kind"), QStringLiteral("quote")},
        {QStringLiteral("title"), QJsonValue::Null},
        {QStringLiteral("source"), QJsonValue::Null},
        {QStringLiteral("text"), QStringLiteral("The export button does nothing on my account since the last update.")},
        {QStringLiteral("author"), QStringLiteral("Customer email")},
        {QStringLiteral("date"), QStringLiteral("18 Nov")}};
}

// Both values are strings, as factSchema() demands.
QJsonObject factsExample()
{
    return {{QStringLiteral("kind"), QStringLiteral("facts")},
            {QStringLiteral("title"), QJsonValue::Null},
            {QStringLiteral("source"), QJsonValue::Null},
            {QStringLiteral("facts"),
             QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Version")},
                                    {QStringLiteral("value"), QStringLiteral("2.5.0")}},
                        QJsonObject{{QStringLiteral("label"), QStringLiteral("Plan")},
                                    {QStringLiteral("value"), QStringLiteral("Premium")}}}}};
}

QJsonObject textExample()
{
    return {{QStringLiteral("kind"), QStringLiteral("text")},
            {QStringLiteral("title"), QJsonValue::Null},
            {QStringLiteral("source"), QJsonValue::Null},
            {QStringLiteral("text"), QStringLiteral("The failure starts after the session token expires.")}};
}

// Most keys are named after an item's own properties, but "question" describes a kind of row,
// filed with "type" set to "question". The limits of 60 and 100 characters exist here only as
// words, so changing one means editing the sentence.
QJsonObject itemTexts()
{
    return {
        {QStringLiteral("title"),
         QStringLiteral("At most 60 characters that name the thing the item is about, with no list of figures and no "
                        "trailing clause.")},
        {QStringLiteral("next"),
         QStringLiteral("One sentence of at most 100 characters that starts with a verb, or null when nothing needs "
                        "doing.")},
        {QStringLiteral("url"),
         QStringLiteral("The link to the original the item is about, such as the issue, the email thread, the "
                        "conversation or the message, copied from what a tool returned, so the user and any agent can "
                        "open the source. Null when the source has no link.")},
        {QStringLiteral("question"),
         QStringLiteral("When you need an answer from the user, file a row with \"type\": \"question\" whose title is "
                        "the question itself, one sentence that ends with \"?\", and whose \"next\" says what happens "
                        "after the answer.")},
        {QStringLiteral("detail"),
         QStringLiteral(
             "Null unless reasoning can't fit a block, and then at most 2 short sentences of Markdown. Never "
             "repeat a value from the title, next or blocks.")},
        {QStringLiteral("blocks"), QStringLiteral("A list of the blocks below, or null.")}};
}

// A layout block holds what stays the same between runs, so values, sources, points and rows are
// left out. That makes these blocks smaller than the ones blockSchema() describes, and they would
// not pass that schema.
QJsonObject savedLayoutExample()
{
    // A metric is reduced to its id and label. The id matches the one in numbersExample(), which
    // lets a reader compare the full block with its layout.
    const QJsonObject numbers{{QStringLiteral("kind"), QStringLiteral("numbers")},
                              {QStringLiteral("title"), QJsonValue::Null},
                              {QStringLiteral("metrics"),
                               QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("ai_cost")},
                                                      {QStringLiteral("label"), QStringLiteral("AI cost")}}}}};
    // The points are absent because they are new in each run.
    const QJsonObject chart{{QStringLiteral("kind"), QStringLiteral("chart")},
                            {QStringLiteral("title"), QStringLiteral("AI cost per day")},
                            {QStringLiteral("chartType"), QStringLiteral("bar")}};
    // The columns are kept, since they are part of the fixed shape, while the rows are not.
    const QJsonObject table{{QStringLiteral("kind"), QStringLiteral("table")},
                            {QStringLiteral("title"), QStringLiteral("Top pages")},
                            {QStringLiteral("columns"),
                             QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Page")},
                                                    {QStringLiteral("type"), QStringLiteral("link")}}}}};
    return {{QStringLiteral("blocks"), QJsonArray{numbers, chart, table}}};
}

} // namespace

// The fields leave out "kind", "title" and "source", because blockSchema() adds those to every
// kind. The entry is built anew on each call, with its schemas and example, so keep the result
// rather than calling again for each member.
Entry entry(JobReportBlockKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // that has no entry.
    switch (kind) {
    // Id and label are plain strings here, since a free report may name its metrics as it likes.
    // metricSchema() takes both as arguments so that a caller can pass narrower ones.
    case JobReportBlockKind::numbers:
        return {QStringLiteral("Numbers"),
                QStringLiteral("Values with a comparison. Bramblet works out the change."),
                QStringLiteral(
                    "Use for values you compare with an earlier period. Give each metric's value and previous value."),
                {{QStringLiteral("currentLabel"), nullableString()},
                 {QStringLiteral("previousLabel"), nullableString()},
                 {QStringLiteral("metrics"),
                  catalogueArrayOf(metricSchema(catalogueTypeSchema("string"), catalogueTypeSchema("string")))}},
                numbersExample()};
    // The chart types and formats come from their enums, while the points use a fixed label and
    // number pair.
    case JobReportBlockKind::chart:
        return {QStringLiteral("Chart"),
                QStringLiteral("A value over time, or values side by side."),
                QStringLiteral("Use chartType \"line\" for one value over time and \"bar\" to compare categories."),
                {{QStringLiteral("chartType"), catalogueEnumSchema<JobReportChartType>()},
                 {QStringLiteral("format"), catalogueEnumSchema<JobReportFormat>()},
                 {QStringLiteral("currency"), nullableString()},
                 {QStringLiteral("points"), catalogueArrayOf(pointSchema())}},
                chartExample()};
    // The schema can't tie the length of a row to the number of columns, nor a cell's type to its
    // column's type. The whenToUse sentence is what asks for one cell per column, so keep it when
    // editing the text.
    case JobReportBlockKind::table:
        return {QStringLiteral("Table"),
                QStringLiteral("A list of things with the same columns."),
                QStringLiteral("Give every row one cell per column, in column order."),
                {{QStringLiteral("columns"),
                  catalogueArrayOf(columnSchema(catalogueTypeSchema("string"), columnTypeSchema()))},
                 {QStringLiteral("rows"), catalogueArrayOf(catalogueArrayOf(tableCell()))}},
                tableExample()};
    // The words themselves are required, but the author and date may be null when they aren't
    // known.
    case JobReportBlockKind::quote:
        return {QStringLiteral("Quote"),
                QStringLiteral("Words from someone else, kept apart from the agent's words."),
                QStringLiteral("Use for the exact words of a customer, a reviewer or another person."),
                {{QStringLiteral("text"), catalogueTypeSchema("string")},
                 {QStringLiteral("author"), nullableString()},
                 {QStringLiteral("date"), nullableString()}},
                quoteExample()};
    // One list of label and value pairs, with no format or currency, because the values are shown
    // as text.
    case JobReportBlockKind::facts:
        return {QStringLiteral("Facts"),
                QStringLiteral("Short labelled details about one thing."),
                QStringLiteral("Use for details such as a version, a plan or a platform."),
                {{QStringLiteral("facts"), catalogueArrayOf(factSchema())}},
                factsExample()};
    // The summary counts the other kinds in words ("the other five"), so adding a kind means
    // changing this sentence as well.
    case JobReportBlockKind::text:
        return {QStringLiteral("Text"),
                QStringLiteral("Markdown, for anything the other five can't show."),
                QStringLiteral("Use only for what the other blocks can't show."),
                {{QStringLiteral("text"), catalogueTypeSchema("string")}},
                textExample()};
    }
    // Reached only by a value outside the enum, which gets an entry with empty texts and objects.
    return {};
}

QJsonObject objectSchema(const QJsonObject &properties)
{
    // The required list is taken from the properties themselves, so a property added to the map
    // becomes required without a second edit. An empty map gives a schema that accepts only an
    // empty object.
    QStringList names = properties.keys();
    // Code-point order: "chartType" before "currency", "goodWhen" between "format" and "id".
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Compares UTF-16 units without regard to locale, which for the ASCII names used here is
        // the same as code-point order. Capitals sort before small letters, and the list comes out
        // the same on every machine.
        return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    });
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("additionalProperties"), false},
            {QStringLiteral("required"), QJsonArray::fromStringList(names)},
            {QStringLiteral("properties"), properties}};
}

// The value must be a number, but the previous value may be null, and then JobReportChange::of
// returns no change. Id and label are passed in so that a caller can limit them, for example to
// fixed words.
QJsonObject metricSchema(const QJsonObject &idSchema, const QJsonObject &labelSchema)
{
    return objectSchema({{QStringLiteral("id"), idSchema},
                         {QStringLiteral("label"), labelSchema},
                         {QStringLiteral("value"), catalogueTypeSchema("number")},
                         {QStringLiteral("previous"), nullableNumber()},
                         {QStringLiteral("format"), catalogueEnumSchema<JobReportFormat>()},
                         {QStringLiteral("currency"), nullableString()},
                         {QStringLiteral("goodWhen"), catalogueEnumSchema<JobReportGoodWhen>()}});
}

// The title and type are passed in for the same reason as in metricSchema(), while the currency
// stays a nullable string for all callers.
QJsonObject columnSchema(const QJsonObject &titleSchema, const QJsonObject &typeSchema)
{
    return objectSchema({{QStringLiteral("title"), titleSchema},
                         {QStringLiteral("type"), typeSchema},
                         {QStringLiteral("currency"), nullableString()}});
}

// Gives code outside this unit the column type enum, since catalogueEnumSchema() is in the unnamed
// namespace and can't be reached from there.
QJsonObject columnTypeSchema()
{
    return catalogueEnumSchema<JobReportColumnType>();
}

// In JSON Schema a list under "type" accepts a value that has any one of the types, so string and
// null together mean optional text.
QJsonObject typeListSchema(const QStringList &types)
{
    return {{QStringLiteral("type"), QJsonArray::fromStringList(types)}};
}

// The schema is built on the first call, which C++ makes thread-safe for a local static, and the
// reference stays valid until the program exits. Inserting it into an object copies it, so callers
// can't alter the shared one.
const QJsonObject &nullableString()
{
    static const QJsonObject schema = typeListSchema({QStringLiteral("string"), QStringLiteral("null")});
    return schema;
}

// Null and 0 mean different things here: null says there is no earlier value, while 0 is a real
// one that a change is calculated from.
const QJsonObject &nullableNumber()
{
    static const QJsonObject schema = typeListSchema({QStringLiteral("number"), QStringLiteral("null")});
    return schema;
}

// Accepts text, a number or null for an empty cell, and so rejects booleans, arrays and objects. A
// cell isn't checked against its column, so text in a number column still passes.
const QJsonObject &tableCell()
{
    static const QJsonObject schema{
        {QStringLiteral("anyOf"),
         QJsonArray{catalogueTypeSchema("string"), catalogueTypeSchema("number"), catalogueTypeSchema("null")}}};
    return schema;
}

// Works in layers on a copy of the kind's fields: first the caller's replacements, then the shared
// properties, and last the strict wrapper. The order decides which definition wins.
QJsonObject blockSchema(JobReportBlockKind kind, const QJsonObject &titleSchema, const QJsonObject &extra)
{
    QJsonObject properties = entry(kind).fields;
    // An insert overwrites a property of the same name. A name the kind doesn't have is added, and
    // then becomes required like the rest.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        properties.insert(it.key(), it.value());
    // Comes after the extras so that they can't replace it. With a single allowed word, a block
    // can match only the schema of its own kind: one that says "chart" fails the other five
    // branches, whatever else it holds.
    properties.insert(QStringLiteral("kind"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                  {QStringLiteral("enum"), QJsonArray{enumText(kind)}}});
    properties.insert(QStringLiteral("title"), titleSchema);
    properties.insert(QStringLiteral("source"), nullableString());
    // Must be the last step, because the required list is read from the finished map. For the text
    // kind it is kind, source, text, title.
    return objectSchema(properties);
}

QJsonObject blocksArraySchema(const QJsonArray &blockSchemas)
{
    // "items" applies only to arrays, so null passes without matching a block schema. The list
    // given must not be empty, since JSON Schema requires at least one entry in "anyOf".
    return {{QStringLiteral("type"), QJsonArray{QStringLiteral("array"), QStringLiteral("null")}},
            {QStringLiteral("items"), QJsonObject{{QStringLiteral("anyOf"), blockSchemas}}}};
}

// Every kind gets a nullable title here, so a report may leave a block untitled. A new kind joins
// through the loop once the enum lists it and entry() has a case for it.
QJsonObject blocksSchema()
{
    QJsonArray schemas;
    for (JobReportBlockKind kind : enumCases<JobReportBlockKind>())
        schemas.append(blockSchema(kind, nullableString()));
    return blocksArraySchema(schemas);
}

// Calls blockSchema() with the same arguments as blocksSchema(), so the schema in the document is
// the one a run's result has to match.
QJsonObject apiBlockEntry(JobReportBlockKind kind)
{
    const Entry e = entry(kind);
    return {{QStringLiteral("kind"), enumText(kind)},
            {QStringLiteral("label"), e.label},
            {QStringLiteral("description"), e.summary},
            {QStringLiteral("whenToUse"), e.whenToUse},
            {QStringLiteral("schema"), blockSchema(kind, nullableString())},
            {QStringLiteral("example"), e.example}};
}

// Collects the per-kind entries first, then the limits and the saved layout, and puts them beside
// the general writing rules. QJsonObject orders its members by key, so the order written here
// isn't the order in the output.
QJsonObject apiText()
{
    QJsonArray blocks;
    for (JobReportBlockKind kind : enumCases<JobReportBlockKind>())
        blocks.append(apiBlockEntry(kind));
    // Uses the header's constants, so a changed limit shows up here and in the prompt. The facts
    // and layout limits appear only in this document, not in promptGuidance().
    const QJsonObject limits{
        {QStringLiteral("blocksPerItem"), blocksPerItem}, {QStringLiteral("metricsPerBlock"), metricsPerBlock},
        {QStringLiteral("chartPoints"), chartPoints},     {QStringLiteral("tableRows"), tableRows},
        {QStringLiteral("factsPerBlock"), factsPerBlock}, {QStringLiteral("layoutBlocks"), layoutBlocks}};
    // Explains the saved layout in words and adds a sample, but gives no schema for it.
    const QJsonObject savedLayout{
        {QStringLiteral("description"),
         QStringLiteral("A job's reportLayout fixes the blocks of its later runs: their kinds, titles, metric ids and "
                        "labels, and table columns. Set reportLayout with create_job or update_job, and use null to "
                        "remove it. The user confirms a changed layout in Review.")},
        {QStringLiteral("example"), savedLayoutExample()}};
    // The summary's 160 characters and the two figures per sentence are limits in prose only, with
    // no constant behind them.
    return {
        {QStringLiteral("idea"),
         QStringLiteral("A job's run files items. Each item has a title that names the thing, a next sentence that "
                        "says what to do, and blocks that hold the values. The agent sends values and Bramblet draws "
                        "the report.")},
        {QStringLiteral("summary"),
         QStringLiteral("One sentence of at most 160 characters that says what the run found overall. No list of "
                        "figures: figures go in an item's numbers, table or chart block.")},
        {QStringLiteral("figures"),
         QStringLiteral("Never put more than two figures in one sentence anywhere. Three or more figures go in a "
                        "numbers, table or chart block.")},
        {QStringLiteral("item"), itemTexts()},
        {QStringLiteral("valueRules"), kValueRules},
        {QStringLiteral("blocks"), blocks},
        {QStringLiteral("limits"), limits},
        {QStringLiteral("savedLayout"), savedLayout}};
}

// Builds one plain string: the opening rules, a line for each kind, the value rules and the
// limits. It leaves out the labels, examples and schemas, which keeps the prompt short.
QString promptGuidance()
{
    QStringList lines;
    for (JobReportBlockKind kind : enumCases<JobReportBlockKind>()) {
        const Entry e = entry(kind);
        // Starts with the enum's word, not the label, because that word is what the "kind"
        // property accepts. A line reads "- table: A list of things with the same columns. Give
        // every row one cell per column, in column order."
        lines << QStringLiteral("- ") + enumText(kind) + QStringLiteral(": ") + e.summary + QLatin1Char(' ') +
                e.whenToUse;
    }
    // The join puts no line break after the last kind, so the blank line before the value rules is
    // added by hand. With the current constants the end reads "Use at most 12 blocks per item, 20
    // metrics per block, 60 chart points and 200 table rows."
    return QStringLiteral("Put numbers, comparisons and lists in an item's \"blocks\", never in a Markdown table. "
                          "Write the item's title as the name of the thing, and \"next\" as one sentence that starts "
                          "with a verb, or null when nothing needs doing. Send values only. Bramblet decides how the "
                          "blocks look. The block kinds:\n") +
        lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + kValueRules +
        QStringLiteral("\n\nGive a block a \"source\" when you can name where the values came from. Use null for "
                       "\"blocks\" on an item with nothing to show in a block. Use at most ") +
        QString::number(blocksPerItem) + QStringLiteral(" blocks per item, ") + QString::number(metricsPerBlock) +
        QStringLiteral(" metrics per block, ") + QString::number(chartPoints) + QStringLiteral(" chart points and ") +
        QString::number(tableRows) + QStringLiteral(" table rows.");
}

} // namespace bramblet::JobReportCatalog
