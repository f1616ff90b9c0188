/*
 * Builds report layouts from two sources and renders them for three readers. validate sends agent
 * JSON through checkedBlock, which leaves metrics and columns to their own checks; the first
 * failure fills the shared problem string and ends the walk. fromItems pools the blocks of all
 * items for fromBlocks, which merges blocks of equal kind and title where validate refuses them.
 * Both routes bring titles, ids and labels to a single line, so a block stays one line in the
 * prompt. A finished layout then goes to promptSection and schemaForBlocks, which must agree with
 * each other, and to entries and summaryText for display.
 */
#include "jobs/JobReportLayoutRules.h"

#include "jobs/JobItem.h"
#include "jobs/JobReportCatalog.h"
#include "jobs/JobResult.h"

#include <QJsonArray>
#include <QStringList>

namespace bramblet::reportlayout {

namespace {

// The names come from the enum's cases, so the refusal message follows the enum without a second
// list to maintain.
QString layoutKindList()
{
    QStringList kinds;
    for (JobReportBlockKind kind : enumCases<JobReportBlockKind>())
        kinds << enumText(kind);
    return kinds.join(QStringLiteral(", "));
}

template<class E>
QString layoutCaseList()
{
    QStringList names;
    for (E value : enumCases<E>())
        names << enumText(value);
    return names.join(QStringLiteral(", "));
}

// The seven Unicode line breaks, among them next line (0x85) and the line and paragraph
// separators. Each is one UTF-16 unit, so testing single QChars is enough. A tab is not a break
// and stays in the text.
bool isLayoutLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// A kind the enum doesn't know is shown as its raw text, so the display functions work for a block
// that blockSchema leaves out.
QString layoutKindLabel(const QString &kind)
{
    if (const std::optional<JobReportBlockKind> known = enumFromText<JobReportBlockKind>(kind))
        return JobReportCatalog::entry(*known).label;
    return kind;
}

QString layoutQuoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Writes `problem` only when it returns nothing. Ids are compared after cleaning, so "a\nb" and "a
// b" count as the same id. Two metrics may share a label, since the id alone is the key.
std::optional<QList<JobReportLayout::Metric>> checkedMetrics(const QJsonValue &value, QString &problem)
{
    if (!value.isArray() || value.toArray().isEmpty()) {
        problem = QStringLiteral("A numbers block in reportLayout needs metrics: [{\"id\", \"label\"}]");
        return std::nullopt;
    }
    QList<JobReportLayout::Metric> metrics;
    for (const QJsonValue &element : value.toArray()) {
        const QJsonObject object = element.toObject();
        const std::optional<QString> id =
            element.isObject() ? cleanText(object.value(QStringLiteral("id"))) : std::nullopt;
        const std::optional<QString> label =
            element.isObject() ? cleanText(object.value(QStringLiteral("label"))) : std::nullopt;
        // cleanText gives nothing for a blank string, so an id of spaces is refused just like a
        // missing one.
        if (!id || !label) {
            problem = QStringLiteral("Every metric in reportLayout needs an id and a label");
            return std::nullopt;
        }
        for (const JobReportLayout::Metric &earlier : metrics) {
            if (earlier.id == *id) {
                problem = QStringLiteral("reportLayout repeats the metric id ") + *id;
                return std::nullopt;
            }
        }
        metrics.append({*id, *label});
    }
    return metrics;
}

// The title is the key of a column, compared after cleaning. The type is looked up and stored as
// sent, without cleaning, and must name a JobReportColumnType.
std::optional<QList<JobReportLayout::Column>> checkedColumns(const QJsonValue &value, QString &problem)
{
    if (!value.isArray() || value.toArray().isEmpty()) {
        problem = QStringLiteral("A table block in reportLayout needs columns: [{\"title\", \"type\"}]");
        return std::nullopt;
    }
    QList<JobReportLayout::Column> columns;
    for (const QJsonValue &element : value.toArray()) {
        const QJsonObject object = element.toObject();
        const std::optional<QString> title =
            element.isObject() ? cleanText(object.value(QStringLiteral("title"))) : std::nullopt;
        const QJsonValue type = object.value(QStringLiteral("type"));
        if (!title || !type.isString() || !enumFromText<JobReportColumnType>(type.toString())) {
            problem = QStringLiteral("Every column in reportLayout needs a title and a type: ") +
                layoutCaseList<JobReportColumnType>();
            return std::nullopt;
        }
        for (const JobReportLayout::Column &earlier : columns) {
            if (earlier.title == *title) {
                problem = QStringLiteral("reportLayout repeats the column ") + *title;
                return std::nullopt;
            }
        }
        columns.append({*title, type.toString()});
    }
    return columns;
}

// The block, or the problem that refuses it.
std::optional<JobReportLayout::Block> checkedBlock(const QJsonValue &element,
                                                   const QList<JobReportLayout::Block> &earlier, QString &problem)
{
    const QJsonObject object = element.toObject();
    const QJsonValue kindValue = object.value(QStringLiteral("kind"));
    // This test has to come first: the switch below dereferences enumFromText for the same text
    // without testing it again.
    if (!element.isObject() || !kindValue.isString() || !enumFromText<JobReportBlockKind>(kindValue.toString())) {
        problem = QStringLiteral("Every reportLayout block needs a kind: ") + layoutKindList();
        return std::nullopt;
    }
    const QString kind = kindValue.toString();
    JobReportLayout::Block block;
    block.kind = kind;
    // A missing, blank or non-string title is no problem here; it becomes an absent title.
    block.title = cleanText(object.value(QStringLiteral("title")));
    // Absent titles compare equal, so two untitled charts are refused while an untitled chart
    // beside an untitled table passes. Kind and title together identify a block, which is also the
    // pair fromBlocks merges by.
    for (const JobReportLayout::Block &other : earlier) {
        if (other.kind == kind && other.title == block.title) {
            problem = QStringLiteral("reportLayout has two ") + kind + QStringLiteral(" blocks with the same title");
            return std::nullopt;
        }
    }
    // Just the fields that belong to the kind are read. Columns sent with a numbers block are
    // neither checked nor kept.
    switch (*enumFromText<JobReportBlockKind>(kind)) {
    case JobReportBlockKind::numbers:
        block.metrics = checkedMetrics(object.value(QStringLiteral("metrics")), problem);
        if (!block.metrics)
            return std::nullopt;
        break;
    case JobReportBlockKind::chart: {
        const QJsonValue chartType = object.value(QStringLiteral("chartType"));
        if (!chartType.isString() || !enumFromText<JobReportChartType>(chartType.toString())) {
            problem = QStringLiteral("A chart block in reportLayout needs a chartType: ") +
                layoutCaseList<JobReportChartType>();
            return std::nullopt;
        }
        block.chartType = chartType.toString();
        break;
    }
    case JobReportBlockKind::table:
        block.columns = checkedColumns(object.value(QStringLiteral("columns")), problem);
        if (!block.columns)
            return std::nullopt;
        break;
    case JobReportBlockKind::quote:
    case JobReportBlockKind::facts:
    case JobReportBlockKind::text:
        break;
    }
    return block;
}

} // namespace

// On success the problem is empty; on failure the layout is absent, even if earlier blocks were
// fine. A JSON null is refused like any other non-object, so the removal that the message offers
// has to be handled before this call.
Checked validate(const QJsonValue &value)
{
    const QJsonValue blocks = value.toObject().value(QStringLiteral("blocks"));
    if (!value.isObject() || !blocks.isArray() || blocks.toArray().isEmpty())
        return {std::nullopt,
                QStringLiteral("reportLayout must be an object with a non-empty blocks array, or null to remove the "
                               "layout")};
    const QJsonArray elements = blocks.toArray();
    // The limit is tested before any block is read: 24 blocks go on to the checks, 25 are refused
    // whatever they contain.
    if (elements.size() > maximumBlocks)
        return {std::nullopt, QStringLiteral("reportLayout can have at most %1 blocks").arg(maximumBlocks)};
    JobReportLayout layout;
    for (const QJsonValue &element : elements) {
        QString problem;
        // The blocks accepted so far go along for the duplicate check, so the later block of a
        // pair is the one refused.
        std::optional<JobReportLayout::Block> block = checkedBlock(element, layout.blocks, problem);
        if (!block)
            return {std::nullopt, problem};
        layout.blocks.append(std::move(*block));
    }
    return {layout, {}};
}

QString collapsedLineBreaks(const QString &text)
{
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the end so that the end closes the last piece like a break would; the
    // size test must therefore stand before text.at(i). In "a\r\nb" the CR closes "a" and moves
    // start to 2, the LF at 2 finds no characters and adds nothing, and the end closes "b", giving
    // "a b". Empty pieces are skipped, so breaks at either end leave no space.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLayoutLineBreak(text.at(i)))
            continue;
        if (i > start)
            pieces << text.mid(start, i - start);
        start = i + 1;
    }
    return pieces.join(QLatin1Char(' '));
}

