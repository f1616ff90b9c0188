/*
 * Turns the JSON an agent files into typed report blocks, and writes those blocks out again as
 * plain text. read() picks a reader by "kind"; the reader either fills one alternative of Content
 * or gives nothing, and then read() keeps the text of the entire value as Unreadable. textForm
 * writes one typed block as lines, and plainText takes a list from stored JSON to text. Apart from
 * this path, mapJSONStrings rewrites the JSON itself without reading blocks, for filing and for
 * prompts. No state is kept between calls.
 */
#include "jobs/JobReportBlock.h"

#include "model/SanitizedText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace bramblet {

// A new kind needs an entry here, a case in readContent and an alternative in Content at the
// enumerator's own position, because kind() casts the variant index to this enum.
EnumNames<JobReportBlockKind> enumNames(JobReportBlockKind)
{
    static constexpr EnumName<JobReportBlockKind> names[] = {
        {JobReportBlockKind::numbers, "numbers"}, {JobReportBlockKind::chart, "chart"},
        {JobReportBlockKind::table, "table"},     {JobReportBlockKind::quote, "quote"},
        {JobReportBlockKind::facts, "facts"},     {JobReportBlockKind::text, "text"}};
    return names;
}

namespace {

// The em dash shown for a null or absent table cell and for a metric that has neither a number nor
// a text.
const QChar kMissingValue(0x2014);

// The key's text trimmed; absent when the key is not a JSON string or nothing is left.
std::optional<QString> blockTrimmedText(const QJsonObject &object, const QString &key)
{
    // A missing key gives an undefined value, which is not a string either, so missing and wrongly
    // typed keys end the same way.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A JSON number as it is, or a text that holds one.
std::optional<double> blockNumber(const QJsonValue &value)
{
    // Booleans, null, arrays and objects give nothing; they are not turned into 0 or 1.
    if (value.isDouble())
        return value.toDouble();
    if (value.isString())
        return reportvalue::parseNumber(value.toString());
    return std::nullopt;
}

// An empty object is refused like a value of another type, so {} among the metrics, points or
// facts makes the whole block unreadable.
bool isObjectWithKeys(const QJsonValue &value)
{
    return value.isObject() && !value.toObject().isEmpty();
}

// The defaults are the answer for a missing or unknown format: a plain number, with a currency
// only if one was sent.
struct BlockFormat {
    JobReportFormat format = JobReportFormat::number;
    std::optional<QString> currency;
};

// An explicit "currency" wins over a three-letter code given as the format.
BlockFormat readFormatWithCurrency(const QJsonObject &object)
{
    BlockFormat result;
    result.currency = blockTrimmedText(object, QStringLiteral("currency"));
    // The currency is read first so that it survives each way out of this function, also when the
    // format is missing or is no string.
    const QJsonValue format = object.value(QStringLiteral("format"));
    if (!format.isString())
        return result;
    const QString text = format.toString();
    // Format names are tried before currency codes. With "eur", no format name, the three letters
    // give money with currency "EUR"; if "currency" is "usd" as well, the result is money with
    // "usd", left in the case it was sent. The text is not trimmed, so " eur" has four characters
    // and stays a number.
    if (const std::optional<JobReportFormat> known = enumFromText<JobReportFormat>(text)) {
        result.format = *known;
    } else if (text.size() == 3 && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); })) {
        result.format = JobReportFormat::money;
        if (!result.currency)
            result.currency = text.toUpper();
    }
    return result;
}

