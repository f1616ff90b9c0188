/*
 * Joins the five tool catalogues into one JSON array on the first call; later calls return that
 * same array, so its definitions are converted only once.
 */
#include "ToolCatalogues.h"

namespace bramblet::mcp {

const QJsonArray &toolsListJson()
{
    static const QJsonArray tools = [] {
        QJsonArray array;
        for (const auto *catalogue : {&mainToolDefinitions(), &browserToolDefinitions(), &deviceToolDefinitions(),
                                      &jobToolDefinitions(), &themeToolDefinitions()}) {
            for (const ToolDefinition &definition : *catalogue) {
                array.append(definition.toJson());
            }
        }
        return array;
    }();
    return tools;
}

} // namespace bramblet::mcp
