// The JSON Schema of a run's result object: strict, every member required, nullable ones included.

#include "job_runner/JobCommandBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bramblet {

namespace {

QJsonObject typed(const QString &type)
{
    return {{QStringLiteral("type"), type}};
}

// Because strict objects require each member, null is how an agent leaves one out; the extractor's
// stringMember reads it the same way as a missing member.
QJsonObject nullable(const QString &type)
{
    return {{QStringLiteral("type"), QJsonArray{type, QStringLiteral("null")}}};
}

// Both arguments must name the same members, and nothing here checks it. A name only in required
// could never be satisfied, since additional properties are forbidden; a name only in properties
// would become optional.
QJsonObject strictObject(const QJsonObject &properties, const QStringList &required)
{
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("additionalProperties"), false},
            {QStringLiteral("required"), QJsonArray::fromStringList(required)},
            {QStringLiteral("properties"), properties}};
}

// Null isn't allowed, so the agent has to pick one of the values.
QJsonObject enumOf(const QStringList &values)
{
    return {{QStringLiteral("type"), QStringLiteral("string")},
            {QStringLiteral("enum"), QJsonArray::fromStringList(values)}};
}

QJsonObject arrayOf(const QJsonObject &items)
{
    return {{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}};
}

// The given blocks schema is placed unchanged. QJsonObject sorts its keys, so the order of the
// properties written here doesn't reach the output; the required array does keep its order. A new
// member has to be added to both.
QJsonObject itemSchema(const QJsonObject &blocks)
{
    // Fields are a list of name and value pairs because a strict object can't have freely chosen
    // keys. decodeFields reads this form and a plain object too.
    const QJsonObject field = strictObject({{QStringLiteral("name"), typed(QStringLiteral("string"))},
                                            {QStringLiteral("value"), typed(QStringLiteral("string"))}},
                                           {QStringLiteral("name"), QStringLiteral("value")});
    // The words listed for state and type have to stay in step with what enumFromText reads:
    // decodeItem turns a word it doesn't know into info or note without an error.
    const QJsonObject properties{
        {QStringLiteral("title"), typed(QStringLiteral("string"))},
        {QStringLiteral("next"), nullable(QStringLiteral("string"))},
        {QStringLiteral("blocks"), blocks},
        {QStringLiteral("detail"), nullable(QStringLiteral("string"))},
        {QStringLiteral("state"),
         enumOf({QStringLiteral("done"), QStringLiteral("todo"), QStringLiteral("failed"), QStringLiteral("info")})},
        {QStringLiteral("url"), nullable(QStringLiteral("string"))},
        {QStringLiteral("path"), nullable(QStringLiteral("string"))},
        {QStringLiteral("key"), nullable(QStringLiteral("string"))},
        {QStringLiteral("type"),
         enumOf({QStringLiteral("note"), QStringLiteral("diff"), QStringLiteral("draft"), QStringLiteral("images"),
                 QStringLiteral("question"), QStringLiteral("check")})},
        {QStringLiteral("actions"), arrayOf(typed(QStringLiteral("string")))},
        {QStringLiteral("fields"), arrayOf(field)},
        {QStringLiteral("text"), nullable(QStringLiteral("string"))},
        {QStringLiteral("paths"), arrayOf(typed(QStringLiteral("string")))},
        {QStringLiteral("parentKey"), nullable(QStringLiteral("string"))}};
    return strictObject(properties,
                        {QStringLiteral("title"), QStringLiteral("next"), QStringLiteral("blocks"),
                         QStringLiteral("detail"), QStringLiteral("state"), QStringLiteral("url"),
                         QStringLiteral("path"), QStringLiteral("key"), QStringLiteral("type"),
                         QStringLiteral("actions"), QStringLiteral("fields"), QStringLiteral("text"),
                         QStringLiteral("paths"), QStringLiteral("parentKey")});
}

// Depends on no input, so it is built on the first call and shared after that. A null "value" is
// allowed because decodeMemory reads it as a write without a value.
const QJsonObject &memorySchema()
{
    static const QJsonObject schema =
        arrayOf(strictObject({{QStringLiteral("key"), typed(QStringLiteral("string"))},
                              {QStringLiteral("value"), nullable(QStringLiteral("string"))}},
                             {QStringLiteral("key"), QStringLiteral("value")}));
    return schema;
}

} // namespace

// Returns the schema as compact JSON text. The members status, title, summary and items are always
// there; memory and data are added to both the properties and the required list, or to neither. As
// the root is strict, an agent may not send either of them when it is left out. Throws
// BuildError::invalidDataSchema when the data schema isn't a JSON object.
QString JobCommandBuilder::resultSchema(const std::optional<QString> &dataSchema, const QStringList &actionNames,
                                        bool includeMemory, const std::optional<JobReportLayout> &layout,
                                        const JobReportTexts &reports)
{
    // The pointer leads into the caller's optional and is only good for this call.
    QJsonObject item = itemSchema(reports.blocksSchema(layout ? &*layout : nullptr));
    if (!actionNames.isEmpty()) {
        // toObject() returns a copy, so the changed properties must be inserted back or the item
        // would keep its old schema. With the action names "merge" and "close", "actions" changes
        // from an array of any strings to an array of just these two. The required list already
        // names it.
        QJsonObject itemProperties = item.value(QStringLiteral("properties")).toObject();
        itemProperties.insert(QStringLiteral("actions"), arrayOf(enumOf(actionNames)));
        item.insert(QStringLiteral("properties"), itemProperties);
    }

    QJsonObject properties{{QStringLiteral("status"),
                            enumOf({QStringLiteral("ok"), QStringLiteral("attention"), QStringLiteral("failed")})},
                           {QStringLiteral("title"), typed(QStringLiteral("string"))},
                           {QStringLiteral("summary"), nullable(QStringLiteral("string"))},
                           {QStringLiteral("items"), arrayOf(item)}};
    QStringList required = {QStringLiteral("status"), QStringLiteral("title"), QStringLiteral("summary"),
                            QStringLiteral("items")};
    if (includeMemory) {
        properties.insert(QStringLiteral("memory"), memorySchema());
        required << QStringLiteral("memory");
    }
    // A blank data schema counts as none and is no error.
    if (dataSchema && !dataSchema->trimmed().isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(dataSchema->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            throw BuildError::invalidDataSchema(error.errorString());
        if (!document.isObject())
            throw BuildError::invalidDataSchema(QStringLiteral("the schema must be a JSON object"));
        // The job's schema goes in as written; the strict rules of the objects around it aren't
        // added inside it.
        properties.insert(QStringLiteral("data"), document.object());
        required << QStringLiteral("data");
    }
    const QJsonObject schema = strictObject(properties, required);
    return QString::fromUtf8(QJsonDocument(schema).toJson(QJsonDocument::Compact));
}

} // namespace bramblet