// Gives nothing only for an empty or non-object element, or when id and label are both missing. A
// bad value, format or goodWhen does not reject the metric.
std::optional<JobReportBlock::Metric> readMetric(const QJsonValue &element)
{
    if (!isObjectWithKeys(element))
        return std::nullopt;
    const QJsonObject object = element.toObject();
    JobReportBlock::Metric metric;
    const std::optional<QString> id = blockTrimmedText(object, QStringLiteral("id"));
    const std::optional<QString> label = blockTrimmedText(object, QStringLiteral("label"));
    if (!id && !label)
        return std::nullopt;
    // Either of the two stands in for the other, so a metric that was read has both an id and a
    // label with text in them.
    metric.id = id ? *id : *label;
    metric.label = label ? *label : *id;
    const QJsonValue value = object.value(QStringLiteral("value"));
    metric.value = blockNumber(value);
    // Text that holds no number is kept for display as it was sent. A null, missing or blank value
    // leaves both value and valueText absent, which metricValuePart shows as the dash.
    if (!metric.value && value.isString()) {
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            metric.valueText = text;
    }
    metric.previous = blockNumber(object.value(QStringLiteral("previous")));
    const BlockFormat format = readFormatWithCurrency(object);
    metric.format = format.format;
    metric.currency = format.currency;
    const QJsonValue goodWhen = object.value(QStringLiteral("goodWhen"));
    metric.goodWhen = enumFromText<JobReportGoodWhen>(goodWhen.isString() ? goodWhen.toString() : QString())
                          .value_or(JobReportGoodWhen::neutral);
    return metric;
}

// All or nothing: one metric that does not read gives up the block, so read() shows the text of
// everything sent instead of a list with a metric silently gone.
std::optional<JobReportBlock::Content> readNumbers(const QJsonObject &object)
{
    const QJsonValue metrics = object.value(QStringLiteral("metrics"));
    if (!metrics.isArray() || metrics.toArray().isEmpty())
        return std::nullopt;
    JobReportBlock::Numbers numbers;
    numbers.currentLabel = blockTrimmedText(object, QStringLiteral("currentLabel"));
    numbers.previousLabel = blockTrimmedText(object, QStringLiteral("previousLabel"));
    for (const QJsonValue &element : metrics.toArray()) {
        std::optional<JobReportBlock::Metric> metric = readMetric(element);
        if (!metric)
            return std::nullopt;
        numbers.metrics.append(std::move(*metric));
    }
    return numbers;
}

std::optional<JobReportBlock::Content> readChart(const QJsonObject &object)
{
    const QJsonValue points = object.value(QStringLiteral("points"));
    if (!points.isArray() || points.toArray().isEmpty())
        return std::nullopt;
    JobReportBlock::Chart chart;
    const QJsonValue type = object.value(QStringLiteral("chartType"));
    // Only the exact text "line" gives a line chart; a missing, unknown or differently cased type
    // falls back to bars and does not reject the chart.
    chart.type = type.isString() && type.toString() == QLatin1String("line") ? JobReportChartType::line
                                                                             : JobReportChartType::bar;
    const BlockFormat format = readFormatWithCurrency(object);
    chart.format = format.format;
    chart.currency = format.currency;
    for (const QJsonValue &element : points.toArray()) {
        if (!isObjectWithKeys(element))
            return std::nullopt;
        const QJsonObject point = element.toObject();
        const std::optional<double> value = blockNumber(point.value(QStringLiteral("value")));
        // blockNumber also takes numbers from text, so the result is checked to be finite before a
        // point may hold it. One point without such a number rejects the chart.
        if (!value || !std::isfinite(*value))
            return std::nullopt;
        chart.points.append({JobReportBlock::jsonText(point.value(QStringLiteral("label"))), *value});
    }
    return chart;
}

std::optional<JobReportBlock::Column> readColumn(const QJsonValue &element)
{
    // A plain string is the short form of a column: it becomes the title of a text column without
    // a currency.
    if (element.isString())
        return JobReportBlock::Column{element.toString(), JobReportColumnType::text, std::nullopt};
    if (!isObjectWithKeys(element))
        return std::nullopt;
    const QJsonObject object = element.toObject();
    const QJsonValue title = object.value(QStringLiteral("title"));
    // The title has to be a string but may be empty. An unknown type, in contrast, does not reject
    // the column and is read as text.
    if (!title.isString())
        return std::nullopt;
    JobReportBlock::Column column;
    column.title = title.toString();
    const QJsonValue type = object.value(QStringLiteral("type"));
    column.type = enumFromText<JobReportColumnType>(type.isString() ? type.toString() : QString())
                      .value_or(JobReportColumnType::text);
    column.currency = blockTrimmedText(object, QStringLiteral("currency"));
    return column;
}