std::optional<QString> cleanText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    // Trimming comes after collapsing and touches the two ends only. Spaces beside an inner break
    // survive: "a \n b" keeps three spaces between the letters.
    QString text = collapsedLineBreaks(value.toString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Keeps the shape of a block and drops its values. Unlike cleanText this doesn't trim, and an
// empty title stays a present, empty title instead of becoming absent.
JobReportLayout::Block blockFromReportBlock(const JobReportBlock &block)
{
    JobReportLayout::Block result;
    result.kind = block.kind() ? enumText(*block.kind()) : QString();
    if (block.title)
        result.title = collapsedLineBreaks(*block.title);
    // The content decides which part is filled; for other content metrics, chartType and columns
    // all stay absent. A numbers block without metrics gives a present but empty list, which
    // blockSchema and blockEntries test for.
    if (const auto *numbers = std::get_if<JobReportBlock::Numbers>(&block.content)) {
        QList<JobReportLayout::Metric> metrics;
        for (const JobReportBlock::Metric &metric : numbers->metrics)
            metrics.append({collapsedLineBreaks(metric.id), collapsedLineBreaks(metric.label)});
        result.metrics = metrics;
    } else if (const auto *chart = std::get_if<JobReportBlock::Chart>(&block.content)) {
        result.chartType = chart->type == JobReportChartType::bar ? QStringLiteral("bar") : QStringLiteral("line");
    } else if (const auto *table = std::get_if<JobReportBlock::Table>(&block.content)) {
        QList<JobReportLayout::Column> columns;
        for (const JobReportBlock::Column &column : table->columns)
            columns.append({collapsedLineBreaks(column.title), enumText(column.type)});
        result.columns = columns;
    }
    return result;
}

// Unreadable blocks are skipped, and the result keeps the order in which each kind and title first
// appeared.
std::optional<JobReportLayout> fromBlocks(const QList<QJsonValue> &blocks)
{
    QList<JobReportLayout::Block> list;
    for (const QJsonValue &value : blocks) {
        const JobReportBlock block = JobReportBlock::read(value);
        if (!block.isReadable())
            continue;
        JobReportLayout::Block next = blockFromReportBlock(block);
        auto same = std::find_if(list.begin(), list.end(), [&](const JobReportLayout::Block &b) {
            return b.kind == next.kind && b.title == next.title;
        });
        // Repeated blocks add what is new and change nothing already there. Metric ids a, b
        // followed by b, c become a, b, c, with b keeping its first label. A chart keeps the
        // chartType of its first appearance.
        if (same != list.end()) {
            same->metrics =
                appendingUnseen(same->metrics, next.metrics, [](const JobReportLayout::Metric &m) { return m.id; });
            same->columns =
                appendingUnseen(same->columns, next.columns, [](const JobReportLayout::Column &c) { return c.title; });
        } else if (list.size() < maximumBlocks) {
            // Once the list holds maximumBlocks, further new blocks are dropped without an error,
            // but later ones that match a listed block are still merged above.
            list.append(std::move(next));
        }
    }
    if (list.isEmpty())
        return std::nullopt;
    return JobReportLayout{list};
}

// All blocks go into one fromBlocks call, so equal blocks of different items end up as one.
std::optional<JobReportLayout> fromItems(const QList<JobResultItem> &items)
{
    QList<QJsonValue> blocks;
    for (const JobResultItem &item : items)
        if (item.blocks)
            blocks += *item.blocks;
    return fromBlocks(blocks);
}

std::optional<JobReportLayout> fromItems(const QList<JobItem> &items)
{
    QList<QJsonValue> blocks;
    for (const JobItem &item : items)
        if (item.blocks)
            blocks += *item.blocks;
    return fromBlocks(blocks);
}

// `index` counts from zero and is printed from one. Index 0 with an untitled line chart gives: 1.
// A chart block with a null title, chartType "line". The null title is spelled out because
// blockSchema then accepts nothing but null there.
QString promptLine(const JobReportLayout::Block &block, int index)
{
    QString line = QString::number(index + 1) + QStringLiteral(". A ") + block.kind + QStringLiteral(" block");
    line += block.title ? QStringLiteral(" with the title ") + layoutQuoted(*block.title)
                        : QStringLiteral(" with a null title");
    if (block.chartType)
        line += QStringLiteral(", chartType ") + layoutQuoted(*block.chartType);
    if (block.metrics) {
        QStringList metrics;
        for (const JobReportLayout::Metric &metric : *block.metrics)
            metrics << layoutQuoted(metric.id) + QStringLiteral(" labelled ") + layoutQuoted(metric.label);
        line += QStringLiteral(", with these metrics in this order: ") + metrics.join(QStringLiteral(", "));
    }
    if (block.columns) {
        QStringList columns;
        for (const JobReportLayout::Column &column : *block.columns)
            columns << layoutQuoted(column.title) + QStringLiteral(" (") + column.type + QLatin1Char(')');
        line += QStringLiteral(", with these columns in this order: ") + columns.join(QStringLiteral(", "));
    }
    return line;
}

// Must say the same as schemaForBlocks. The order of metrics and columns is asked for here alone,
// because the anyOf in blockSchema accepts them in any order.
QString promptSection(const JobReportLayout &layout)
{
    QStringList lines;
    for (int i = 0; i < layout.blocks.size(); ++i)
        lines << promptLine(layout.blocks.at(i), i);
    return QStringLiteral("This job has a saved report layout. Use only these blocks, in this order, with exactly "
                          "these titles, metric ids, labels and columns:\n") +
        lines.join(QLatin1Char('\n')) +
        QStringLiteral("\nAn item leaves out a block or metric that doesn't apply to the item. Put anything else "
                       "the user needs to know in the item's \"detail\".");
}

// An enum of one value makes that exact string the sole valid one.
QJsonObject fixedStringSchema(const QString &value)
{
    return {{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("enum"), QJsonArray{value}}};
}

std::optional<QJsonObject> blockSchema(const JobReportLayout::Block &block)
{
    const std::optional<JobReportBlockKind> kind = enumFromText<JobReportBlockKind>(block.kind);
    if (!kind)
        return std::nullopt;
    const QJsonObject titleSchema =
        block.title ? fixedStringSchema(*block.title) : QJsonObject{{QStringLiteral("type"), QStringLiteral("null")}};
    QJsonObject extra;
    // An empty list is passed over because JSON Schema wants at least one alternative in anyOf;
    // the property is then left out of `extra`.
    if (block.metrics && !block.metrics->isEmpty()) {
        QJsonArray metrics;
        // One alternative per metric ties an id to its own label. With visits/"Visits" and
        // sales/"Sales", the id visits with the label "Sales" fits neither. Separate lists of ids
        // and labels would let that pair through.
        for (const JobReportLayout::Metric &metric : *block.metrics)
            metrics.append(
                JobReportCatalog::metricSchema(fixedStringSchema(metric.id), fixedStringSchema(metric.label)));
        extra.insert(QStringLiteral("metrics"),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                 {QStringLiteral("items"), QJsonObject{{QStringLiteral("anyOf"), metrics}}}});
    }
    if (block.columns && !block.columns->isEmpty()) {
        QJsonArray columns;
        // Title and type are fixed as a pair; the currency stays open, so an item can still choose
        // it.
        for (const JobReportLayout::Column &column : *block.columns)
            columns.append(
                JobReportCatalog::objectSchema({{QStringLiteral("title"), fixedStringSchema(column.title)},
                                                {QStringLiteral("type"), fixedStringSchema(column.type)},
                                                {QStringLiteral("currency"), JobReportCatalog::nullableString()}}));
        extra.insert(QStringLiteral("columns"),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                 {QStringLiteral("items"), QJsonObject{{QStringLiteral("anyOf"), columns}}}});
    }
    if (block.chartType)
        extra.insert(QStringLiteral("chartType"), fixedStringSchema(*block.chartType));
    return JobReportCatalog::blockSchema(*kind, titleSchema, extra);
}

