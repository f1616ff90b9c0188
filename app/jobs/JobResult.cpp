/*
 * Maps a run's result to JSON and back through json::Reader and json::Writer. JobResult handles
 * the top level and passes the nested types' own functions along for items, fields and memory
 * writes. The two directions use the same key names, and enum values travel as the texts of the
 * enumNames tables, so changing a key or text on one side breaks the reading of results already
 * stored.
 */
#include "jobs/JobResult.h"

#include "model/Json.h"

namespace bramblet {

EnumNames<JobResultStatus> enumNames(JobResultStatus)
{
    // Static storage keeps the table alive after the function returns.
    static constexpr EnumName<JobResultStatus> names[] = {
        {JobResultStatus::ok, "ok"}, {JobResultStatus::attention, "attention"}, {JobResultStatus::failed, "failed"}};
    return names;
}

EnumNames<JobResultItemState> enumNames(JobResultItemState)
{
    static constexpr EnumName<JobResultItemState> names[] = {{JobResultItemState::done, "done"},
                                                             {JobResultItemState::todo, "todo"},
                                                             {JobResultItemState::failed, "failed"},
                                                             {JobResultItemState::info, "info"}};
    return names;
}

EnumNames<JobItemType> enumNames(JobItemType)
{
    static constexpr EnumName<JobItemType> names[] = {
        {JobItemType::note, "note"},     {JobItemType::diff, "diff"},         {JobItemType::draft, "draft"},
        {JobItemType::images, "images"}, {JobItemType::question, "question"}, {JobItemType::check, "check"}};
    return names;
}

JobResultField JobResultField::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.string("name"), r.string("value")};
}

QJsonObject JobResultField::toJson() const
{
    return json::Writer().set("name", name).set("value", value);
}

JobMemoryWrite JobMemoryWrite::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.string("key"), r.optionalString("value")};
}

QJsonObject JobMemoryWrite::toJson() const
{
    return json::Writer().set("key", key).set("value", value);
}

// The state is read as required, so the struct's default of info doesn't stand in for a missing
// one, whereas type has note as its fallback. Nothing here catches a JsonError except around
// "next".
JobResultItem JobResultItem::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobResultItem item;
    item.title = r.string("title");
    item.detail = r.optionalString("detail");
    item.state = r.requiredEnum<JobResultItemState>("state");
    item.url = r.optionalString("url");
    item.path = r.optionalString("path");
    item.key = r.optionalString("key");
    item.type = r.enumValue("type", JobItemType::note);
    item.actions = r.stringList("actions");
    item.fields = r.list("fields", &JobResultField::fromJson);
    item.text = r.optionalString("text");
    item.paths = r.stringList("paths");
    item.parentKey = r.optionalString("parentKey");
    item.itemId = r.optionalUuid("itemId");
    // The try covers this one read, so a "next" of the wrong kind costs the row just that value;
    // widening it would hide errors in other keys.
    try {
        item.next = r.optionalString("next");
    } catch (const JsonError &) {
        item.next.reset();
    }
    // The kind is tested up front, so a non-array is passed over without an error. The elements
    // are kept raw and unchecked. An empty array gives a present, empty list, which differs from
    // an absent one.
    if (r.has("blocks") && r.raw("blocks").isArray()) {
        // The local copy is needed because both iterators below must come from the same array.
        const QJsonArray blocks = r.raw("blocks").toArray();
        item.blocks = QList<QJsonValue>(blocks.begin(), blocks.end());
    }
    return item;
}

QJsonObject JobResultItem::toJson() const
{
    json::Writer w;
    w.set("title", title).set("detail", detail).set("state", state).set("url", url).set("path", path);
    w.set("key", key).set("type", type).set("actions", actions).list("fields", fields, &JobResultField::toJson);
    w.set("text", text).set("paths", paths).set("parentKey", parentKey).set("itemId", itemId).set("next", next);
    // Absent blocks write no key, so the row reads back as absent rather than as an empty list.
    if (blocks)
        w.list("blocks", *blocks);
    return w;
}

JobResult JobResult::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    JobResult result;
    result.status = r.requiredEnum<JobResultStatus>("status");
    result.title = r.string("title");
    result.summary = r.optionalString("summary");
    result.items = r.requiredList("items", &JobResultItem::fromJson);
    if (r.has("data"))
        result.data = r.raw("data");
    result.memory = r.optionalList("memory", &JobMemoryWrite::fromJson);
    return result;
}

QJsonObject JobResult::toJson() const
{
    json::Writer w;
    w.set("status", status).set("title", title).set("summary", summary).list("items", items, &JobResultItem::toJson);
    w.set("data", data).list("memory", memory, &JobMemoryWrite::toJson);
    return w;
}

} // namespace bramblet