std::optional<JobReportBlock::Content> readTable(const QJsonObject &object)
{
    const QJsonValue columns = object.value(QStringLiteral("columns"));
    const QJsonValue rows = object.value(QStringLiteral("rows"));
    // At least one column is required, while an empty list of rows still gives a readable table.
    if (!columns.isArray() || columns.toArray().isEmpty() || !rows.isArray())
        return std::nullopt;
    JobReportBlock::Table table;
    for (const QJsonValue &element : columns.toArray()) {
        std::optional<JobReportBlock::Column> column = readColumn(element);
        if (!column)
            return std::nullopt;
        table.columns.append(std::move(*column));
    }
    const QJsonArray rowList = rows.toArray();
    // The table becomes as wide as its widest row. With 2 columns and rows of 3 and 1 cells, width
    // is 3: one untitled text column is added and the second row gets two dash cells, so no sent
    // cell is lost.
    qsizetype width = table.columns.size();
    for (const QJsonValue &row : rowList) {
        // This first pass checks all rows, so the second pass can call toArray() without testing
        // again.
        if (!row.isArray())
            return std::nullopt;
        width = std::max(width, row.toArray().size());
    }
    while (table.columns.size() < width)
        table.columns.append(JobReportBlock::Column());
    table.rows.reserve(rowList.size());
    // Cells are made only after the columns have been filled up, because each cell needs the type
    // and currency of the column at its index, including the added ones.
    for (const QJsonValue &rowValue : rowList) {
        const QJsonArray row = rowValue.toArray();
        QList<JobReportBlock::Cell> cells;
        cells.reserve(width);
        for (qsizetype k = 0; k < width; ++k) {
            const JobReportBlock::Column &column = table.columns.at(k);
            // Null stands for a cell the row does not have, so short rows and explicit nulls look
            // alike.
            cells.append(JobReportBlock::Cell::make(k < row.size() ? row.at(k) : QJsonValue(QJsonValue::Null),
                                                    column.type, column.currency));
        }
        table.rows.append(std::move(cells));
    }
    return table;
}

std::optional<JobReportBlock::Content> readQuote(const QJsonObject &object)
{
    const std::optional<QString> text = blockTrimmedText(object, QStringLiteral("text"));
    if (!text)
        return std::nullopt;
    JobReportBlock::Quote quote;
    quote.text = *text;
    quote.author = blockTrimmedText(object, QStringLiteral("author"));
    // The date is put into its display form here, once; a text that is not a recognised date stays
    // as it was sent.
    if (const std::optional<QString> date = blockTrimmedText(object, QStringLiteral("date")))
        quote.date = JobReportBlock::dateText(*date);
    return quote;
}

std::optional<JobReportBlock::Content> readFacts(const QJsonObject &object)
{
    const QJsonValue facts = object.value(QStringLiteral("facts"));
    if (!facts.isArray() || facts.toArray().isEmpty())
        return std::nullopt;
    JobReportBlock::Facts result;
    for (const QJsonValue &element : facts.toArray()) {
        if (!isObjectWithKeys(element))
            return std::nullopt;
        const QJsonObject fact = element.toObject();
        const std::optional<QString> label = blockTrimmedText(fact, QStringLiteral("label"));
        // The "value" key must be present, but it may be null; the fact then has an empty value,
        // not the dash a table cell would get.
        if (!label || !fact.contains(QStringLiteral("value")))
            return std::nullopt;
        result.facts.append({*label, JobReportBlock::jsonText(fact.value(QStringLiteral("value")))});
    }
    return result;
}

// Gives nothing when the kind's required parts are missing or malformed, which read() turns into
// an unreadable block. The return after the switch is reached only by a value outside the
// enumerators.
std::optional<JobReportBlock::Content> readContent(JobReportBlockKind kind, const QJsonObject &object)
{
    switch (kind) {
    case JobReportBlockKind::numbers:
        return readNumbers(object);
    case JobReportBlockKind::chart:
        return readChart(object);
    case JobReportBlockKind::table:
        return readTable(object);
    case JobReportBlockKind::quote:
        return readQuote(object);
    case JobReportBlockKind::facts:
        return readFacts(object);
    case JobReportBlockKind::text:
        if (const std::optional<QString> text = blockTrimmedText(object, QStringLiteral("text")))
            return JobReportBlock::Text{*text};
        return std::nullopt;
    }
    return std::nullopt;
}