// Blocks of an unknown kind are left out. If none remain, the catalog's general schema is used
// instead of an empty list of alternatives.
QJsonObject schemaForBlocks(const JobReportLayout &layout)
{
    QJsonArray schemas;
    for (const JobReportLayout::Block &block : layout.blocks)
        if (const std::optional<QJsonObject> schema = blockSchema(block))
            schemas.append(*schema);
    if (schemas.isEmpty())
        return JobReportCatalog::blocksSchema();
    return JobReportCatalog::blocksArraySchema(schemas);
}

// A block with metrics gives one row per metric, and its own title doesn't appear. Other blocks
// give a single row, where an untitled one shows the kind label as its name too.
QList<Entry> blockEntries(const JobReportLayout::Block &block)
{
    const QString label = layoutKindLabel(block.kind);
    if (block.metrics && !block.metrics->isEmpty()) {
        QList<Entry> result;
        for (const JobReportLayout::Metric &metric : *block.metrics)
            result.append({metric.label, label});
        return result;
    }
    return {{block.title.value_or(label), label}};
}

// Rows don't line up with blocks: a numbers block of three metrics followed by a chart gives four
// rows, so a row's index can't be used to find its block.
QList<Entry> entries(const JobReportLayout &layout)
{
    QList<Entry> result;
    for (const JobReportLayout::Block &block : layout.blocks)
        result += blockEntries(block);
    return result;
}

