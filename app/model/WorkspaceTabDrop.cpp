/*
 * Turns a drop's mime data into a layout or a workspace, each decoded by its own type.
 */
#include "model/WorkspaceTabDrop.h"

#include "model/Json.h"

#include <QMimeData>

namespace bramblet {

std::optional<WorkspaceTabDrop> WorkspaceTabDrop::fromMimeData(const QMimeData &data)
{
    const QString layoutType = QString::fromLatin1(Layout::kTransferType);
    // The layout format is tested first, so data that offers both formats becomes a layout.
    if (data.hasFormat(layoutType))
        return WorkspaceTabDrop{Layout::fromJson(json::parseObject(data.data(layoutType)))};
    const QString workspaceType = QString::fromLatin1(Workspace::kTransferType);
    if (data.hasFormat(workspaceType))
        return WorkspaceTabDrop{Workspace::fromTransferData(data.data(workspaceType))};
    return std::nullopt;
}

} // namespace bramblet