// The number goes first because only it can be formatted; readMetric sets valueText only when
// there is no number.
QString metricValuePart(const JobReportBlock::Metric &metric)
{
    if (metric.value)
        return reportvalue::displayText(*metric.value, metric.format, metric.currency);
    if (metric.valueText)
        return *metric.valueText;
    return kMissingValue;
}

// Appends the body of a block, without title or source, by testing for each alternative of Content
// in turn. A new alternative needs a branch here, or its blocks would be written without a body.
void appendContentLines(QStringList &lines, const JobReportBlock::Content &content)
{
    if (const auto *numbers = std::get_if<JobReportBlock::Numbers>(&content)) {
        for (const JobReportBlock::Metric &metric : numbers->metrics) {
            QString line = metric.label + QStringLiteral(": ") + metricValuePart(metric);
            // The earlier value is written even if the current one is missing, but a change is
            // only mentioned after an earlier value and only when change() gives one.
            if (metric.previous) {
                line += QStringLiteral(", previous ") +
                    reportvalue::displayText(*metric.previous, metric.format, metric.currency);
                if (const std::optional<JobReportChange> change = metric.change())
                    line += QStringLiteral(", change ") + change->text;
            }
            lines << line;
        }
    } else if (const auto *chart = std::get_if<JobReportBlock::Chart>(&content)) {
        // The text lists all points, not just those shownPoints() leaves for drawing.
        for (const JobReportBlock::Point &point : chart->points)
            lines << point.label + QStringLiteral(": ") +
                    reportvalue::displayText(point.value, chart->format, chart->currency);
    } else if (const auto *table = std::get_if<JobReportBlock::Table>(&content)) {
        QStringList titles;
        for (const JobReportBlock::Column &column : table->columns)
            titles << column.title;
        lines << titles.join(QStringLiteral(" | "));
        for (const QList<JobReportBlock::Cell> &row : table->rows) {
            QStringList cells;
            // A link column writes the complete link, since the shortened text alone would lose
            // its scheme; other cells have no link and write their text.
            for (const JobReportBlock::Cell &cell : row)
                cells << cell.link.value_or(cell.text);
            lines << cells.join(QStringLiteral(" | "));
        }
    } else if (const auto *quote = std::get_if<JobReportBlock::Quote>(&content)) {
        lines << quote->text;
        if (const std::optional<QString> byline = JobReportBlock::Quote::byline(quote->author, quote->date))
            lines << *byline;
    } else if (const auto *facts = std::get_if<JobReportBlock::Facts>(&content)) {
        for (const JobReportBlock::Fact &fact : facts->facts)
            lines << fact.label + QStringLiteral(": ") + fact.value;
    } else if (const auto *text = std::get_if<JobReportBlock::Text>(&content)) {
        lines << text->text;
    } else if (const auto *unreadable = std::get_if<JobReportBlock::Unreadable>(&content)) {
        lines << unreadable->text;
    }
}

} // namespace

// Works on the numbers only: a metric whose value was kept as valueText passes an absent value on.
std::optional<JobReportChange> JobReportBlock::Metric::change() const
{
    return JobReportChange::of(value, previous, format, currency, goodWhen);
}

QList<JobReportBlock::Point> JobReportBlock::Chart::shownPoints() const
{
    if (points.size() <= shownPointLimit)
        return points;
    // With 75 points and the limit of 60, mid(15) drops the first 15 and keeps the rest up to the
    // end.
    return points.mid(points.size() - shownPointLimit);
}