// Words the block for the user, where promptLine words it for the agent: the metric's label comes
// first with the id in brackets, and an absent title is simply left out.
QString summaryLine(const JobReportLayout::Block &block)
{
    QString line = layoutKindLabel(block.kind);
    if (block.title)
        line += QStringLiteral(" \u201C") + *block.title + QStringLiteral("\u201D");
    if (block.chartType)
        line += QStringLiteral(", ") + *block.chartType + QStringLiteral(" chart");
    if (block.metrics) {
        QStringList metrics;
        for (const JobReportLayout::Metric &metric : *block.metrics)
            metrics << metric.label + QStringLiteral(" (") + metric.id + QLatin1Char(')');
        line += QStringLiteral(": ") + metrics.join(QStringLiteral(", "));
    }
    if (block.columns) {
        QStringList columns;
        for (const JobReportLayout::Column &column : *block.columns)
            columns << column.title + QStringLiteral(" (") + column.type + QLatin1Char(')');
        line += QStringLiteral(": ") + columns.join(QStringLiteral(", "));
    }
    return line;
}

QString summaryText(const JobReportLayout &layout)
{
    QStringList lines;
    for (const JobReportLayout::Block &block : layout.blocks)
        lines << summaryLine(block);
    return lines.join(QLatin1Char('\n'));
}

} // namespace bramblet::reportlayout
