#pragma once

// The one description of report blocks given to agents, in three forms built from the same entries
// and schema pieces so that they always agree: the guidance in every run prompt, the strict JSON
// schema of an item's "blocks" in the result schema, and the document GET /jobs/report-format
// serves. Schemas are strict: every property required, no others allowed, a value that may be
// missing has a type list with "null". The saved layouts reuse the pieces for their narrower schema.
//
// Everything here is plain data in, data out: the run prompt's builder takes promptGuidance() and
// blocksSchema() as they are.

#include "jobs/JobReportBlock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace bramblet::JobReportCatalog {

// Guidance for agents; reading keeps whatever is sent. Only the chart's 60 points and the layout's
// 24 blocks are applied anywhere.
inline constexpr int blocksPerItem = 12;
inline constexpr int metricsPerBlock = 20;
inline constexpr int chartPoints = 60;
inline constexpr int tableRows = 200;
inline constexpr int factsPerBlock = 30;
inline constexpr int layoutBlocks = 24;

struct Entry {
    QString label;
    QString summary;
    QString whenToUse;
    QJsonObject fields; // schemas of the kind's own properties
    QJsonObject example;
};

Entry entry(JobReportBlockKind kind);

// "type" "object", no other properties, every property required (sorted by code point).
QJsonObject objectSchema(const QJsonObject &properties);
QJsonObject metricSchema(const QJsonObject &idSchema, const QJsonObject &labelSchema);
QJsonObject columnSchema(const QJsonObject &titleSchema, const QJsonObject &typeSchema);
QJsonObject columnTypeSchema();
QJsonObject typeListSchema(const QStringList &types);
const QJsonObject &nullableString();
const QJsonObject &nullableNumber();
const QJsonObject &tableCell();

// One kind's strict block schema; `extra` replaces the kind's own properties of the same name, and
// "kind", "title" and "source" are always the kind's enum, `titleSchema` and a nullable string.
QJsonObject blockSchema(JobReportBlockKind kind, const QJsonObject &titleSchema, const QJsonObject &extra = {});
// A "blocks" value: null, or an array whose every element matches one of the schemas.
QJsonObject blocksArraySchema(const QJsonArray &blockSchemas);
// The "blocks" value that allows every kind.
QJsonObject blocksSchema();

QJsonObject apiBlockEntry(JobReportBlockKind kind);
// The report-format document.
QJsonObject apiText();
// The text the run prompt carries.
QString promptGuidance();

} // namespace bramblet::JobReportCatalog