JobReportBlock::Cell JobReportBlock::Cell::make(const QJsonValue &value, JobReportColumnType type,
                                                const std::optional<QString> &currency)
{
    // Tested before the type, so a missing value is the same dash in number, date, link and text
    // columns.
    if (value.isNull() || value.isUndefined())
        return {kMissingValue, std::nullopt};
    switch (type) {
    case JobReportColumnType::number:
    case JobReportColumnType::money:
    case JobReportColumnType::percent:
        // A value that is no number in a numeric column is shown as its plain text, so something
        // like "n/a" does not cost the agent the table.
        if (const std::optional<double> number = blockNumber(value)) {
            const JobReportFormat format = type == JobReportColumnType::number ? JobReportFormat::number
                : type == JobReportColumnType::money                           ? JobReportFormat::money
                                                                               : JobReportFormat::percent;
            return {reportvalue::displayText(*number, format, currency), std::nullopt};
        }
        return {jsonText(value), std::nullopt};
    case JobReportColumnType::date:
        return {dateText(jsonText(value)), std::nullopt};
    case JobReportColumnType::link: {
        const QString link = jsonText(value);
        QString shown = link;
        // Only the shown text loses the scheme; the second member keeps the link whole for those
        // who open or write it.
        shown.remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));
        return {shown, link};
    }
    case JobReportColumnType::text:
        break;
    }
    return {jsonText(value), std::nullopt};
}

std::optional<QString> JobReportBlock::Quote::byline(const std::optional<QString> &author,
                                                     const std::optional<QString> &date)
{
    if (author && date)
        return *author + QStringLiteral(", ") + *date;
    if (author)
        return author;
    // Reached without an author, so this is the date alone, or nothing when both are absent.
    return date;
}

std::optional<JobReportBlockKind> JobReportBlock::kind() const
{
    // Must come before the cast: Unreadable is the last alternative, with index 6, and the enum
    // ends at 5.
    if (!isReadable())
        return std::nullopt;
    // Relies on Content listing its alternatives in the order of JobReportBlockKind: Table has
    // index 2, and so has the enumerator table. Reordering one without the other would report
    // wrong kinds.
    return JobReportBlockKind(content.index());
}

JobReportBlock JobReportBlock::read(const QJsonValue &value)
{
    // A value that is not an object is treated as an empty one; it has no "kind" and so reaches
    // the unreadable result below.
    const QJsonObject object = value.isObject() ? value.toObject() : QJsonObject();
    const QJsonValue kindValue = object.value(QStringLiteral("kind"));
    if (kindValue.isString()) {
        if (const std::optional<JobReportBlockKind> kind = enumFromText<JobReportBlockKind>(kindValue.toString())) {
            if (std::optional<Content> content = readContent(*kind, object))
                return {blockTrimmedText(object, QStringLiteral("title")),
                        blockTrimmedText(object, QStringLiteral("source")), std::move(*content)};
        }
    }
    // The single way out for a non-object, a missing or unknown kind and refused content. Title
    // and source stay absent because the text of the whole object already contains them under
    // their keys.
    return {std::nullopt, std::nullopt, Unreadable{jsonText(value)}};
}

// An absent list and an empty one both give an empty result. Otherwise the block at an index comes
// from the element at that index.
QList<JobReportBlock> JobReportBlock::readList(const std::optional<QList<QJsonValue>> &blocks)
{
    QList<JobReportBlock> result;
    if (!blocks)
        return result;
    result.reserve(blocks->size());
    for (const QJsonValue &block : *blocks)
        result.append(read(block));
    return result;
}

