/*
 * Fills the JobReportTexts function table in two ways, with one lambda per entry. The lambdas
 * capture nothing, so a table can be copied and can outlive the call that made it.
 * JobCommandBuilder::resultSchema calls blocksSchema with a null pointer when a job has no saved
 * layout, so both versions must accept null.
 */
#include "job_runner/JobReportTexts.h"

#include "jobs/JobReportCatalog.h"
#include "jobs/JobReportLayoutRules.h"

#include <QJsonArray>

namespace bramblet {

JobReportTexts JobReportTexts::catalogue()
{
    JobReportTexts texts;
    texts.promptGuidance = [] {
        // Built once per process (a thread-safe static): every run prompt ends with it.
        static const QString guidance = JobReportCatalog::promptGuidance();
        return guidance;
    };
    texts.blocksSchema = [](const JobReportLayout *layout) {
        // A layout's schema depends on its blocks and is built on each call; only the schema
        // without a layout is the same every time and can be kept in a static.
        if (layout)
            return reportlayout::schemaForBlocks(*layout);
        static const QJsonObject catalogueBlocks = JobReportCatalog::blocksSchema();
        return catalogueBlocks;
    };
    texts.layoutPromptSection = [](const JobReportLayout &layout) { return reportlayout::promptSection(layout); };
    return texts;
}

JobReportTexts JobReportTexts::standIn()
{
    JobReportTexts texts;
    texts.promptGuidance = [] {
        return QStringLiteral("Put numbers, comparisons and lists in an item's \"blocks\", never in a Markdown table. "
                              "An item has at most 12 blocks, a block at most 20 metrics, a chart at most 60 points "
                              "and a table at most 200 rows.");
    };
    // The layout is ignored: "blocks" may be null or an array of objects with members of any kind.
    texts.blocksSchema = [](const JobReportLayout *) {
        return QJsonObject{
            {QStringLiteral("type"), QJsonArray{QStringLiteral("array"), QStringLiteral("null")}},
            {QStringLiteral("items"),
             QJsonObject{{QStringLiteral("anyOf"),
                          QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}}}}}}};
    };
    texts.layoutPromptSection = [](const JobReportLayout &layout) {
        QStringList lines;
        // A block of kind "chart" titled "Cost" gives "- chart: Cost"; without a title the line is
        // just "- chart". The lines keep the layout's order, which the text around them refers to.
        for (const JobReportLayout::Block &block : layout.blocks)
            lines << QStringLiteral("- ") + block.kind +
                    (block.title ? QStringLiteral(": ") + *block.title : QString());
        return QStringLiteral("This job has a saved report layout. Use only these blocks, in this order, with exactly "
                              "these titles, metric ids, labels and columns:\n") +
            lines.join(u'\n') +
            QStringLiteral("\nAn item leaves out a block or metric that doesn't apply to the item. Put anything "
                           "else the user needs to know in the item's \"detail\".");
    };
    return texts;
}

} // namespace bramblet
