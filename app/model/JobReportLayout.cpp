/*
 * Converts a saved report layout to JSON and back, one function pair per nesting level. The layout
 * passes the block functions to the list calls, and a block passes those for metrics and columns
 * in the same way, so each level handles only its own keys.
 */
#include "model/JobReportLayout.h"

#include "model/Json.h"

namespace bramblet {

namespace {

JobReportLayout::Metric metricFromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    // Both members are strings filled by position, so swapping them would compile and silently
    // exchange id and label.
    return {r.string("id"), r.string("label")};
}

QJsonObject metricToJson(const JobReportLayout::Metric &m)
{
    return json::Writer().set("id", m.id).set("label", m.label);
}

JobReportLayout::Column columnFromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.string("title"), r.string("type")};
}

QJsonObject columnToJson(const JobReportLayout::Column &c)
{
    return json::Writer().set("title", c.title).set("type", c.type);
}

JobReportLayout::Block blockFromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    JobReportLayout::Block b;
    // Kept as free text, like the chart type and the column type; no list of known values is
    // consulted here.
    b.kind = r.string("kind");
    b.title = r.optionalString("title");
    b.chartType = r.optionalString("chartType");
    b.metrics = r.optionalList("metrics", &metricFromJson);
    b.columns = r.optionalList("columns", &columnFromJson);
    return b;
}

QJsonObject blockToJson(const JobReportLayout::Block &b)
{
    return json::Writer()
        .set("kind", b.kind)
        .set("title", b.title)
        .set("chartType", b.chartType)
        .list("metrics", b.metrics, &metricToJson)
        .list("columns", b.columns, &columnToJson);
}

} // namespace

JobReportLayout JobReportLayout::fromJson(const QJsonValue &value)
{
    const json::Reader r = json::Reader::of(value);
    return {r.requiredList("blocks", &blockFromJson)};
}

QJsonObject JobReportLayout::toJson() const
{
    return json::Writer().list("blocks", blocks, &blockToJson);
}

} // namespace bramblet