QString JobReportBlock::textForm(const JobReportBlock &block)
{
    QStringList lines;
    // The order of the text is title, body, source; absent parts leave no line.
    if (block.title)
        lines << *block.title;
    appendContentLines(lines, block.content);
    if (block.source)
        lines << QStringLiteral("Source: ") + *block.source;
    // An unreadable block with nothing in it gives nothing, not a blank line.
    if (std::all_of(lines.begin(), lines.end(), [](const QString &line) { return line.isEmpty(); }))
        return {};
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> JobReportBlock::plainText(const std::optional<QList<QJsonValue>> &blocks)
{
    QStringList texts;
    for (const JobReportBlock &block : readList(blocks)) {
        const QString text = textForm(block);
        // Empty texts are skipped so that joining does not leave a wider gap between the blocks
        // around them.
        if (!text.isEmpty())
            texts << text;
    }
    if (texts.isEmpty())
        return std::nullopt;
    return texts.join(QStringLiteral("\n\n"));
}

// Builds the text recursively, and a part whose text is empty leaves no trace in its array or
// object. For example, {"b": ["x", "y"], "a": "z", "c": null} gives the lines "a: z", "b:", "  x"
// and "  y".
QString JobReportBlock::jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return reportvalue::displayText(value.toDouble(), JobReportFormat::number);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &element : value.toArray()) {
            QString text = jsonText(element);
            if (!text.isEmpty())
                parts << text;
        }
        return parts.join(QLatin1Char('\n'));
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        // A fixed key order makes the text independent of the order in which the agent sent the
        // keys.
        std::sort(keys.begin(), keys.end());
        QStringList entries;
        for (const QString &key : keys) {
            const QString text = jsonText(object.value(key));
            if (text.isEmpty())
                continue;
            if (!text.contains(QLatin1Char('\n'))) {
                entries << key + QStringLiteral(": ") + text;
                continue;
            }
            // A value of several lines goes below its key, each line indented by two spaces.
            // Nested objects come back from the recursion already indented, so each level adds two
            // more.
            QString entry = key + QLatin1Char(':');
            for (const QString &line : text.split(QLatin1Char('\n')))
                entry += QStringLiteral("\n  ") + line;
            entries << entry;
        }
        return entries.join(QLatin1Char('\n'));
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined give an empty text here; the dash for a missing cell is added by
    // Cell::make before it would call this.
    return {};
}

QString JobReportBlock::dateText(const QString &text)
{
    const QStringList pieces = text.left(10).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    // Pieces of 4, 2 and 2 characters need two hyphens between them, which makes exactly ten. A
    // shorter text therefore cannot pass, nor can "2025-3-7".
    if (pieces.size() != 3 || pieces.at(0).size() != 4 || pieces.at(1).size() != 2 || pieces.at(2).size() != 2)
        return text;
    // After the ten characters only a "T" may follow. "2025-03-07 10:15" has a space there and
    // comes back unchanged.
    if (text.size() > 10 && text.at(10) != QLatin1Char('T'))
        return text;
    int parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        // Digits only, as a plain integer reader takes them: no spaces around.
        const QString digits = pieces.at(i).startsWith(QLatin1Char('+')) ? pieces.at(i).mid(1) : pieces.at(i);
        // A leading plus is skipped before this test, so a piece "+7" reads as 7. Comparing with
        // '0' to '9' admits ASCII digits only, where QChar::isDigit would also accept digits of
        // other scripts.
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            return text;
        parts[i] = digits.toInt();
    }
    // The month's range keeps the index into months below within the array.
    if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31)
        return text;
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Going through int drops a leading zero: "07" becomes 7, and "03" picks months[2], "Mar". The
    // year is copied as text.
    return QString::number(parts[2]) + QLatin1Char(' ') + QLatin1String(months[parts[1] - 1]) + QLatin1Char(' ') +
        pieces.at(0);
}

// Rebuilds arrays and objects recursively and returns numbers, booleans and null as they are.
// Array lengths and order stay the same.
QJsonValue JobReportBlock::mapJSONStrings(const std::function<QString(const QString &)> &transform,
                                          const QJsonValue &value)
{
    if (value.isString())
        return transform(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray())
            array.append(mapJSONStrings(transform, element));
        return array;
    }
    if (value.isObject()) {
        // The object needs a name because both iterators must belong to the same object and it has
        // to outlive the loop.
        const QJsonObject source = value.toObject();
        QJsonObject object;
        // If transform maps two keys to the same text, insert replaces the earlier value, so the
        // result can have fewer keys than the source.
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(transform(it.key()), mapJSONStrings(transform, it.value()));
        return object;
    }
    return value;
}

// Keys such as "kind" are cleaned too, so a block filed this way is later read by its cleaned
// keys.
QJsonValue JobReportBlock::sanitizedBlocks(const QJsonValue &block)
{
    return mapJSONStrings(&sanitizedMultilineText, block);
}

// The result is still JSON of the same shape, not the text form; what happens to the texts rests
// entirely on the function passed in.
QJsonValue JobReportBlock::promptJSON(const QJsonValue &block,
                                      const std::function<QString(const QString &)> &neutralize)
{
    return mapJSONStrings(neutralize, block);
}

} // namespace bramblet
