#pragma once

// What a run's prompt and result schema say about an item's report blocks. The catalogue of block
// kinds belongs to the report code; the command builder only places its texts and schemas, so it
// takes them through this small table of functions. `catalogue()` gives the report catalogue's
// texts and strict schemas, what every run uses; `standIn()` short texts and a permissive schema,
// for tests that don't look at the blocks.

#include "model/JobReportLayout.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace bramblet {

struct JobReportTexts {
    // The guidance that ends a run prompt's result instructions.
    std::function<QString()> promptGuidance;
    // The schema of an item's "blocks": the catalogue's, or only the saved layout's blocks when a
    // layout is given.
    std::function<QJsonObject(const JobReportLayout *layout)> blocksSchema;
    // The prompt section of a saved layout.
    std::function<QString(const JobReportLayout &layout)> layoutPromptSection;

    static JobReportTexts catalogue();
    static JobReportTexts standIn();
};

} // namespace bramblet
