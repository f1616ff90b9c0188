#pragma once

// Finds the result object a run's agent ended with and reads it leniently. Agents hand it over in
// different ways: a structured value in their final event, the result file the command line
// names, the text of the final event, or the end of their last message, bare or in a Markdown
// fence. The sources are tried in that order; the first object with a valid status and a title is
// the result, and members of the wrong kind fall back to defaults instead of losing the run.

#include "jobs/JobResult.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace bramblet::JobResultExtractor {

struct Extraction {
    std::optional<JobResult> result;
    std::optional<QString> error; // set exactly when there is no result
};

struct DecodeError {
    QString message;
};

Extraction extract(const std::optional<QJsonValue> &structuredValue, const std::optional<QString> &resultFilePath,
                   const std::optional<QString> &resultText, const std::optional<QString> &finalMessage,
                   bool hasDataSchema);

// A whole text (or a text in a fence) as a JSON object or array.
std::optional<QJsonValue> parseJSONText(const QString &text);
// An object that ends a message: in a closing fence, or the last lines starting with "{".
std::optional<QJsonObject> findJSONObject(const QString &text);
std::variant<JobResult, DecodeError> decodeResult(const QJsonValue &value, bool hasDataSchema);

} // namespace bramblet::JobResultExtractor
